/*
 * Answers at which resolution a window is drawn and how large it must be outside for a given
 * client area. The per-window calls of user32 are looked up by name at run time, so the program
 * also starts on a system that lacks them, and the session-wide calls take their place.
 */
#include "win32/Dpi.h"

namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Looked up once: user32 has them from Windows 10 1607 on.
template <typename Call>
Call User32Call(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 == nullptr ? nullptr
                             : reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

int SessionDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kLayoutDpi;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kLayoutDpi;
}

}  // namespace

int DpiOf(HWND window) {
    static const auto forWindow = User32Call<GetDpiForWindowCall>("GetDpiForWindow");
    if (forWindow != nullptr && window != nullptr) {
        const UINT dpi = forWindow(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return SessionDpi();
}

Size OuterSize(Size client, DWORD style, DWORD exStyle, bool menu, int dpi) {
    static const auto adjust = User32Call<AdjustForDpiCall>("AdjustWindowRectExForDpi");
    // The borders push the left and top below zero, so the size is a difference: 100 wide with
    // borders of 8 runs from -8 to 108, which is 116.
    RECT outer = {0, 0, client.width, client.height};
    if (adjust == nullptr || !adjust(&outer, style, menu, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&outer, style, menu, exStyle);
    return {outer.right - outer.left, outer.bottom - outer.top};
}
