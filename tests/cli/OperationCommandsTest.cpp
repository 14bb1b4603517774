// The operation commands over the window's presenter, in the process: what
// the command line makes of an error that escapes an operation, which the
// presenter's guard catches and reports instead of letting it end the program.
#include "cli/OperationCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "serial/SerialPort.h"
#include "settings/IniFile.h"

namespace {

namespace fs = std::filesystem;

// A fresh working folder for each test (the commands use settings.ini and
// the journal of the working directory); the previous one is put back.
class CliOperationCommands : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::random_device random;
        do {
            folder_ = fs::temp_directory_path() / ("mbt-cli-ops-" + std::to_string(random()));
        } while (!fs::create_directory(folder_));
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    fs::path previous_;
};

TEST_F(CliOperationCommands, ErrorEscapingAnOperationIsReportedAndFailsTheRun) {
    // Whatever the system does when the operation asks for its port, it
    // throws here.
    const PortFactory failing = [](int32_t) -> std::unique_ptr<SerialPort> {
        throw std::runtime_error("the port's driver failed");
    };
    const std::vector<std::vector<std::string>> commands = {
        {"scan", "1", "3"},   {"-y", "change", "1", "2"}, {"-y", "correct", "3"},
        {"-y", "reset", "4"}, {"detect", "1", "2"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto parsed = ParseCommandLine(args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
        const CommandLine& line = std::get<CommandLine>(parsed);
        SettingsStore store(kSettingsFile);
        store.Load();
        Console console({line.assumeYes, line.verbose, false});

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = RunOperationCommand(line, store, console, failing);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "mbtester-cli: the port's driver failed\n");
        // Neither half-filled lists nor a result field that never learnt of
        // the error ("ничего не сделано") may pass for an outcome.
        EXPECT_EQ(out, "");
    }
}

}  // namespace
