#include "win32/Fonts.h"

#include <array>

#include "settings/WideText.h"

namespace {

// A negative height asks for the character height in pixels, as FontFace
// gives it.
HFONT Make(const FontFace& face) {
    return CreateFontW(-face.pixels, 0, 0, 0, face.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, Wide(face.faces.front()).c_str());
}

}  // namespace

HFONT FontOf(FontRole role) {
    // One of each role, in the order of FontRole.
    static const std::array<HFONT, 4> fonts = [] {
        std::array<HFONT, 4> made{};
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = Make(FontFaceOf(static_cast<FontRole>(i)));
        return made;
    }();
    const auto index = static_cast<size_t>(role);
    return index < fonts.size() ? fonts[index] : fonts[0];
}
