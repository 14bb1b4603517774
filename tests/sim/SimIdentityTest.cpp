// What devices tell of themselves: function 43 / MEI type 14 (Read Device
// Identification) and function 17 (Report Server ID), through the bus, as
// bytes built by hand; and the limits of what a config may give them.
#include "sim/SimIdentity.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "SimFrames.h"
#include "sim/DeviceBus.h"
#include "sim/SimIni.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One identification object as a test expects it. In an answer it takes two bytes, id and length,
// plus its text, which is the sum behind the sizes of the lists below.
struct Object {
    uint8_t id;
    std::string text;
};

// The four bytes of a well-formed request. Cases that need a shorter, longer or otherwise wrong
// request spell out their bytes instead.
Bytes IdRequest(uint8_t code, uint8_t object) { return {0x2B, 0x0E, code, object}; }

// 2B 0E code conformity more-follows next-object count, then each object.
Bytes IdAnswer(uint8_t code, uint8_t conformity, uint8_t more, uint8_t next,
               const std::vector<Object>& objects) {
    // Seven header bytes, the last of them the number of objects in this answer, not in the whole
    // stream. With objects 0 and 1 of kLong the PDU comes to 7 + 102 + 102 = 211 bytes.
    Bytes pdu{0x2B, 0x0E, code, conformity, more, next, static_cast<uint8_t>(objects.size())};
    for (const Object& object : objects) {
        pdu.push_back(object.id);
        pdu.push_back(static_cast<uint8_t>(object.text.size()));
        pdu.insert(pdu.end(), object.text.begin(), object.text.end());
    }
    return pdu;
}

// Ids 0 to 2 are the basic objects and 3 to 6 the regular ones. Together they make a PDU of 80
// bytes, so a stream from this device never needs a second answer.
const std::vector<Object> kRegular = {
    {0, "Example Co"},    {1, "EX-1"},   {2, "2.0"},   {3, "http://ex.example"},
    {4, "Example meter"}, {5, "EX-1 A"}, {6, "Line 3"}};
// Objects 0 to 2 would make 7 + 102 + 102 + 43 = 254 bytes, one more than fits, so object 2 must
// move to a second answer. Id 3 is left out on purpose of the sequence: next-object has to name an
// object that exists, and a walk has to cope with the gap.
const std::vector<Object> kLong = {{0, std::string(100, 'a')},
                                   {1, std::string(100, 'b')},
                                   {2, std::string(41, 'c')},
                                   {4, std::string(10, 'd')}};
// 7 + (2 + 100) + (2 + 100) + (2 + 40) = 253: one answer, just.
const std::vector<Object> kFull = {
    {0, std::string(100, 'a')}, {1, std::string(100, 'b')}, {2, std::string(40, 'c')}};

// Picks objects by id and keeps the order of the list, not that of the ids asked for. An id the
// list lacks is dropped without notice, so a mistyped id shows up as a shorter expected answer.
std::vector<Object> Some(const std::vector<Object>& objects, std::set<uint8_t> ids) {
    std::vector<Object> some;
    for (const Object& object : objects) {
        if (ids.count(object.id) != 0) some.push_back(object);
    }
    return some;
}

// A device named after its address, which is why the refused configs below are reported as "device
// 1". Without objects the identification map stays empty, and without a report serverId stays
// nullopt; the cases expect such devices to refuse function 43 or 17 with exception 1.
DeviceConfig Device(uint8_t address, const std::vector<Object>& objects,
                    std::optional<ServerIdReport> report = std::nullopt) {
    DeviceConfig device;
    device.name = std::to_string(address);
    device.address = device.factoryAddress = address;
    for (const Object& object : objects) device.identification[object.id] = object.text;
    device.serverId = std::move(report);
    return device;
}

// 1 regular objects and a report; 2 the basic ones; 3 objects too long for
// one answer; 4 objects that fill one answer; 5 a report only, running; 6 a
// report only, not running, without text; 7 neither.
BusConfig IdentityLine() {
    BusConfig config;
    config.devices = {Device(1, kRegular, ServerIdReport{{0x01}, true, "EX"}),
                      Device(2, Some(kRegular, {0, 1, 2})),
                      Device(3, kLong),
                      Device(4, kFull),
                      Device(5, {}, ServerIdReport{{0x50, 0x03}, true, "CP"}),
                      Device(6, {}, ServerIdReport{{0xAA}, false, ""}),
                      Device(7, {})};
    return config;
}

// One request and its answer, both as PDUs: the test adds the address and the CRC. The name
// becomes part of the test's name, so it must be unique in the list and hold letters, digits and
// underscores only.
struct IdCase {
    const char* name;
    uint8_t address;
    Bytes request;
    std::optional<Bytes> answer;  // nullopt: no answer
};

// GoogleTest finds this overload because it lives in the namespace of IdCase. Without it a
// parameter would be printed as raw bytes.
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds the fixture anew for each case, so no case sees a bus that another one has
// used. The plain tests of the same name do not get this member and make their own bus.
class Identification : public ::testing::TestWithParam<IdCase> {
protected:
    DeviceBus bus{IdentityLine()};
};

TEST_P(Identification, AnswersAsTheDeviceIsConfigured) {
    const IdCase& c = GetParam();
    const Bytes frame = MakeFrame(c.address, c.request);
    const BusReply reply = bus.Handle(frame.data(), frame.size());
    // Silence is an empty list of pieces. The return matters, because the checks below read the
    // first piece.
    if (!c.answer) {
        EXPECT_TRUE(reply.pieces.empty());
        return;
    }
    ASSERT_EQ(reply.pieces.size(), 1u);
    EXPECT_EQ(reply.pieces[0].bytes, MakeFrame(c.address, *c.answer));
    // The frame is the PDU plus one address byte and two CRC bytes, hence the 3.
    EXPECT_LE(reply.pieces[0].bytes.size() - 3, kMaxPduSize);
}

// Conformity 0x82 stands for regular objects and 0x81 for basic ones, both with access to single
// objects. A refusal is the function with its top bit set, 0x2B giving 0xAB and 0x11 giving 0x91,
// then the exception code. In a server id report the second byte counts what follows: for device 5
// that is two id bytes, the run indicator and "CP", so 5. A stream asked to start at an id outside
// its set starts over at object 0, while a request for one such object gets exception 2.
INSTANTIATE_TEST_SUITE_P(
    Requests, Identification,
    ::testing::Values(
        // Function 43 / MEI 14, streams.
        IdCase{"BasicStream", 1, IdRequest(1, 0),
               IdAnswer(1, 0x82, 0, 0, Some(kRegular, {0, 1, 2}))},
        IdCase{"RegularStream", 1, IdRequest(2, 0), IdAnswer(2, 0x82, 0, 0, kRegular)},
        IdCase{"ExtendedStreamGivesTheRegularObjects", 1, IdRequest(3, 0),
               IdAnswer(3, 0x82, 0, 0, kRegular)},
        IdCase{"StreamFromObject4", 1, IdRequest(2, 4),
               IdAnswer(2, 0x82, 0, 0, Some(kRegular, {4, 5, 6}))},
        IdCase{"BasicStreamFromARegularIdStartsOver", 1, IdRequest(1, 4),
               IdAnswer(1, 0x82, 0, 0, Some(kRegular, {0, 1, 2}))},
        IdCase{"StreamFromAnIdNotThereStartsOver", 1, IdRequest(2, 0x50),
               IdAnswer(2, 0x82, 0, 0, kRegular)},
        IdCase{"BasicDeviceConformsAtBasic", 2, IdRequest(2, 0),
               IdAnswer(2, 0x81, 0, 0, Some(kRegular, {0, 1, 2}))},
        IdCase{"MoreFollowsWhenTheObjectsDoNotFit", 3, IdRequest(2, 0),
               IdAnswer(2, 0x82, 0xFF, 2, Some(kLong, {0, 1}))},
        IdCase{"TheRestFromTheNextObject", 3, IdRequest(2, 2),
               IdAnswer(2, 0x82, 0, 0, Some(kLong, {2, 4}))},
        IdCase{"BasicStreamSplitsToo", 3, IdRequest(1, 0),
               IdAnswer(1, 0x82, 0xFF, 2, Some(kLong, {0, 1}))},
        IdCase{"BasicStreamRestHasNoRegularObject", 3, IdRequest(1, 2),
               IdAnswer(1, 0x82, 0, 0, Some(kLong, {2}))},
        IdCase{"AnAnswerOf253BytesFits", 4, IdRequest(1, 0), IdAnswer(1, 0x81, 0, 0, kFull)},
        // One object.
        IdCase{"OneObject", 1, IdRequest(4, 5), IdAnswer(4, 0x82, 0, 0, Some(kRegular, {5}))},
        IdCase{"OneBasicObject", 2, IdRequest(4, 0), IdAnswer(4, 0x81, 0, 0, Some(kRegular, {0}))},
        IdCase{"OneObjectNotThere", 1, IdRequest(4, 7), Bytes{0xAB, 2}},
        IdCase{"OneRegularObjectOfABasicDevice", 2, IdRequest(4, 3), Bytes{0xAB, 2}},
        // Malformed requests.
        IdCase{"Code0", 1, IdRequest(0, 0), Bytes{0xAB, 3}},
        IdCase{"Code5", 1, IdRequest(5, 0), Bytes{0xAB, 3}},
        IdCase{"RequestTooShort", 1, Bytes{0x2B, 0x0E, 0x01}, Bytes{0xAB, 3}},
        IdCase{"RequestTooLong", 1, Bytes{0x2B, 0x0E, 0x01, 0x00, 0x00}, Bytes{0xAB, 3}},
        IdCase{"NoMeiType", 1, Bytes{0x2B}, Bytes{0xAB, 3}},
        IdCase{"OtherMeiType", 1, Bytes{0x2B, 0x0D, 0x01, 0x00}, Bytes{0xAB, 1}},
        // Devices without identification lack the function.
        IdCase{"ReportOnlyLacksFunction43", 5, IdRequest(1, 0), Bytes{0xAB, 1}},
        IdCase{"NeitherLacksFunction43", 7, IdRequest(1, 0), Bytes{0xAB, 1}},
        IdCase{"BroadcastIsNotAnswered", 0, IdRequest(1, 0), std::nullopt},
        // Function 17.
        IdCase{"ReportServerId", 5, Bytes{0x11}, Bytes{0x11, 5, 0x50, 0x03, 0xFF, 'C', 'P'}},
        IdCase{"ReportOfADeviceNotRunning", 6, Bytes{0x11}, Bytes{0x11, 2, 0xAA, 0x00}},
        IdCase{"ReportAlongsideIdentification", 1, Bytes{0x11},
               Bytes{0x11, 4, 0x01, 0xFF, 'E', 'X'}},
        IdCase{"ReportRequestTooLong", 5, Bytes{0x11, 0x00}, Bytes{0x91, 3}},
        IdCase{"IdentificationOnlyLacksFunction17", 2, Bytes{0x11}, Bytes{0x91, 1}},
        IdCase{"NeitherLacksFunction17", 7, Bytes{0x11}, Bytes{0x91, 1}}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// A master that follows more-follows and next-object from object 0 on reads
// every object of the stream once, in order, in answers that all fit.
TEST(Identification, FollowingMoreFollowsReadsEveryObjectOnce) {
    DeviceBus bus(IdentityLine());
    for (const uint8_t code : {1, 2, 3}) {
        std::map<uint8_t, std::string> read;
        uint8_t next = 0;
        int answers = 0;
        // The bound of 10 ends the walk if a device keeps claiming that more follows; the count of
        // answers checked at the end then fails. The last answer is counted too, since the
        // increment runs before the condition is tested again.
        for (bool more = true; more && answers < 10; ++answers) {
            const Bytes frame = MakeFrame(3, IdRequest(code, next));
            const BusReply reply = bus.Handle(frame.data(), frame.size());
            ASSERT_EQ(reply.pieces.size(), 1u);
            const Bytes& answer = reply.pieces[0].bytes;
            ASSERT_LE(answer.size() - 3, kMaxPduSize);
            // Address, seven header bytes and CRC are the least an answer can have. This guards
            // the fixed indexes read next.
            ASSERT_GE(answer.size(), 1u + 7u + 2u);
            // Indexes into the frame are one higher than in the PDU because of the address in
            // front: more-follows at 5, next object at 6, object count at 7, first object at 8.
            more = answer[5] == 0xFF;
            next = answer[6];
            size_t at = 8;
            for (int i = 0; i < answer[7]; ++i) {
                // The two bytes of id and length must lie before the CRC, or the reads below would
                // leave the objects. The text gets the same check once its length is known.
                ASSERT_LE(at + 2, answer.size() - 2);
                const uint8_t id = answer[at];
                const size_t size = answer[at + 1];
                ASSERT_LE(at + 2 + size, answer.size() - 2);
                EXPECT_TRUE(read.count(id) == 0) << "object " << int{id} << " read twice";
                // The map is sorted, so its last key is the highest id read so far. It lives
                // across the answers of one code, so order and repeats are checked over the whole
                // stream and not just within one answer.
                EXPECT_TRUE(read.empty() || id > read.rbegin()->first) << "out of order";
                read[id] = std::string(answer.begin() + at + 2, answer.begin() + at + 2 + size);
                at += 2 + size;
            }
            // In the first answer the position goes 8, 110, 212, and the frame of 214 bytes has
            // its CRC at 212.
            EXPECT_EQ(at, answer.size() - 2) << "bytes after the last object";
        }
        std::map<uint8_t, std::string> expected;
        // The basic stream, code 1, ends at object 2. Codes 2 and 3 also give object 4.
        for (const Object& object : kLong) {
            if (code != 1 || object.id <= 2) expected[object.id] = object.text;
        }
        EXPECT_EQ(read, expected) << "code " << int{code};
        // Objects 0 and 1 fill the first answer and the rest fits the second, for each of the
        // three codes.
        EXPECT_EQ(answers, 2) << "code " << int{code};
    }
}

// Each config has one device with one thing wrong, or sits exactly on a limit and must pass; an
// empty problem text marks the latter.
TEST(Identification, ConfigsThatCannotBeServedAreRefused) {
    struct Case {
        const char* name;
        DeviceConfig device;
        const char* problem;
    };
    DeviceConfig noRevision = Device(1, Some(kRegular, {0, 1, 3}));
    DeviceConfig unknownObject = Device(1, kRegular);
    unknownObject.identification[7] = "x";
    DeviceConfig tooLong = Device(1, kRegular);
    // With one object in an answer, 7 + 2 + 244 = 253 bytes are the most a PDU holds. So 245
    // characters must be refused and the 244 below accepted.
    tooLong.identification[4] = std::string(245, 'x');
    DeviceConfig longest = Device(1, kRegular);
    longest.identification[4] = std::string(244, 'x');
    DeviceConfig notAscii = Device(1, kRegular);
    // The letter between r and n is two bytes in UTF-8. The escape ends before the n because n is
    // no hex digit; a letter from a to f there would be taken into it.
    notAscii.identification[0] = "Gr\xC3\xBCn";
    // The reports probe their limit from both sides: 2 + 1 + 249 = 252 bytes are one too many,
    // while 1 + 1 + 249 = 251 plus function and byte count fill the 253 bytes of a PDU.
    const Case cases[] = {
        {"NoRevision", noRevision, "device 1: function 43 needs all three basic objects"},
        {"UnknownObject", unknownObject, "device 1: identification object 7 is none of 0 to 6"},
        {"TooLong", tooLong, "device 1: identification object 4 is longer than 244 characters"},
        {"Longest", longest, ""},
        {"NotAscii", notAscii, "device 1: identification object 0 holds characters other than"},
        {"EmptyServerId", Device(1, {}, ServerIdReport{{}, true, ""}),
         "device 1: the server id needs at least one byte"},
        {"ReportTooLong", Device(1, {}, ServerIdReport{{1, 2}, true, std::string(249, 'x')}),
         "device 1: server id, run indicator and additional data make 252 bytes; function 17 "
         "answers at most 251"},
        {"LongestReport", Device(1, {}, ServerIdReport{{1}, true, std::string(249, 'x')}), ""},
    };
    for (const Case& c : cases) {
        BusConfig config;
        config.devices = {c.device};
        const std::string problem = CheckBusConfig(config);
        // A prefix test, so a message may go on after the expected text. An empty expectation is a
        // prefix of anything, which is why the next check also compares whether both are empty.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
        EXPECT_EQ(problem.empty(), *c.problem == '\0') << c.name << ": " << problem;
    }
}

}  // namespace
