#include "win32/Fonts.h"

#include <map>
#include <tuple>

#include "settings/WideText.h"
#include "ui/DpiScale.h"

namespace {

// A negative height asks for the character height in pixels.
HFONT Make(const FontFace& face, int dpi, DWORD quality) {
    return CreateFontW(-FontPixels(face, dpi), 0, 0, 0, face.bold ? FW_BOLD : FW_NORMAL, FALSE,
                       FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       quality, DEFAULT_PITCH | FF_SWISS, Wide(face.faces.front()).c_str());
}

// Made on first use and kept: a few roles at the few resolutions of the
// user's screens. The windows live on one thread.
HFONT Kept(FontRole role, int dpi, DWORD quality) {
    static std::map<std::tuple<FontRole, int, DWORD>, HFONT> fonts;
    const auto key = std::make_tuple(role, dpi, quality);
    const auto found = fonts.find(key);
    if (found != fonts.end()) return found->second;
    return fonts[key] = Make(FontFaceOf(role), dpi, quality);
}

}  // namespace

HFONT FontOf(FontRole role, int dpi) { return Kept(role, dpi, DEFAULT_QUALITY); }

HFONT EmphasisedLineFont(int dpi) {
    // Unsmoothed, as the face's hinting draws it: smoothed, the bold face
    // came out as thin as the plain one in a list's unselected lines
    // (seen under Wine), and the find must stand out.
    return Kept(kEmphasisedLineFont, dpi, NONANTIALIASED_QUALITY);
}
