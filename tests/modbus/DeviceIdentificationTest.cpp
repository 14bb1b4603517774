// The answers of function 43 / MEI type 14 and function 17, decoded from
// their bytes (good ones, "more follows", and the ways they come malformed),
// and the two requests of a register session on a scripted line: what goes
// out, an answer taken as soon as it is whole, a malformed one traced.
#include "modbus/DeviceIdentification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "FakePort.h"
#include "Frames.h"
#include "RecordingPump.h"
#include "TempJournal.h"
#include "modbus/ModbusSession.h"

namespace {

// A piece of a PDU: bytes, or the bytes of a text.
struct Part {
    // Neither constructor is explicit, which is what lets one call of Cat mix braced bytes and
    // string literals in its list.
    Part(std::initializer_list<uint8_t> list) : bytes(list) {}
    // strlen stops at the first zero byte: the terminator stays out of the PDU, and a text with a
    // zero inside would be cut there, so such bytes belong in a braced list.
    Part(const char* text) : bytes(text, text + std::strlen(text)) {}
    Bytes bytes;
};

// The pieces one after the other: Cat({{0x2B, 0x0E}, "Acme"}).
Bytes Cat(std::initializer_list<Part> parts) {
    Bytes bytes;
    for (const Part& part : parts) bytes.insert(bytes.end(), part.bytes.begin(), part.bytes.end());
    return bytes;
}

// One answer and what decoding it must give. The members after the error text have defaults, so a
// malformed case ends at its error; code and conformity have no member here because the test reads
// them from the PDU itself.
struct DeviceIdCase {
    const char* name;
    Bytes pdu;
    std::string error;  // a part of what the decoder says; "" when it decodes
    bool moreFollows = false;
    uint8_t nextObject = 0;
    std::vector<IdentificationObject> objects = {};
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type;
// failures then show the case's name in place of its raw contents.
void PrintTo(const DeviceIdCase& c, std::ostream* os) { *os << c.name; }

class DeviceIdAnswers : public ::testing::TestWithParam<DeviceIdCase> {};

}  // namespace

TEST_P(DeviceIdAnswers, DecodeOrSayWhatIsWrong) {
    const DeviceIdCase& c = GetParam();
    DeviceIdReply reply;
    // Seeded with values that no case decodes to. After a malformed answer they must still be
    // there; after a good one they must be gone, which also shows that the object list is replaced
    // and not appended to.
    reply.code = 0x77;
    reply.objects = {{9, "earlier"}};
    const std::string error = DecodeDeviceIdReply(c.pdu.data(), c.pdu.size(), &reply);
    if (!c.error.empty()) {
        // Only a part of the message is compared, so the wording around it may change without
        // touching the cases.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(reply.code, 0x77) << "a malformed answer leaves the reply alone";
        EXPECT_EQ(reply.objects, (std::vector<IdentificationObject>{{9, "earlier"}}));
        // The checks below hold for decoded answers alone: a malformed case has just default
        // expectations, and its PDU may be too short to index.
        return;
    }
    ASSERT_EQ(error, "");
    // The PDU begins at the function code, with no address before it and no CRC behind, so byte 2
    // is the requested code and byte 3 the conformity level.
    EXPECT_EQ(reply.code, c.pdu[2]);
    EXPECT_EQ(reply.conformity, c.pdu[3]);
    EXPECT_EQ(reply.moreFollows, c.moreFollows);
    EXPECT_EQ(reply.nextObject, c.nextObject);
    EXPECT_EQ(reply.objects, c.objects);
}

// An answer is a head of seven bytes, the last one the object count, then an id, a length and that
// many bytes for each object: 00 04 "Acme" is object 0 with four bytes. A length of 0 is valid and
// gives an empty text, as object 4 shows. Each malformed case breaks one rule: six bytes are one
// short of the head, length 5 meets only the three bytes of "Acm", and length 1 before "AB" leaves
// one byte over. The lambda's result becomes part of the test's name, so case names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeviceIdAnswers,
    ::testing::Values(
        DeviceIdCase{"BasicObjectsInOneAnswer",
                     Cat({{0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x03, 0x00, 0x04},
                          "Acme",
                          {0x01, 0x02},
                          "X1",
                          {0x02, 0x05},
                          "1.2.7"}),
                     "",
                     false,
                     0,
                     {{0, "Acme"}, {1, "X1"}, {2, "1.2.7"}}},
        DeviceIdCase{
            "MoreFollowsWithTheNextObject",
            Cat({{0x2B, 0x0E, 0x02, 0x82, 0xFF, 0x05, 0x02, 0x03, 0x01}, "u", {0x04, 0x00}}),
            "",
            true,
            5,
            {{3, "u"}, {4, ""}}},
        DeviceIdCase{"AnotherFunction", {0x03, 0x02, 0x00, 0x01}, "другой функции"},
        DeviceIdCase{
            "WrongMeiType", {0x2B, 0x0D, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00, 0x00}, "тип MEI 0x0D"},
        DeviceIdCase{"ShorterThanItsHead", {0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00}, "короче"},
        DeviceIdCase{"ZeroObjects", {0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x00}, "ни одного"},
        DeviceIdCase{"ObjectLengthPastTheEnd",
                     Cat({{0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00, 0x05}, "Acm"}),
                     "выходит за конец ответа"},
        DeviceIdCase{"FewerObjectsThanCounted",
                     Cat({{0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x02, 0x00, 0x01}, "A"}),
                     "объявлено объектов: 2, пришло: 1"},
        DeviceIdCase{"BytesAfterTheObjects",
                     Cat({{0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00, 0x01}, "AB"}),
                     "лишние байты: 1"},
        DeviceIdCase{"MoreFollowsNeitherNoneNorAll",
                     Cat({{0x2B, 0x0E, 0x01, 0x81, 0x01, 0x00, 0x01, 0x00, 0x01}, "A"}),
                     "признак продолжения 0x01"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first data byte goes to the server id whatever its value; a 0x00 or 0xFF after it is the run
// indicator, and the rest is additional data. In the first case the count 7 covers 52 54 01, then
// FF, then "ABC". The count must equal the bytes that came, neither more nor fewer.
TEST(ServerIdAnswers, SplitAtTheRunIndicatorOrSayWhatIsWrong) {
    const struct {
        const char* name;
        Bytes pdu;
        std::string error;
        Bytes serverId = {};
        // Empty means that no indicator was found, which differs from 0x00, a device that reports
        // it is not running.
        std::optional<uint8_t> run = {};
        Bytes additional = {};
    } cases[] = {
        {"IdOfThreeBytesRunning",
         Cat({{0x11, 0x07, 0x52, 0x54, 0x01, 0xFF}, "ABC"}),
         "",
         {0x52, 0x54, 0x01},
         0xFF,
         {'A', 'B', 'C'}},
        {"NotRunning", Cat({{0x11, 0x03, 0x01, 0x00}, "x"}), "", {0x01}, 0x00, {'x'}},
        // The server id holds at least its first byte, whatever it is.
        {"FirstByteIsNeverTheIndicator", {0x11, 0x02, 0xFF, 0xFF}, "", {0xFF}, 0xFF, {}},
        {"IndicatorLast", {0x11, 0x02, 0x07, 0x00}, "", {0x07}, 0x00, {}},
        {"NoIndicator", {0x11, 0x02, 0x52, 0x54}, "", {0x52, 0x54}, std::nullopt, {}},
        {"ByteCountAboveWhatCame",
         {0x11, 0x05, 0x52, 0xFF},
         "счётчик байтов 5, пришло байтов данных 2"},
        {"ByteCountBelowWhatCame",
         {0x11, 0x01, 0x52, 0xFF},
         "счётчик байтов 1, пришло байтов данных 2"},
        {"NoData", {0x11, 0x00}, "нет данных"},
        {"NoByteCount", {0x11}, "без счётчика"},
        {"AnotherFunction", {0x2B, 0x01, 0x00}, "другой функции"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerIdReply reply;
        reply.serverId = {0x99};
        const std::string error = DecodeServerIdReply(c.pdu.data(), c.pdu.size(), &reply);
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(reply.serverId, Bytes{0x99}) << "a malformed answer leaves the reply alone";
            // Goes on to the next case; a return here would skip all the cases after the first
            // malformed one.
            continue;
        }
        ASSERT_EQ(error, "");
        // The raw data is everything behind the function code and the byte count, the run
        // indicator included.
        EXPECT_EQ(reply.data, Bytes(c.pdu.begin() + 2, c.pdu.end()));
        EXPECT_EQ(reply.serverId, c.serverId);
        EXPECT_EQ(reply.runIndicator, c.run);
        EXPECT_EQ(reply.additional, c.additional);
    }
}

TEST(ConformityLevel, SaysWhetherRegularObjectsAreOffered) {
    // The top bit makes no difference: 0x01 and 0x81 give the same answer. The unary plus turns
    // the uint8_t into an int, so a failure prints a number and not a character.
    for (const uint8_t level : {0x01, 0x81}) EXPECT_FALSE(OffersRegularObjects(level)) << +level;
    for (const uint8_t level : {0x02, 0x03, 0x82, 0x83})
        EXPECT_TRUE(OffersRegularObjects(level)) << +level;
}

namespace {

class IdentificationRequests : public ::testing::Test {
protected:
    IdentificationRequests()
        : master(settings, files.journal(), pump, line.Factory()), session(master) {
        settings.timeout = 200;
        // A long silence: an answer that waited for it would take many
        // slices of sleep.
        settings.t35 = 400;
    }

    // The order of declaration matters: members are built from top to bottom and destroyed in
    // reverse, so what the master is given exists before it, and the line outlives both master and
    // session.
    LinkSettings settings;
    FakeLine line;
    RecordingPump pump;
    TempJournal files;
    ModbusMaster master;
    ModbusSession session;
};

}  // namespace

TEST_F(IdentificationRequests, DeviceIdAnswerIsTakenAsSoonAsItIsWhole) {
    // Behind the address come the seven head bytes, objects of 6 and 5 bytes and the CRC: 21
    // bytes, an end that can be told from the count and the lengths alone.
    line.answer = WithCrc(Cat(
        {{7, 0x2B, 0x0E, 0x02, 0x82, 0xFF, 0x04, 0x02, 0x00, 0x04}, "Acme", {0x03, 0x03}, "a.b"}));
    DeviceIdReply reply;
    std::string why = "untouched";
    const RegisterReply result = session.ReadDeviceId(7, dcRegular, 0x00, &reply, &why);
    ASSERT_EQ(result.status, msOk);
    EXPECT_EQ(line.written, WithCrc({7, 0x2B, 0x0E, 0x02, 0x00}));
    // No recorded sleep means that the end was found from the contents and not by waiting out the
    // silence.
    EXPECT_TRUE(pump.sleeps.empty()) << pump.sleeps.size() << " sleeps";
    EXPECT_TRUE(reply.moreFollows);
    EXPECT_EQ(reply.nextObject, 4);
    EXPECT_EQ(reply.objects, (std::vector<IdentificationObject>{{0, "Acme"}, {3, "a.b"}}));
    EXPECT_EQ(why, "untouched");
}

TEST_F(IdentificationRequests, ServerIdAnswerIsTakenAsSoonAsItIsWhole) {
    // The byte count 5 covers 50 03, the indicator FF and "ok"; with address, function, count and
    // CRC the frame is ten bytes.
    line.answer = WithCrc(Cat({{7, 0x11, 0x05, 0x50, 0x03, 0xFF}, "ok"}));
    ServerIdReply reply;
    std::string why;
    ASSERT_EQ(session.ReportServerId(7, &reply, &why).status, msOk);
    EXPECT_EQ(line.written, WithCrc({7, 0x11}));
    EXPECT_TRUE(pump.sleeps.empty()) << pump.sleeps.size() << " sleeps";
    EXPECT_EQ(reply.serverId, (Bytes{0x50, 0x03}));
    EXPECT_EQ(reply.runIndicator, 0xFF);
}

TEST_F(IdentificationRequests, ExceptionIsNamedByItsCode) {
    // An exception carries the function code with its top bit set: 0x2B becomes 0xAB, and 0x11
    // becomes 0x91 further down.
    line.answer = WithCrc({7, 0xAB, 0x01});
    DeviceIdReply deviceId;
    std::string why;
    const RegisterReply reply = session.ReadDeviceId(7, dcBasic, 0, &deviceId, &why);
    EXPECT_EQ(reply.status, msLogicalError);
    EXPECT_EQ(reply.exception, 1);
    EXPECT_TRUE(pump.sleeps.empty()) << "an exception answer is whole at five bytes";
    line.answer = WithCrc({7, 0x91, 0x04});
    ServerIdReply serverId;
    EXPECT_EQ(session.ReportServerId(7, &serverId, &why).exception, 4);
    // An exception is a well-formed answer, so neither request has anything to say about malformed
    // bytes.
    EXPECT_EQ(why, "");
}

TEST_F(IdentificationRequests, MalformedAnswersAreBadAndTracedWithWhatIsWrong) {
    // A whole frame whose object runs past its end, and a byte count that
    // does not match: both end by the silence, as damaged frames do.
    line.answer = WithCrc(Cat({{7, 0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00, 0x09}, "Acme"}));
    DeviceIdReply deviceId;
    std::string why;
    EXPECT_EQ(session.ReadDeviceId(7, dcBasic, 0, &deviceId, &why).status, msBadAnswer);
    EXPECT_NE(why.find("выходит за конец ответа"), std::string::npos) << why;

    line.answer = WithCrc({7, 0x11, 0x09, 0x50, 0xFF});
    ServerIdReply serverId;
    // Cleared so that the text checked next can come only from the second request.
    why.clear();
    EXPECT_EQ(session.ReportServerId(7, &serverId, &why).status, msBadAnswer);
    EXPECT_NE(why.find("счётчик байтов 9"), std::string::npos) << why;

    const std::string journal = files.Lines();
    EXPECT_NE(journal.find("[ERROR] ModbusSession: идентификация (функция 43/14): длина объекта 0 "
                           "(9 байт) выходит за конец ответа\n"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("[ERROR] ModbusSession: идентификация (функция 17): счётчик байтов 9"),
              std::string::npos)
        << journal;
    // Malformed answers count as answers too, one for each request.
    EXPECT_EQ(session.Statistics().answers, 2u);
}
