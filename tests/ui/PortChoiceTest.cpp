// The port list of the settings dialogs: which items, which one selected,
// how a configured port the system does not have shows.
#include "ui/PortChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<PresentPort> kWindowsPorts = {
    {1, "COM1", "Communications Port (COM1)"},
    {3, "COM3", "COM3"},
    {12, "COM12", "USB Serial Port (COM12)"},
};

// The number is 0 for all of these, so only the device path tells them apart. The last has an
// empty third string, and the list is expected to show its path instead.
const std::vector<PresentPort> kLinuxPorts = {
    {0, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
     "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
    {0, "/dev/ttyUSB0", "/dev/ttyUSB0"},
    {0, "/dev/ttyS0", ""},
};

struct ChoiceCase {
    // Becomes the suffix of the test's name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    std::vector<PresentPort> present;
    PresentPort configured;
    // The expected list as "text|number|present" per item, and the selection.
    std::vector<std::string> items;
    // Index into items, counted after an absent configured port has been put in front: COM5 gives
    // 0, while COM12, the third present port, gives 2. It is -1 when nothing is configured.
    int selected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChoiceCase; failures then print the name instead of raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// Joins the three fields, as in "COM3|3|yes", so that whole lists compare with one == and a
// mismatch prints readably.
std::string Shown(const PortChoiceItem& item) {
    return item.text + "|" + std::to_string(item.number) + "|" + (item.present ? "yes" : "no");
}

class PortChoiceTest : public testing::TestWithParam<ChoiceCase> {};

}  // namespace

TEST_P(PortChoiceTest, OffersThePresentPortsAndKeepsTheConfiguredOne) {
    const ChoiceCase& c = GetParam();
    const PortChoice choice = MakePortChoice(c.present, c.configured);
    std::vector<std::string> shown;
    for (const PortChoiceItem& item : choice.items) shown.push_back(Shown(item));
    // Order counts too, and a mismatch still lets the selection be checked.
    EXPECT_EQ(shown, c.items);
    EXPECT_EQ(choice.selected, c.selected);
}

// In ListedTwiceShownOnce the two COM4 entries share number and device, and the text of the first
// one stays.
INSTANTIATE_TEST_SUITE_P(
    Lists, PortChoiceTest,
    testing::Values(
        ChoiceCase{
            "ConfiguredAboveNineIsPresent",
            kWindowsPorts,
            ComPortOfNumber(12),
            {"Communications Port (COM1)|1|yes", "COM3|3|yes", "USB Serial Port (COM12)|12|yes"},
            2},
        ChoiceCase{"ConfiguredAbsentComesFirstMarked",
                   kWindowsPorts,
                   ComPortOfNumber(5),
                   {"COM5 (нет в системе)|5|no", "Communications Port (COM1)|1|yes", "COM3|3|yes",
                    "USB Serial Port (COM12)|12|yes"},
                   0},
        ChoiceCase{
            "NoPortsButTheConfiguredOne", {}, ComPortOfNumber(3), {"COM3 (нет в системе)|3|no"}, 0},
        ChoiceCase{
            "NoPortConfigured",
            kWindowsPorts,
            ComPortOfNumber(0),
            {"Communications Port (COM1)|1|yes", "COM3|3|yes", "USB Serial Port (COM12)|12|yes"},
            -1},
        ChoiceCase{
            "NegativeNumberFromAHandEditedFile", {}, ComPortOfNumber(-2147483647 - 1), {}, -1},
        ChoiceCase{"ListedTwiceShownOnce",
                   {{4, "COM4", "COM4"}, {4, "COM4", "USB Serial Port (COM4)"}},
                   ComPortOfNumber(4),
                   {"COM4|4|yes"},
                   0},
        ChoiceCase{"LinuxDeviceSelectedByPath",
                   kLinuxPorts,
                   {0, "/dev/ttyUSB0", ""},
                   {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0|0|yes", "/dev/ttyUSB0|0|yes",
                    "/dev/ttyS0|0|yes"},
                   1},
        ChoiceCase{"LinuxMappingNotPresent",
                   kLinuxPorts,
                   {0, "tcp://10.0.0.5:4001", ""},
                   {"tcp://10.0.0.5:4001 (нет в системе)|0|no",
                    "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0|0|yes", "/dev/ttyUSB0|0|yes",
                    "/dev/ttyS0|0|yes"},
                   0}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(PortChoice, AnAbsentItemStillOpensTheConfiguredDevice) {
    const PortChoice choice = MakePortChoice({}, {0, "/tmp/unplugged-adapter", ""});
    // Guards items[0] below, which an empty list would not have.
    ASSERT_EQ(choice.items.size(), 1u);
    // The mark for an absent port belongs to the text only; device keeps the bare path.
    EXPECT_EQ(choice.items[0].device, "/tmp/unplugged-adapter");
}
