/*
 * Checks that one port factory follows the COM mapping stored in an ini file, both when the
 * mapping changes and when it names another transport. Each test builds the factory first, then
 * stores a mapping, asks for a port and opens it, so the stored text alone decides the outcome.
 * Serial opens run against a pseudo-terminal or a missing path, gateway opens against a listener
 * on loopback. A gateway port may return from Open with the connect still under way, so those
 * cases wait on its handle before they judge it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "LoopbackServer.h"
#include "modbus/ModbusMaster.h"
#include "settings/PortMap.h"

namespace {

namespace fs = std::filesystem;

TEST(SystemPortFactory, LooksUpThePortMapAfreshAtEveryOpen) {
    std::string pattern = (fs::temp_directory_path() / "mbt-ports-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string ini = (dir / "settings.ini").string();

    // A pseudo-terminal stands in for the serial device. The slave side can be opened only after
    // grantpt and unlockpt, and O_NOCTTY keeps the terminal from becoming the test process's
    // controlling one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a static buffer, so the path is copied at once.
    const std::string slavePath = ptsname(master);

    // Built while the ini file holds no mapping yet: a factory that read the mappings here would
    // miss both of those stored below.
    const PortFactory factory = SystemPortFactory(ini);
    ASSERT_TRUE(SetSerialDevicePath(5, (dir / "no-such-device").string(), ini));
    {
        const std::unique_ptr<SerialPort> port = factory(5);
        EXPECT_FALSE(port->Open(5));
        EXPECT_EQ(port->LastError(), ENOENT);
    }
    ASSERT_TRUE(SetSerialDevicePath(5, slavePath, ini));
    {
        const std::unique_ptr<SerialPort> port = factory(5);
        EXPECT_TRUE(port->Open(5)) << "errno " << port->LastError();
        EXPECT_TRUE(port->IsOpen());
    }
    // Closed only after the port is gone, since closing the master hangs up the slave side.
    close(master);
    fs::remove_all(dir);
}

// The mapping of a COM number decides the transport: a tcp:// text makes a
// port that connects to that gateway and leaves the line's settings to it,
// anything else a serial device.
TEST(SystemPortFactory, MappingChoosesTheTransport) {
    std::string pattern = (fs::temp_directory_path() / "mbt-ports-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string ini = (dir / "settings.ini").string();
    loopback::LoopbackListener gateway;
    ASSERT_NE(gateway.Port(), 0);
    const PortFactory factory = SystemPortFactory(ini);

    ASSERT_TRUE(SetSerialDevicePath(2, gateway.Address(), ini));
    {
        const std::unique_ptr<SerialPort> port = factory(2);
        EXPECT_FALSE(port->ConfiguresLine());
        ASSERT_TRUE(port->Open(2)) << "errno " << port->LastError();
        // Open returning true may mean only that the connect has begun. The loop waits in short
        // slices until it is settled, for five seconds at most, so a stuck connect fails the test
        // instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (port->OpenPending() && std::chrono::steady_clock::now() < end) {
            loopback::PollsFor(port->WaitHandle(), loopback::kReadable, 5);
        }
        EXPECT_TRUE(port->IsOpen()) << "errno " << port->LastError();
        const int peer = gateway.Accept(5000);
        EXPECT_GE(peer, 0) << "the gateway saw no connection";
        if (peer >= 0) close(peer);
    }
    // A Modbus TCP gateway: a port that speaks MBAP on the connection, kept
    // from one exchange of an operation to the next.
    ASSERT_TRUE(SetSerialDevicePath(2, "MBTCP://127.0.0.1:" + std::to_string(gateway.Port()), ini));
    {
        const std::unique_ptr<SerialPort> port = factory(2);
        EXPECT_FALSE(port->ConfiguresLine());
        EXPECT_TRUE(port->KeepsConnection());
        ASSERT_TRUE(port->Open(2)) << "errno " << port->LastError();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (port->OpenPending() && std::chrono::steady_clock::now() < end) {
            loopback::PollsFor(port->WaitHandle(), loopback::kReadable, 5);
        }
        EXPECT_TRUE(port->IsOpen()) << "errno " << port->LastError();
        const int peer = gateway.Accept(5000);
        EXPECT_GE(peer, 0) << "the gateway saw no connection";
        const std::vector<uint8_t> frame = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};
        // The two CRC bytes 04 7A are dropped and a header goes in front: transaction 1, protocol
        // 0, length 6. The length counts the slave address and the five bytes after it.
        EXPECT_EQ(port->WireRequest(frame),
                  (std::vector<uint8_t>{0, 1, 0, 0, 0, 6, 0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}));
        if (peer >= 0) close(peer);
    }
    // A text meant for a gateway is never opened as a file; its open says why.
    ASSERT_TRUE(SetSerialDevicePath(2, "tcp://127.0.0.1", ini));
    {
        const std::unique_ptr<SerialPort> port = factory(2);
        EXPECT_FALSE(port->Open(2));
        EXPECT_EQ(port->LastError(), EINVAL);
        EXPECT_NE(port->LastErrorDetail().find("не указан порт"), std::string::npos);
    }
    // Back to a plain path on the same COM number: ENOENT shows that it was tried as a file.
    ASSERT_TRUE(SetSerialDevicePath(2, (dir / "no-such-device").string(), ini));
    {
        const std::unique_ptr<SerialPort> port = factory(2);
        EXPECT_TRUE(port->ConfiguresLine());
        EXPECT_FALSE(port->Open(2));
        EXPECT_EQ(port->LastError(), ENOENT);
    }
    fs::remove_all(dir);
}

}  // namespace
