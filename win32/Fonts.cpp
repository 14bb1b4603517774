#include "win32/Fonts.h"

#include <array>

#include "settings/WideText.h"

namespace {

// A negative height asks for the character height in pixels, as FontSpec
// gives it.
HFONT Make(const FontSpec& spec) {
    return CreateFontW(-spec.pixels, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, Wide(spec.faces.front()).c_str());
}

}  // namespace

HFONT FontOf(FontRole role) {
    // One of each role, in the order of FontRole.
    static const std::array<HFONT, 4> fonts = [] {
        std::array<HFONT, 4> made{};
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = Make(FontSpecOf(static_cast<FontRole>(i)));
        return made;
    }();
    const auto index = static_cast<size_t>(role);
    return index < fonts.size() ? fonts[index] : fonts[0];
}
