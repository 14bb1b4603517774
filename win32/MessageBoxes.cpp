#include "win32/MessageBoxes.h"

#include <commdlg.h>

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

std::string ChooseSaveName(HWND owner, const std::string& title, const std::string& name,
                           std::span<const SaveType> types) {
    wchar_t chosen[MAX_PATH] = {};
    Wide(name).copy(chosen, MAX_PATH - 1);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    // "CSV (*.csv)", "*.csv", ..., each ended by a NUL, and a NUL after all.
    std::wstring filter;
    for (const SaveType& type : types) {
        const std::wstring pattern = L"*." + Wide(type.extension);
        filter += Wide(type.name) + L" (" + pattern + L")" + L'\0' + pattern + L'\0';
    }
    filter += L'\0';
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = MAX_PATH;
    const std::wstring wideTitle = Wide(title);
    dialog.lpstrTitle = wideTitle.c_str();
    const std::wstring defaultExtension = types.empty() ? L"" : Wide(types[0].extension);
    dialog.lpstrDefExt = defaultExtension.c_str();
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return {};
    return Utf8(chosen);
}
