// The program's message boxes: the system's MessageBoxW with Russian button
// texts.
//
// The system writes the buttons of its boxes in the language of the user's
// Windows ("OK", "Yes", "No" on an English one); the program's interface is
// Russian whatever the system's language, as in the Qt window. A hook that
// lives only while one box is shown renames the buttons to "ОК", "Да" and
// "Нет" before the box appears. A Yes/No box of the system takes neither Esc
// nor its close box; here both answer No, as in the Qt window.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "ui/BoxTexts.h"

// The text a button of a box shows: "ОК", "Да", "Нет" for IDOK, IDYES, IDNO;
// nullptr for any other.
const wchar_t* ButtonText(int id);

// Shows a modal box owned by `owner` (which is disabled meanwhile) with the
// MessageBoxW `type` (MB_OK, MB_YESNO, an icon, the default button) and
// waits for the answer. Texts are UTF-8. Returns the button pressed (IDOK,
// IDYES, IDNO); Esc and the close box give IDNO in a Yes/No box.
int RunMessageBox(HWND owner, const std::string& title, const std::string& text, UINT type);

// The system's chooser of a file to write, owned by `owner`: titled
// `title`, offering `name`, of the `types` (the first one's extension is
// added to a name without one); asks before it replaces a file. The name
// chosen (UTF-8), empty when the user cancelled.
std::string ChooseSaveName(HWND owner, const std::string& title, const std::string& name,
                           std::span<const SaveType> types);
