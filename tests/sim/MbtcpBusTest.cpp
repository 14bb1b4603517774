// The simulated line behind its Modbus TCP gateway, in-process, with plain
// sockets as clients on loopback: MBAP in and out, the RTU device's answers,
// exception 0x0B or silence where no valid answer comes, pipelining,
// broadcasts, malformed headers, the connection limit and the idle time.
//
// Where a test must show that nothing was answered it sends a second request
// behind the first and checks that the first answer to come is the second's:
// no waiting for nothing.
#include "sim/MbtcpBus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "LoopbackServer.h"
#include "PtyTerminal.h"
#include "SimFrames.h"
#include "sim/LineTap.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The generous bound of every wait for something that must come.
constexpr int kBoundMs = 5000;

// A request or answer in MBAP framing; `length` -1: 1 + the PDU's size.
Bytes Mbap(uint16_t transaction, uint8_t unit, const Bytes& pdu, uint16_t protocol = 0,
           int length = -1) {
    const auto field = static_cast<uint16_t>(length < 0 ? 1 + pdu.size() : length);
    Bytes bytes{static_cast<uint8_t>(transaction >> 8),
                static_cast<uint8_t>(transaction),
                static_cast<uint8_t>(protocol >> 8),
                static_cast<uint8_t>(protocol),
                static_cast<uint8_t>(field >> 8),
                static_cast<uint8_t>(field),
                unit};
    bytes.insert(bytes.end(), pdu.begin(), pdu.end());
    return bytes;
}

// One whole answer as the client reads it: header and PDU; nullopt when none
// came within the bound or the connection ended.
std::optional<Bytes> ReadMbap(int fd) {
    Bytes header = loopback::Receive(fd, kMbapHeaderSize, kBoundMs);
    if (header.size() < kMbapHeaderSize) return std::nullopt;
    const size_t length = static_cast<size_t>(header[4] << 8 | header[5]);
    if (length < 1) return header;
    const Bytes rest = loopback::Receive(fd, length - 1, kBoundMs);
    if (rest.size() < length - 1) return std::nullopt;
    header.insert(header.end(), rest.begin(), rest.end());
    return header;
}

// A connected client socket, -1 when the connect did not complete.
int Connect(uint16_t port) {
    const int fd = loopback::StartConnect(port);
    if (fd >= 0 && !loopback::PollsFor(fd, loopback::kWritable, kBoundMs)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes the client socket at the end of a test, whatever happens.
class Client {
public:
    explicit Client(uint16_t port) : fd_(Connect(port)) {}
    ~Client() { loopback::Close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    int Fd() const { return fd_; }
    bool Send(const Bytes& bytes) { return loopback::SendAll(fd_, bytes); }
    std::optional<Bytes> Read() { return ReadMbap(fd_); }
    // Whether the gateway ended the connection within the bound.
    bool Closed() { return loopback::ReadToEnd(fd_, kBoundMs) != loopback::End::Open; }

private:
    int fd_;
};

DeviceConfig Device(uint8_t address) {
    DeviceConfig device;
    device.name = std::to_string(address);
    device.address = device.factoryAddress = address;
    device.registers = {{0, 199}};
    return device;
}

// 1 and 2 good devices (1 with registers to read, identification and a
// server id); 3 answers with a bad CRC, 4 from address 5, 5 cut short, 6
// after noise; 7 is silent; 8 answers after `slowMs`. Nobody at 9.
BusConfig GatewayLine(uint32_t slowMs = 0) {
    BusConfig config;
    DeviceConfig one = Device(1);
    one.values = {{0, 0x1234}, {1, 7}, {199, 0xBEEF}};
    one.inputRegisters = {{0, 3}};
    one.inputValues = {{0, 100}};
    one.coils = {{0, 7}};
    one.coilValues = {{2, 1}};
    one.identification = {{0, "Example Co"}, {1, "EX-1"}, {2, "2.0"}};
    one.serverId = ServerIdReport{{0x01, 0x02}, true, "EX"};
    DeviceConfig two = Device(2);
    two.values = {{0, 2}};
    config.devices = {one, two};
    for (uint8_t address = 3; address <= 8; ++address) config.devices.push_back(Device(address));
    config.devices[2].faults.badCrc = true;
    config.devices[3].faults.wrongAddress = 5;
    config.devices[4].faults.truncateTo = 4;
    config.devices[5].faults.noise = {0x00, 0xFF};
    config.devices[6].faults.silent = true;
    config.devices[7].faults.delayMs = slowMs;
    return config;
}

MbtcpSettings Settings(int timeoutMs = 300) {
    MbtcpSettings settings;
    settings.responseTimeoutMs = timeoutMs;
    return settings;
}

// A gateway started on 127.0.0.1 with any free port.
struct Gateway {
    explicit Gateway(MbtcpSettings settings = Settings(), BusConfig config = GatewayLine())
        : bus(std::make_shared<DeviceBus>(config)), gateway(bus, settings) {
        started = gateway.Start("127.0.0.1", 0, &error);
    }
    std::shared_ptr<DeviceBus> bus;
    MbtcpBus gateway;
    std::string error;
    bool started = false;
};

// The PDU a device answers on its RTU line to `pdu` at `unit`, from a twin
// of the line that has seen the same requests.
Bytes RtuAnswer(DeviceBus& twin, uint8_t unit, const Bytes& pdu) {
    const Bytes frame = MakeFrame(unit, pdu);
    const BusReply reply = twin.Handle(frame.data(), frame.size());
    if (reply.pieces.size() != 1) return {};
    const Bytes& answer = reply.pieces[0].bytes;
    return Bytes(answer.begin() + 1, answer.end() - 2);
}

Bytes TargetFailed(uint8_t function) { return {static_cast<uint8_t>(function | 0x80), 0x0B}; }

TEST(MbtcpBus, AnswersWhatTheRtuDeviceAnswersWithTheTransactionAndUnitOfTheRequest) {
    Gateway g;
    ASSERT_TRUE(g.started) << g.error;
    EXPECT_EQ(g.gateway.Address(), "mbtcp://127.0.0.1:" + std::to_string(g.gateway.Port()));
    DeviceBus twin(GatewayLine());
    struct Case {
        const char* name;
        uint16_t transaction;
        uint8_t unit;
        Bytes pdu;
    };
    const Case cases[] = {
        {"ReadHolding", 0x0000, 1, ReadPdu(0, 2)},
        {"ReadInput", 0x0102, 1, Pdu(4, 0, 1)},
        {"ReadCoils", 0x7FFF, 1, Pdu(1, 0, 8)},
        {"WriteSingle", 0x8000, 1, Pdu(6, 2, 99)},
        {"ReadWhatWasWritten", 0xFFFF, 1, ReadPdu(2, 1)},
        {"WriteMultipleAtTheOtherDevice", 0x1234, 2, WritePdu(0, {5, 6})},
        {"ReadTheOtherDevice", 0x1235, 2, ReadPdu(0, 2)},
        {"TheLongestAnswer", 0x1236, 1, ReadPdu(75, 125)},
        {"ExceptionOfTheDevice", 0x1237, 1, ReadPdu(500, 1)},
        {"FunctionTheDeviceLacks", 0x1238, 2, Bytes{0x07}},
        {"Identification", 0x1239, 1, Bytes{0x2B, 0x0E, 0x01, 0x00}},
        {"ReportServerId", 0x123A, 1, Bytes{0x11}},
        {"OwnAddress", 0x123B, 2, ReadPdu(1000, 1)},
    };
    Client client(g.gateway.Port());
    ASSERT_GE(client.Fd(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = RtuAnswer(twin, c.unit, c.pdu);
        ASSERT_FALSE(expected.empty());
        ASSERT_TRUE(client.Send(Mbap(c.transaction, c.unit, c.pdu)));
        EXPECT_EQ(client.Read(), Mbap(c.transaction, c.unit, expected));
    }
    const MbtcpStats stats = g.gateway.Stats();
    EXPECT_EQ(stats.requests, std::size(cases));
    EXPECT_EQ(stats.answered, std::size(cases));
    EXPECT_EQ(g.gateway.Line().Stats().requests, std::size(cases)) << "one RTU frame each";
}

// Where no valid answer comes the gateway answers exception 0x0B, or with
// `silent` nothing; either way the next request is answered after it.
TEST(MbtcpBus, NoValidAnswerIsException0BOrNothingWhenSilent) {
    struct Case {
        const char* name;
        uint8_t unit;
        bool damaged;  // else no answer at all
    };
    const Case cases[] = {
        {"NobodyAtTheAddress", 9, false}, {"SilentDevice", 7, false}, {"BadCrc", 3, true},
        {"AnotherAddress", 4, true},      {"CutShort", 5, true},      {"NoiseInFront", 6, true},
    };
    for (const bool silent : {false, true}) {
        MbtcpSettings settings = Settings();
        settings.silent = silent;
        Gateway g(settings);
        ASSERT_TRUE(g.started) << g.error;
        Client client(g.gateway.Port());
        ASSERT_GE(client.Fd(), 0);
        uint16_t transaction = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ""));
            const uint16_t failing = transaction++;
            const uint16_t good = transaction++;
            ASSERT_TRUE(client.Send(
                Concat(Mbap(failing, c.unit, ReadPdu(0, 1)), Mbap(good, 2, ReadPdu(0, 1)))));
            if (!silent) {
                EXPECT_EQ(client.Read(), Mbap(failing, c.unit, TargetFailed(0x03)));
            }
            EXPECT_EQ(client.Read(), Mbap(good, 2, ReadAnswer({2})));
        }
        const MbtcpStats stats = g.gateway.Stats();
        EXPECT_EQ(stats.noAnswer, 2u);
        EXPECT_EQ(stats.damaged, 4u);
        EXPECT_EQ(stats.answered, std::size(cases));
    }
}

TEST(MbtcpBus, PipelinedRequestsAreAnsweredInTheirOrder) {
    Gateway g;
    ASSERT_TRUE(g.started) << g.error;
    Client client(g.gateway.Port());
    ASSERT_GE(client.Fd(), 0);
    Bytes requests;
    const uint8_t units[] = {1, 2, 9, 1, 2, 1, 2, 1, 2, 1};
    for (size_t i = 0; i < std::size(units); ++i) {
        requests = Concat(requests, Mbap(static_cast<uint16_t>(100 + i), units[i], ReadPdu(0, 1)));
    }
    ASSERT_TRUE(client.Send(requests));
    for (size_t i = 0; i < std::size(units); ++i) {
        SCOPED_TRACE(i);
        const Bytes pdu = units[i] == 9   ? TargetFailed(0x03)
                          : units[i] == 1 ? ReadAnswer({0x1234})
                                          : ReadAnswer({2});
        EXPECT_EQ(client.Read(), Mbap(static_cast<uint16_t>(100 + i), units[i], pdu));
    }
}

// TCP may cut a request anywhere; the gateway takes it when it is whole.
TEST(MbtcpBus, ARequestInPiecesIsTakenWhenWhole) {
    Gateway g;
    ASSERT_TRUE(g.started) << g.error;
    Client client(g.gateway.Port());
    ASSERT_GE(client.Fd(), 0);
    const Bytes request = Mbap(0x4242, 1, ReadPdu(199, 1));
    for (const uint8_t byte : request) {
        ASSERT_TRUE(client.Send({byte}));
        std::this_thread::sleep_for(2ms);  // separate segments, not a timing check
    }
    EXPECT_EQ(client.Read(), Mbap(0x4242, 1, ReadAnswer({0xBEEF})));
}

// Unit id 0 goes on the line as a broadcast: every device carries the write
// out, nobody answers, and the next request is answered after it.
TEST(MbtcpBus, BroadcastIsCarriedOutAndNotAnswered) {
    Gateway g;
    ASSERT_TRUE(g.started) << g.error;
    Client client(g.gateway.Port());
    ASSERT_GE(client.Fd(), 0);
    ASSERT_TRUE(client.Send(Concat(Mbap(1, 0, Pdu(6, 3, 0x0505)), Mbap(2, 2, ReadPdu(3, 1)))));
    EXPECT_EQ(client.Read(), Mbap(2, 2, ReadAnswer({0x0505})));
    EXPECT_EQ(g.gateway.Stats().broadcasts, 1u);
    for (const SimDevice& device : g.bus->Snapshot()) {
        if (!device.Faults().silent) {
            EXPECT_EQ(device.ReadRegister(3), 0x0505) << device.Name();
        }
    }
}

TEST(MbtcpBus, AMalformedHeaderClosesTheConnection) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"ProtocolId1", Mbap(1, 1, ReadPdu(0, 1), 1)},
        {"ProtocolIdFFFF", Mbap(1, 1, ReadPdu(0, 1), 0xFFFF)},
        {"Length0", Mbap(1, 1, {}, 0, 0)},
        {"Length1", Mbap(1, 1, {}, 0, 1)},
        {"Length255", Mbap(1, 1, Bytes(254, 0x03), 0, 255)},
        {"LengthFFFF", Mbap(1, 1, ReadPdu(0, 1), 0, 0xFFFF)},
    };
    Gateway g;
    ASSERT_TRUE(g.started) << g.error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(g.gateway.Port());
        ASSERT_GE(client.Fd(), 0);
        ASSERT_TRUE(client.Send(Mbap(7, 1, ReadPdu(0, 1))));
        EXPECT_EQ(client.Read(), Mbap(7, 1, ReadAnswer({0x1234}))) << "a working connection";
        ASSERT_TRUE(client.Send(c.bytes));
        EXPECT_TRUE(client.Closed());
    }
    EXPECT_EQ(g.gateway.Stats().closedMalformed, std::size(cases));

    // The extremes of the length field are requests.
    Client client(g.gateway.Port());
    ASSERT_TRUE(client.Send(Mbap(8, 2, {0x07}, 0, 2)));
    EXPECT_EQ(client.Read(), Mbap(8, 2, {0x87, 0x01}));
    ASSERT_TRUE(client.Send(Mbap(9, 2, WritePdu(0, std::vector<uint16_t>(123, 1)))));
    EXPECT_EQ(client.Read(), Mbap(9, 2, WriteEcho(0, 123)));
}

// Waits, bounded, until `gateway` has `count` connections open.
bool OpenComeTo(const MbtcpBus& gateway, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (gateway.OpenConnections() != count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(MbtcpBus, ConnectionsBeyondTheLimitAreClosedAndOthersServed) {
    MbtcpSettings settings = Settings();
    settings.maxConnections = 2;
    Gateway g(settings);
    ASSERT_TRUE(g.started) << g.error;
    auto first = std::make_unique<Client>(g.gateway.Port());
    Client second(g.gateway.Port());
    for (Client* client : {first.get(), &second}) {
        ASSERT_TRUE(client->Send(Mbap(1, 2, ReadPdu(0, 1))));
        ASSERT_EQ(client->Read(), Mbap(1, 2, ReadAnswer({2})));
    }

    Client third(g.gateway.Port());
    ASSERT_GE(third.Fd(), 0) << "the system takes the connection";
    EXPECT_TRUE(third.Closed()) << "the gateway closes it";
    EXPECT_EQ(g.gateway.Stats().refused, 1u);
    ASSERT_TRUE(second.Send(Mbap(2, 2, ReadPdu(0, 1))));
    EXPECT_EQ(second.Read(), Mbap(2, 2, ReadAnswer({2}))) << "the others go on";

    first.reset();
    ASSERT_TRUE(OpenComeTo(g.gateway, 1));
    Client fourth(g.gateway.Port());
    ASSERT_TRUE(fourth.Send(Mbap(3, 1, ReadPdu(0, 1))));
    EXPECT_EQ(fourth.Read(), Mbap(3, 1, ReadAnswer({0x1234}))) << "room again";
    EXPECT_EQ(g.gateway.Stats().connections, 3u);

    g.gateway.Stop();
    EXPECT_TRUE(second.Closed());
    EXPECT_TRUE(fourth.Closed());
}

// A connection idle for the idle time is closed; one waiting for an answer
// is not idle, however long the device takes.
TEST(MbtcpBus, AnIdleConnectionIsClosed) {
    MbtcpSettings settings = Settings(kBoundMs);
    settings.idleMs = 200;
    Gateway g(settings, GatewayLine(600));
    ASSERT_TRUE(g.started) << g.error;
    Client client(g.gateway.Port());
    ASSERT_GE(client.Fd(), 0);
    ASSERT_TRUE(client.Send(Mbap(5, 8, ReadPdu(0, 1))));
    EXPECT_EQ(client.Read(), Mbap(5, 8, ReadAnswer({0})));
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(g.gateway.Stats().closedIdle, 1u);
    EXPECT_EQ(g.gateway.OpenConnections(), 0u);
}

// The gateway is the line's master: the tap carries its RTU frames.
TEST(MbtcpBus, TheTapCarriesTheRtuFramesOfTheLine) {
    MbtcpBus gateway(std::make_shared<DeviceBus>(GatewayLine()), Settings());
    auto tap = std::make_shared<LineTap>();
    std::string error;
    ASSERT_TRUE(tap->Start("", &error)) << error;
    gateway.Line().SetTap(tap);
    ASSERT_TRUE(gateway.Start("127.0.0.1", 0, &error)) << error;
    PtyTerminal listener(tap->SlavePath());
    ASSERT_TRUE(listener.IsOpen());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (tap->Listeners() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(tap->Listeners(), 1);

    Client client(gateway.Port());
    ASSERT_TRUE(client.Send(Mbap(1, 1, ReadPdu(0, 1))));
    EXPECT_EQ(client.Read(), Mbap(1, 1, ReadAnswer({0x1234})));
    const Bytes line = Concat(MakeFrame(1, ReadPdu(0, 1)), MakeFrame(1, ReadAnswer({0x1234})));
    EXPECT_EQ(listener.Read(line.size()), line);
    gateway.Stop();
    tap->Stop();
}

// An adapter that echoes gives the gateway its own request back first; the
// gateway skips it, also where the answer is the same bytes (function 6).
TEST(MbtcpBus, AnEchoingAdapterIsNotTakenForTheAnswer) {
    BusConfig config = GatewayLine();
    config.echo = true;
    Gateway g(Settings(), config);
    ASSERT_TRUE(g.started) << g.error;
    Client client(g.gateway.Port());
    ASSERT_TRUE(client.Send(Mbap(1, 1, Pdu(6, 4, 0x0A0B))));
    EXPECT_EQ(client.Read(), Mbap(1, 1, Pdu(6, 4, 0x0A0B)));
    ASSERT_TRUE(client.Send(Mbap(2, 1, ReadPdu(4, 1))));
    EXPECT_EQ(client.Read(), Mbap(2, 1, ReadAnswer({0x0A0B})));
    ASSERT_TRUE(client.Send(Concat(Mbap(3, 9, ReadPdu(0, 1)), Mbap(4, 2, ReadPdu(0, 1)))));
    EXPECT_EQ(client.Read(), Mbap(3, 9, TargetFailed(0x03))) << "an echo alone is no answer";
    EXPECT_EQ(client.Read(), Mbap(4, 2, ReadAnswer({2})));
}

TEST(MbtcpBus, ABadStartLeavesNothingRunning) {
    loopback::LoopbackListener taken;
    ASSERT_NE(taken.Port(), 0);
    auto bus = std::make_shared<DeviceBus>(GatewayLine());
    MbtcpBus gateway(bus, Settings());
    std::string error;
    EXPECT_FALSE(gateway.Start("127.0.0.1", taken.Port(), &error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(taken.Port())),
              std::string::npos)
        << error;
    EXPECT_FALSE(gateway.Start("10.0.0.5", 0, &error));
    EXPECT_NE(error.find("no loopback address"), std::string::npos) << error;
    EXPECT_EQ(gateway.Address(), "");
    EXPECT_TRUE(gateway.Start("::1", 0, &error)) << error;
    EXPECT_EQ(gateway.Address(), "mbtcp://[::1]:" + std::to_string(gateway.Port()));
}

}  // namespace
