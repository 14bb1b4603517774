// The Win32 windows on the screen: the forms of the monitor's and the
// register window's tables resized (each control goes where its anchors put
// it, and the window never becomes smaller than drawn), and every window
// drawn at the resolution of its screen, the main window included.
// TableFormUnderWine.sh runs it on a virtual display twice: at 96 dpi and
// at 144 (Wine's LogPixels), telling it which in MBT_EXPECT_DPI; every
// figure below is the layout's (96 dpi) scaled to the screen.
#include "win32/TableForm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/Anchors.h"
#include "ui/DpiScale.h"
#include "ui/LineSearchForm.h"
#include "ui/MainLayout.h"
#include "ui/MonitorForm.h"
#include "ui/RegisterLayout.h"
#include "win32/Dpi.h"
#include "win32/Main.h"

namespace {

// The resolution the script set up for this run.
int ExpectedDpi() {
    const char* dpi = std::getenv("MBT_EXPECT_DPI");
    return dpi != nullptr ? std::atoi(dpi) : kLayoutDpi;
}

Rect Scaled(const Rect& r) { return ScaledRect(r, ExpectedDpi()); }

// Resizes the window so that its client area is `width` x `height` of the
// layout's pixels.
void SetClientSize(HWND window, int width, int height) {
    const Size client = ScaledSize({width, height}, ExpectedDpi());
    const Size outer = OuterSize(client, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                                 static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), false,
                                 ExpectedDpi());
    SetWindowPos(window, nullptr, 0, 0, outer.width, outer.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect ClientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {0, 0, client.right, client.bottom};
}

// Where `control` stands in the client area of `window`.
Rect PlaceOf(HWND window, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Where the control `id` stands in the form's client area.
Rect Place(HWND window, int id) {
    return PlaceOf(window, GetDlgItem(window, TableForm::kFirstId + id));
}

// The character height in pixels of the font `control` draws in.
int FontHeight(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return -font.lfHeight;
}

std::string Show(const Rect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
           ", " + std::to_string(r.height) + "}";
}

// Sizes within the 1024 x 768 display: a window is no larger than the
// screen allows.
TEST(TableFormWin, ResizedMonitorWindowPlacesItsControlsByTheirAnchors) {
    const struct {
        int width, height;
        Rect client, table, state;
    } cases[] = {
        {900, 520, {0, 0, 900, 520}, {8, 40, 884, 340}, {8, 386, 884, 128}},
        {980, 600, {0, 0, 980, 600}, {8, 40, 964, 420}, {8, 466, 964, 128}},
        {600, 400, {0, 0, 900, 520}, {8, 40, 884, 340}, {8, 386, 884, 128}},
    };
    TableForm form(nullptr, MonitorFormSpec());
    form.ShowForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SetClientSize(form.Handle(), c.width, c.height);
        EXPECT_EQ(ClientSize(form.Handle()), Scaled(c.client)) << Show(ClientSize(form.Handle()));
        EXPECT_EQ(Place(form.Handle(), mcFrameTable), Scaled(c.table))
            << Show(Place(form.Handle(), mcFrameTable));
        EXPECT_EQ(Place(form.Handle(), mcState), Scaled(c.state))
            << Show(Place(form.Handle(), mcState));
    }
    form.CloseForm();
}

TEST(TableFormWin, ResizedRegisterWindowMovesTheSelectedRowsControlsRight) {
    TableForm form(nullptr, RegisterFormSpec());
    form.ShowForm();
    SetClientSize(form.Handle(), 1000, 700);
    EXPECT_EQ(Place(form.Handle(), rgRows), Scaled({8, 64, 700, 384}))
        << Show(Place(form.Handle(), rgRows));
    EXPECT_EQ(Place(form.Handle(), rgValue).x, Scaled({790, 148, 202, 21}).x)
        << Show(Place(form.Handle(), rgValue));
    EXPECT_EQ(Place(form.Handle(), rgChart), Scaled({8, 454, 984, 170}))
        << Show(Place(form.Handle(), rgChart));
    EXPECT_EQ(Place(form.Handle(), rgStatistics), Scaled({8, 666, 984, 30}))
        << Show(Place(form.Handle(), rgStatistics));
    form.CloseForm();
}

// The monitor's summary has a line per address: more than its box shows.
// The box scrolls them, every line whole, and the form reads back what it
// was given.
TEST(TableFormWin, SummaryOfManyLinesScrolls) {
    TableForm form(nullptr, MonitorFormSpec());
    form.ShowForm();
    std::string text = "Монитор линии: порт 4";
    for (int address = 1; address <= 40; ++address)
        text += "\nадрес " + std::to_string(address) + ": запросов 12, ответов 12, ошибок 0";
    form.SetText(mcState, text);
    const HWND box = GetDlgItem(form.Handle(), TableForm::kFirstId + mcState);
    EXPECT_EQ(SendMessageW(box, LB_GETCOUNT, 0, 0), 41);
    EXPECT_EQ(form.Text(mcState), text);
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(box, SB_VERT, &scroll));
    EXPECT_GT(scroll.nMax + 1, static_cast<int>(scroll.nPage));  // more lines than room
    // Scrolled to its end, the last address is in view.
    SendMessageW(box, LB_SETTOPINDEX, 40, 0);
    RECT last{};
    SendMessageW(box, LB_GETITEMRECT, 40, reinterpret_cast<LPARAM>(&last));
    RECT inside{};
    GetClientRect(box, &inside);
    EXPECT_GE(last.top, 0);
    EXPECT_LE(last.bottom, inside.bottom);
    form.CloseForm();
}

// The dark pixels of the list box's line `row` as drawn on the screen.
int InkOfLine(HWND box, int row) {
    RECT line{};
    SendMessageW(box, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&line));
    const HDC dc = GetDC(box);
    int ink = 0;
    for (int y = line.top; y < line.bottom; ++y) {
        for (int x = line.left; x < line.right; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            if (c != CLR_INVALID && GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128) ++ink;
        }
    }
    ReleaseDC(box, dc);
    return ink;
}

// A find among the search's results is bold whether it is selected or not:
// the same text takes more ink emphasised than plain, in a line that is not
// the selected one.
TEST(TableFormWin, EmphasisedLinesAreBoldUnselectedToo) {
    TableForm form(nullptr, LineSearchFormSpec());
    form.ShowForm();
    const std::string text = "19200 8N1 - ответил адрес 5";
    form.AddItem(lsSearchResults, "9600 8N1 - нет ответа", false);
    form.AddItem(lsSearchResults, text, true);
    form.AddItem(lsSearchResults, text, false);
    form.SetCurrentIndex(lsSearchResults, 0);
    const HWND box = GetDlgItem(form.Handle(), TableForm::kFirstId + lsSearchResults);
    UpdateWindow(box);
    const int bold = InkOfLine(box, 1);
    const int plain = InkOfLine(box, 2);
    EXPECT_GT(plain, 0);
    EXPECT_GT(bold, plain + plain / 10) << "bold " << bold << ", plain " << plain;
    form.CloseForm();
}

// The program declares per-monitor awareness in its manifest (this test
// program carries the same): the system tells each window the screen's
// resolution and stretches none.
TEST(DpiWin, WindowsAreDrawnAtTheScreensResolution) {
    const int dpi = ExpectedDpi();
    const std::string folder = (std::filesystem::temp_directory_path() / "mbt-dpi-test").string();
    std::filesystem::create_directories(folder);
    TForm1 main(folder + "\\settings.ini", folder);
    ASSERT_EQ(DpiOf(main.Handle()), dpi);
    // The panel is 1.5 x its 96 dpi size at 144 dpi; the status bar lies
    // under it.
    const HWND status = GetDlgItem(main.Handle(), TForm1::kStatusBarId);
    const Rect client = ClientSize(main.Handle());
    EXPECT_EQ(client.width, ScaledPixels(kMainClientWidth, dpi));
    EXPECT_EQ(client.height, ScaledPixels(kMainClientHeight, dpi) + PlaceOf(main.Handle(), status).height);
    for (const MainControlSpec& entry : MainControlTable()) {
        if (entry.id == MainControl::None) continue;
        const HWND control = GetDlgItem(main.Handle(), TForm1::kFirstControlId + static_cast<int>(entry.id));
        const Rect placed = PlaceOf(main.Handle(), control);
        // A drop-down list's window is as high as its open list.
        EXPECT_EQ(placed.x, ScaledRect(entry.bounds, dpi).x) << entry.name;
        EXPECT_EQ(placed.y, ScaledRect(entry.bounds, dpi).y) << entry.name;
        EXPECT_EQ(placed.width, ScaledRect(entry.bounds, dpi).width) << entry.name;
        EXPECT_EQ(FontHeight(control), FontPixels(FontFaceOf(FontRoleOf(entry.kind)), dpi))
            << entry.name;
    }

    TableForm form(nullptr, RegisterFormSpec());
    EXPECT_EQ(DpiOf(form.Handle()), dpi);
    const Size smallest = MinimumClientSize(RegisterFormSpec(), dpi);
    EXPECT_EQ(ClientSize(form.Handle()), (Rect{0, 0, smallest.width, smallest.height}));
    for (const FormControlSpec& c : RegisterFormSpec().controls) {
        if (c.id == rgChart || c.id == rgRows || c.id == rgStatistics) {
            EXPECT_EQ(Place(form.Handle(), c.id), ScaledRect(c.bounds, dpi))
                << c.name << " " << Show(Place(form.Handle(), c.id));
        }
    }
    EXPECT_EQ(FontHeight(GetDlgItem(form.Handle(), TableForm::kFirstId + rgRows)),
              FontPixels(FontFaceOf(FontRole::Window), dpi));
}

// Moved to a screen of 192 dpi: the form takes the size the system
// suggests, and its controls and fonts are those of the new resolution.
TEST(DpiWin, FormMovedToAnotherScreenTakesItsResolution) {
    TableForm form(nullptr, MonitorFormSpec());
    form.ShowForm();
    constexpr int kNewDpi = 192;
    const Size client = MinimumClientSize(MonitorFormSpec(), kNewDpi);
    // The frame stays the one of this screen: nothing really moves.
    const Size outer = OuterSize(client, static_cast<DWORD>(GetWindowLongPtrW(form.Handle(), GWL_STYLE)),
                                 static_cast<DWORD>(GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE)),
                                 false, DpiOf(form.Handle()));
    RECT suggested = {0, 0, outer.width, outer.height};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(kNewDpi, kNewDpi),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(Place(form.Handle(), mcFrameTable), ScaledRect({8, 40, 884, 340}, kNewDpi))
        << Show(Place(form.Handle(), mcFrameTable));
    EXPECT_EQ(FontHeight(GetDlgItem(form.Handle(), TableForm::kFirstId + mcFrameTable)),
              FontPixels(FontFaceOf(FontRole::Window), kNewDpi));
    form.CloseForm();
}

}  // namespace
