#include "ui/Anchors.h"

#include <algorithm>

#include "ui/DpiScale.h"

namespace {

// One axis: the start and the length of a control along it, once the
// client area has grown by `growth`.
struct Span {
    int start;
    int length;
};

Span AnchoredSpan(int start, int length, bool nearEdge, bool farEdge, int growth) {
    if (nearEdge && farEdge) return {start, length + growth};
    if (farEdge) return {start + growth, length};
    if (nearEdge) return {start, length};
    // Neither edge: the control keeps its place in the middle.
    return {start + growth / 2, length};
}

}  // namespace

Rect AnchoredRect(const Rect& drawn, Anchors anchors, Size drawnSize, Size client) {
    const int wider = std::max(client.width - drawnSize.width, 0);
    const int taller = std::max(client.height - drawnSize.height, 0);
    const Span x = AnchoredSpan(drawn.x, drawn.width, (anchors & akLeft) != 0,
                                (anchors & akRight) != 0, wider);
    const Span y = AnchoredSpan(drawn.y, drawn.height, (anchors & akTop) != 0,
                                (anchors & akBottom) != 0, taller);
    return {x.start, y.start, x.length, y.length};
}

Size MinimumClientSize(const FormSpec& form, int dpi) {
    return ScaledSize({form.width, form.height}, dpi);
}

Rect ControlRect(const FormSpec& form, const FormControlSpec& control, Size client, int dpi) {
    return AnchoredRect(ScaledRect(control.bounds, dpi), control.anchors,
                        MinimumClientSize(form, dpi), client);
}
