/*
 * Shows an error text in a modal box titled with the caption of the top-level window that holds
 * the owner.
 */
#include "win32/ErrorReport.h"

#include "win32/MessageBoxes.h"
#include "settings/WideText.h"

void ShowException(HWND owner, const std::string& text) {
    std::string title;
    if (owner != nullptr) {
        wchar_t caption[256] = {};
        GetWindowTextW(GetAncestor(owner, GA_ROOT), caption, 256);
        title = Utf8(caption);
    }
    RunMessageBox(owner, title, text, MB_OK | MB_ICONERROR);
}
