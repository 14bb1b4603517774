// The simulated line on a real pseudo-terminal, end to end.
#include "sim/PtyBus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "PtyTerminal.h"
#include "SimFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class PtyBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mbsim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::shared_ptr<DeviceBus> Line(bool pacing = false) {
        BusConfig config;
        config.pacing = pacing;
        DeviceConfig device;
        device.name = "1";
        device.address = device.factoryAddress = 1;
        config.devices.push_back(device);
        return std::make_shared<DeviceBus>(config);
    }

    fs::path dir;
};

TEST_F(PtyBusTest, AnswersAcrossReopensAndCleansUp) {
    PtyBus pty(Line());
    std::string error;
    const std::string link = (dir / "ttyMB").string();
    ASSERT_TRUE(pty.Start(link, &error)) << error;
    ASSERT_FALSE(pty.SlavePath().empty());
    EXPECT_EQ(fs::read_symlink(link), pty.SlavePath());

    // A master opens the port afresh for every request.
    for (uint16_t newAddress : {7, 1}) {
        const uint8_t address = newAddress == 7 ? 1 : 7;
        PtyTerminal master(link);
        ASSERT_TRUE(master.IsOpen());
        ASSERT_TRUE(master.Write(MakeFrame(address, WritePdu(1000, {newAddress}))));
        EXPECT_EQ(master.Read(8), MakeFrame(address, WriteEcho(1000, 1)));
    }
    {
        PtyTerminal master(pty.SlavePath());
        ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
        EXPECT_EQ(master.Read(7), MakeFrame(1, ReadAnswer({1})));
        // A frame with a bad CRC and one for nobody are not answered.
        Bytes bad = MakeFrame(1, ReadPdu(1000, 1));
        bad[2] ^= 0x40;
        ASSERT_TRUE(master.Write(bad));
        EXPECT_TRUE(master.Read(1, 300).empty());
        ASSERT_TRUE(master.Write(MakeFrame(9, ReadPdu(1000, 1))));
        EXPECT_TRUE(master.Read(1, 300).empty());
    }
    const PtyBusStats stats = pty.Stats();
    EXPECT_EQ(stats.requests, 5u);
    EXPECT_EQ(stats.answers, 3u);
    EXPECT_EQ(stats.bytesSent, 8u + 8u + 7u);

    pty.Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link left behind";
}

TEST_F(PtyBusTest, PacedAnswerArrivesWhole) {
    PtyBus pty(Line(true));
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1150, 11))));
    EXPECT_EQ(master.Read(27), MakeFrame(1, ReadAnswer(std::vector<uint16_t>(11))));
}

TEST_F(PtyBusTest, FrameLogSeesRequestAndAnswer) {
    PtyBus pty(Line());
    std::mutex mutex;
    std::vector<FrameEvent> events;
    pty.SetFrameLog([&](const FrameEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    });
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
    ASSERT_EQ(master.Read(7).size(), 7u);
    pty.Stop();

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].direction, FrameEvent::feReceived);
    EXPECT_EQ(events[0].bytes, MakeFrame(1, ReadPdu(1000, 1)));
    EXPECT_EQ(events[0].fate, RequestFate::rfAnswered);
    EXPECT_EQ(events[1].direction, FrameEvent::feSent);
    EXPECT_EQ(events[1].bytes, MakeFrame(1, ReadAnswer({1})));
}

TEST_F(PtyBusTest, StopInterruptsALongDelay) {
    auto bus = Line();
    bus->WithDevice(1, [](SimDevice& device) { device.Faults().delayMs = 60000; });
    PtyBus pty(bus);
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
    // Let the bus take the request and begin its minute of silence.
    for (int i = 0; i < 500 && pty.Stats().requests == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(pty.Stats().requests, 1u);
    auto stopped = std::async(std::launch::async, [&] { pty.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "Stop waited for the delay";
}

TEST_F(PtyBusTest, RefusedLinkLeavesNothingOpen) {
    const fs::path file = dir / "settings.ini";
    { std::ofstream(file) << "keep me"; }
    PtyBus pty(Line());
    std::string error;
    EXPECT_FALSE(pty.Start(file.string(), &error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(pty.SlavePath().empty());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    // The same object can start afterwards.
    EXPECT_TRUE(pty.Start("", &error)) << error;
}

}  // namespace
