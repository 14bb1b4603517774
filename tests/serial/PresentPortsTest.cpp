// The ports a settings dialog offers on Linux, from a /dev and a /sys the
// test makes: which nodes count, in which order, and what is left out.
#include "serial/PresentPorts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PresentPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("mbt-ports-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(Dev());
        fs::create_directories(Sys());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Dev() const { return root_ / "dev"; }
    fs::path Sys() const { return root_ / "sys"; }

    // A device node stands in as a plain file: the scan opens nothing.
    void Node(const fs::path& relative) {
        fs::create_directories((Dev() / relative).parent_path());
        std::ofstream(Dev() / relative).put('\0');
    }
    // The UART type sysfs reports for built-in port `name`.
    void UartType(const std::string& name, const std::string& type) {
        fs::create_directories(Sys() / "class" / "tty" / name);
        std::ofstream(Sys() / "class" / "tty" / name / "type") << type << "\n";
    }
    std::vector<std::string> Devices() const {
        std::vector<std::string> devices;
        for (const PresentPort& port : PresentSerialPortsUnder(Dev().string(), Sys().string())) {
            EXPECT_EQ(port.number, 0) << port.device;
            EXPECT_EQ(port.name, port.device);
            devices.push_back(port.device.substr(Dev().string().size()));
        }
        return devices;
    }

    fs::path root_;
};

TEST_F(PresentPortsTest, StableNamesFirstThenAdaptersThenBuiltInPortsEachByNumber) {
    for (const char* node :
         {"ttyUSB10", "ttyUSB2", "ttyACM1", "ttyACM0", "ttyS10", "ttyS1", "ttyS0", "ttyUSB0"}) {
        Node(node);
    }
    Node("serial/by-id/usb-FTDI_FT232R_USB_UART_A9-if00-port0");
    Node("serial/by-id/usb-1a86_USB2.0-Ser_-if00-port0");
    // A stable name is a link to its node; one whose adapter was just pulled
    // points nowhere and is listed all the same.
    fs::create_symlink("../../ttyUSB0", Dev() / "serial/by-id/usb-Prolific-if00-port0");
    fs::create_symlink("../../ttyUSB9", Dev() / "serial/by-id/usb-Gone-if00-port0");

    EXPECT_EQ(Devices(), (std::vector<std::string>{
                             "/serial/by-id/usb-1a86_USB2.0-Ser_-if00-port0",
                             "/serial/by-id/usb-FTDI_FT232R_USB_UART_A9-if00-port0",
                             "/serial/by-id/usb-Gone-if00-port0",
                             "/serial/by-id/usb-Prolific-if00-port0",
                             "/ttyUSB0",
                             "/ttyUSB2",
                             "/ttyUSB10",
                             "/ttyACM0",
                             "/ttyACM1",
                             "/ttyS0",
                             "/ttyS1",
                             "/ttyS10",
                         }));
}

// Every PC has ttyS0..ttyS31 whether or not a UART sits behind them.
TEST_F(PresentPortsTest, BuiltInPortsWithoutAUartAreLeftOut) {
    const struct {
        const char* node;
        const char* type;  // nullptr: sysfs has no attribute for it
        bool listed;
    } cases[] = {
        {"ttyS0", "4", true},      // a 16550A
        {"ttyS1", "0", false},     // no UART
        {"ttyS2", nullptr, true},  // cannot tell: may be real
        {"ttyS3", "0", false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        Node(c.node);
        if (c.type != nullptr) UartType(c.node, c.type);
        if (c.listed) expected.push_back(std::string("/") + c.node);
    }
    EXPECT_EQ(Devices(), expected);
}

TEST_F(PresentPortsTest, OtherNodesAndFoldersAreNoPorts) {
    for (const char* node : {"tty0", "ttyAMA0", "console", "null", "usb-ttyUSB1"}) Node(node);
    fs::create_directories(Dev() / "ttyUSB7");  // a folder, not a node
    EXPECT_EQ(Devices(), std::vector<std::string>{});
}

TEST(PresentPorts, MissingFoldersGiveAnEmptyList) {
    EXPECT_TRUE(PresentSerialPortsUnder("/nonexistent/dev", "/nonexistent/sys").empty());
}

}  // namespace
