// The simulated line's tap: a copy of both directions while someone listens
// and only then, answer bytes at their paced moments, the echo left out, no
// stale bytes for the next listener, no flag left by a killed one, and a
// listener that does not read never holds up the line.
#include "sim/LineTap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "PtyTerminal.h"
#include "SimFrames.h"
#include "sim/PtyBus.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A listener on the tap: opened without a flush, so that stale bytes would
// show; reads with the moment each piece came.
class Listener {
public:
    explicit Listener(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    struct Piece {
        Clock::time_point at;
        Bytes bytes;
    };
    // Pieces until `count` bytes came or `bound` passed.
    std::vector<Piece> Read(size_t count, std::chrono::milliseconds bound = 5s) {
        std::vector<Piece> pieces;
        size_t got = 0;
        const auto end = Clock::now() + bound;
        while (got < count && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) != 1) continue;
            uint8_t buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            pieces.push_back({Clock::now(), Bytes(buffer, buffer + n)});
            got += static_cast<size_t>(n);
        }
        return pieces;
    }
    Bytes ReadBytes(size_t count, std::chrono::milliseconds bound = 5s) {
        Bytes all;
        for (const Piece& piece : Read(count, bound))
            all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
        return all;
    }

private:
    int fd_ = -1;
};

class LineTapTest : public testing::Test {
protected:
    void Start(bool pacing, bool echo = false) {
        BusConfig config;
        config.pacing = pacing;
        config.echo = echo;
        DeviceConfig device;
        device.name = "1";
        device.address = device.factoryAddress = 1;
        device.registers = {{0, 124}};
        config.devices.push_back(device);
        tap = std::make_shared<LineTap>();
        std::string error;
        ASSERT_TRUE(tap->Start("", &error)) << error;
        bus = std::make_unique<PtyBus>(std::make_shared<DeviceBus>(config));
        bus->SetTap(tap);
        ASSERT_TRUE(bus->Start("", &error)) << error;
    }
    void TearDown() override {
        if (bus) bus->Stop();
        if (tap) tap->Stop();
    }
    // Waits (bounded) until the tap counts `n` listeners.
    bool Listeners(int n) {
        const auto end = Clock::now() + 5s;
        while (tap->Listeners() != n && Clock::now() < end) std::this_thread::sleep_for(1ms);
        return tap->Listeners() == n;
    }
    std::shared_ptr<LineTap> tap;
    std::unique_ptr<PtyBus> bus;
};

TEST_F(LineTapTest, CarriesBothDirectionsOnlyWhileSomeoneListens) {
    Start(false);
    PtyTerminal master(bus->SlavePath());
    const Bytes request = MakeFrame(1, ReadPdu(1000, 1));
    const Bytes answer = MakeFrame(1, ReadAnswer({1}));
    ASSERT_TRUE(master.Write(request));
    ASSERT_EQ(master.Read(7), answer);
    EXPECT_EQ(tap->BytesCopied(), 0u) << "nobody listened";

    {
        Listener listener(tap->SlavePath());
        ASSERT_GE(listener.Fd(), 0);
        ASSERT_TRUE(Listeners(1));
        ASSERT_TRUE(master.Write(request));
        ASSERT_EQ(master.Read(7), answer);
        EXPECT_EQ(listener.ReadBytes(15), Concat(request, answer))
            << "only what passed while it listened, in line order";

        // Left unread at the close.
        ASSERT_TRUE(master.Write(request));
        ASSERT_EQ(master.Read(7), answer);
    }
    ASSERT_TRUE(Listeners(0));
    ASSERT_TRUE(master.Write(request));
    ASSERT_EQ(master.Read(7), answer);
    Listener next(tap->SlavePath());
    ASSERT_TRUE(Listeners(1));
    EXPECT_TRUE(next.ReadBytes(1, 200ms).empty()) << "stale bytes reached the next listener";
}

TEST_F(LineTapTest, PacedAnswerBytesComeAtTheirMoments) {
    Start(true);  // 9600 bit/s 8N1: 1.04 ms a character, t3.5 = 3.65 ms
    Listener listener(tap->SlavePath());
    ASSERT_TRUE(Listeners(1));
    PtyTerminal master(bus->SlavePath());
    const Bytes request = MakeFrame(1, ReadPdu(1150, 11));
    const auto sent = Clock::now();
    ASSERT_TRUE(master.Write(request));
    const std::vector<Listener::Piece> pieces = listener.Read(request.size() + 27);

    Bytes all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    ASSERT_EQ(all, Concat(request, MakeFrame(1, ReadAnswer(std::vector<uint16_t>(11)))));
    ASSERT_EQ(pieces.front().bytes, request) << "the request comes as the master sent it";
    // The answer starts after the frame gap and trickles in at the baud
    // rate. Measured from the write, a moment the listener's own delays
    // cannot move: a busy machine only makes the pieces later, never
    // earlier.
    EXPECT_GE(pieces[1].at - sent, 2ms) << "no frame gap before the answer";
    EXPECT_GE(pieces.back().at - sent, 2ms + 26ms) << "27 characters of 1.04 ms after the gap";
    EXPECT_GE(pieces.size(), 3u) << "the answer came in a lump";
}

TEST_F(LineTapTest, EchoIsTheRequestHeardOnce) {
    Start(false, true);
    Listener listener(tap->SlavePath());
    ASSERT_TRUE(Listeners(1));
    PtyTerminal master(bus->SlavePath());
    const Bytes request = MakeFrame(1, ReadPdu(1000, 1));
    const Bytes answer = MakeFrame(1, ReadAnswer({1}));
    ASSERT_TRUE(master.Write(request));
    ASSERT_EQ(master.Read(15), Concat(request, answer)) << "the master hears its echo";
    EXPECT_EQ(listener.ReadBytes(15), Concat(request, answer));
    EXPECT_TRUE(listener.ReadBytes(1, 100ms).empty());
}

TEST_F(LineTapTest, ExclusiveFlagEndsWithTheLastListener) {
    Start(false);
    {
        Listener killed(tap->SlavePath());
        ASSERT_TRUE(Listeners(1));
        // Taken and never given back, as by a program killed while it listened.
        ASSERT_EQ(ioctl(killed.Fd(), TIOCEXCL), 0);
    }
    ASSERT_TRUE(Listeners(0));
    const int fd = open(tap->SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the flag locked the tap";
    int exclusive = 1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(fd);
}

TEST_F(LineTapTest, ListenerThatNeverReadsDoesNotHoldUpTheLine) {
    Start(false);
    Listener sleeper(tap->SlavePath());
    ASSERT_TRUE(Listeners(1));
    PtyTerminal master(bus->SlavePath());
    const Bytes request = MakeFrame(1, ReadPdu(0, 125));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(master.Write(request));
        ASSERT_EQ(master.Read(255).size(), 255u) << "request " << i;
    }
    // Every byte the master has had passed the tap first: copied or dropped.
    EXPECT_EQ(tap->BytesCopied() + tap->BytesDropped(), 100u * (8 + 255));
    EXPECT_GT(tap->BytesDropped(), 0u);
}

}  // namespace
