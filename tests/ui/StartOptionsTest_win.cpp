// The user's folder on Windows: LOCALAPPDATA, folders whose access list
// admits the user and the system alone, the text of a missing variable.
#include <aclapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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
        if (had_) old_.assign(old, length);
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

class EnterFolderWinTest : public StartFolderFixture {};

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
    for (const std::string& made : {Path("share"), folder}) {
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoA(made.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &acl, nullptr, &descriptor),
                  ERROR_SUCCESS)
            << made;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_NE(control & SE_DACL_PROTECTED, 0) << made << ": inherits its parent's access";
        ASSERT_NE(acl, nullptr) << made << ": open to everyone";
        EXPECT_EQ(acl->AceCount, 2) << made;
        LocalFree(descriptor);
    }
}

TEST_F(EnterFolderWinTest, SaysWhichVariableIsMissing) {
    std::string error;
    EXPECT_FALSE(EnterFolder("", &error));
    EXPECT_EQ(error, "не задана папка данных пользователя (LOCALAPPDATA)");
}
