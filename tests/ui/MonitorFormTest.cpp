// The window "Монитор линии", headless: frames become rows while the line
// is the monitor's alone, the table keeps the last rows only, the summary at
// the end, a start refused during an operation, a port that fails, a port
// that cannot hear the line.
#include "ui/MonitorForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeFormWidgets.h"
#include "FakeMainWidgets.h"
#include "modbus/Modbusframe.h"
#include "settings/PortMap.h"
#include "ui/MainPresenter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Request(uint8_t slave) {
    Bytes frame = {slave, 0x03, 0x03, 0xE8, 0x00, 0x01};
    const uint16_t crc = Crc16(frame.data(), static_cast<uint32_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// A line whose bytes are all there at once: `bytes` is read in the first
// reads, then the line is quiet. With `openErrno`, the open fails; without
// `hearsLine`, the port passes on only answers to its own requests.
struct StreamLine {
    Bytes bytes;
    int openErrno = 0;
    int opens = 0;
    bool hearsLine = true;
};

class StreamPort : public SerialPort {
public:
    explicit StreamPort(StreamLine& line) : line_(line) {}
    bool Open(int32_t) override {
        ++line_.opens;
        if (line_.openErrno != 0) return false;
        open_ = true;
        return true;
    }
    bool Configure(int32_t, uint8_t, int32_t, int32_t) override { return open_; }
    bool EnableRs485() override { return open_; }
    bool SetTimeouts(int32_t) override { return open_; }
    void Purge() override {}
    bool WriteAll(const uint8_t*, size_t) override { return false; }
    int PendingOutput() override { return 0; }
    int BytesWaiting() override { return static_cast<int>(line_.bytes.size() - read_); }
    int ReadAvailable(uint8_t* buffer, size_t capacity) override {
        const size_t n = std::min(capacity, line_.bytes.size() - read_);
        std::memcpy(buffer, line_.bytes.data() + read_, n);
        read_ += n;
        return static_cast<int>(n);
    }
    int WaitHandle() const override { return -1; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    int LastError() const override { return line_.openErrno; }
    bool HearsLine() const override { return line_.hearsLine; }

private:
    StreamLine& line_;
    size_t read_ = 0;
    bool open_ = false;
};

class MonitorFormTest : public testing::Test {
protected:
    MonitorFormTest()
        : main(mainWidgets, "no-such-settings.ini", "."),
          form(MonitorFormSpec()),
          presenter(
              form, main, owner, settings, "no-such-settings.ini",
              [this](int32_t) { return std::make_unique<StreamPort>(line); }) {
        settings.port = 3;
        settings.t35 = 0;
        main.FormCreate();
        main.Follow(owner);
    }
    // Stops the monitor once `rows` rows are shown.
    void StopAt(int rows) {
        mainWidgets.onProcessMessages = [this, rows] {
            buttonsOffWhileListening =
                buttonsOffWhileListening &&
                !mainWidgets.enabled[static_cast<size_t>(MainControl::StartScanBtn)];
            if (form.RowCount(mcFrameTable) >= rows) presenter.Stop();
        };
    }

    FakeMainWidgets mainWidgets;
    LinkSettings settings = LinkSettingsDefaults();
    MainPresenter main;
    StreamLine line;
    LineOwner owner;
    bool buttonsOffWhileListening = true;
    FakeFormWidgets form;
    MonitorPresenter presenter;
};

TEST_F(MonitorFormTest, FramesBecomeRowsWhileTheLineIsTheMonitorsAlone) {
    for (const uint8_t slave : {1, 4, 9}) {
        const Bytes frame = Request(slave);
        line.bytes.insert(line.bytes.end(), frame.begin(), frame.end());
    }
    StopAt(3);
    presenter.Start();

    EXPECT_EQ(form.shows, 1);
    EXPECT_TRUE(buttonsOffWhileListening);
    EXPECT_TRUE(mainWidgets.enabled[static_cast<size_t>(MainControl::StartScanBtn)]);
    ASSERT_EQ(form.RowCount(mcFrameTable), 3);
    const std::vector<std::string>& first = form.rows[mcFrameTable][0];
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(first.begin() + 2, first.end()),
              (std::vector<std::string>{"запрос", "1", "3", "рег. 1000, кол-во 1", "ок"}));
    EXPECT_EQ(form.rows[mcFrameTable][2][3], "9");
    const std::string& state = form.text[mcState];
    EXPECT_EQ(state.rfind("Монитор линии: порт 3 (", 0), 0u) << state;
    EXPECT_NE(state.find("Итог: остановлено"), std::string::npos) << state;
    EXPECT_TRUE(form.enabled[mcStartBtn] && !form.enabled[mcStopBtn]);
}

// The main window's close stops the holder of the line; one that comes
// while the window still paints, before the port listens, must not be lost
// (a run begun after it would listen on until stopped again).
TEST_F(MonitorFormTest, StopBeforeTheRunBeginsIsKept) {
    int turns = 0;
    mainWidgets.onProcessMessages = [&] {
        if (++turns == 1) owner.StopHolder();
        if (turns > 50) presenter.Stop();  // a run that forgot the first Stop ends
    };
    presenter.Start();
    EXPECT_EQ(line.opens, 0) << "the port was opened after the Stop";
    EXPECT_EQ(form.text[mcState], "операция прервана");
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(form.enabled[mcStartBtn] && !form.enabled[mcStopBtn]);
}

TEST_F(MonitorFormTest, TableKeepsTheLastRowsOnly) {
    for (int i = 0; i < kMonitorRows + 3; ++i) {
        const Bytes frame = Request(static_cast<uint8_t>(1 + i % 200));
        line.bytes.insert(line.bytes.end(), frame.begin(), frame.end());
    }
    int most = 0;
    mainWidgets.onProcessMessages = [&] {
        most = std::max(most, form.RowCount(mcFrameTable));
        if (form.text[mcState].find("кадров: " + std::to_string(kMonitorRows + 3)) !=
            std::string::npos)
            presenter.Stop();
    };
    presenter.Start();
    EXPECT_EQ(most, kMonitorRows);
    ASSERT_EQ(form.RowCount(mcFrameTable), kMonitorRows);
    EXPECT_EQ(form.rows[mcFrameTable][0][3], "4") << "the oldest rows went first";
}

TEST_F(MonitorFormTest, StartIsRefusedWhileAnOperationRunsAndAFailedPortIsExplained) {
    {
        const LineHold operation = owner.Take(LineHolder::lhOperation, [] {});
        presenter.Start();
        EXPECT_EQ(form.text[mcState], "Идёт операция: монитор можно начать после её окончания");
        EXPECT_EQ(line.opens, 0);
    }

    line.openErrno = ENOENT;
    presenter.Start();
    EXPECT_EQ(line.opens, 1);
    EXPECT_EQ(form.text[mcState].rfind("ошибка ввода-вывода: порт 3 (", 0), 0u)
        << form.text[mcState];
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(mainWidgets.enabled[static_cast<size_t>(MainControl::StartScanBtn)]);
}

// Behind a Modbus TCP gateway there is no line to hear: the window says so
// and opens nothing, and the line is free again at once.
TEST_F(MonitorFormTest, PortThatCannotHearTheLineIsRefusedWithTheReason) {
    line.hearsLine = false;
    presenter.Start();
    EXPECT_EQ(line.opens, 0);
    EXPECT_EQ(form.text[mcState], kMonitorBehindModbusTcp);
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(form.enabled[mcStartBtn] && !form.enabled[mcStopBtn]);
    EXPECT_TRUE(mainWidgets.enabled[static_cast<size_t>(MainControl::StartScanBtn)]);
}

// settings.ini may name the monitor's own port (a tap of the line): the
// window listens there and says so, while the settings keep theirs; without
// it, the settings' port as ever.
TEST_F(MonitorFormTest, ListensOnThePortTheSettingsFileNamesForTheMonitor) {
    const struct {
        std::string ini;
        int32_t port;
    } cases[] = {
        {"", 3},
        {"[ports]\ncom4=/tmp/tap\n", 3},
        {"[monitor]\nport=COM4\n[ports]\ncom4=/tmp/tap\n", 4},
        {"[monitor]\nport=\n", 3},
    };
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / "mbt-monitor-form-port";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "settings.ini").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        std::ofstream(file) << c.ini;
        std::vector<int32_t> opened;
        FakeFormWidgets ownForm(MonitorFormSpec());
        MonitorPresenter own(ownForm, main, owner, settings, file, [&](int32_t port) {
            opened.push_back(port);
            return std::make_unique<StreamPort>(line);
        });
        mainWidgets.onProcessMessages = [&] {
            if (ownForm.text[mcState].rfind("Монитор линии", 0) == 0) own.Stop();
        };
        own.Start();
        EXPECT_EQ(opened, std::vector<int32_t>{c.port});
        const std::string heading = "Монитор линии: порт " + std::to_string(c.port) + " (" +
                                    SerialDevicePath(c.port, file) + "), ";
        EXPECT_EQ(ownForm.text[mcState].rfind(heading, 0), 0u) << ownForm.text[mcState];
        EXPECT_EQ(settings.port, 3) << "the settings keep their port";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
