// The simulated line behind its TCP gateway, in-process, with plain sockets
// as clients on loopback.
#include "sim/TcpBus.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "LoopbackServer.h"
#include "SimFrames.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Devices 1 and 2 at 9600 baud; device 1 answers `delayMs` late.
std::shared_ptr<DeviceBus> TwoDevices(uint32_t delayMs = 0) {
    // Addresses are taken in order, so devices[0] is address 1 and the delay set below touches
    // that device alone. Address and factory address are equal, which leaves each device under its
    // own number.
    BusConfig config;
    for (const uint8_t address : {1, 2}) {
        DeviceConfig device;
        device.name = std::to_string(address);
        device.address = device.factoryAddress = address;
        config.devices.push_back(device);
    }
    config.devices[0].faults.delayMs = delayMs;
    return std::make_shared<DeviceBus>(config);
}

// A connected client socket, -1 when the connect did not complete.
int Connect(uint16_t port) {
    const int fd = loopback::StartConnect(port);
    // A started connection counts as made once the socket turns writable. When that does not
    // happen within the limit the descriptor is closed here, so the caller has nothing to release
    // on -1.
    if (fd >= 0 && !loopback::PollsFor(fd, loopback::kWritable, 5000)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Each request reads one register, 1000, and each answer carries the number of its device. The two
// answers differ in address and in value, so the bytes on a socket tell which device was heard.
const Bytes kReadOf1 = MakeFrame(1, ReadPdu(1000, 1));
const Bytes kReadOf2 = MakeFrame(2, ReadPdu(1000, 1));
const Bytes kAnswerOf1 = MakeFrame(1, ReadAnswer({1}));
const Bytes kAnswerOf2 = MakeFrame(2, ReadAnswer({2}));

TEST(TcpBus, ServesOneClientAtATimeAndTheNextWhenItEnds) {
    TcpBus gateway(TwoDevices());
    std::string error;
    // Port 0 lets the system choose a free port, which is why the address and the connections
    // below take the number from Port() after the start.
    ASSERT_TRUE(gateway.Start("127.0.0.1", 0, &error)) << error;
    EXPECT_EQ(gateway.Address(), "tcp://127.0.0.1:" + std::to_string(gateway.Port()));

    const int first = Connect(gateway.Port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(loopback::SendAll(first, kReadOf1));
    EXPECT_EQ(loopback::Receive(first, kAnswerOf1.size(), 5000), kAnswerOf1);

    // The second connection is taken by the system but not served yet.
    const int second = Connect(gateway.Port());
    ASSERT_GE(second, 0);
    ASSERT_TRUE(loopback::SendAll(second, kReadOf2));
    // The short limit is expected to run out: the request was sent, but it waits unread while the
    // first client is connected.
    EXPECT_EQ(loopback::Receive(second, kAnswerOf2.size(), 300), Bytes{});
    ::close(first);
    // Nothing is sent again here. The request that waited in the socket is read and answered once
    // the first client has gone.
    EXPECT_EQ(loopback::Receive(second, kAnswerOf2.size(), 5000), kAnswerOf2);
    ::close(second);
    EXPECT_EQ(gateway.Connections(), 2u);
    // Two requests for two clients: the waiting one reached the line once, neither lost nor
    // doubled.
    EXPECT_EQ(gateway.Line().Stats().requests, 2u);
}

// An answer that comes while nobody is connected is lost, as at a gateway; it
// must not reach the next client ahead of that client's own answer.
TEST(TcpBus, WhatTheLineSendsWhileNobodyIsConnectedIsDropped) {
    // The delay of 150 leaves time to close the socket before device 1 answers. With a prompt
    // answer the client could still be there to receive it.
    TcpBus gateway(TwoDevices(150));
    std::string error;
    ASSERT_TRUE(gateway.Start("127.0.0.1", 0, &error)) << error;
    const int gone = Connect(gateway.Port());
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(loopback::SendAll(gone, kReadOf1));
    ::close(gone);
    // Device 1's answer goes out on the line meanwhile.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (gateway.Line().Stats().answers == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    // Without this check the next client might connect before the late answer went out, and the
    // test would pass without having tried the case.
    ASSERT_EQ(gateway.Line().Stats().answers, 1u);

    const int next = Connect(gateway.Port());
    ASSERT_GE(next, 0);
    ASSERT_TRUE(loopback::SendAll(next, kReadOf2));
    // Room for both answers is asked for, so a leftover from device 1 would show up in front. As
    // only the shorter answer is due, the call is expected to end by its limit.
    EXPECT_EQ(loopback::Receive(next, kAnswerOf1.size() + kAnswerOf2.size(), 500), kAnswerOf2);
    ::close(next);
}

TEST(TcpBus, StopEndsTheConnectionOfAClient) {
    TcpBus gateway(TwoDevices());
    std::string error;
    ASSERT_TRUE(gateway.Start("::1", 0, &error)) << error;
    EXPECT_EQ(gateway.Address(), "tcp://[::1]:" + std::to_string(gateway.Port()));
    // The socket is made by hand because this client connects over IPv6, to the ::1 the gateway
    // was started on.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(gateway.Port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(loopback::SendAll(fd, kReadOf2));
    // A completed exchange shows that the gateway is serving this client, so Stop() has a live
    // connection to end and not one still waiting its turn.
    EXPECT_EQ(loopback::Receive(fd, kAnswerOf2.size(), 5000), kAnswerOf2);
    gateway.Stop();
    EXPECT_TRUE(loopback::PollsFor(fd, loopback::kReadable, 5000));
    uint8_t byte = 0;
    // A result of 0 from recv is the orderly end of the stream; an open connection would give data
    // or an error instead.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the connection is still open";
    ::close(fd);
}

TEST(TcpBus, ListensOnLoopbackOnly) {
    struct Case {
        const char* text;
        const char* host;  // empty: refused
        uint16_t port;
        const char* error;
    } cases[] = {
        {"127.0.0.1:0", "127.0.0.1", 0, ""},
        {"127.0.0.2:5020", "127.0.0.2", 5020, ""},
        {"[::1]:65535", "::1", 65535, ""},
        {"localhost:1", "127.0.0.1", 1, ""},
        {"10.0.0.5:502", "", 0, "'10.0.0.5' is no loopback address"},
        {"0.0.0.0:502", "", 0, "'0.0.0.0' is no loopback address"},
        {"127.0.0.1", "", 0, "'127.0.0.1' is not HOST:PORT"},
        {"[::1]", "", 0, "'[::1]' is not [IPV6]:PORT"},
        {"127.0.0.1:65536", "", 0, "'65536' is no port number from 0 to 65535"},
        {"127.0.0.1:x", "", 0, "'x' is no port number from 0 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start with values that no case expects as a result, so a refused text must
        // leave "kept" and 7 in place.
        std::string host = "kept";
        uint16_t port = 7;
        const std::string error = ParseListenAddress(c.text, &host, &port);
        // rfind from position 0 tests for a prefix. An accepted case has an empty prefix, which
        // matches every text, so the next check is the one that demands an empty error there.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(error.empty(), *c.host != '\0');
        EXPECT_EQ(host, *c.host ? c.host : "kept");
        EXPECT_EQ(port, *c.host ? c.port : 7);
    }

    TcpBus gateway(TwoDevices());
    std::string error;
    // Start refuses the host by itself, even when the text did not pass through
    // ParseListenAddress.
    EXPECT_FALSE(gateway.Start("10.0.0.5", 0, &error));
    EXPECT_NE(error.find("no loopback address"), std::string::npos) << error;
    EXPECT_EQ(gateway.Address(), "");
}

TEST(TcpBus, PortInUseFailsTheStartAndLeavesNothingRunning) {
    // The listener holds its port until the end of the test, so the first start must fail on it.
    loopback::LoopbackListener taken;
    ASSERT_NE(taken.Port(), 0);
    TcpBus gateway(TwoDevices());
    std::string error;
    EXPECT_FALSE(gateway.Start("127.0.0.1", taken.Port(), &error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(taken.Port())),
              std::string::npos)
        << error;
    EXPECT_EQ(gateway.Address(), "");
    // Nothing was left running: the same object starts on a free port.
    EXPECT_TRUE(gateway.Start("127.0.0.1", 0, &error)) << error;
}

}  // namespace
