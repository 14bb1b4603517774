// MbtcpPort against a Modbus TCP gateway played by the test itself on
// loopback: the request leaves in MBAP framing, the answer comes back as the
// RTU frame the exchange expects, stray answers are dropped and told, a
// malformed header or a closed connection fails the line. The same cases run
// on Linux and, against the Winsock connection, under Wine.
#include "modbus/MbtcpPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "modbus/Modbusframe.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Read register 1000 of slave 1, and its answer: value 1 (CRCs of the RTU
// frames as a line carries them).
const Bytes kRequest = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};
const Bytes kAnswer = {0x01, 0x03, 0x02, 0x00, 0x01, 0x79, 0x84};

// The MBAP frame of transaction `id` carrying unit and PDU `body`.
Bytes Mbap(uint16_t id, const Bytes& body, uint16_t protocol = 0) {
    Bytes frame = {
        static_cast<uint8_t>(id >> 8),          static_cast<uint8_t>(id & 0xFF),
        static_cast<uint8_t>(protocol >> 8),    static_cast<uint8_t>(protocol & 0xFF),
        static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size() & 0xFF)};
    for (const uint8_t byte : body) frame.push_back(byte);
    return frame;
}

// Unit and PDU of an RTU frame: the frame without its CRC.
Bytes Body(const Bytes& rtu) { return Bytes(rtu.begin(), rtu.end() - 2); }

class MbtcpPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(listener.Port(), 0);
        port.SetTraceHandler([this](const std::string& line) { traces.push_back(line); });
        Connect();
    }
    void TearDown() override { loopback::Close(peer); }

    void Connect() {
        ASSERT_TRUE(port.Open(3)) << "errno " << port.LastError();
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (port.OpenPending() && std::chrono::steady_clock::now() < end)
            loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 5);
        ASSERT_TRUE(port.IsOpen()) << "errno " << port.LastError();
        peer = listener.Accept(5000);
        ASSERT_GE(peer, 0);
    }

    // Sends `frame` and returns what the gateway received of it.
    Bytes Request(const Bytes& frame) {
        EXPECT_TRUE(port.WriteAll(frame.data(), frame.size())) << "errno " << port.LastError();
        return loopback::Receive(peer, frame.size() - 2 + 6, 5000);
    }

    // What BytesWaiting says once it says anything but 0, or 0 after `limit`.
    int AwaitAnswer(std::chrono::milliseconds limit = 5000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const int waiting = port.BytesWaiting();
            if (waiting != 0 || std::chrono::steady_clock::now() >= end) return waiting;
            loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 10);
        }
    }

    Bytes ReadAll() {
        uint8_t buffer[300];
        const int n = port.ReadAvailable(buffer, sizeof buffer);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }

    loopback::LoopbackListener listener;
    MbtcpPort port{"mbtcp://127.0.0.1:" + std::to_string(listener.Port())};
    int peer = -1;
    std::vector<std::string> traces;
};

TEST_F(MbtcpPortTest, RequestGoesOutInMbapFramingAndTheAnswerComesBackAsAnRtuFrame) {
    EXPECT_FALSE(port.ConfiguresLine());
    EXPECT_TRUE(port.KeepsConnection());
    for (uint16_t id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        const Bytes wire = Mbap(id, Body(kRequest));
        EXPECT_EQ(port.WireRequest(kRequest), wire) << "the journal's form of the next request";
        EXPECT_EQ(Request(kRequest), wire);
        EXPECT_EQ(port.Transaction(), id);
        EXPECT_EQ(port.BytesWaiting(), 0);

        // The answer in two pieces: nothing is handed over before it is whole.
        const Bytes answer = Mbap(id, Body(kAnswer));
        ASSERT_TRUE(loopback::SendAll(peer, Bytes(answer.begin(), answer.begin() + 8)));
        EXPECT_EQ(AwaitAnswer(100ms), 0);
        ASSERT_TRUE(loopback::SendAll(peer, Bytes(answer.begin() + 8, answer.end())));
        EXPECT_EQ(AwaitAnswer(), static_cast<int>(kAnswer.size()));
        EXPECT_EQ(ReadAll(), kAnswer) << "unit, PDU and a CRC computed by the port";
        EXPECT_EQ(port.WireAnswer(), answer);
        EXPECT_EQ(port.BytesWaiting(), 0);
    }
    EXPECT_TRUE(traces.empty());
}

// Answers that are not the request's: the one to the request before (it came
// after that request's time-out), one with the right transaction id from
// another unit, and the request's own answer sent a second time. Each is
// dropped and told once, by its own name; the request's own answer, sent
// right behind it, is the one handed over. Each case on a connection of its
// own: a connection tells only its first stray frame whole.
TEST_F(MbtcpPortTest, StrayAnswersAreDroppedAndTraced) {
    // The stray frame's transaction id as an offset from the unanswered
    // request's (ids go on growing from one connection to the next).
    const struct {
        const char* name;
        uint16_t offset;
        Bytes body;
        bool afterTheAnswer;
        std::string told;  // with A the stray's id, B the request's
    } cases[] = {
        {"late answer to the request before", 0, Body(kAnswer), false,
         "отброшен ответ шлюза не на текущий запрос (транзакция A, устройство 1; ожидается "
         "транзакция B, устройство 1): "},
        {"answer from another unit", 1, {0x05, 0x03, 0x02, 0x00, 0x01}, false,
         "отброшен ответ шлюза не на текущий запрос (транзакция A, устройство 5; ожидается "
         "транзакция B, устройство 1): "},
        {"the answer sent twice", 1, Body(kAnswer), true,
         "отброшен повторный ответ шлюза на текущий запрос (транзакция A, устройство 1): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t unanswered = static_cast<uint16_t>(port.Transaction() + 1);
        const uint16_t id = static_cast<uint16_t>(unanswered + 1);
        const uint16_t strayId = static_cast<uint16_t>(unanswered + c.offset);
        std::string told = c.told;
        told.replace(told.find('A'), 1, std::to_string(strayId));
        if (const size_t b = told.find('B'); b != std::string::npos)
            told.replace(b, 1, std::to_string(id));
        EXPECT_EQ(Request(kRequest), Mbap(unanswered, Body(kRequest)));
        port.Purge();
        traces.clear();
        EXPECT_EQ(Request(kRequest), Mbap(id, Body(kRequest)));
        if (!c.afterTheAnswer) {
            // The stray one alone is no answer.
            ASSERT_TRUE(loopback::SendAll(peer, Mbap(strayId, c.body)));
            EXPECT_EQ(AwaitAnswer(100ms), 0);
        }
        ASSERT_TRUE(loopback::SendAll(peer, Mbap(id, Body(kAnswer))));
        EXPECT_EQ(AwaitAnswer(), static_cast<int>(kAnswer.size()));
        EXPECT_EQ(ReadAll(), kAnswer);
        if (c.afterTheAnswer) {
            ASSERT_TRUE(loopback::SendAll(peer, Mbap(strayId, c.body)));
            EXPECT_EQ(AwaitAnswer(100ms), 0);
        }
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_EQ(traces[0].rfind(told, 0), 0u) << traces[0];
        // One stray frame: nothing more to tell at the close.
        port.Close();
        EXPECT_EQ(traces.size(), 1u);
        loopback::Close(peer);
        peer = -1;
        Connect();
    }
}

// A gateway that sends frames faster than they are read: every call takes a
// bounded share of them, so that the exchange above sees its time-out and
// Stop between calls however long the flood lasts; the answer behind them is
// still found. Only the first stray frame is told whole, the rest counted and
// told at the close.
TEST_F(MbtcpPortTest, FloodIsReadInBoundedPassesAndCounted) {
    EXPECT_EQ(Request(kRequest), Mbap(1, Body(kRequest)));
    constexpr size_t kStrays = 5000;  // 11 bytes each: several passes' worth
    Bytes flood;
    for (size_t i = 0; i < kStrays; ++i) {
        const Bytes frame = Mbap(static_cast<uint16_t>(100 + i), Body(kAnswer));
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    const Bytes answer = Mbap(1, Body(kAnswer));
    flood.insert(flood.end(), answer.begin(), answer.end());
    ASSERT_GT(flood.size(), 4 * MbtcpPort::kPassBytes);
    ASSERT_TRUE(loopback::SendAll(peer, flood));
    // Let it all arrive before the first call: an unbounded read would take
    // the whole flood, and the answer, in one call.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(loopback::PollsFor(port.WaitHandle(), loopback::kReadable, 1000));
    int calls = 0;
    int waiting = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (waiting == 0 && std::chrono::steady_clock::now() < end) {
        waiting = port.BytesWaiting();
        ++calls;
    }
    EXPECT_EQ(waiting, static_cast<int>(kAnswer.size()));
    EXPECT_GE(static_cast<size_t>(calls), flood.size() / MbtcpPort::kPassBytes);
    EXPECT_EQ(ReadAll(), kAnswer);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("отброшен ответ шлюза не на текущий запрос (транзакция 100,"),
              std::string::npos)
        << traces[0];
    port.Close();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1],
              "за соединение отброшено лишних ответов шлюза: " +
                  std::to_string(kStrays) + " (первый из них показан выше)");
}

// An answer that comes after the exchange gave up on it and before the next
// request is purged with the next request, and traced.
TEST_F(MbtcpPortTest, AnswerLeftUnreadIsPurgedAndTraced) {
    Request(kRequest);
    ASSERT_TRUE(loopback::SendAll(peer, Mbap(1, Body(kAnswer))));
    ASSERT_EQ(AwaitAnswer(), static_cast<int>(kAnswer.size()));
    port.Purge();
    EXPECT_EQ(port.BytesWaiting(), 0);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("не прочитан и отброшен"), std::string::npos) << traces[0];
}

// A header that cannot start an answer leaves no frame boundary to trust:
// the line fails and stays failed until it is opened again.
TEST_F(MbtcpPortTest, MalformedHeaderFailsTheLine) {
    const struct {
        const char* name;
        Bytes answer;
    } cases[] = {
        {"protocol other than Modbus", Mbap(1, Body(kAnswer), 1)},
        {"length without a function", Mbap(1, {0x01})},
        {"length beyond the largest PDU",
         [] {
             Bytes frame = Mbap(1, Bytes(255, 0x01));
             return frame;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        traces.clear();
        Request(kRequest);
        ASSERT_TRUE(loopback::SendAll(peer, c.answer));
        EXPECT_EQ(AwaitAnswer(), -1);
        EXPECT_EQ(port.LastError(), EPROTO);
        uint8_t buffer[16];
        EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), -1);
        EXPECT_FALSE(port.WriteAll(kRequest.data(), kRequest.size()));
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_NE(traces[0].find("неверный заголовок MBAP"), std::string::npos) << traces[0];

        port.Close();
        loopback::Close(peer);
        peer = -1;
        Connect();
    }
}

// What the exchange hands over must be a frame it built: a damaged one is
// refused without sending anything or using up a transaction id.
TEST_F(MbtcpPortTest, FrameWithoutAGoodCrcIsRefusedAndNothingSent) {
    Bytes damaged = kRequest;
    damaged.back() ^= 0xFF;
    for (const Bytes& frame : {damaged, Bytes{0x01, 0x03}}) {
        EXPECT_FALSE(port.WriteAll(frame.data(), frame.size()));
        EXPECT_EQ(port.LastError(), EINVAL);
    }
    EXPECT_EQ(Request(kRequest), Mbap(1, Body(kRequest)));
}

// Unit 0 is a broadcast: it goes out, and nothing that comes back for it is
// an answer.
TEST_F(MbtcpPortTest, BroadcastExpectsNoAnswer) {
    Bytes broadcast = {0x00, 0x06, 0x00, 0x01, 0x00, 0x03};
    const uint16_t crc = Crc16(broadcast.data(), static_cast<uint32_t>(broadcast.size()));
    broadcast.push_back(static_cast<uint8_t>(crc & 0xFF));
    broadcast.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(Request(broadcast), Mbap(1, Body(broadcast)));
    ASSERT_TRUE(loopback::SendAll(peer, Mbap(1, Body(broadcast))));
    EXPECT_EQ(AwaitAnswer(100ms), 0);
    ASSERT_EQ(traces.size(), 1u);
}

// A connection the gateway closes fails the line (ECONNRESET); an answer
// that came whole before the close is still handed over.
TEST_F(MbtcpPortTest, ConnectionClosedByTheGatewayFailsTheLine) {
    for (const bool answeredFirst : {true, false}) {
        SCOPED_TRACE(answeredFirst);
        Request(kRequest);
        if (answeredFirst) {
            ASSERT_TRUE(loopback::SendAll(peer, Mbap(port.Transaction(), Body(kAnswer))));
        }
        loopback::Close(peer);
        peer = -1;
        if (answeredFirst) {
            EXPECT_EQ(AwaitAnswer(), static_cast<int>(kAnswer.size()));
            EXPECT_EQ(ReadAll(), kAnswer);
        }
        EXPECT_EQ(AwaitAnswer(), -1);
        EXPECT_EQ(port.LastError(), ECONNRESET);
        port.Close();
        EXPECT_FALSE(port.IsOpen());
        Connect();
    }
}

TEST(MbtcpPortAddress, MalformedOrTransparentAddressIsRefused) {
    const struct {
        const char* address;
        const char* detail;
    } cases[] = {
        {"mbtcp://", "не указан адрес шлюза"},
        {"mbtcp://10.0.0.5:0", "порт 0 вне диапазона 1..65535"},
        {"mbtcp://10.0.0.5:", "после двоеточия не указан порт"},
        {"tcp://10.0.0.5:502", "адрес шлюза Modbus TCP должен начинаться с mbtcp://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        MbtcpPort port(c.address);
        EXPECT_FALSE(port.Open(3));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastError(), EINVAL);
        EXPECT_EQ(port.LastErrorDetail(), c.detail);
    }
}

}  // namespace
