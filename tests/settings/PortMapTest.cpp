/*
 * Checks how a COM port number becomes a device path and how a path is recognised as a network
 * gateway. A [ports] entry named by PortKey wins; without one, port n falls back to
 * /dev/ttyS(n-1). SetSerialDevicePath writes an entry that the next lookup in the same file finds.
 */
#include "settings/PortMap.h"

#include "SettingsTestSupport.h"

namespace {

using PortMapTest = ScratchFolder;

TEST_F(PortMapTest, MappedPortsUseTheirDeviceOthersTheBuiltInOne) {
    EXPECT_EQ(PortKey(3), "com3");
    EXPECT_EQ(PortKey(10), "com10");
    // Section and key match regardless of letter case. The empty com4 entry counts as no mapping,
    // so port 4 gives the built-in /dev/ttyS3. Port 0 works only because it is mapped: without an
    // entry it has no built-in device and gives an empty path, as -1 does.
    WriteText(ini_, "[Ports]\nCOM3 = /dev/ttyUSB0\ncom0=/dev/ttyACM0\ncom4=\n");
    const struct {
        int32_t port;
        const char* device;
    } cases[] = {
        {3, "/dev/ttyUSB0"}, {0, "/dev/ttyACM0"}, {4, "/dev/ttyS3"},
        {1, "/dev/ttyS0"},   {10, "/dev/ttyS9"},  {-1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(SerialDevicePath(c.port, ini_), c.device);
    }
    EXPECT_EQ(SerialDevicePath(0, Path("absent.ini")), "");
    EXPECT_EQ(SerialDevicePath(2, Path("absent.ini")), "/dev/ttyS1");
}

TEST(PortMap, GatewayIsNamedByItsSchemeOnly) {
    const struct {
        const char* device;
        bool gateway;
        bool modbusTcp;
    } cases[] = {
        {"tcp://10.0.0.5:4001", true, false},
        {"TCP://gateway:4001", true, false},
        {"tcp://", true, false},
        {"tcp://bad", true, false},  // malformed, but meant for a gateway: its open says why
        {"mbtcp://10.0.0.6", true, true},
        {"MbTcp://gateway:1502", true, true},
        {"mbtcp://", true, true},
        {"/dev/ttyUSB0", false, false},
        {"/tmp/tcp://x", false, false},
        {"/tmp/mbtcp://x", false, false},
        {"tcp:/10.0.0.5:4001", false, false},
        {"mbtcp:10.0.0.6", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsGatewayAddress(c.device), c.gateway) << c.device;
        EXPECT_EQ(IsModbusTcpAddress(c.device), c.modbusTcp) << c.device;
    }
}

TEST_F(PortMapTest, StoredMappingIsUsedAndOtherSettingsKept) {
    WriteText(ini_, "[serial]\nport=5\n");
    ASSERT_TRUE(SetSerialDevicePath(5, "/dev/ttyUSB1", ini_));
    EXPECT_EQ(SerialDevicePath(5, ini_), "/dev/ttyUSB1");
    EXPECT_EQ(ReadText(ini_), "[serial]\nport=5\n\n[ports]\ncom5=/dev/ttyUSB1\n");
}

}  // namespace
