// The COM ports a settings dialog offers on Windows, run under Wine by
// PresentPortsUnderWine.sh: the script links COM numbers in the prefix's
// dosdevices folder, as a user maps a port under Wine, and names them in
// MBT_LINKED_PORTS ("7,123"); each must show up with its number, whatever
// it is, and MBT_ABSENT_PORT must not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "serial/PresentPorts.h"

namespace {

std::vector<int32_t> Numbers(const char* variable) {
    std::vector<int32_t> numbers;
    const char* text = std::getenv(variable);
    std::stringstream list(text != nullptr ? text : "");
    for (std::string item; std::getline(list, item, ',');) numbers.push_back(std::stoi(item));
    return numbers;
}

TEST(PresentPortsWin, EveryComPortOfThePrefixIsListedWithItsNumber) {
    const std::vector<int32_t> linked = Numbers("MBT_LINKED_PORTS");
    const std::vector<int32_t> absent = Numbers("MBT_ABSENT_PORT");
    ASSERT_FALSE(linked.empty()) << "run by PresentPortsUnderWine.sh, which links the ports";
    const std::vector<PresentPort> ports = PresentSerialPorts();

    std::set<int32_t> listed;
    int32_t previous = 0;
    for (const PresentPort& port : ports) {
        EXPECT_GT(port.number, previous) << "not sorted by number, or listed twice";
        previous = port.number;
        EXPECT_EQ(port.device, "COM" + std::to_string(port.number));
        EXPECT_FALSE(port.name.empty()) << port.device;
        listed.insert(port.number);
    }
    for (const int32_t number : linked) EXPECT_EQ(listed.count(number), 1u) << "COM" << number;
    for (const int32_t number : absent) EXPECT_EQ(listed.count(number), 0u) << "COM" << number;
}

}  // namespace
