/*
 * Converts pixels and points between the 96 dpi layout and a window's dpi through one integer
 * rounding helper.
 */
#include "ui/DpiScale.h"

namespace {

// v × numerator / denominator, to the nearest, halves away from zero.
int MulDivRounded(int v, int numerator, int denominator) {
    // Widened before multiplying, so the product of two ints cannot overflow.
    const long long product = static_cast<long long>(v) * numerator;
    const long long half = denominator / 2;
    // Division truncates toward zero, so a negative product is negated first: −3 × 144 / 96 gives
    // −(432 + 48) / 96 = −5.
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

}  // namespace

int ScaledPixels(int pixels, int dpi) { return MulDivRounded(pixels, dpi, kLayoutDpi); }

int LayoutPixels(int pixels, int dpi) {
    return dpi > 0 ? MulDivRounded(pixels, kLayoutDpi, dpi) : pixels;
}

// At 144 dpi, x 1 and width 1 become edges 2 and 3: width 1, not 2.
Rect ScaledRect(const Rect& r, int dpi) {
    const int left = ScaledPixels(r.x, dpi);
    const int top = ScaledPixels(r.y, dpi);
    return {left, top, ScaledPixels(r.x + r.width, dpi) - left,
            ScaledPixels(r.y + r.height, dpi) - top};
}

Size ScaledSize(Size s, int dpi) { return {ScaledPixels(s.width, dpi), ScaledPixels(s.height, dpi)}; }

Size LayoutSize(Size s, int dpi) { return {LayoutPixels(s.width, dpi), LayoutPixels(s.height, dpi)}; }

int FontPixels(const FontFace& face, int dpi) {
    // A point is 1/72 inch.
    return MulDivRounded(face.points, dpi, 72);
}
