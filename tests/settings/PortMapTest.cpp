#include "settings/PortMap.h"

#include "SettingsTestSupport.h"

namespace {

using PortMapTest = ScratchFolder;

TEST_F(PortMapTest, MappedPortsUseTheirDeviceOthersTheBuiltInOne) {
    EXPECT_EQ(PortKey(3), "com3");
    EXPECT_EQ(PortKey(10), "com10");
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

TEST(PortMap, GatewayIsNamedByTheTcpSchemeOnly) {
    const struct {
        const char* device;
        bool gateway;
    } cases[] = {
        {"tcp://10.0.0.5:4001", true},
        {"TCP://gateway:4001", true},
        {"tcp://", true},
        {"tcp://bad", true},  // malformed, but meant for a gateway: its open says why
        {"/dev/ttyUSB0", false},
        {"/tmp/tcp://x", false},
        {"tcp:/10.0.0.5:4001", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsGatewayAddress(c.device), c.gateway) << c.device;
}

TEST_F(PortMapTest, StoredMappingIsUsedAndOtherSettingsKept) {
    WriteText(ini_, "[serial]\nport=5\n");
    ASSERT_TRUE(SetSerialDevicePath(5, "/dev/ttyUSB1", ini_));
    EXPECT_EQ(SerialDevicePath(5, ini_), "/dev/ttyUSB1");
    EXPECT_EQ(ReadText(ini_), "[serial]\nport=5\n\n[ports]\ncom5=/dev/ttyUSB1\n");
}

}  // namespace
