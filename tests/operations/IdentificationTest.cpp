// Who a device is: the order of the requests on the simulated line (43/14
// basic, regular when offered, "more follows" to its end, 17 only without
// 43/14, nothing taken for "not supported" that is not), the scripted
// answers that must not make the master go round in circles, and the scan
// that identifies what answered without changing anything of its own.
#include "operations/Identification.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FakePort.h"
#include "Frames.h"
#include "OperationsFixture.h"
#include "RecordingPump.h"
#include "TempJournal.h"
#include "operations/ScanExport.h"
#include "sim/SimIni.h"

namespace {

using Objects = std::vector<IdentificationObject>;

// The PDUs of the requests of `record`, each as hex pairs: "2B 0E 01 00".
std::vector<std::string> RequestPdus(const SimPortRecord& record) {
    std::vector<std::string> pdus;
    for (const std::vector<uint8_t>& frame : record.requests) {
        if (frame.size() < kFrameOverhead) continue;
        // One address byte comes off the front and two CRC bytes off the back, so 05 2B 0E 01 00
        // plus its CRC becomes "2B 0E 01 00". The frame must hold all of these, or the trimmed
        // range would run backwards; hence the length test before it.
        pdus.push_back(HexPairs({frame.begin() + 1, frame.end() - 2}));
    }
    return pdus;
}

// A device's keys, at the address the test gives it.
constexpr char kFlowMeterKeys[] = R"(
vendor = Example Flow Instruments
product_code = UFM-250
revision = 3.1.4
vendor_url = http://flow.example.com/products/ultrasonic/ufm-250/documents
product_name = Ultrasonic flow meter for water and heat metering
model_name = UFM-250 DN50 PN16, remote converter with display
application_name = Boiler house 2, return line of the heating circuit, heat meter
)";

class IdentificationTest : public OperationsFixture {
protected:
    // The line of one device at 5 with `keys`.
    void OneDevice(const std::string& keys) {
        // The keys go through the simulator's own ini parser under a section header for address 5,
        // so a case is written just as a simulator file would be. Identify() has to be given the
        // same 5.
        BusConfig config;
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it; the parser's
        // message is printed so that a mistyped key is recognised as such.
        ASSERT_TRUE(ParseSimConfig("[device 5]\n" + keys, "line", &config, &error)) << error;
        MakeLine(config.devices);
    }
    DeviceIdentity Identify(uint8_t slave) {
        // The session lives for one identification only, while the master and the line under it
        // belong to the fixture and stay.
        ModbusSession session(*master);
        return IdentifyDevice(session, slave);
    }
};

}  // namespace

TEST_F(IdentificationTest, AsksInTheOrderOfTheFallback) {
    const std::string basic = "vendor = Acme\nproduct_code = X1\nrevision = 1.0\n";
    // The flow meter needs a third request because of its size: objects 0 to 5 hold 194 characters
    // plus two bytes of id and length each, 206 in all, and object 6 would add 64. That passes the
    // 253 bytes of a Modbus PDU, so the stream goes on with "2B 0E 02 06", the last byte being the
    // object to continue from.
    const struct {
        const char* name;
        std::string keys;
        // The whole conversation in order. A function 17 request is the single byte "11", and its
        // absence matters as much as its presence: the silent and the damaged device both have a
        // server_id that must stay unasked.
        std::vector<std::string> requests;
        IdentityEnd end;
        std::string text;  // IdentitySummary
        size_t objects;
    } cases[] = {
        {"BasicObjectsOnly", basic, {"2B 0E 01 00"}, ieDeviceId, "Acme, X1, 1.0", 3},
        {"RegularObjectsOffered",
         basic + "product_name = Widget\n",
         {"2B 0E 01 00", "2B 0E 02 00"},
         ieDeviceId,
         "Acme, X1, 1.0",
         4},
        {"MoreFollowsToTheEnd",
         kFlowMeterKeys,
         {"2B 0E 01 00", "2B 0E 02 00", "2B 0E 02 06"},
         ieDeviceId,
         "Example Flow Instruments, UFM-250, 3.1.4",
         7},
        {"ServerIdWithout43",
         "server_id = 50 03\nrun_indicator = off\nserver_id_text = pump\n",
         {"2B 0E 01 00", "11"},
         ieServerId,
         "идентификатор 50 03, остановлено, pump",
         0},
        {"Neither",
         "holding = 0-1\n",
         {"2B 0E 01 00", "11"},
         ieUnsupported,
         "функция не поддерживается",
         0},
        // Silence is no answer, never "not supported": 17 is not tried.
        {"Silent",
         basic + "server_id = 01\nsilent = yes\n",
         {"2B 0E 01 00"},
         ieFailed,
         "нет ответа",
         0},
        {"DamagedAnswer",
         basic + "server_id = 01\nbad_crc = yes\n",
         {"2B 0E 01 00"},
         ieFailed,
         "повреждённый ответ (ошибка CRC или обрывок кадра)",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new line for each case, which the comparison with the whole record below depends on:
        // requests left from the case before would be counted in.
        OneDevice(c.keys);
        const DeviceIdentity identity = Identify(5);
        EXPECT_EQ(RequestPdus(line->Record()), c.requests);
        EXPECT_EQ(identity.end, c.end);
        EXPECT_EQ(IdentitySummary(identity), c.text);
        EXPECT_EQ(identity.objects.size(), c.objects);
        // Empty for the failed cases too: the field speaks of a stream of objects that was broken
        // off, not of a device that gave no identification.
        EXPECT_EQ(identity.incomplete, "");
    }
}

TEST_F(IdentificationTest, ObjectsComeByIdWithTheirLevel) {
    OneDevice(kFlowMeterKeys);
    const DeviceIdentity identity = Identify(5);
    ASSERT_EQ(identity.end, ieDeviceId);
    // The level is the device's own statement: 2 is regular identification, and the high bit says
    // that objects can also be read one at a time.
    EXPECT_EQ(identity.conformity, 0x82);
    // Seven and not ten: the regular stream starts again at object 0, so objects 0 to 2 arrive
    // twice and must be kept once.
    ASSERT_EQ(identity.objects.size(), 7u);
    for (uint8_t id = 0; id < 7; ++id) EXPECT_EQ(identity.objects[id].id, id);
    EXPECT_EQ(identity.objects[6].value,
              "Boiler house 2, return line of the heating circuit, heat meter");
    EXPECT_EQ(IdentityLines(identity).at(0), "Функция 43/14, уровень соответствия 0x82");
    EXPECT_EQ(IdentityLines(identity).at(5),
              "Название изделия: Ultrasonic flow meter for water and heat metering");
}

namespace {

// The identification on a scripted line whose every request gets the same
// answer.
class ScriptedIdentification : public ::testing::Test {
protected:
    // The master is built from the settings, the journal, the pump and the line's factory, and the
    // session from the master. Members are initialised in the order of their declaration, whatever
    // the order written here.
    ScriptedIdentification()
        : master(settings, files.journal(), pump, line.Factory()), session(master) {
        settings.timeout = 50;
        settings.t35 = 5;
    }
    // The 7 is the first byte of the scripted answers in these tests; with another address they
    // would come from the wrong device.
    DeviceIdentity Identify() { return IdentifyDevice(session, 7); }

    // Keep the master below everything it is built from, and the session below the master.
    // Destruction runs the other way round, so the session goes first and the master goes while
    // its line and journal still exist.
    LinkSettings settings;
    FakeLine line;
    RecordingPump pump;
    TempJournal files;
    ModbusMaster master;
    ModbusSession session;
};

}  // namespace

// "More follows" whose next object id does not lie beyond the one asked
// for: the reading ends instead of asking for ever, and what came stands.
TEST_F(ScriptedIdentification, NextObjectThatDoesNotAdvanceEndsTheStream) {
    // The first request asks from object 0. A next id of 0 does not lie beyond it, so one request
    // is all. A next id of 1 does, so a second request asks from 1, gets the same answer naming 1
    // again, and the reading ends there.
    const struct {
        uint8_t next;
        uint64_t requests;
    } cases[] = {{0x00, 1}, {0x01, 2}};
    for (const auto& c : cases) {
        // The plus promotes the byte to int; without it the trace would print a control character
        // instead of a number.
        SCOPED_TRACE(+c.next);
        session.Close();
        // The session is shared by the cases and its counter runs on, so each case looks at the
        // difference.
        const uint64_t before = session.Statistics().requests;
        // After the address, function, MEI type and read code come the level 0x81, "more follows"
        // 0xFF, the next id, and one object: id 0, length 1, "A". The basic level keeps the
        // regular read out of the request count.
        line.answer = WithCrc({7, 0x2B, 0x0E, 0x01, 0x81, 0xFF, c.next, 0x01, 0x00, 0x01, 'A'});
        const DeviceIdentity identity = Identify();
        EXPECT_EQ(session.Statistics().requests - before, c.requests);
        EXPECT_EQ(identity.end, ieDeviceId);
        // In the second case object 0 came in both answers and is still listed once.
        EXPECT_EQ(identity.objects, (Objects{{0, "A"}}));
        // A stream that was cut short remains a device identification; only this text and the
        // "complete" flag of the JSON tell it from a full one.
        EXPECT_NE(identity.incomplete.find("чтение остановлено"), std::string::npos)
            << identity.incomplete;
        EXPECT_NE(IdentityJson(identity).find("\"complete\":false"), std::string::npos);
    }
}

TEST_F(ScriptedIdentification, FailuresOf43EndItWithoutAsking17) {
    // 0xAB is function 0x2B with the exception bit set. Exceptions 4 and 0x0B say that something
    // went wrong, not that the function is missing, so they must not lead to function 17. The
    // answers that are well framed but wrong inside end as "bad_answer", the exceptions and the
    // foreign function as "logical_error".
    const struct {
        const char* name;
        Bytes answer;
        std::string text;
        const char* code;
    } cases[] = {
        {"DeviceFailure", {7, 0xAB, 0x04}, "отказ устройства (исключение 4)", "logical_error"},
        {"GatewayTargetSilent",
         {7, 0xAB, 0x0B},
         "шлюз: устройство не ответило (исключение 11)",
         "logical_error"},
        {"ZeroObjects",
         {7, 0x2B, 0x0E, 0x01, 0x81, 0x00, 0x00, 0x00},
         "некорректный ответ: в ответе нет ни одного объекта",
         "bad_answer"},
        {"WrongMeiType",
         {7, 0x2B, 0x0D, 0x01, 0x81, 0x00, 0x00, 0x01, 0x00, 0x01, 'A'},
         "некорректный ответ: тип MEI 0x0D вместо 0x0E",
         "bad_answer"},
        {"AnotherFunction",
         {7, 0x03, 0x02, 0x00, 0x01},
         "ответ на другую функцию",
         "logical_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = session.Statistics().requests;
        line.answer = WithCrc(c.answer);
        const DeviceIdentity identity = Identify();
        // Exactly one request rules out both the fallback to 17 and a second try of 43/14.
        EXPECT_EQ(session.Statistics().requests - before, 1u);
        EXPECT_EQ(identity.end, ieFailed);
        EXPECT_EQ(identity.function, kDeviceIdFunction);
        EXPECT_EQ(identity.text, c.text);
        // The code is a C string, so it is compared by its characters; EXPECT_EQ would compare two
        // pointers.
        EXPECT_STREQ(IdentityResultCode(identity), c.code);
        EXPECT_TRUE(identity.objects.empty());
    }
}

TEST_F(ScriptedIdentification, StopEndsItAsAborted) {
    line.reply = FakeLine::Reply::Nothing;
    // The pump runs while the master waits for the answer, so the stop arrives with the request
    // already on the line. The silence must then be reported as an abort and not as "нет ответа".
    pump.onPass = [this](int) { master.SetStopRequested(true); };
    const DeviceIdentity identity = Identify();
    EXPECT_EQ(identity.end, ieFailed);
    EXPECT_EQ(identity.text, "операция прервана");
    EXPECT_STREQ(IdentityResultCode(identity), "aborted");
}

TEST(IdentityTexts, ShowWhatADeviceSentPrintableAndWhole) {
    DeviceIdentity server;
    server.end = ieServerId;
    const Bytes data = {0x52, 0x54, 0x01, 0xFF, 'O', 'K', 0x1B};
    ServerIdReply& s = server.serverId;
    // The fields are filled by hand, as the split of a reply is not the subject here: three bytes
    // of id, the run indicator 0xFF, and the rest as text. The last byte, 0x1B, is a control
    // character and has to come out as \x1b.
    s.data = data;
    s.serverId = {0x52, 0x54, 0x01};
    s.runIndicator = 0xFF;
    s.additional = {'O', 'K', 0x1B};
    EXPECT_EQ(IdentityLines(server),
              (std::vector<std::string>{"Функция 17 (функции 43/14 нет)", "Идентификатор: 52 54 01",
                                        "Индикатор работы: включён (0xFF)",
                                        "Дополнительные данные: OK\\x1b",
                                        "Данные (hex): 52 54 01 FF 4F 4B 1B"}));
    // In JSON the backslash of the escape is itself escaped, so a reader of the file gets the four
    // visible characters \x1b and not the control byte. The hex fields keep the exact bytes.
    EXPECT_EQ(IdentityJson(server, 3),
              "{\"address\":3,\"result\":\"server_id\",\"function\":17,\"server_id\":\"52 54 01\","
              "\"run_indicator\":\"on\",\"additional_data\":\"OK\\\\x1b\",\"additional_hex\":"
              "\"4F 4B 1B\",\"data_hex\":\"52 54 01 FF 4F 4B 1B\"}");
    // Twelve fields whatever the result: the result, objects 0 to 6, server id, run indicator,
    // additional data and the error text. The seven object fields are empty here.
    EXPECT_EQ(IdentityCsvFields(server), "server_id,,,,,,,,52 54 01,on,OK\\x1b,");

    DeviceIdentity named;
    named.end = ieDeviceId;
    named.conformity = 0x81;
    // Object 0 has a comma and quotes to try the quoting of both exports. Object 0x80 lies outside
    // the named ones: the text shows its number, the JSON a null name, and the CSV, having no
    // column for it, leaves it out.
    named.objects = {{0, "A, \"B\""}, {1, "X"}, {2, "1"}, {0x80, "private"}};
    EXPECT_EQ(IdentityLines(named).back(), "Объект 0x80: private");
    EXPECT_EQ(IdentityJson(named),
              "{\"result\":\"device_id\",\"function\":43,\"conformity\":129,\"complete\":true,"
              "\"objects\":[{\"id\":0,\"name\":\"VendorName\",\"value\":\"A, \\\"B\\\"\"},"
              "{\"id\":1,\"name\":\"ProductCode\",\"value\":\"X\"},{\"id\":2,\"name\":"
              "\"MajorMinorRevision\",\"value\":\"1\"},{\"id\":128,\"name\":null,\"value\":"
              "\"private\"}]}");
    EXPECT_EQ(IdentityCsvFields(named), "device_id,\"A, \"\"B\"\"\",X,1,,,,,,,,");
    // A device without an identification still fills its twelve fields, which takes eleven commas;
    // otherwise the rows of a table would differ in width.
    EXPECT_EQ(IdentityCsvFields(std::nullopt), ",,,,,,,,,,,");
}

// A device whose names would reorder the line they stand in (a right-to-left
// override, an isolate, a line separator): every front end's text and both
// exports show them as escapes.
TEST(IdentityTexts, EscapeWhatWouldReorderTheLine) {
    const std::string rlo = "\u202E", rli = "\u2067", ls = "\u2028";
    DeviceIdentity named;
    named.end = ieDeviceId;
    named.conformity = 0x81;
    named.objects = {{0, "Acme" + rlo + "10-TR"}, {1, rli + "X"}, {2, "1" + ls + "2"}};
    const std::vector<std::string> lines = IdentityLines(named);
    // The heading and three objects. A separator that got through as a line break must not add a
    // fifth.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Производитель: Acme\\u202e10-TR");
    EXPECT_EQ(IdentitySummary(named), "Acme\\u202e10-TR, \\u2067X, 1\\u20282");
    // The doubled backslash matters: with a single one the JSON would be valid too, but its reader
    // would decode the escape and have the reordering character back.
    EXPECT_NE(
        IdentityJson(named).find("\"value\":\"Acme\\\\u202e10-TR\"},{\"id\":1,\"name\":"
                                 "\"ProductCode\",\"value\":\"\\\\u2067X\"},{\"id\":2,"
                                 "\"name\":\"MajorMinorRevision\",\"value\":\"1\\\\u20282\"}"),
        std::string::npos)
        << IdentityJson(named);
    EXPECT_EQ(IdentityCsvFields(named), "device_id,Acme\\u202e10-TR,\\u2067X,1\\u20282,,,,,,,,");

    DeviceIdentity server;
    server.end = ieServerId;
    server.serverId.serverId = {0x01};
    server.serverId.additional = {'O', 'K', 0xE2, 0x80, 0xAE, '!'};
    EXPECT_EQ(IdentitySummary(server), "идентификатор 01, OK\\u202e!");
    EXPECT_NE(IdentityJson(server).find("\"additional_data\":\"OK\\\\u202e!\""), std::string::npos)
        << IdentityJson(server);
    // No run indicator was set, so its field stays empty between the id and the text.
    EXPECT_EQ(IdentityCsvFields(server), "server_id,,,,,,,,01,,OK\\u202e!,");
    for (const std::string& line : IdentityLines(named))
        for (const std::string& raw : {rlo, rli, ls})
            EXPECT_EQ(line.find(raw), std::string::npos) << line;
}

namespace {

// The scan of the demo line, with and without [scan] identify.
class ScanIdentificationTest : public OperationsFixture {
protected:
    ScanIdentificationTest() {
        const BusConfig demo = DemoConfig();
        MakeLine(demo.devices, demo.addressRegister);
    }
    // What the window shows of a scan.
    struct Shown {
        std::map<ResultList, std::vector<std::string>> lists;
        std::map<Selector, FakeView::Combo> combos;
        std::vector<std::string> logBox;
        // Compares all three members, so anything added to this struct is covered by the tests
        // below without further work.
        bool operator==(const Shown&) const = default;
    };
    Shown ScanShowing(bool identify) {
        // The key is written for "no" as well, so neither scan depends on the default or on what
        // the scan before it left in the file.
        EXPECT_TRUE(
            WriteProfileString("scan", "identify", identify ? "yes" : "no", SettingsPath()));
        Scan(1, 5);
        return {view.lists, view.combos, view.logBox};
    }
};

// The journal's lines of the scan itself: its own block up to where the
// identification begins.
std::string ScanBlock(const std::string& journal) {
    const std::string own = OwnLines(journal);
    // Without an identification find gives npos and the whole text is kept, so the same function
    // serves the journals of both kinds of scan.
    return own.substr(0, own.find("[DEBUG] ScanIdentify"));
}

}  // namespace

TEST_F(ScanIdentificationTest, IdentifiesWhatAnsweredAndChangesNothingOfTheScan) {
    const Shown plain = ScanShowing(false);
    ASSERT_FALSE(ops->LastScan()->identified);
    // The exports and the journal of the plain scan are taken now, because LastScan() speaks of
    // the second scan once that has run.
    const std::string plainCsv = ScanCsv(*ops->LastScan());
    const std::string plainJournal = OwnLines(JournalText());
    // The second scan then starts a journal of its own, and its text can be compared with the
    // first from the beginning.
    std::filesystem::remove(JournalPath());
    // The line keeps its record over both scans; what lies beyond this count belongs to the
    // second.
    const size_t before = line->Record().requests.size();

    const Shown identified = ScanShowing(true);
    EXPECT_TRUE(identified == plain) << "the window's lists, selectors and event box";
    EXPECT_EQ(ScanBlock(JournalText()), plainJournal);
    const ScanRecord& record = *ops->LastScan();
    EXPECT_TRUE(record.identified);
    EXPECT_FALSE(record.stopped);
    EXPECT_FALSE(ops->LastScanStopped());

    // Devices 1 to 4 answered the scan (4 with an exception); 5 is not there.
    ASSERT_EQ(record.entries.size(), 5u);
    const IdentityEnd ends[] = {ieDeviceId, ieDeviceId, ieServerId, ieUnsupported};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(record.entries[i].identity.has_value()) << i + 1;
        EXPECT_EQ(record.entries[i].identity->end, ends[i]) << i + 1;
    }
    EXPECT_FALSE(record.entries[4].identity.has_value());
    // The scan's own requests, then 2 + 3 + 2 + 2 of the identification.
    const std::vector<std::string> pdus = RequestPdus(line->Record());
    // The plain scan's main list has one line per request, which makes its length the expected
    // number of the scan's own requests.
    EXPECT_EQ(pdus.size() - before, plain.lists.at(ResultList::MainScanResult).size() + 9)
        << "one number request per address, a status request per answer, and the identification";
    // Taken from the end of the record: the identification begins only when the whole range has
    // been scanned, and goes through the devices by address, finishing one before the next.
    EXPECT_EQ(std::vector<std::string>(pdus.end() - 9, pdus.end()),
              (std::vector<std::string>{"2B 0E 01 00", "2B 0E 02 00", "2B 0E 01 00", "2B 0E 02 00",
                                        "2B 0E 02 06", "2B 0E 01 00", "11", "2B 0E 01 00", "11"}));

    // The export: the same columns first, the identification after them.
    const std::string csv = ScanCsv(record);
    const std::string header = plainCsv.substr(0, plainCsv.find('\n'));
    EXPECT_EQ(csv.substr(0, csv.find('\n')), header + "," + IdentityCsvHeader());
    std::istringstream plainRows(plainCsv), rows(csv);
    for (std::string plainRow, row; std::getline(plainRows, plainRow) && std::getline(rows, row);)
        EXPECT_EQ(row.rfind(plainRow + ",", 0), 0u) << row;
    EXPECT_NE(csv.find("success,device_id,Example Climate,RT-01,1.2.7,"
                       "http://climate.example.com/rt-01,Room thermostat,RT-01 wall mount,"
                       "\"Office 12, heating zone 1\",,,,\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",success;correction,server_id,,,,,,,,50 03,on,CP-1450 circulation pump,\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",strange,unsupported,,,,,,,,,,,функция не поддерживается\n"),
              std::string::npos)
        << csv;
    // The row of address 5 with its line breaks at both ends. Its final one is cut off below, and
    // twelve commas follow: one to separate and eleven within the empty identification.
    const std::string plainLast = plainCsv.substr(plainCsv.rfind("\n5,"));
    EXPECT_EQ(csv.substr(csv.rfind("\n5,")),
              plainLast.substr(0, plainLast.size() - 1) + ",,,,,,,,,,,,\n");

    const std::string json = ScanJson(record, "dev");
    EXPECT_NE(json.find("\"stopped\": false,\n  \"identified\": true,\n"), std::string::npos);
    EXPECT_NE(json.find("\"lists\": [\"success\", \"correction\"], \"identification\": "
                        "{\"result\":\"server_id\",\"function\":17,\"server_id\":\"50 03\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"lists\": [], \"identification\": null}"), std::string::npos) << json;

    const std::string journal = JournalText();
    EXPECT_NE(
        journal.find("[DEBUG] ScanIdentify : устройство # 1: Example Climate, RT-01, 1.2.7\n"),
        std::string::npos)
        << journal;
    EXPECT_NE(journal.find("[DEBUG] ScanIdentify : устройство # 4: функция не поддерживается\n"),
              std::string::npos);
}

TEST_F(ScanIdentificationTest, StopEndsTheIdentificationAndMarksTheScanStopped) {
    const Shown plain = ScanShowing(false);
    // Set only after the plain scan. That scan sends no 43/14, so the first PDU beginning with 2B
    // is the identification of device 1, and the stop falls into it and not into the scan proper.
    view.onProcessMessages = [this] {
        for (const std::string& pdu : RequestPdus(line->Record()))
            if (pdu.rfind("2B", 0) == 0) master->SetStopRequested(true);
    };
    const Shown identified = ScanShowing(true);
    EXPECT_TRUE(identified == plain);
    const ScanRecord& record = *ops->LastScan();
    EXPECT_TRUE(record.stopped);
    EXPECT_TRUE(ops->LastScanStopped());
    ASSERT_TRUE(record.entries[0].identity.has_value());
    EXPECT_EQ(record.entries[0].identity->text, "операция прервана");
    // Device 1 was asked and the asking was broken off, which is a result of its own and not the
    // same as never having been asked.
    EXPECT_FALSE(record.entries[0].identityNotAsked);
    for (size_t i = 1; i < record.entries.size(); ++i)
        EXPECT_FALSE(record.entries[i].identity.has_value()) << i + 1;

    // Devices 2 to 4 answered and were never asked; nobody answered at 5.
    // The exports tell the two apart.
    const std::string csv = ScanCsv(record);
    const std::string json = ScanJson(record, "dev");
    // Eleven commas after the result. The row of a silent address ends in twelve, so the two
    // endings cannot be mistaken for one another.
    const std::string notAskedCsv = ",not_asked,,,,,,,,,,,\n";
    const std::string notAskedJson = "\"identification\": {\"result\":\"not_asked\"}}";
    for (int address = 2; address <= 5; ++address) {
        const ScanEntry& entry = record.entries[static_cast<size_t>(address - 1)];
        EXPECT_EQ(entry.identityNotAsked, address != 5) << address;
        const size_t from = csv.find("\n" + std::to_string(address) + ",");
        ASSERT_NE(from, std::string::npos) << csv;
        // The length counts from the line break before the row, so the piece starting one
        // character later takes in the row's own final line break, which the endings below expect.
        const std::string row = csv.substr(from + 1, csv.find('\n', from + 1) - from);
        const std::string object =
            json.substr(json.find("{\"address\": " + std::to_string(address)));
        std::string identification = object.substr(0, object.find('\n'));
        // Objects are separated by commas at the end of their lines and the last one has none;
        // taking it off lets one expectation fit every address.
        if (identification.ends_with(",")) identification.pop_back();
        if (address == 5) {
            EXPECT_TRUE(row.ends_with(",,,,,,,,,,,,\n")) << row;
            EXPECT_TRUE(identification.ends_with("\"identification\": null}")) << identification;
        } else {
            EXPECT_TRUE(row.ends_with(notAskedCsv)) << row;
            EXPECT_TRUE(identification.ends_with(notAskedJson)) << identification;
        }
    }
    EXPECT_NE(csv.find(",aborted,,,,,,,,,,,операция прервана\n"), std::string::npos) << csv;
}
