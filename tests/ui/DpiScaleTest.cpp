// The layout on screens of 96, 120, 144 and 192 dpi: rectangles, sizes and
// fonts scaled, controls that touch still touching, and the forms' anchors
// applied in the screen's pixels.
#include "ui/DpiScale.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/Anchors.h"
#include "ui/MonitorForm.h"
#include "ui/RegisterLayout.h"

namespace {

TEST(DpiScale, RectanglesSizesAndFontsGrowWithTheResolution) {
    const struct {
        int dpi;
        Rect rect;
        Rect scaled;
        int windowFont;  // pixels of the window font (8 pt)
        int panelFont;   // 10 pt
    } cases[] = {
        {96, {8, 40, 884, 340}, {8, 40, 884, 340}, 11, 13},
        {120, {8, 40, 884, 340}, {10, 50, 1105, 425}, 13, 17},
        {144, {8, 40, 884, 340}, {12, 60, 1326, 510}, 16, 20},
        {192, {8, 40, 884, 340}, {16, 80, 1768, 680}, 21, 27},
        // Odd places: the edges are rounded, each to the nearest pixel.
        {144, {3, 5, 7, 9}, {5, 8, 10, 13}, 16, 20},
    };
    for (const auto& c : cases) {
        const std::string at = std::to_string(c.dpi) + " dpi";
        EXPECT_EQ(ScaledRect(c.rect, c.dpi), c.scaled) << at;
        EXPECT_EQ(FontPixels(FontFaceOf(FontRole::Window), c.dpi), c.windowFont) << at;
        EXPECT_EQ(FontPixels(FontFaceOf(FontRole::PanelLabel), c.dpi), c.panelFont) << at;
        // Back to the layout's units: the size the presenter is told.
        EXPECT_EQ(LayoutSize(ScaledSize({884, 340}, c.dpi), c.dpi), (Size{884, 340})) << at;
    }
}

// Two controls side by side at 96 dpi stay side by side at 125 %: the left
// one's right edge is the right one's left edge, without gap or overlap.
TEST(DpiScale, NeighboursStillTouchAfterRounding) {
    for (const int dpi : {96, 120, 144, 168, 192}) {
        for (int x = 0; x < 40; ++x) {
            const Rect left = ScaledRect({x, 0, 7, 5}, dpi);
            const Rect right = ScaledRect({x + 7, 0, 5, 5}, dpi);
            EXPECT_EQ(left.x + left.width, right.x) << dpi << " dpi, x " << x;
        }
    }
}

// A form's control at 144 dpi: drawn place × 1.5, then anchored in the
// screen's pixels (the chart grows with the window, a button anchored right
// keeps its scaled distance to the right edge); the smallest window × 1.5.
TEST(DpiScale, FormsAreAnchoredInTheScreensPixels) {
    const FormSpec& registers = RegisterFormSpec();
    const FormSpec& monitor = MonitorFormSpec();
    const Size smallest = MinimumClientSize(registers, 144);
    EXPECT_EQ(smallest, (Size{registers.width * 3 / 2, registers.height * 3 / 2}));
    const auto find = [](const FormSpec& form, const std::string& name) {
        for (const FormControlSpec& c : form.controls)
            if (name == c.name) return c;
        ADD_FAILURE() << name;
        return form.controls.front();
    };
    const FormControlSpec start = find(registers, "RegistersStartBtn");
    const Rect atDrawn = ControlRect(registers, start, smallest, 144);
    EXPECT_EQ(atDrawn, ScaledRect(start.bounds, 144));
    const Rect wider = ControlRect(registers, start, {smallest.width + 100, smallest.height}, 144);
    EXPECT_EQ(wider.x, atDrawn.x + 100);
    EXPECT_EQ(wider.width, atDrawn.width);

    const FormControlSpec table = find(monitor, "FrameTable");
    const Size monitorSmallest = MinimumClientSize(monitor, 144);
    const Rect grown =
        ControlRect(monitor, table, {monitorSmallest.width + 60, monitorSmallest.height + 30}, 144);
    EXPECT_EQ(grown, (Rect{12, 60, 1326 + 60, 510 + 30}));
}

}  // namespace
