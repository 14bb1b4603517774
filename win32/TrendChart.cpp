/*
 * Draws one trend picture in two coordinate systems. The background and border use device pixels;
 * the plot frame, texts and curves then use layout units under a world transform.
 * LayOutChartLabels places the texts and legend keys from widths measured on the same device
 * context, so the font has to be selected before it runs.
 */
#include "win32/TrendChart.h"

#include <string>

#include "settings/WideText.h"
#include "ui/ChartLabels.h"
#include "ui/Form.h"
#include "win32/Dpi.h"
#include "win32/Fonts.h"

void PaintTrendChart(HDC dc, const RECT& bounds, const TrendSeries::Picture& picture, int dpi) {
    // The picture is in the layout's units (the presenter plots it at the
    // chart's size in them); the device context scales it to the screen,
    // text and lines drawn at the larger size, not stretched.
    FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FrameRect(dc, &bounds, GetSysColorBrush(COLOR_BTNSHADOW));
    const Rect& a = picture.area;
    // An empty plot area leaves just the framed white box; returning here, before the context is
    // changed, means there is nothing to restore.
    if (a.width <= 0 || a.height <= 0) return;
    const int oldMode = SetGraphicsMode(dc, GM_ADVANCED);
    const float scale = static_cast<float>(dpi) / kLayoutDpi;
    // Scales about the context's origin with no offset: at twice kLayoutDpi, point (10, 20) lands
    // on (20, 40).
    const XFORM toScreen{scale, 0, 0, scale, 0, 0};
    SetWorldTransform(dc, &toScreen);
    // The font is taken at kLayoutDpi because the transform enlarges it; one for `dpi` would be
    // scaled twice.
    const HGDIOBJ oldFont = SelectObject(dc, FontOf(FontRoleOf(FormKind::Chart), kLayoutDpi));
    SetBkMode(dc, TRANSPARENT);
    const HPEN framePen = CreatePen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
    HGDIOBJ oldPen = SelectObject(dc, framePen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, a.x, a.y, a.x + a.width, a.y + a.height);
    SetTextColor(dc, RGB(0, 0, 0));
    const ChartLabels labels = LayOutChartLabels(picture, [dc](const std::string& utf8) {
        const std::wstring wide = Wide(utf8);
        SIZE size{};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        return static_cast<int>(size.cx);
    });
    const auto draw = [dc](const ChartText& text) {
        const std::wstring wide = Wide(text.text);
        RECT box = Box(text.box);
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
                  (text.alignRight ? DT_RIGHT : DT_LEFT) | (text.centred ? DT_VCENTER : 0) |
                      DT_SINGLELINE | DT_NOPREFIX);
    };
    for (const ChartText& text : labels.texts) draw(text);
    for (size_t i = 0; i < picture.lines.size() && i < labels.keys.size(); ++i) {
        const ChartKey& key = labels.keys[i];
        const uint32_t rgb = key.colour;
        // The key's colour is 0xRRGGBB while COLORREF keeps red lowest, so 0xFF8000 is unpacked
        // into RGB(255, 128, 0).
        const HPEN pen = CreatePen(PS_SOLID, 2, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        SelectObject(dc, pen);
        for (const auto& segment : picture.lines[i].segments) {
            if (segment.empty()) continue;
            MoveToEx(dc, segment[0].x, segment[0].y, nullptr);
            // A lone point is a dot one pixel long.
            if (segment.size() == 1) LineTo(dc, segment[0].x + 1, segment[0].y);
            for (size_t p = 1; p < segment.size(); ++p) LineTo(dc, segment[p].x, segment[p].y);
        }
        MoveToEx(dc, key.x1, key.y, nullptr);
        LineTo(dc, key.x2, key.y);
        // GDI does not delete a pen that is still selected, so the frame pen goes back first.
        SelectObject(dc, framePen);
        DeleteObject(pen);
        draw(key.label);
    }
    SelectObject(dc, oldPen);
    DeleteObject(framePen);
    SelectObject(dc, oldFont);
    // GDI refuses to return to GM_COMPATIBLE until the world transform is identity again.
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    SetGraphicsMode(dc, oldMode);
}

