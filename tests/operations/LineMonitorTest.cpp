// The line monitor's run: timed traffic on a pseudo-terminal split into
// frames with their roles, no wake-up per byte of a paced answer, and on a
// scripted port every way the port fails, Stop, the duration, and never a
// write or a purge.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

#include "FakePort.h"
#include "Frames.h"
#include "PtyPair.h"
#include "RecordingPump.h"
#include "modbus/Modbusframe.h"
#include "operations/LineMonitor.h"
#include "serial/ReadOnlyPort.h"
#include "serial/Rs232.h"

namespace {

using namespace std::chrono_literals;

// Nothing in the monitor's reach can send: the port it holds has no such call.
template <class Port>
concept CanSend = requires(Port& port, const uint8_t* data) {
    // The concept holds when this call compiles for the type; nothing is run. It has to be kept in
    // step with the real signature.
    port.WriteAll(data, size_t{1});
};
template <class Port>
concept CanPurge = requires(Port& port) {
    port.Purge();
};
// The counter-check: if WriteAll or Purge were renamed, the two negated assertions below would go
// on holding for any type and prove nothing. This one would then fail to compile.
static_assert(CanSend<SerialPort> && CanPurge<SerialPort>, "the checks themselves work");
static_assert(!CanSend<ReadOnlyPort> && !CanPurge<ReadOnlyPort>);

LinkSettings Settings(int32_t baudrate, int32_t t35) {
    LinkSettings settings = LinkSettingsDefaults();
    settings.port = 3;
    settings.baudrate = baudrate;
    // A t35 of 0 leaves the silence to be worked out from the line speed; other values are
    // milliseconds.
    settings.t35 = t35;
    settings.timeout = 30;
    return settings;
}

// ---- a real terminal, traffic from a thread ---------------------------------

struct Timed {
    std::chrono::milliseconds after;  // after the previous frame was sent
    Bytes bytes;
};

class PtyMonitor : public testing::Test {
protected:
    PortFactory Factory() {
        const std::string path = pty.SlavePath();
        // Both lambdas hold the path by value, so the factory does not lean on the fixture, and
        // both ignore the port number: whatever the settings name, the terminal's slave side is
        // opened.
        return [path](int32_t) {
            return std::make_unique<RS232Sync>([path](int32_t) { return path; });
        };
    }
    // Sends `script` from a thread once the monitor listens.
    void SendWhenListening(std::vector<Timed> script) {
        sender = std::thread([this, script = std::move(script)] {
            while (!listening) std::this_thread::sleep_for(1ms);
            for (const Timed& t : script) {
                std::this_thread::sleep_for(t.after);
                // The moment is noted before the bytes go out, so it is never later than their
                // arrival.
                sentAt.push_back(std::chrono::steady_clock::now());
                pty.Send(t.bytes);
            }
        });
    }
    void TearDown() override {
        // A test may have joined the thread itself. One still joinable when it is destroyed would
        // end the whole program.
        if (sender.joinable()) sender.join();
    }

    PtyPair pty;
    // Atomic because the monitor's callback sets it while the sending thread reads it.
    std::atomic<bool> listening{false};
    std::thread sender;
    std::vector<std::chrono::steady_clock::time_point> sentAt;  // read once `sender` is joined
};

TEST_F(PtyMonitor, TimedTrafficBecomesFramesWithTheirRoles) {
    const Bytes read1 = WithCrc({1, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const Bytes answer1 = WithCrc({1, 0x03, 0x02, 0x00, 0x01});
    const Bytes read4 = WithCrc({4, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const Bytes exception4 = WithCrc({4, 0x83, 0x02});
    // Function 16 with one register and its two data bytes; the answer to it repeats only the
    // address of the register and the count, which is how the two directions differ.
    const Bytes write1 = WithCrc({1, 0x10, 0x04, 0x7E, 0x00, 0x01, 0x02, 0x00, 0x00});
    const Bytes echo1 = WithCrc({1, 0x10, 0x04, 0x7E, 0x00, 0x01});
    const Bytes read5 = WithCrc({5, 0x03, 0x03, 0xE8, 0x00, 0x01});
    // t35 = 5 ms; the frames are 25 ms apart, the last two sent back to back:
    // one read brings both, and their bytes tell them apart.
    SendWhenListening({{0ms, read1},
                       {25ms, answer1},
                       {25ms, read4},
                       {25ms, exception4},
                       {25ms, write1},
                       {25ms, echo1},
                       {25ms, read5},
                       {25ms, read1},
                       {0ms, answer1}});

    const LinkSettings settings = Settings(9600, 5);
    PollEventPump pump;
    LineMonitor monitor(settings, pump, Factory());
    std::vector<MonitorFrame> frames;
    const MonitorResult result = monitor.Run(
        10s,
        [&](std::chrono::microseconds silence) {
            EXPECT_EQ(silence, 5ms);
            listening = true;
        },
        [&](const MonitorFrame& frame) {
            frames.push_back(frame);
            // Stop is called from within the frame callback, at the ninth and last frame of the
            // script.
            if (frames.size() == 9) monitor.Stop();
        });

    EXPECT_EQ(result.end, meStopped);
    ASSERT_EQ(frames.size(), 9u);
    const std::vector<Bytes> bytes = {read1, answer1, read4, exception4, write1,
                                      echo1, read5,   read1, answer1};
    const std::vector<MonitorRole> roles = {mrRequest, mrAnswer,  mrRequest, mrAnswer, mrRequest,
                                            mrAnswer,  mrRequest, mrRequest, mrAnswer};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(frames[i].bytes, bytes[i]);
        EXPECT_EQ(frames[i].role, roles[i]);
        if (i > 0) {
            // Equal times are allowed, since frames cut from one read share its moment.
            EXPECT_GE(frames[i].time, frames[i - 1].time);
        }
    }
    // Frames are numbered from 1: the exception at index 3 belongs to the request at index 2,
    // which is frame 3.
    EXPECT_EQ(frames[3].answers, 3u);
    EXPECT_EQ(frames[3].decoded.exception, 2);
    // The gap is present and zero, because no silence was seen between the two.
    EXPECT_EQ(frames[8].gap, std::chrono::microseconds(0)) << "cut within one read";
    EXPECT_EQ(frames[8].time, frames[7].time);
    // read5: the next request ends its wait.
    EXPECT_EQ(result.summary.unanswered, 1u);
    // Nine frames are five requests and four answers; the request to device 5 is the one left
    // over.
    EXPECT_EQ(result.summary.answers, 4u);
}

// A long silence (t35 = 100 ms, the default) does not blur the moments: an
// answer 40 ms after its request is read when it comes, not with the request.
TEST_F(PtyMonitor, LongSilenceKeepsTheMomentsOfTheFrames) {
    const Bytes read1 = WithCrc({1, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const Bytes answer1 = WithCrc({1, 0x03, 0x02, 0x00, 0x01});
    SendWhenListening({{0ms, read1}, {40ms, answer1}});
    // The 40 ms between the frames are shorter than this silence, so the pause alone does not end
    // the request.
    const LinkSettings settings = Settings(9600, 100);
    PollEventPump pump;
    LineMonitor monitor(settings, pump, Factory());
    std::vector<MonitorFrame> frames;
    monitor.Run(
        10s, [&](std::chrono::microseconds) { listening = true; },
        [&](const MonitorFrame& frame) {
            frames.push_back(frame);
            if (frames.size() == 2) monitor.Stop();
        });
    // Joined here and not in TearDown, because the list of sending times is filled by the thread
    // and may be read only after it has ended.
    sender.join();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(sentAt.size(), 2u);
    EXPECT_EQ(frames[1].role, mrAnswer);
    ASSERT_TRUE(frames[1].gap.has_value());
    const auto sentApart =
        std::chrono::duration_cast<std::chrono::microseconds>(sentAt[1] - sentAt[0]);
    const auto shownApart = frames[1].time - frames[0].time;
    // Intervals are compared, not moments, as the two clocks need not share a starting point. Had
    // both frames been taken together, the shown distance would be near 0 against some 40 ms and
    // miss the 10 ms allowed.
    EXPECT_LT(std::chrono::abs(shownApart - sentApart), 10ms)
        << "sent " << sentApart.count() << " us apart, shown " << shownApart.count();
}

// A paced stream does not wake the monitor for each byte: once a frame has
// begun it sleeps without the port and takes what gathered in one read.
TEST_F(PtyMonitor, PacedBytesDoNotWakeItForEachByte) {
    constexpr size_t kBytes = 300;
    sender = std::thread([this] {
        while (!listening) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(10ms);
        auto next = std::chrono::steady_clock::now();
        for (size_t i = 0; i < kBytes; ++i) {
            // Each deadline is counted from the one before and not from now, so delays do not add
            // up and 300 bytes take about 30 ms. The loop below spins because a sleep of 100 us
            // would overrun by too much.
            next += 100us;
            while (std::chrono::steady_clock::now() < next) {
            }
            // The value wraps after 255; the bytes make no meaningful frames, and the test counts
            // only how many arrive.
            pty.Send({static_cast<uint8_t>(i)});
        }
    });

    // The silence is 3.5 characters of 10 bits each: 35 / 9600 s.
    const LinkSettings settings = Settings(9600, 0);  // t3.5 = 3.646 ms
    RecordingPump pump;
    LineMonitor monitor(settings, pump, Factory());
    size_t received = 0;
    size_t sleepsAtStart = 0;
    monitor.Run(
        10s,
        [&](std::chrono::microseconds) {
            listening = true;
            // Sleeps made while the port was being opened are left out of the count.
            sleepsAtStart = pump.sleeps.size();
        },
        [&](const MonitorFrame& frame) {
            received += frame.bytes.size();
            // The end is found by bytes and not by frames, since where this stream is cut does not
            // matter here.
            if (received == kBytes) monitor.Stop();
        });

    EXPECT_EQ(received, kBytes);
    const size_t sleeps = pump.sleeps.size() - sleepsAtStart;
    // About 30 ms of stream in sleeps of 2 ms, and a few quiet ones around.
    EXPECT_LT(sleeps, kBytes / 4) << "woke for every byte";
}

// ---- a scripted port -------------------------------------------------------

struct FailureCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. It gets the settings
    // too, as one case fails only with RS-485 switched on.
    void (*script)(FakeLine& line, LinkSettings& settings);
    TransmitResult result;
    int error;
    const char* detail;
};

// googletest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PortFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(PortFailures, EndTheRunWithTheReason) {
    const FailureCase& c = GetParam();
    FakeLine line;
    // The monitor writes nothing, so an answer triggered by a write would never come; the tests
    // deliver it themselves.
    line.replyOnWrite = false;
    LinkSettings settings = Settings(9600, 5);
    c.script(line, settings);
    RecordingPump pump;
    // A read failure needs something signalled to read.
    pump.onPass = [&](int pass) {
        // The cases that fail on opening or setting up never get a signal, as their port is not
        // open for it.
        if (pass == 2 && line.open) line.Deliver();
    };
    LineMonitor monitor(settings, pump, line.Factory());
    bool listened = false;
    const MonitorResult result =
        monitor.Run(5s, [&](std::chrono::microseconds) { listened = true; }, {});

    EXPECT_EQ(result.end, mePortFailed);
    EXPECT_EQ(result.failure.result, c.result);
    EXPECT_EQ(result.failure.error, c.error);
    EXPECT_EQ(result.failure.detail, c.detail);
    // The listening callback comes only after the port is open and set up, so of these failures a
    // read error alone leaves it called.
    EXPECT_EQ(listened, c.result == trReadFailed);
    EXPECT_FALSE(line.open) << "the port is closed again";
    EXPECT_TRUE(line.written.empty());
    EXPECT_EQ(line.purges, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PortFailures,
    testing::Values(FailureCase{"OpenRefused",
                                [](FakeLine& line, LinkSettings&) {
                                    line.failOpen = true;
                                    line.openErrno = EBUSY;
                                    line.openDetail = "4242 (minicom)";
                                },
                                trOpenFailed, EBUSY, "4242 (minicom)"},
                    FailureCase{"GatewayNeverConnects",
                                [](FakeLine& line, LinkSettings&) {
                                    // With a gateway the opening itself succeeds and the
                                    // connection is settled by later polls. Here it never is, and
                                    // the wait has to end as a timeout of the opening.
                                    line.gateway = true;
                                    line.connectPolls = -1;
                                },
                                trOpenFailed, ETIMEDOUT, ""},
                    FailureCase{"GatewayRefuses",
                                [](FakeLine& line, LinkSettings&) {
                                    line.gateway = true;
                                    // The refusal comes after two polls, so it has to be picked up
                                    // during the wait and passed on with its own error number.
                                    line.connectPolls = 2;
                                    line.connectErrno = ECONNREFUSED;
                                },
                                trOpenFailed, ECONNREFUSED, ""},
                    // A port that gives no reason fails as an I/O error all the same.
                    FailureCase{"LineRefusesItsSettings",
                                [](FakeLine& line, LinkSettings&) { line.failConfigure = true; },
                                trConfigFailed, EIO, ""},
                    FailureCase{"DriverRefusesRs485",
                                [](FakeLine& line, LinkSettings& settings) {
                                    line.failRs485 = true;
                                    // Both halves are needed: without this setting the driver
                                    // would not be asked and could not refuse.
                                    settings.rs485 = 1;
                                },
                                trConfigFailed, ENOTTY, kRs485RefusedNotice},
                    FailureCase{"ReadFails",
                                [](FakeLine& line, LinkSettings&) {
                                    line.reply = FakeLine::Reply::ReadError;
                                },
                                trReadFailed, EIO, ""}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(LineMonitor, SetsTheLineAndListensUntilStopWithoutSending) {
    FakeLine line;
    line.replyOnWrite = false;
    LinkSettings settings = Settings(19200, 0);
    // Values unlike the usual 8 data bits and 1 stop bit, so that a setting not passed on to the
    // port shows in the checks.
    settings.bytesize = 7;
    settings.parity = 2;
    settings.stopbit = 2;
    settings.rs485 = 1;
    RecordingPump pump;
    LineMonitor monitor(settings, pump, line.Factory());
    bool nestedRunReturned = false;
    pump.onPass = [&](int pass) {
        EXPECT_TRUE(monitor.Running());
        if (pass == 2) {
            // A nested start (a second click) does nothing.
            const MonitorResult nested = monitor.Run(std::nullopt, {}, {});
            // The inner run returns at once as stopped, and the port has still been opened only
            // once; a second opening would disturb the run already listening.
            nestedRunReturned = nested.end == meStopped && line.opens == 1;
        }
        if (pass == 4) monitor.Stop();
    };
    const MonitorResult result = monitor.Run(std::nullopt, {}, {});

    EXPECT_EQ(result.end, meStopped);
    EXPECT_TRUE(nestedRunReturned);
    // Four passes in all: the loop ends with the pass in which Stop was called, and the nested run
    // pumped none of its own.
    EXPECT_EQ(pump.passes, 4);
    EXPECT_FALSE(monitor.Running());
    EXPECT_EQ(line.factoryPort, 3);
    EXPECT_EQ(line.baudRate, 19200);
    EXPECT_EQ(line.byteSize, 7);
    EXPECT_EQ(line.parity, 2);
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_EQ(line.rs485Requests, 1) << "the transceiver is held in receive";
    EXPECT_EQ(line.opens, 1);
    EXPECT_FALSE(line.open);
    EXPECT_TRUE(line.written.empty());
    EXPECT_EQ(line.purges, 0);
    EXPECT_EQ(line.pendingOutputCalls, 0);
}

TEST(LineMonitor, GatewayLineIsLeftAsTheGatewaySetsIt) {
    FakeLine line;
    line.replyOnWrite = false;
    line.gateway = true;
    line.connectPolls = 2;
    LinkSettings settings = Settings(9600, 20);
    // Switched on to show that it is not applied: the serial line lies behind the gateway, which
    // has its own settings for it.
    settings.rs485 = 1;
    RecordingPump pump;
    LineMonitor monitor(settings, pump, line.Factory());
    pump.onPass = [&](int pass) {
        if (pass == 5) monitor.Stop();
    };
    EXPECT_EQ(monitor.Run(std::nullopt, {}, {}).end, meStopped);
    // The fake line's rate is still 0; a call to Configure would have left 9600 here.
    EXPECT_EQ(line.baudRate, 0) << "Configure was called";
    EXPECT_EQ(line.rs485Requests, 0);
}

TEST(LineMonitor, EndsWhenTheDurationHasPassed) {
    FakeLine line;
    line.replyOnWrite = false;
    const LinkSettings settings = Settings(9600, 5);
    // A pump that really waits, since the duration is measured in real time.
    PollEventPump pump;
    LineMonitor monitor(settings, pump, line.Factory());
    const auto start = std::chrono::steady_clock::now();
    const MonitorResult result = monitor.Run(150ms, {}, {});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.end, meDuration);
    EXPECT_GE(result.listened, 150ms);
    // Far above the 150 ms on purpose, so that a loaded machine does not fail the test and only a
    // run that hangs does.
    EXPECT_LT(took, 5s) << "hung";
}

// A line that never pauses (a gateway that sends on and on): the frames are
// handed on as they are cut, none longer than an RTU frame, and Stop and the
// duration end the run while the flood goes on, long before it runs dry.
TEST(LineMonitor, ALineThatNeverPausesIsReportedAsItComesAndStillStops) {
    // Both ways of ending are tried on a line of their own, so the flood's byte count starts
    // afresh.
    for (const bool byStop : {true, false}) {
        SCOPED_TRACE(byStop ? "Stop" : "duration");
        FakeLine line;
        line.replyOnWrite = false;
        line.reply = FakeLine::Reply::Flood;
        line.answer = {0xFF, 0x00, 0x55};
        const LinkSettings settings = Settings(115200, 0);
        RecordingPump pump;
        LineMonitor monitor(settings, pump, line.Factory());
        size_t frames = 0;
        size_t framesAtStop = 0;
        size_t longest = 0;
        pump.onPass = [&](int pass) {
            // One signal is enough to start the flood; it then goes on by itself as long as it is
            // read.
            if (pass == 1) line.Deliver();
            if (byStop && pass == 3) {
                // Counted before Stop is called, so frames handed on while the run winds up cannot
                // pass for frames reported during the flood.
                framesAtStop = frames;
                monitor.Stop();
            }
        };
        const MonitorResult result =
            monitor.Run(byStop ? std::optional<std::chrono::milliseconds>() : 50ms, {},
                        [&](const MonitorFrame& frame) {
                            ++frames;
                            longest = std::max(longest, frame.bytes.size());
                        });
        EXPECT_EQ(result.end, byStop ? meStopped : meDuration);
        EXPECT_LT(line.floodBytes, line.floodLimit) << "read until the flood ran dry";
        // Stop and the duration are seen after every 64 KiB at most.
        EXPECT_LE(line.floodBytes, static_cast<size_t>(pump.passes + 1) * 64 * 1024);
        if (byStop) {
            EXPECT_GT(framesAtStop, 0u) << "nothing was handed on while the flood lasted";
        }
        EXPECT_GT(frames, 0u);
        EXPECT_LE(longest, kMaxFrameSize);
        EXPECT_FALSE(line.open);
    }
}

TEST(LineMonitor, AFrameBeforeAHangUpIsReported) {
    FakeLine line;
    line.replyOnWrite = false;
    line.reply = FakeLine::Reply::AnswerThenHangUp;
    // A request and not an answer, so that the summary has something left open when the port goes
    // away.
    line.answer = WithCrc({1, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const LinkSettings settings = Settings(9600, 5);
    RecordingPump pump;
    pump.onPass = [&](int pass) {
        if (pass == 1) line.Deliver();
    };
    LineMonitor monitor(settings, pump, line.Factory());
    std::vector<MonitorFrame> frames;
    const MonitorResult result =
        monitor.Run(5s, {}, [&](const MonitorFrame& frame) { frames.push_back(frame); });
    // The frame already received does not turn the end into a success: it is handed on, and the
    // failure is still reported.
    EXPECT_EQ(result.end, mePortFailed);
    EXPECT_EQ(result.failure.result, trReadFailed);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, line.answer);
    EXPECT_EQ(result.summary.unanswered, 1u) << "the request was cut off by the end";
}

}  // namespace
