// The monitor's output: the cells of every kind of frame, the text lines
// and the JSON Lines objects a script reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Frames.h"
#include "operations/MonitorExport.h"
#include "operations/ScanExport.h"

namespace {

using namespace std::chrono_literals;

// The frames of `lines` as the monitor reports them, in order.
std::vector<MonitorFrame> Frames(const std::vector<Bytes>& lines) {
    // One pairing takes in the whole list, so an answer can find the request before it; the order
    // of `lines` therefore decides how a frame is reported.
    FramePairing pairing;
    std::vector<MonitorFrame> frames;
    std::chrono::microseconds at{0};
    for (const Bytes& bytes : lines) {
        LineFrame line{bytes, at, at, {}, {}};
        // The first frame keeps an empty gap, which the text line shows as "-" and the JSON as
        // null.
        if (at > std::chrono::microseconds(0)) line.gap = 4200us;
        frames.push_back(pairing.Add(line));
        // Frame times are multiples of this step: the second frame stands at 12.345 ms, the fifth
        // at 4 x 12.345 = 49.380 ms.
        at += 12345us;
    }
    return frames;
}

// Register 0x03E8 is 1000. WithCrc appends the two CRC bytes, which land at indexes 6 and 7 here.
const Bytes kRead = WithCrc({1, 0x03, 0x03, 0xE8, 0x00, 0x02});
// The four data bytes are two words, high byte first: 0x0001 = 1 and 0x1234 = 4660. With its CRC
// the frame is 9 bytes long.
const Bytes kReadAnswer = WithCrc({1, 0x03, 0x04, 0x00, 0x01, 0x12, 0x34});
const Bytes kWrite = WithCrc({2, 0x10, 0x04, 0x7E, 0x00, 0x02, 0x04, 0x00, 0x00, 0xFF, 0xFF});
const Bytes kWriteAnswer = WithCrc({2, 0x10, 0x04, 0x7E, 0x00, 0x02});
const Bytes kRead4 = WithCrc({4, 0x03, 0x03, 0xE8, 0x00, 0x01});
// 0x83 is function 3 with the exception bit 0x80 set; the byte after it is the exception code.
const Bytes kException = WithCrc({4, 0x83, 0x02});
const Bytes kOddException = WithCrc({4, 0x83, 0x0C});

TEST(MonitorExport, ContentOfEveryKind) {
    Bytes badCrc = kReadAnswer;
    // Inverting the last byte spoils the CRC but keeps the length right, so both values are still
    // decoded.
    badCrc.back() ^= 0xFF;
    Bytes cut = kReadAnswer;
    // Seven bytes are the answer without its CRC. The last two, 12 34, then stand where a CRC
    // belongs, which leaves one whole value, 1, against a byte count of 4.
    cut.resize(7);
    // The order matters: kException has already answered kRead4, so kOddException after it is
    // reported as having no request.
    const std::vector<MonitorFrame> f = Frames({kRead,
                                                kReadAnswer,
                                                kWrite,
                                                kWriteAnswer,
                                                kRead4,
                                                kException,
                                                kOddException,
                                                kRead,
                                                badCrc,
                                                cut,
                                                {0x01, 0x02},
                                                WithCrc({5, 0x06, 0x00, 0x01, 0x00, 0x03})});
    // Entries match the frames by index. Damaged, cut or undecoded frames also show their raw
    // bytes; exception 2 has a name, while 12 is shown by its number alone.
    const std::vector<std::string> expected = {
        "рег. 1000, кол-во 2",
        "байт 4, значения: 1 4660",
        "рег. 1150, кол-во 2, байт 4, значения: 0 65535",
        "рег. 1150, кол-во 2",
        "рег. 1000, кол-во 1",
        "исключение 2: недопустимый адрес данных",
        "исключение 12 (без запроса)",
        "рег. 1000, кол-во 2",
        "байт 4, значения: 1 4660; байты: 01 03 04 00 01 12 34 " +
            [&] {
                // Two hex bytes with a space need five characters and the terminator, so eight are
                // enough.
                char tail[8];
                std::snprintf(tail, sizeof tail, "%02X %02X", badCrc[7], badCrc[8]);
                return std::string(tail);
            }(),
        "байт 4, значения: 1, неверная длина; байты: 01 03 04 00 01 12 34",
        "обрывок; байты: 01 02",
        "функция 6; байты: 05 06 00 01 00 03 " +
            [] {
                const Bytes b = WithCrc({5, 0x06, 0x00, 0x01, 0x00, 0x03});
                char tail[8];
                std::snprintf(tail, sizeof tail, "%02X %02X", b[6], b[7]);
                return std::string(tail);
            }(),
    };
    // A fatal check, because the loop below uses one index for both vectors.
    ASSERT_EQ(f.size(), expected.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(MonitorContentText(f[i]), expected[i]) << i;
    // A wrong CRC reads as an error, but a two-byte fragment gets an empty cell.
    EXPECT_EQ(MonitorCrcText(f[8].decoded), "ошибка");
    EXPECT_EQ(MonitorCrcText(f[10].decoded), "");
    EXPECT_EQ(MonitorFunctionText(f[5]), "3") << "without the exception bit";
    EXPECT_EQ(MonitorRoleText(f[10].role), "?");

    // A frame joined from pieces says how long the pause inside was.
    MonitorFrame joined = f[1];
    // The pause is set by hand on a copy of the plain answer, so the text and the JSON differ from
    // f[1] by the pause alone.
    joined.pause = 2500us;
    EXPECT_EQ(MonitorContentText(joined), "байт 4, значения: 1 4660, пауза внутри 2.500 мс");
    EXPECT_NE(MonitorJsonFrame(joined).find("\"pause_ms\":2.500,"), std::string::npos);
}

TEST(MonitorExport, TextLinesLineUp) {
    LinkSettings settings = LinkSettingsDefaults();
    settings.baudrate = 19200;
    // Parity 2 is the E of "8E1" in the heading.
    settings.parity = 2;
    const std::string heading = MonitorTextHeading(settings, "/dev/ttyUSB0", 1823us);
    EXPECT_EQ(heading,
              "Монитор линии: порт 3 (/dev/ttyUSB0), 19200 бит/с, 8E1, конец кадра после паузы "
              "1.823 мс\n"
              "     №    время, мс   пауза, мс  роль    адрес функция  CRC    содержимое\n");
    const std::vector<MonitorFrame> f = Frames({kRead4, kException});
    // Columns are counted in characters, not bytes: Cyrillic letters take two bytes each in UTF-8,
    // so padding by byte length would shift the cells away from the heading.
    EXPECT_EQ(
        MonitorTextLine(f[0]),
        "     1        0.000           -  запрос      4       3  ок     рег. 1000, кол-во 1\n");
    EXPECT_EQ(MonitorTextLine(f[1]),
              "     2       12.345       4.200  ответ       4       3  ок     исключение 2: "
              "недопустимый адрес данных\n");
}

TEST(MonitorExport, JsonLinesForScripts) {
    LinkSettings settings = LinkSettingsDefaults();
    // Each object ends with a newline and holds none inside, which is what lets a script read the
    // output line by line.
    EXPECT_EQ(MonitorJsonStart(settings, "tcp://10.0.0.5:4001", 3646us),
              "{\"type\":\"start\",\"port\":3,\"device\":\"tcp://10.0.0.5:4001\",\"baudrate\":9600,"
              "\"bytesize\":8,\"parity\":0,\"stopbit\":0,\"t35\":100,\"silence_ms\":3.646}\n");

    const std::vector<MonitorFrame> f = Frames({kRead, kReadAnswer, kRead4, kException, {7}});
    // The CRC is taken from the frame itself, so the expected text needs no constant for it.
    const std::string crc = [] {
        char text[8];
        std::snprintf(text, sizeof text, "%02X %02X", kRead[6], kRead[7]);
        return std::string(text);
    }();
    EXPECT_EQ(
        MonitorJsonFrame(f[0]),
        "{\"type\":\"frame\",\"n\":1,\"time_ms\":0.000,\"gap_ms\":null,\"role\":\"request\","
        "\"kind\":\"read_request\",\"address\":1,\"function\":3,\"pause_ms\":0.000,\"crc_ok\":true,"
        "\"well_formed\":true,\"register\":1000,\"count\":2,\"bytes\":\"01 03 03 E8 00 02 " +
            crc + "\"}\n");
    const std::string answer = MonitorJsonFrame(f[1]);
    // "answers" holds the number of the request's frame: 1 here, and 3 for the exception below,
    // whose request came third.
    EXPECT_NE(answer.find("\"byte_count\":4,\"values\":[1,4660],\"answers\":1,"), std::string::npos)
        << answer;
    const std::string exception = MonitorJsonFrame(f[3]);
    EXPECT_NE(
        exception.find("\"role\":\"answer\",\"kind\":\"exception\",\"address\":4,"
                       "\"function\":3,\"pause_ms\":0.000,\"crc_ok\":true,\"well_formed\":true,"
                       "\"exception\":2,\"exception_name\":\"недопустимый адрес данных\","
                       "\"answers\":3,"),
        std::string::npos)
        << exception;
    // A single byte yields an address but no function, so the object leaves "function" out instead
    // of giving it a made-up value.
    EXPECT_EQ(MonitorJsonFrame(f[4]),
              "{\"type\":\"frame\",\"n\":5,\"time_ms\":49.380,\"gap_ms\":4.200,\"role\":"
              "\"unknown\",\"kind\":\"fragment\",\"address\":7,\"pause_ms\":0.000,\"crc_ok\":false,"
              "\"well_formed\":false,\"bytes\":\"07\"}\n");
}

// A device path that is no UTF-8 (a settings.ini in Windows-1251) and one
// with control characters: the JSON of both exports stays valid UTF-8, the
// text heading shows the path escaped.
TEST(MonitorExport, ForeignDevicePathsKeepTheOutputValid) {
    const LinkSettings settings = LinkSettingsDefaults();
    const std::string cp1251 = "COM\xcf\xee\xf0\xf2";
    EXPECT_NE(MonitorJsonStart(settings, cp1251, 3646us)
                  .find("\"device\":\"COM\\ufffd\\ufffd"
                        "\\ufffd\\ufffd\""),
              std::string::npos);
    ScanRecord record;
    record.settings = settings;
    EXPECT_NE(ScanJson(record, cp1251 + "\xd0")
                  .find("\"device\": \"COM\\ufffd\\ufffd\\ufffd"
                        "\\ufffd\\ufffd\""),
              std::string::npos);
    // Valid UTF-8 passes through unchanged, so the replacement touches broken bytes and not
    // Cyrillic as such.
    EXPECT_NE(ScanJson(record, "Порт").find("\"device\": \"Порт\""), std::string::npos);
    // ESC [2J clears a terminal's screen, so a raw ESC in the heading would act on the user's
    // terminal instead of being shown.
    const std::string heading = MonitorTextHeading(settings, "/dev/x\x1b[2J", 3646us);
    EXPECT_EQ(heading.find('\x1b'), std::string::npos);
    EXPECT_NE(heading.find("(/dev/x\\x1b[2J)"), std::string::npos) << heading;
}

TEST(MonitorExport, SummaryInBothFormats) {
    FramePairing pairing;
    for (const Bytes& bytes : {kRead4, kException, kRead, Bytes{1, 2}})
        pairing.Add(LineFrame{bytes, {}, {}, {}, {}});
    // The last request, kRead, has no answer when the frames end. Finish comes before Summary, and
    // the totals then count that request as unanswered.
    pairing.Finish();
    MonitorResult result;
    result.end = mePortFailed;
    result.summary = pairing.Summary();
    // The text gives this in seconds, 2.500, and the JSON in milliseconds, 2500.000.
    result.listened = 2500ms;

    // Addresses come in ascending order although 4 was heard first. An exception counts as an
    // answer too, and the fragment 01 02 counts as unrecognised, not as a CRC error of address 1.
    EXPECT_EQ(MonitorTextSummary(result),
              "\nИтог: ошибка порта, наблюдение 2.500 с\n"
              "кадров 4, ошибок CRC 0, запросов 2, ответов 1, запросов без ответа 1, ответов без "
              "запроса 0, нераспознанных 1\n"
              "адрес 1: запросов 1, ответов 0, исключений 0, без ответа 1, ответов без запроса 0, "
              "ошибок CRC 0\n"
              "адрес 4: запросов 1, ответов 1, исключений 1, без ответа 0, ответов без запроса 0, "
              "ошибок CRC 0\n");
    // The error text contains quotes, which must come out escaped to keep the line valid JSON.
    EXPECT_EQ(
        MonitorJsonSummary(result, "порт 3 (/dev/ttyS2): \"x\""),
        "{\"type\":\"summary\",\"end\":\"port_failed\",\"listened_ms\":2500.000,\"frames\":4,"
        "\"crc_errors\":0,\"requests\":2,\"answers\":1,\"unanswered\":1,\"unsolicited\":0,"
        "\"unknown\":1,\"addresses\":[{\"address\":1,\"requests\":1,\"answers\":0,"
        "\"exceptions\":0,\"unanswered\":1,\"unsolicited\":0,\"crc_errors\":0},"
        "{\"address\":4,\"requests\":1,\"answers\":1,\"exceptions\":1,\"unanswered\":0,"
        "\"unsolicited\":0,\"crc_errors\":0}],\"error\":\"порт 3 (/dev/ttyS2): \\\"x\\\"\"}\n");
    result.end = meDuration;
    // rfind with position 0 tests for a prefix, so only the start of the object is compared here.
    EXPECT_EQ(
        MonitorJsonSummary(result, "").rfind("{\"type\":\"summary\",\"end\":\"duration\",", 0), 0u);
}

}  // namespace
