// The in-process port: a master's exchange through the SerialPort interface.
#include "sim/SimPort.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "SimFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a bus with one device at address 1, a line over that bus, and a factory for ports
// on that line. Faults belong to the device or the line rather than to a port, so a test can set
// them before any port exists, and what the line records or still has to deliver outlives the port
// that caused it.
class SimPortTest : public ::testing::Test {
protected:
    SimPortTest() {
        BusConfig config;
        DeviceConfig device;
        device.name = "1";
        device.address = device.factoryAddress = 1;
        config.devices.push_back(device);
        bus = std::make_shared<DeviceBus>(config);
        line = std::make_shared<SimLine>(bus);
        factory = SimPortFactory(line);
    }

    // Opens a port as a master does; the interval is 3 ms.
    std::unique_ptr<SerialPort> OpenPort() {
        // The checks here are EXPECT, not ASSERT, because ASSERT cannot be used in a function that
        // returns a value; a port that failed to open is therefore still handed back. The final
        // Purge counts in the line's record and drops input already waiting.
        auto port = factory(3);
        EXPECT_TRUE(port->Open(3));
        EXPECT_TRUE(port->Configure(9600, 8, 0, 0));
        EXPECT_TRUE(port->SetTimeouts(3));
        port->Purge();
        return port;
    }

    static bool Send(SerialPort& port, const Bytes& frame) {
        return port.WriteAll(frame.data(), frame.size());
    }

    // Sleeps on the wait handle as a master does, up to a generous bound.
    static bool WaitForInput(SerialPort& port, int boundMs = 5000) {
        // Only a result of 1 means input: poll gives 0 on timeout and -1 on error. A negative
        // handle is ignored by poll, so it also ends as false once the bound has passed.
        pollfd fd{port.WaitHandle(), POLLIN, 0};
        return poll(&fd, 1, boundMs) == 1;
    }

    // Reads as a master does: what has arrived, then more for as long as no
    // silence lasts longer than `intervalMs`.
    static Bytes Read(SerialPort& port, int intervalMs = 3) {
        Bytes got;
        uint8_t buffer[1024];
        for (;;) {
            const int n = port.ReadAvailable(buffer, sizeof buffer);
            if (n < 0) break;
            got.insert(got.end(), buffer, buffer + n);
            pollfd fd{port.WaitHandle(), POLLIN, 0};
            // The poll is the silence timer and starts afresh after each chunk, so `intervalMs`
            // limits one gap and not the whole read. A read of 0 bytes doesn't end the loop; only
            // a gap, a poll error or a negative read does, and bytes gathered before that are
            // still returned.
            if (poll(&fd, 1, intervalMs) != 1) break;
        }
        return got;
    }

    void SetFaults(const std::function<void(DeviceFaults&)>& set) {
        bus->WithDevice(1, [&](SimDevice& device) { set(device.Faults()); });
    }

    std::shared_ptr<DeviceBus> bus;
    std::shared_ptr<SimLine> line;
    std::function<std::unique_ptr<SerialPort>(int32_t)> factory;
};

TEST_F(SimPortTest, ExchangeThroughTheInterface) {
    auto port = OpenPort();
    const Bytes request = MakeFrame(1, ReadPdu(1000, 1));
    ASSERT_TRUE(Send(*port, request));
    ASSERT_TRUE(WaitForInput(*port));
    EXPECT_EQ(port->BytesWaiting(), 7);
    EXPECT_EQ(Read(*port), MakeFrame(1, ReadAnswer({1})));
    EXPECT_EQ(port->BytesWaiting(), 0);
    port->Close();

    // The record is taken from the line after the port has closed. Its single open and single
    // purge both come from OpenPort.
    const SimPortRecord record = line->Record();
    EXPECT_EQ(record.opens, 1);
    EXPECT_EQ(record.port, 3);
    EXPECT_EQ(record.baudRate, 9600);
    EXPECT_EQ(record.byteSize, 8);
    EXPECT_EQ(record.intervalMs, 3);
    EXPECT_EQ(record.purges, 1);
    EXPECT_EQ(record.requests, std::vector<Bytes>{request});
}

TEST_F(SimPortTest, LineIsHeldExclusively) {
    auto first = OpenPort();
    auto second = factory(3);
    EXPECT_FALSE(second->Open(3));
    EXPECT_EQ(second->LastError(), EBUSY);
    EXPECT_FALSE(first->Open(3)) << "a port that is open must refuse a second Open";
    EXPECT_TRUE(first->IsOpen());
    // Destroying the port, without a call to Close, must release the line. The second port then
    // opens with the same object whose first attempt gave EBUSY.
    first.reset();
    EXPECT_TRUE(second->Open(3));
}

TEST_F(SimPortTest, SlowAnswerArrivesOnlyAfterItsDelay) {
    SetFaults([](DeviceFaults& f) { f.delayMs = 500; });
    auto port = OpenPort();
    ASSERT_TRUE(Send(*port, MakeFrame(1, ReadPdu(1000, 1))));
    // This check and the zero-timeout poll below must run within 500 ms of the Send, while the
    // answer is still pending.
    EXPECT_EQ(port->BytesWaiting(), 0);
    pollfd fd{port->WaitHandle(), POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 0), 0) << "wait handle readable before the answer is due";
    ASSERT_TRUE(WaitForInput(*port));
    EXPECT_EQ(Read(*port), MakeFrame(1, ReadAnswer({1})));
}

TEST_F(SimPortTest, GapLongerThanTheIntervalEndsTheRead) {
    SetFaults([](DeviceFaults& f) { f.splitGapMs = 200; });
    auto port = OpenPort();
    ASSERT_TRUE(Send(*port, MakeFrame(1, ReadPdu(1000, 1))));
    ASSERT_TRUE(WaitForInput(*port));
    const Bytes good = MakeFrame(1, ReadAnswer({1}));
    // The 200 ms gap far exceeds the 3 ms interval, so the 7-byte answer comes as 3 bytes and then
    // 4. The second wait spans the gap.
    EXPECT_EQ(Read(*port), Bytes(good.begin(), good.begin() + 3));
    ASSERT_TRUE(WaitForInput(*port));
    EXPECT_EQ(Read(*port), Bytes(good.begin() + 3, good.end()));
}

TEST_F(SimPortTest, GapShorterThanTheIntervalIsReadThrough) {
    SetFaults([](DeviceFaults& f) { f.splitGapMs = 20; });
    auto port = OpenPort();
    ASSERT_TRUE(Send(*port, MakeFrame(1, ReadPdu(1000, 1))));
    ASSERT_TRUE(WaitForInput(*port));
    // The 20 ms gap is within the 500 ms interval, so both parts join. The read returns only after
    // a further 500 ms of silence.
    EXPECT_EQ(Read(*port, 500), MakeFrame(1, ReadAnswer({1})));
}

TEST_F(SimPortTest, LateAnswerReachesTheNextExchangeUnlessPurged) {
    SetFaults([](DeviceFaults& f) { f.delayMs = 300; });
    {
        auto gaveUp = OpenPort();
        // The port is destroyed at the end of this block, well before the 300 ms delay is over,
        // yet the answer stays due on the line.
        ASSERT_TRUE(Send(*gaveUp, MakeFrame(1, ReadPdu(1000, 1))));
    }
    auto next = OpenPort();  // opened and purged before the late answer comes
    ASSERT_TRUE(WaitForInput(*next));
    EXPECT_EQ(Read(*next), MakeFrame(1, ReadAnswer({1})));

    ASSERT_TRUE(Send(*next, MakeFrame(1, ReadPdu(1000, 1))));
    // Sleeping 400 ms lets the 300 ms answer arrive first. A purge before that would miss it, as
    // the one in OpenPort did above.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    next->Purge();
    EXPECT_EQ(next->BytesWaiting(), 0);
    pollfd fd{next->WaitHandle(), POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 0), 0);
}

TEST_F(SimPortTest, SilentDeviceLeavesTheLineQuiet) {
    SetFaults([](DeviceFaults& f) { f.silent = true; });
    auto port = OpenPort();
    ASSERT_TRUE(Send(*port, MakeFrame(1, ReadPdu(1000, 1))));
    // Here the timeout is the expected result, so the bound is 200 ms instead of the default 5000.
    EXPECT_FALSE(WaitForInput(*port, 200));
    EXPECT_EQ(port->BytesWaiting(), 0);
    EXPECT_EQ(Read(*port), Bytes{});
}

TEST_F(SimPortTest, PacedAnswerStillReadsAsOneFrame) {
    BusConfig config = bus->Config();
    config.pacing = true;
    config.baud = 1200;  // 8.3 ms a character, well above nothing
    // Only `line` and `factory` are replaced, and both must be before OpenPort uses them. `bus`
    // still points to the unpaced bus, so SetFaults would not reach this one.
    line = std::make_shared<SimLine>(std::make_shared<DeviceBus>(config));
    factory = SimPortFactory(line);
    auto port = OpenPort();
    ASSERT_TRUE(Send(*port, MakeFrame(1, ReadPdu(1000, 1))));
    ASSERT_TRUE(WaitForInput(*port));
    // At 8.3 ms a character the default 3 ms interval is shorter than one character; 29 ms spans
    // about three and a half.
    EXPECT_EQ(Read(*port, 29), MakeFrame(1, ReadAnswer({1})));
}

TEST_F(SimPortTest, PortFailuresAsConfigured) {
    SimPortFaults faults;
    faults.openErrno = ENOENT;
    line->SetFaults(faults);
    auto port = factory(3);
    EXPECT_FALSE(port->Open(3));
    EXPECT_EQ(port->LastError(), ENOENT);
    EXPECT_FALSE(port->IsOpen());

    // Resetting to {} before each step keeps earlier faults from carrying over. The same port
    // object is used throughout and stays open from the next Open on, so later faults must act on
    // an already open port.
    faults = {};
    faults.configureFails = true;
    faults.timeoutsFail = true;
    line->SetFaults(faults);
    ASSERT_TRUE(port->Open(3));
    EXPECT_FALSE(port->Configure(9600, 8, 0, 0));
    EXPECT_FALSE(port->SetTimeouts(3));
    EXPECT_TRUE(port->IsOpen());

    faults = {};
    faults.writeFails = true;
    line->SetFaults(faults);
    EXPECT_FALSE(Send(*port, MakeFrame(1, WritePdu(1000, {9}))));
    // The refused frame writes 9 to 1000, where the other tests read 1, so an address still at 1
    // shows that the write had no effect.
    EXPECT_EQ(bus->Snapshot().at(0).Address(), 1) << "a failed write reached the bus";

    faults = {};
    faults.readFails = true;
    line->SetFaults(faults);
    ASSERT_TRUE(Send(*port, MakeFrame(1, ReadPdu(1000, 1))));
    // With `readFails` the request still goes out and the answer still wakes the waiter; the error
    // appears only in ReadAvailable.
    ASSERT_TRUE(WaitForInput(*port));
    Bytes buffer(16);
    EXPECT_EQ(port->ReadAvailable(buffer.data(), buffer.size()), -1);

    faults = {};
    faults.lineFails = true;
    line->SetFaults(faults);
    // -1 tells a failed line from a quiet one, which reports 0.
    EXPECT_EQ(port->BytesWaiting(), -1);
    EXPECT_TRUE(WaitForInput(*port)) << "a failed line must wake the waiter";
}

TEST_F(SimPortTest, ClosedPortRefusesEverything) {
    // This port was never opened, so every call must fail by itself, and the refused Send must
    // leave no request in the line's record.
    auto port = factory(3);
    EXPECT_FALSE(port->Configure(9600, 8, 0, 0));
    EXPECT_FALSE(port->SetTimeouts(3));
    EXPECT_FALSE(Send(*port, MakeFrame(1, ReadPdu(1000, 1))));
    EXPECT_EQ(port->BytesWaiting(), -1);
    EXPECT_EQ(port->WaitHandle(), -1);
    EXPECT_TRUE(line->Record().requests.empty());
}

}  // namespace
