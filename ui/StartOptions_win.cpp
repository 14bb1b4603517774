// The user's folder on Windows: %LOCALAPPDATA%\mbtester, folders made with
// CreateDirectoryW under an access list of the user and the system alone
// (protected, so nothing wider is inherited), entered with
// SetCurrentDirectoryW.
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <string>

#include "settings/WideText.h"
#include "ui/StartOptions.h"

namespace {

// "PATH: the system's words for `code`".
std::string Reason(const std::wstring& path, DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length)
                                                       : L"ошибка " + std::to_wstring(code);
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                              words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    return Utf8(path) + ": " + Utf8(words);
}

// The access list of a new folder in SDDL: protected (P) from what the parent
// would pass on, full access (FA) for the user running the program and for
// the system, inherited by what is made inside (OICI). Empty when the
// process's user cannot be read.
std::wstring PrivateFolderSddl() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    std::wstring sddl;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(user->User.Sid, &sid)) {
            sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)";
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return sddl;
}

// Where the path's root ends: after "C:\" or after "\\server\share\".
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':') return 3;
    if (path.compare(0, 2, L"\\\\") != 0) return 0;
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path.size();
    const size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
}

}  // namespace

std::string UserFolder() {
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (length == 0) return {};
    std::wstring value(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), length);
    value.resize(written < length ? written : 0);
    return LocalAppDataUserFolder(Utf8(value));
}

std::string UserFolderRule() {
    return "%LOCALAPPDATA%\\mbtester (обычно C:\\Users\\ИМЯ\\AppData\\Local\\mbtester)";
}

bool EnterFolder(const std::string& folder, std::string* error) {
    if (folder.empty()) {
        *error = "не задана папка данных пользователя (LOCALAPPDATA)";
        return false;
    }
    const std::wstring given = Wide(folder);
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring path(size, L'\0');
    const DWORD length = size > 0 ? GetFullPathNameW(given.c_str(), size, path.data(), nullptr) : 0;
    if (length == 0 || length >= size) {
        *error = Reason(given, GetLastError());
        return false;
    }
    path.resize(length);

    const std::wstring sddl = PrivateFolderSddl();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        *error = Reason(path, GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    bool made = true;
    size_t at = RootLength(path);
    while (made && at != std::wstring::npos && at < path.size()) {
        at = path.find(L'\\', at + 1);
        const std::wstring part = path.substr(0, at);
        if (part.back() == L'\\') continue;
        if (!CreateDirectoryW(part.c_str(), &attributes) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = Reason(part, GetLastError());
            made = false;
        }
    }
    LocalFree(descriptor);
    if (!made) return false;
    if (!SetCurrentDirectoryW(path.c_str())) {
        *error = Reason(path, GetLastError());
        return false;
    }
    return true;
}
