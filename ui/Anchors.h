// Anchors: where a form's controls stand when its window is larger than it
// was drawn, for every toolkit. A form (ui/Form.h) is drawn at one client
// size, which is also the smallest the window may take; each control keeps
// the distances to the edges it is anchored to (ui/Layout.h Anchor). The
// toolkits ask here on every resize and place their controls as told.
#pragma once

#include "ui/Form.h"

// The rectangle of a control drawn at `drawn` in a client area of
// `drawnSize`, once the client area is `client`. A client area smaller than
// the drawn one counts as the drawn one: nothing shrinks below its drawn
// size or moves left or up of its drawn place.
Rect AnchoredRect(const Rect& drawn, Anchors anchors, Size drawnSize, Size client);

// The smallest client area of the form: the size it is drawn at, on a
// screen of `dpi` (ui/DpiScale.h).
Size MinimumClientSize(const FormSpec& form, int dpi = kLayoutDpi);

// The rectangle of `control`, one of the form's, in a client area of
// `client` pixels on a screen of `dpi`: its drawn place scaled to the
// screen, then anchored.
Rect ControlRect(const FormSpec& form, const FormControlSpec& control, Size client,
                 int dpi = kLayoutDpi);
