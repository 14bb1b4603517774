// TcpPort against a far end in the test's own process, on loopback: the
// gateway address, the connection (made, refused, never answered), the bytes
// both ways, and a connection the gateway closes. The same cases run on
// Linux and, against the Winsock TcpPort, under Wine.
#include "serial/TcpPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "LoopbackServer.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const Bytes kRequest = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};
const Bytes kAnswer = {0x01, 0x03, 0x02, 0x00, 0x01, 0x79, 0x84};

TEST(GatewayAddress, IsSplitIntoHostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
        GatewayKind kind = GatewayKind::gkTransparent;
    } cases[] = {
        {"tcp://10.0.0.5:4001", "10.0.0.5", 4001},
        {"TCP://gateway.local:1", "gateway.local", 1},
        {"tcp://[::1]:65535", "::1", 65535},
        {"tcp://127.0.0.1:00502", "127.0.0.1", 502},
        // A Modbus TCP gateway listens on 502 unless the address says otherwise.
        {"mbtcp://10.0.0.6", "10.0.0.6", 502, GatewayKind::gkModbusTcp},
        {"MBTCP://gateway.local:1502", "gateway.local", 1502, GatewayKind::gkModbusTcp},
        {"mbtcp://[::1]", "::1", 502, GatewayKind::gkModbusTcp},
        {"mbtcp://[fe80::1]:503", "fe80::1", 503, GatewayKind::gkModbusTcp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GatewayAddress address;
        EXPECT_EQ(ParseGatewayAddress(c.text, &address), "");
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.kind, c.kind);
    }
    EXPECT_EQ(TcpAddressText({"::1", 502, GatewayKind::gkModbusTcp}), "tcp://[::1]:502");
    EXPECT_EQ(TcpAddressText({"10.0.0.6", 502, GatewayKind::gkModbusTcp}), "tcp://10.0.0.6:502");
}

TEST(GatewayAddress, MalformedTextSaysWhatIsWrong) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"tcp://10.0.0.5", "не указан порт: нужно tcp://адрес:порт"},
        {"tcp://10.0.0.5:", "не указан порт: нужно tcp://адрес:порт"},
        {"tcp://[::1]", "не указан порт: нужно tcp://адрес:порт"},
        {"tcp://10.0.0.5:0", "порт 0 вне диапазона 1..65535"},
        {"tcp://10.0.0.5:65536", "порт 65536 вне диапазона 1..65535"},
        {"tcp://10.0.0.5:99999999999999999999", "порт 99999999999999999999 вне диапазона 1..65535"},
        {"tcp://10.0.0.5:40a1", "порт «40a1» не число"},
        {"tcp://10.0.0.5:-1", "порт «-1» не число"},
        {"tcp://10.0.0.5:502/x", "порт «502/x» не число"},
        {"tcp://:502", "не указан адрес шлюза"},
        {"tcp://::1:502", "адрес IPv6 пишется в скобках: tcp://[адрес]:порт"},
        {"tcp://[::1:502", "нет скобки ] после адреса IPv6"},
        {"tcp://my gateway:502", "недопустимый знак в адресе шлюза: « »"},
        {"/dev/ttyUSB0", "адрес шлюза должен начинаться с tcp:// или mbtcp://"},
        {"mbtcp://10.0.0.6:", "после двоеточия не указан порт"},
        {"mbtcp://10.0.0.6:0", "порт 0 вне диапазона 1..65535"},
        {"mbtcp://[::1]502", "после адреса IPv6 в скобках ожидается :порт"},
        {"mbtcp://::1", "адрес IPv6 пишется в скобках: mbtcp://[адрес]:порт"},
        {"mbtcp://", "не указан адрес шлюза"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GatewayAddress address{"kept", 7};
        EXPECT_EQ(ParseGatewayAddress(c.text, &address), c.reason);
        EXPECT_EQ(address.host, "kept");
        EXPECT_EQ(address.port, 7);

        TcpPort port(c.text);
        EXPECT_FALSE(port.Open(3));
        EXPECT_EQ(port.LastError(), EINVAL);
        EXPECT_EQ(port.LastErrorDetail(), c.reason);
        EXPECT_FALSE(port.IsOpen());
    }
}

// Drives OpenPending as an exchange does, sleeping on the wait handle;
// false when the connection is still under way after `limit`.
bool AwaitOpen(TcpPort& port, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (port.OpenPending()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 5);
    }
    return true;
}

// Bytes read by ReadAvailable until `count` came or the read failed.
Bytes ReadUpTo(TcpPort& port, size_t count) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 10);
        uint8_t buffer[64];
        const int n = port.ReadAvailable(buffer, sizeof buffer);
        if (n < 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

class TcpPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(listener.Port(), 0); }
    void TearDown() override { loopback::Close(peer); }

    // Opens `port` on the listener and accepts its connection.
    void Connect(TcpPort& port) {
        ASSERT_TRUE(port.Open(3)) << "errno " << port.LastError();
        ASSERT_TRUE(AwaitOpen(port));
        ASSERT_TRUE(port.IsOpen()) << "errno " << port.LastError();
        peer = listener.Accept(5000);
        ASSERT_GE(peer, 0);
    }

    loopback::LoopbackListener listener;
    int peer = -1;
};

TEST_F(TcpPortTest, ExchangesTheFrameUnchangedWithoutDelay) {
    TcpPort port(listener.Address());
    Connect(port);
    EXPECT_FALSE(port.ConfiguresLine());
    EXPECT_TRUE(port.Configure(9600, 8, 0, 0));
    EXPECT_TRUE(port.SetTimeouts(3));
    EXPECT_TRUE(loopback::NoDelay(port.WaitHandle()));

    ASSERT_TRUE(loopback::SendAll(peer, {0xEE, 0xEE}));  // stale bytes before the request
    ASSERT_TRUE(loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 5000));
    port.Purge();
    EXPECT_EQ(port.BytesWaiting(), 0);

    ASSERT_TRUE(port.WriteAll(kRequest.data(), kRequest.size()));
    EXPECT_EQ(port.PendingOutput(), 0);
    EXPECT_EQ(loopback::Receive(peer, kRequest.size(), 5000), kRequest);
    ASSERT_TRUE(loopback::SendAll(peer, kAnswer));
    ASSERT_TRUE(loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 5000));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (port.BytesWaiting() < static_cast<int>(kAnswer.size()) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(port.BytesWaiting(), static_cast<int>(kAnswer.size()));
    EXPECT_EQ(ReadUpTo(port, kAnswer.size()), kAnswer);
    EXPECT_EQ(port.BytesWaiting(), 0);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(loopback::Receive(peer, 1, 5000), Bytes{}) << "the connection was not closed";
}

// A connection the gateway ends reads as a failed line, also in the middle of
// an answer; the bytes that came before the end are still read.
TEST_F(TcpPortTest, ConnectionClosedByTheGatewayReadsAsAFailedLine) {
    for (const size_t sentBeforeClose : {size_t{0}, size_t{3}}) {
        SCOPED_TRACE(sentBeforeClose);
        TcpPort port(listener.Address());
        Connect(port);
        ASSERT_TRUE(port.WriteAll(kRequest.data(), kRequest.size()));
        const Bytes part(kAnswer.begin(), kAnswer.begin() + sentBeforeClose);
        if (!part.empty()) {
            ASSERT_TRUE(loopback::SendAll(peer, part));
        }
        loopback::Close(peer);
        peer = -1;

        ASSERT_TRUE(loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 5000));
        EXPECT_EQ(ReadUpTo(port, kAnswer.size()), part);
        uint8_t buffer[16];
        EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), -1);
        EXPECT_EQ(port.LastError(), ECONNRESET);
        EXPECT_EQ(port.BytesWaiting(), -1) << "a closed connection must not read as silence";
    }
}

// A late answer left unread must not turn the close into a reset, which a
// gateway would take for a failed connection.
TEST_F(TcpPortTest, CloseWithInputUnreadEndsTheConnectionInOrder) {
    TcpPort port(listener.Address());
    Connect(port);
    ASSERT_TRUE(loopback::SendAll(peer, kAnswer));
    ASSERT_TRUE(loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 5000));
    port.Close();
    EXPECT_EQ(loopback::ReadToEnd(peer, 5000), loopback::End::Orderly);
}

// Sends from `peer` until the network takes no more; what was sent.
size_t FillConnection(int peer) {
    const std::vector<uint8_t> chunk(64 * 1024, 0x5A);
    size_t sent = 0;
    for (int idle = 0; idle < 5;) {
        const long n = loopback::SendSome(peer, chunk);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            idle = 0;
        } else {
            ++idle;
            std::this_thread::sleep_for(10ms);
        }
    }
    return sent;
}

// A gateway that sends on and on: Purge and Close read off a bounded amount
// (64 KiB) and return, whatever more is waiting. An unbounded drain kept up
// with such a gateway for as long as it sent.
constexpr size_t kDrainBudget = TcpPort::kDrainBudget;

TEST_F(TcpPortTest, PurgeDrainsABoundedAmount) {
    TcpPort port(listener.Address());
    Connect(port);
    const size_t sent = FillConnection(peer);
    ASSERT_GT(sent, 4 * kDrainBudget) << "the network took too little to tell";
    port.Purge();
    size_t left = 0;
    uint8_t buffer[4096];
    for (int n = 0; (n = port.ReadAvailable(buffer, sizeof buffer)) > 0 ||
                    loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 50);) {
        if (n > 0) left += static_cast<size_t>(n);
    }
    EXPECT_LE(sent - left, kDrainBudget) << "Purge read on past its bound";
    EXPECT_GT(sent - left, 0u);
}

TEST_F(TcpPortTest, CloseDrainsABoundedAmount) {
    if (!loopback::CloseWithUnreadInputResets()) {
        GTEST_SKIP() << "this system ends a connection in order whatever is left unread: "
                        "the far end cannot see how much Close read";
    }
    TcpPort port(listener.Address());
    Connect(port);
    ASSERT_GT(FillConnection(peer), 4 * kDrainBudget);
    port.Close();
    // What was left unread ends the connection with a reset.
    EXPECT_EQ(loopback::ReadToEnd(peer, 5000), loopback::End::Reset)
        << "Close read everything the gateway sent";
}

// A write to a connection the gateway has dropped fails; it must not end the
// program with SIGPIPE (this test would die).
TEST_F(TcpPortTest, WriteToADroppedConnectionFailsWithoutASignal) {
    TcpPort port(listener.Address());
    Connect(port);
    loopback::Close(peer);
    peer = -1;
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = !port.WriteAll(kRequest.data(), kRequest.size());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(port.LastError() == EPIPE || port.LastError() == ECONNRESET) << port.LastError();
}

TEST(TcpPortConnect, RefusedConnectionFailsTheOpenWithECONNREFUSED) {
    loopback::RefusedPort refused;
    ASSERT_NE(refused.Port(), 0);
    TcpPort port(refused.Address());
    if (port.Open(3)) {
        // The refusal wakes a waiter on the handle.
        EXPECT_TRUE(loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 5000));
        ASSERT_TRUE(AwaitOpen(port));
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), ECONNREFUSED);
    EXPECT_FALSE(port.OpenPending());
    EXPECT_EQ(port.WaitHandle(), -1);
}

// A gateway that never answers the connect: the open stays under way (the
// exchange bounds it), the handle stays quiet, and Close ends it.
TEST(TcpPortConnect, ConnectNeverAnsweredStaysUnderWayUntilClosed) {
    loopback::StalledListener stalled;
    ASSERT_NE(stalled.Port(), 0) << "could not fill the listener's backlog";
    TcpPort port(stalled.Address());
    ASSERT_TRUE(port.Open(3)) << "errno " << port.LastError();
    EXPECT_TRUE(port.OpenPending());
    EXPECT_FALSE(loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 300));
    EXPECT_TRUE(port.OpenPending());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_FALSE(port.WriteAll(kRequest.data(), kRequest.size()));
    EXPECT_EQ(port.LastError(), ENOTCONN);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.OpenPending());
}

// A host name goes to the resolver (here from the hosts file, no network).
TEST_F(TcpPortTest, HostNameIsResolved) {
    TcpPort port("tcp://localhost:" + std::to_string(listener.Port()));
    Connect(port);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(TcpPortTest, SecondOpenOfTheSameObjectIsRefused) {
    TcpPort port(listener.Address());
    Connect(port);
    EXPECT_FALSE(port.Open(3));
    EXPECT_EQ(port.LastError(), EBUSY);
    EXPECT_TRUE(port.IsOpen());
}

}  // namespace
