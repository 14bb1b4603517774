// Where the controls of a form stand when its window is resized: the anchor
// arithmetic on a control of its own, then the forms of the program at their
// drawn size, larger and (asked to be) smaller.
#include "ui/Anchors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/LineSearchForm.h"
#include "ui/MonitorForm.h"
#include "ui/RegisterLayout.h"
#include "ui/SettingsForm.h"

namespace {

std::string Show(const Rect& r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
           ", " + std::to_string(r.height) + "}";
}

// A control at {100, 50, 40, 20} of a form drawn 300 x 200.
TEST(Anchors, ControlFollowsTheEdgesItIsAnchoredTo) {
    constexpr Rect kDrawn{100, 50, 40, 20};
    constexpr Size kForm{300, 200};
    const struct {
        const char* what;
        Anchors anchors;
        Size client;
        Rect expected;
    } cases[] = {
        {"top left, drawn size", kAnchorTopLeft, kForm, kDrawn},
        {"top left, larger", kAnchorTopLeft, {400, 300}, kDrawn},
        {"all edges, drawn size", kAnchorAll, kForm, kDrawn},
        {"all edges, larger", kAnchorAll, {400, 260}, {100, 50, 140, 80}},
        {"left and right: wider only", akLeft | akTop | akRight, {400, 260}, {100, 50, 140, 20}},
        {"right only: moves", akTop | akRight, {400, 260}, {200, 50, 40, 20}},
        {"bottom only: moves down", akLeft | akBottom, {400, 260}, {100, 110, 40, 20}},
        {"bottom right", akRight | akBottom, {310, 215}, {110, 65, 40, 20}},
        {"top and bottom: taller only", akLeft | akTop | akBottom, {400, 260}, {100, 50, 40, 80}},
        {"no edge: keeps the middle", 0, {400, 260}, {150, 80, 40, 20}},
        {"no edge, odd growth", 0, {301, 201}, {100, 50, 40, 20}},
        // Smaller than drawn counts as drawn: nothing shrinks or moves back.
        {"all edges, smaller", kAnchorAll, {200, 100}, kDrawn},
        {"right only, narrower but taller", akTop | akRight | akBottom, {250, 230}, {100, 50, 40, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnchoredRect(kDrawn, c.anchors, kForm, c.client), c.expected)
            << c.what << ": " << Show(AnchoredRect(kDrawn, c.anchors, kForm, c.client));
    }
}

const FormControlSpec& ControlOf(const FormSpec& form, const char* name) {
    for (const FormControlSpec& c : form.controls) {
        if (std::string(c.name) == name) return c;
    }
    ADD_FAILURE() << "no control " << name << " in " << form.name;
    return form.controls.front();
}

// The windows' tables, lists and chart grow with them; what stands right of
// or below them moves along; nothing is smaller than drawn.
TEST(Anchors, FormsGrowWhereTheirContentIs) {
    const FormSpec& monitor = MonitorFormSpec();
    const FormSpec& registers = RegisterFormSpec();
    const FormSpec& search = LineSearchFormSpec();
    const FormSpec& settings = SettingsFormSpec();
    const struct {
        const FormSpec& form;
        const char* control;
        Size client;
        Rect expected;
    } cases[] = {
        {monitor, "FrameTable", {900, 520}, {8, 40, 884, 340}},
        {monitor, "FrameTable", {1200, 720}, {8, 40, 1184, 540}},
        {monitor, "FrameTable", {640, 480}, {8, 40, 884, 340}},
        {monitor, "MonitorState", {1200, 720}, {8, 586, 1184, 128}},
        {monitor, "MonitorStartBtn", {1200, 720}, {8, 8, 75, 25}},
        {registers, "RegisterRows", {1000, 746}, {8, 64, 700, 430}},
        {registers, "TrendChart", {1000, 746}, {8, 500, 984, 170}},
        {registers, "RegistersStatistics", {1000, 746}, {8, 712, 984, 30}},
        {registers, "RegistersStartBtn", {1000, 746}, {837, 6, 75, 25}},
        {registers, "ValueEdit", {1000, 746}, {790, 148, 202, 21}},
        {registers, "ExportTableBtn", {1000, 746}, {716, 469, 135, 25}},
        {registers, "SlaveAddress", {1000, 746}, {85, 8, 60, 21}},
        {search, "SearchResults", {580, 578}, {8, 282, 564, 268}},
        {search, "CloseBtn", {580, 578}, {497, 232, 75, 25}},
        {search, "SearchFrom", {580, 578}, {48, 30, 60, 21}},
        {search, "SearchStatus", {580, 578}, {0, 556, 580, 22}},
        {settings, "Panel3", {526, 500}, {4, 287, 518, 84}},
        {settings, "DevicePath", {526, 500}, {112, 317, 406, 21}},
        {settings, "Button1", {526, 500}, {40, 394, 75, 25}},
    };
    for (const auto& c : cases) {
        const Rect placed = ControlRect(c.form, ControlOf(c.form, c.control), c.client);
        EXPECT_EQ(placed, c.expected) << c.form.name << " " << c.control << " at " << c.client.width
                                      << "x" << c.client.height << ": " << Show(placed);
    }
}

std::vector<const FormSpec*> AllForms() {
    return {&MonitorFormSpec(), &RegisterFormSpec(), &LineSearchFormSpec(),
            &SettingsFormSpec()};
}

// At their drawn size every control stands inside the window, and at any
// size each is as large as drawn at least and still inside.
TEST(Anchors, ControlsStayInsideTheWindowAtAnySize) {
    for (const FormSpec* form : AllForms()) {
        const Size smallest = MinimumClientSize(*form);
        EXPECT_EQ(smallest, (Size{form->width, form->height})) << form->name;
        for (const Size client : {smallest, Size{smallest.width + 1, smallest.height + 1},
                                  Size{smallest.width + 333, smallest.height + 171},
                                  Size{smallest.width / 2, smallest.height / 2}}) {
            const Size used{std::max(client.width, smallest.width),
                            std::max(client.height, smallest.height)};
            for (const FormControlSpec& c : form->controls) {
                const Rect r = ControlRect(*form, c, client);
                const std::string where = std::string(form->name) + " " + c.name + " " + c.text +
                                          " at " + std::to_string(client.width) + "x" +
                                          std::to_string(client.height) + ": " + Show(r);
                EXPECT_GE(r.x, 0) << where;
                EXPECT_GE(r.y, 0) << where;
                EXPECT_LE(r.x + r.width, used.width) << where;
                EXPECT_LE(r.y + r.height, used.height) << where;
                EXPECT_GE(r.width, c.bounds.width) << where;
                EXPECT_GE(r.height, c.bounds.height) << where;
            }
        }
    }
}

// Each window at its drawn size, with a frame (a caption of 31 px, borders
// of 8), fits a 1024 x 768 screen above a taskbar of 40 px.
TEST(Anchors, EveryWindowFitsA1024By768Screen) {
    constexpr int kBorders = 2 * 8;
    constexpr int kCaption = 31;
    constexpr int kTaskbar = 40;
    for (const FormSpec* form : AllForms()) {
        EXPECT_LE(form->width + kBorders, 1024) << form->name;
        EXPECT_LE(form->height + kCaption + kBorders + kTaskbar, 768) << form->name;
    }
}

}  // namespace
