// The Win32 form of the monitor's and the register window's tables,
// resized: each control goes where its anchors put it, and the window never
// becomes smaller than drawn (TableFormUnderWine.sh runs it on a virtual
// display).
#include "win32/TableForm.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/MonitorForm.h"
#include "ui/RegisterLayout.h"

namespace {

// Resizes the window so that its client area is `client`.
void SetClientSize(HWND window, int width, int height) {
    RECT outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect ClientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {0, 0, client.right, client.bottom};
}

// Where the control `id` stands in the form's client area.
Rect Place(HWND window, int id) {
    const HWND control = GetDlgItem(window, TableForm::kFirstId + id);
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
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
        EXPECT_EQ(ClientSize(form.Handle()), c.client) << Show(ClientSize(form.Handle()));
        EXPECT_EQ(Place(form.Handle(), mcFrameTable), c.table) << Show(Place(form.Handle(), mcFrameTable));
        EXPECT_EQ(Place(form.Handle(), mcState), c.state) << Show(Place(form.Handle(), mcState));
    }
    form.CloseForm();
}

TEST(TableFormWin, ResizedRegisterWindowMovesTheSelectedRowsControlsRight) {
    TableForm form(nullptr, RegisterFormSpec());
    form.ShowForm();
    SetClientSize(form.Handle(), 1000, 700);
    EXPECT_EQ(Place(form.Handle(), rgRows), (Rect{8, 64, 700, 384}))
        << Show(Place(form.Handle(), rgRows));
    EXPECT_EQ(Place(form.Handle(), rgValue), (Rect{790, 148, 202, 21}))
        << Show(Place(form.Handle(), rgValue));
    EXPECT_EQ(Place(form.Handle(), rgChart), (Rect{8, 454, 984, 170}))
        << Show(Place(form.Handle(), rgChart));
    EXPECT_EQ(Place(form.Handle(), rgStatistics), (Rect{8, 666, 984, 30}))
        << Show(Place(form.Handle(), rgStatistics));
    form.CloseForm();
}

}  // namespace
