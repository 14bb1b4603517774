// The port the line monitor listens on: [monitor] port when it names one,
// the settings' port otherwise, every other setting untouched.
#include "operations/MonitorPort.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(MonitorPort, OwnPortWhenTheFileNamesOneTheSettingsPortOtherwise) {
    const struct {
        const char* ini;  // settings.ini; nullptr: no file at all
        int32_t port;
    } cases[] = {
        {nullptr, 3},
        {"[serial]\nport=3\n", 3},
        {"[monitor]\n", 3},
        {"[monitor]\nport=\n", 3},
        {"[monitor]\nport=COM4\n", 4},
        {"[Monitor]\nPORT = com12 \n", 12},
        {"[monitor]\nport=7\n", 7},
        {"[monitor]\nport=COM0\n", 3},
        {"[monitor]\nport=COM\n", 3},
        {"[monitor]\nport=-4\n", 3},
        {"[monitor]\nport=COM4x\n", 3},
        {"[monitor]\nport=/dev/ttyUSB1\n", 3},
        {"[monitor]\nport=99999999999\n", 3},
        // Another section's key is no monitor's port.
        {"[serial]\nport=5\n[scan]\nport=COM6\n", 3},
    };
    char pattern[] = "/tmp/mbt-monitor-port-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string file = folder + "/settings.ini";
    LinkSettings settings = LinkSettingsDefaults();
    settings.port = 3;
    settings.baudrate = 19200;
    settings.t35 = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        std::filesystem::remove(file);
        if (c.ini) std::ofstream(file) << c.ini;
        const LinkSettings link = MonitorLinkSettings(settings, file);
        EXPECT_EQ(link.port, c.port);
        LinkSettings rest = link;
        rest.port = settings.port;
        EXPECT_EQ(rest, settings) << "only the port changes";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
