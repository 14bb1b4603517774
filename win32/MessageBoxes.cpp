#include "win32/MessageBoxes.h"

#include "settings/WideText.h"
#include "ui/BoxTexts.h"

namespace {

// One box at a time per thread: the hook is set right before MessageBoxW and
// removed by the first activation it sees, which is the box's.
thread_local HHOOK boxHook = nullptr;
thread_local WNDPROC boxProc = nullptr;

// Esc and the close box send IDCANCEL, which the system's Yes/No box ignores.
LRESULT CALLBACK YesNoProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && GetDlgItem(box, IDNO) != nullptr) {
        EndDialog(box, IDNO);
        return 0;
    }
    return CallWindowProcW(boxProc, box, message, wParam, lParam);
}

LRESULT CALLBACK BeforeBoxShows(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        for (const int id : {IDOK, IDYES, IDNO}) {
            if (const HWND button = GetDlgItem(box, id)) SetWindowTextW(button, ButtonText(id));
        }
        if (GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr) {
            boxProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&YesNoProc)));
            EnableMenuItem(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
        }
        const HHOOK hook = boxHook;
        boxHook = nullptr;
        UnhookWindowsHookEx(hook);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

}  // namespace

const wchar_t* ButtonText(int id) {
    switch (id) {
        case IDOK: {
            static const std::wstring text = Wide(kOkText);
            return text.c_str();
        }
        case IDYES: {
            static const std::wstring text = Wide(kYesText);
            return text.c_str();
        }
        case IDNO: {
            static const std::wstring text = Wide(kNoText);
            return text.c_str();
        }
        default:
            return nullptr;
    }
}

int RunMessageBox(HWND owner, const std::string& title, const std::string& text, UINT type) {
    boxHook = SetWindowsHookExW(WH_CBT, &BeforeBoxShows, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), type);
    // A box that never showed (no memory for it) leaves the hook behind.
    if (boxHook != nullptr) {
        UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
    }
    return answer;
}
