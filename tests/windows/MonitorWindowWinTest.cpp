// The window "Монитор линии" of native controls on COM4, which carries a
// line another master works (MonitorWindowUnderWine.sh runs mbsim's tap
// there and the Linux mbtester-cli as the master): the frames fill the list
// view's rows as they end, Stop ends the run with the summary in the text,
// and the main view's operation buttons are disabled only meanwhile.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "modbus/EventPump.h"
#include "operations/LineOwner.h"
#include "win32/MonitorWindow.h"
#include "settings/WideText.h"
#include "win32/WindowEventPump.h"

namespace {

// The main window as the monitor needs it: the pump; and whether the line
// was held meanwhile.
class PumpView : public EventPump {
public:
    explicit PumpView(LineOwner& line) : line_(line) {}
    std::function<void()> onPass;
    bool heldMeanwhile = false;

    void ProcessMessages() override {
        ProcessWindowEvents();
        if (!line_.IsFree()) heldMeanwhile = true;
        if (onPass) onPass();
    }
    void WaitForActivity(int inputFd, int maxWaitMs) override {
        WaitForWindowActivity(inputFd, maxWaitMs);
    }

private:
    LineOwner& line_;
};

std::string Cell(HWND table, int row, int column) {
    wchar_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(table, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return Utf8(text);
}

// The summary's lines, one item each of the box that scrolls them.
std::string WindowText(HWND box) {
    std::string text;
    const auto count = SendMessageW(box, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t line[1024] = {};
        if (SendMessageW(box, LB_GETTEXTLEN, i, 0) >= 1024) continue;
        SendMessageW(box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
        text += (i > 0 ? "\n" : "") + Utf8(line);
    }
    return text;
}

TEST(MonitorWindowWin, ShowsTheFramesOfTheLineInItsTable) {
    LinkSettings settings = LinkSettingsDefaults();
    settings.port = 4;
    settings.t35 = 0;
    LineOwner line;
    PumpView view(line);
    TMonitorFrm monitor(nullptr, view, line, settings, "settings.ini", {});
    const HWND table = GetDlgItem(monitor.Handle(), TableForm::kFirstId + mcFrameTable);
    const HWND state = GetDlgItem(monitor.Handle(), TableForm::kFirstId + mcState);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(state, nullptr);

    bool told = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    view.onPass = [&] {
        // Tells the script the monitor listens: the master may start.
        if (!told && WindowText(state).rfind("Монитор линии:", 0) == 0) {
            std::ofstream("listening") << "yes\n";
            told = true;
        }
        if (SendMessageW(table, LVM_GETITEMCOUNT, 0, 0) >= 6 ||
            std::chrono::steady_clock::now() > giveUp)
            line.StopHolder();
    };
    monitor.StartMonitor();

    EXPECT_TRUE(told) << WindowText(state);
    EXPECT_TRUE(view.heldMeanwhile);
    EXPECT_TRUE(line.IsFree());
    ASSERT_GE(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0), 6) << WindowText(state);
    // The scan's first request and the answer of the demo line's device 1.
    EXPECT_EQ(Cell(table, 0, 2), "запрос");
    EXPECT_EQ(Cell(table, 0, 3), "1");
    EXPECT_EQ(Cell(table, 0, 5), "рег. 1000, кол-во 1");
    EXPECT_EQ(Cell(table, 1, 2), "ответ");
    EXPECT_EQ(Cell(table, 1, 5), "байт 2, значения: 1");
    EXPECT_EQ(Cell(table, 1, 6), "ок");
    const std::string summary = WindowText(state);
    EXPECT_EQ(summary.rfind("Монитор линии: порт 4 (", 0), 0u) << summary;
    EXPECT_NE(summary.find("Итог: остановлено"), std::string::npos) << summary;
}

}  // namespace
