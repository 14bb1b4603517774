#include "win32/Fonts.h"

#include <map>
#include <utility>

#include "settings/WideText.h"
#include "ui/DpiScale.h"

namespace {

// A negative height asks for the character height in pixels.
HFONT Make(const FontFace& face, int dpi) {
    return CreateFontW(-FontPixels(face, dpi), 0, 0, 0, face.bold ? FW_BOLD : FW_NORMAL, FALSE,
                       FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, Wide(face.faces.front()).c_str());
}

}  // namespace

HFONT FontOf(FontRole role, int dpi) {
    // Made on first use and kept: a few roles at the few resolutions of the
    // user's screens. The windows live on one thread.
    static std::map<std::pair<FontRole, int>, HFONT> fonts;
    const auto key = std::make_pair(role, dpi);
    const auto found = fonts.find(key);
    if (found != fonts.end()) return found->second;
    return fonts[key] = Make(FontFaceOf(role), dpi);
}
