#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "modbus/ModbusMaster.h"
#include "settings/PortMap.h"

namespace {

namespace fs = std::filesystem;

TEST(SystemPortFactory, LooksUpThePortMapAfreshAtEveryOpen) {
    std::string pattern = (fs::temp_directory_path() / "mbt-ports-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string ini = (dir / "settings.ini").string();

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slavePath = ptsname(master);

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
    close(master);
    fs::remove_all(dir);
}

}  // namespace
