// The user's folder on Windows: LOCALAPPDATA, folders whose access list
// admits the user and the system alone, the text of a missing variable.
#include <windows.h>
// after windows.h, which it needs
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StartFolderFixture.h"
#include "ui/StartOptions.h"

namespace {

// Sets (or with nullptr unsets) a variable until the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[1024];
        const DWORD length = GetEnvironmentVariableW(name, old, 1024);
        had_ = length > 0 && length < 1024;
        // On success the call returns the length without the terminating null, so exactly the
        // value's characters are kept.
        if (had_) old_.assign(old, length);
        SetEnvironmentVariableW(name, value);
    }
    // Passing a null value deletes the variable, which is how one that was not there before
    // disappears again.
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

class EnterFolderWinTest : public StartFolderFixture {};

// Gives the SID in its "S-1-..." form, or "?" when it cannot be converted. That form is plain
// ASCII, so cutting each wide character to a char loses nothing. The system allocates the wide
// text, and it has to be released with LocalFree.
std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    std::string narrow;
    for (const wchar_t* c = text; *c != L'\0'; ++c) narrow += static_cast<char>(*c);
    LocalFree(text);
    return narrow;
}

// The user running the test, as "S-1-5-21-...".
std::string UserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // Called without a buffer, this only stores the needed size; the second call fills a buffer of
    // that size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    CloseHandle(token);
    // The Sid pointer leads into buffer itself, so the text must be made while buffer is alive.
    // The token is no longer needed by then.
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// The accounts the access list of `path` lets in ("S-1-5-18" is the system).
std::vector<std::string> AdmittedSids(const std::string& path) {
    // Points into the block that descriptor owns: only descriptor is freed, and not before the
    // entries have been read.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::string> sids;
    EXPECT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &acl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << path;
    // A null list admits everyone, while an empty one admits nobody. The single text pushed here
    // fails both the count of two and the comparison of SIDs, and appears in the failure message.
    if (acl == nullptr) {
        sids.push_back("everyone: no access list");
    } else {
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(acl, i, &ace)) continue;
            const auto* header = static_cast<ACE_HEADER*>(ace);
            // Entries of other types, such as those that deny access, let nobody in, and the cast
            // below fits the plain allowing entry.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            // The SID is stored inside the entry, beginning at SidStart, so the address of that
            // field is the SID's address.
            sids.push_back(SidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
        }
    }
    if (descriptor != nullptr) LocalFree(descriptor);
    return sids;
}

}  // namespace

TEST(UserFolderWin, ReadsLocalAppData) {
    {
        ScopedVariable local(L"LOCALAPPDATA", L"C:\\Users\\u\\AppData\\Local");
        EXPECT_EQ(UserFolder(), "C:\\Users\\u\\AppData\\Local\\mbtester");
    }
    ScopedVariable unset(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(UserFolder(), "");
}

TEST(UserFolderWin, HelpGivesLocalAppDataAndNoXdgRule) {
    const std::string text = StartUsageText();
    EXPECT_NE(text.find("%LOCALAPPDATA%\\mbtester"), std::string::npos) << text;
    EXPECT_EQ(text.find("XDG"), std::string::npos) << text;
    EXPECT_EQ(text.find("~/"), std::string::npos) << text;
}

TEST_F(EnterFolderWinTest, NewFoldersAdmitTheUserAndTheSystemAlone) {
    const std::string folder = Path("share/mbtester");
    std::string error;
    ASSERT_TRUE(EnterFolder(folder, &error)) << error;
    // A folder made the ordinary way also lets everyone (WD) read it.
    for (const std::string& made : {Path("share"), folder}) {
        const std::vector<std::string> admitted = AdmittedSids(made);
        // Entries inherited from the parent folder stand in the same list, so a new folder that
        // took them over would raise the count or show a foreign SID.
        EXPECT_EQ(admitted.size(), 2u) << made;
        for (const std::string& sid : admitted)
            EXPECT_TRUE(sid == UserSid() || sid == "S-1-5-18") << made << " admits " << sid;
    }
}

TEST_F(EnterFolderWinTest, SaysWhichVariableIsMissing) {
    std::string error;
    EXPECT_FALSE(EnterFolder("", &error));
    EXPECT_EQ(error, "не задана папка данных пользователя (LOCALAPPDATA)");
}
