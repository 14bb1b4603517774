// The start of the desktop program, as both windows run it: what it tells,
// whether the toolkit starts and the window runs, and the exit status.
#include "ui/Startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "StartFolderFixture.h"

namespace {

// A toolkit that takes "-toolkit VALUE" out as its own and records what the
// start asked of it.
class FakeShell : public StartShell {
public:
    // The defaulted comparison lets a test match the whole vector of messages at once, order
    // included.
    struct Told {
        StartMessage kind;
        std::string text;
        bool operator==(const Told&) const = default;
    };

    // The help cases pass the same pair to StartUsageText, so their expected text holds only if
    // RunStart takes these options from the shell.
    ToolkitOptions Options() const override { return {"ключи набора", "-toolkit x"}; }
    // Copies what is not the toolkit's own and keeps the order: {"-toolkit", "x", "--bogus"}
    // leaves {"--bogus"}.
    std::vector<std::string> StartToolkit(std::vector<std::string> arguments) override {
        ++toolkitStarts;
        std::vector<std::string> left;
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == "-toolkit") {
                // With the loop's own step this passes over the value too; a "-toolkit" at the
                // very end simply finishes the loop.
                ++i;
                continue;
            }
            left.push_back(arguments[i]);
        }
        return left;
    }
    void Tell(StartMessage kind, const std::string& text) override { told.push_back({kind, text}); }
    void RunWindow() override {
        // Counted before the call, so a window that throws is counted as well.
        ++windowRuns;
        // An empty std::function throws when called, which would look like an error from the
        // window; tests that set none get a window that returns at once.
        if (window) window();
    }
    void ReportError(const std::string& text) override { reported.push_back(text); }

    std::function<void()> window;
    int toolkitStarts = 0;
    int windowRuns = 0;
    std::vector<Told> told;
    std::vector<std::string> reported;
};

TEST(Startup, EndsAsTheCommandLineSays) {
    // Builds the expected message with the program's own StartUsageErrorText, so the cases check
    // that the right argument is reported, not the wording around it.
    const auto usage = [](const char* argument) {
        StartOptions options;
        options.error = std::string("неизвестный аргумент: ") + argument;
        return StartUsageErrorText(options);
    };
    // Each case gives the arguments, then the exit status, the number of toolkit starts and window
    // runs, and the messages told. A plain start expects 1 and 1, help 0 and 0, and a usage error
    // 1 and 0, since the toolkit has to take its arguments out first.
    const struct {
        std::vector<std::string> arguments;
        int status;
        int toolkitStarts;
        int windowRuns;
        std::vector<FakeShell::Told> told;
    } cases[] = {
        {{}, kStartExitOk, 1, 1, {}},
        {{"-toolkit", "x"}, kStartExitOk, 1, 1, {}},
        // The help comes before the toolkit, which may not start at all.
        {{"--help"},
         kStartExitOk,
         0,
         0,
         {{StartMessage::smHelp, StartUsageText({"ключи набора", "-toolkit x"})}}},
        {{"--bogus", "-h"},
         kStartExitOk,
         0,
         0,
         {{StartMessage::smHelp, StartUsageText({"ключи набора", "-toolkit x"})}}},
        // A usage error is read from what the toolkit left.
        {{"-toolkit", "x", "--bogus"},
         kStartExitUsage,
         1,
         0,
         {{StartMessage::smUsageError, usage("--bogus")}}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments) line += argument + " ";
        SCOPED_TRACE(line);
        // A new shell for each case, so that counts and messages start from nothing.
        FakeShell shell;
        EXPECT_EQ(RunStart(c.arguments, shell, ""), c.status);
        EXPECT_EQ(shell.toolkitStarts, c.toolkitStarts);
        EXPECT_EQ(shell.windowRuns, c.windowRuns);
        EXPECT_EQ(shell.told, c.told);
        EXPECT_TRUE(shell.reported.empty());
    }
}

TEST(Startup, AnErrorThatEscapesTheWindowIsReportedAndTheProgramEndsWithZero) {
    const struct {
        const char* name;
        std::function<void()> window;
        std::string reported;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("сбой окна"); }, "сбой окна"},
        {"anything else", [] { throw 42; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        shell.window = c.window;
        EXPECT_EQ(RunStart({}, shell, ""), kStartExitOk);
        // Comparing with a vector of one element also demands exactly one report. The thrown 42
        // carries no text, yet still has to be reported, as an empty string.
        EXPECT_EQ(shell.reported, std::vector<std::string>{c.reported});
        EXPECT_TRUE(shell.told.empty());
    }
}

class StartupFolderTest : public StartFolderFixture {};

TEST_F(StartupFolderTest, UserFolderIsEnteredBeforeTheWindowRuns) {
    FakeShell shell;
    const std::string folder = Path("user/mbtester");
    std::string during;
    // Reads the current folder while the window runs; a check after RunStart could not tell
    // whether the folder was entered before the window or after it.
    shell.window = [&] { during = Current(); };
    EXPECT_EQ(RunStart({"--user-folder"}, shell, folder), kStartExitOk);
    // Compared as paths, because on Windows the two strings may differ in their separators and
    // still name the same folder.
    EXPECT_EQ(std::filesystem::path(during), std::filesystem::path(folder));
    EXPECT_TRUE(shell.told.empty());
}

TEST_F(StartupFolderTest, AFolderThatCannotBeEnteredEndsTheStartWithItsMessage) {
    // A file where a folder should be made.
    std::ofstream(Path("plain")) << "x";
    const std::string folder = Path("plain/mbtester");
    std::string error;
    // Taken before the first attempt, so the last check covers both the direct EnterFolder and the
    // one inside RunStart: neither may move the current folder.
    const std::string before = Current();
    // This direct call supplies the system's reason, from which the message expected of RunStart
    // is built.
    ASSERT_FALSE(EnterFolder(folder, &error));
    FakeShell shell;
    EXPECT_EQ(RunStart({"--user-folder"}, shell, folder), kStartExitFailed);
    EXPECT_EQ(shell.windowRuns, 0);
    // Stops the test here on a wrong count, as told[0] must not be read from an empty vector.
    ASSERT_EQ(shell.told.size(), 1U);
    EXPECT_EQ(shell.told[0],
              (FakeShell::Told{StartMessage::smFolderError, FolderErrorText(error)}));
    EXPECT_EQ(Current(), before);
}

}  // namespace
