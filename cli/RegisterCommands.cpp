/*
 * Carries out a read, poll, write or identification on one device and reports it on stdout and
 * stderr. RunRegisterCommand builds the journal, the master and the session, takes the line,
 * routes the console's stop to the master and hands over to one of the Run functions. That
 * function begins the session, makes its requests, ends the session even when it did not open, and
 * turns the outcome into an exit status. Register values pass through ValueItems, which the text,
 * CSV and JSON formatters share, so that they agree on addresses and values. Read and identify
 * print through Output, which remembers a failed stdout.
 */
#include "cli/RegisterCommands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "journal/OperationJournal.h"
#include "modbus/FrameDecoder.h"
#include "modbus/RegisterValue.h"
#include "operations/CsvText.h"
#include "operations/LineOwner.h"
#include "operations/OperationSupport.h"
#include "operations/PortHints.h"
#include "operations/RegisterSession.h"
#include "operations/RegisterWrite.h"
#include "operations/ScanExport.h"
#include "operations/TextReadBack.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"
#include "ui/WriteQuestions.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

constexpr const char* kNoAnswerInPoll = "опрос остановлен до первого ответа";

using std::chrono::system_clock;

// One value of a read: where it starts, its registers (a bit: 0 or 1) and
// its text.
struct ValueItem {
    // Wider than a protocol address, so that first plus offset is added without wrapping at 65535.
    uint32_t address = 0;
    std::vector<uint16_t> words;
    std::string text;
    bool number = false;  // the text is a number JSON can take as it is
};

// The values the registers (or bits) of a read hold, as the command's type
// and order read them.
std::vector<ValueItem> ValueItems(const RegisterArgs& r, std::span<const uint16_t> values) {
    // Splits the block in one of three ways: an item per bit, one item for a whole str, or an item
    // per group of registers the type needs. A value that cannot be decoded gets an empty text
    // instead of being dropped.
    std::vector<ValueItem> items;
    if (IsBitTable(r.table)) {
        for (size_t i = 0; i < values.size(); ++i) {
            items.push_back({r.first + static_cast<uint32_t>(i),
                             {values[i]},
                             values[i] != 0 ? "1" : "0",
                             true});
        }
        return items;
    }
    if (r.type == ValueType::vtStr) {
        items.push_back({r.first,
                         {values.begin(), values.end()},
                         DecodeValue(r.type, r.order, values).value_or(""),
                         false});
        return items;
    }
    const size_t per = static_cast<size_t>(RegistersOf(r.type));
    // The step is the size of the type: f32 values read from address 100 get the addresses 100,
    // 102, 104. Registers at the end that do not fill a whole value are left out, so subspan stays
    // within `values`.
    for (size_t at = 0; at + per <= values.size(); at += per) {
        const std::span<const uint16_t> words = values.subspan(at, per);
        ValueItem item{r.first + static_cast<uint32_t>(at),
                       {words.begin(), words.end()},
                       DecodeValue(r.type, r.order, words).value_or(""),
                       false};
        // Every type but str is a number; hex and bin are shown as text but
        // are the u16 of their register; a float that is not finite has no
        // JSON number.
        item.number = r.type != ValueType::vtHex && r.type != ValueType::vtBin &&
                      item.text != "nan" && item.text != "inf" && item.text != "-inf";
        items.push_back(std::move(item));
    }
    return items;
}

// Leading zeros are kept, so 0x1F becomes "001F". A 16-bit word has at most four digits, which the
// buffer holds with its terminator.
std::string Hex4(uint16_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", word);
    return text;
}

// The registers 0x41AC and 0x0000, which are 21.5 as f32 in the order ABCD, give "41AC 0000".
std::string WordsText(const std::vector<uint16_t>& words) {
    std::string text;
    for (const uint16_t word : words) text += (text.empty() ? "" : " ") + Hex4(word);
    return text;
}

// What a value was read as: its registers in hex, or the bit.
std::string RawText(const RegisterArgs& r, const ValueItem& item) {
    return IsBitTable(r.table) ? item.text : WordsText(item.words);
}

// The local time of `at`: "07:08:09.123", or with the date
// "2024-05-06T07:08:09.123".
std::string TimeText(system_clock::time_point at, bool withDate) {
    // floor rounds toward the past, where a cast would round toward zero, so the rest in
    // milliseconds is 0 to 999 on either side of the epoch.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    // One thread: the shared result of localtime is safe here.
    const std::tm* local = std::localtime(&t);
    // Starts empty, so that the snprintf below has a valid text even when localtime gives nothing;
    // only the milliseconds are shown then.
    char text[48] = "";
    if (local != nullptr)
        std::strftime(text, sizeof text, withDate ? "%Y-%m-%dT%H:%M:%S" : "%H:%M:%S", local);
    char withMs[64];
    std::snprintf(withMs, sizeof withMs, "%s.%03d", text, static_cast<int>(ms));
    return withMs;
}

// Milliseconds with three decimals for JSON, whatever the locale.
std::string JsonMs(std::chrono::microseconds time) {
    // Adding 1000 and cutting off the first digit keeps the leading zeros of the fraction: 12045
    // us gives 1045, then "045", and the result is "12.045". Integer arithmetic keeps a locale's
    // decimal comma out. The time must not be negative.
    const int64_t us = time.count();
    const std::string fraction = std::to_string(1000 + us % 1000).substr(1);
    return std::to_string(us / 1000) + "." + fraction;
}

constexpr const char* kCsvHeader = "poll,time,address,raw,value,error\n";

// The lines of one read in the text format: a value per line, the time
// first when polling. Bits have no registers to show.
std::string TextLines(const RegisterArgs& r, const PollReading& reading) {
    std::string lines;
    const std::string time = r.poll ? TimeText(reading.at, false) + "  " : "";
    for (const ValueItem& item : ValueItems(r, reading.values)) {
        char address[16];
        // Five places hold the highest address, 65535, so the columns line up.
        std::snprintf(address, sizeof address, "%5u", static_cast<unsigned>(item.address));
        lines += time + address + "  ";
        if (!IsBitTable(r.table)) lines += RawText(r, item) + "  ";
        lines += item.text + "\n";
    }
    return lines;
}

std::string CsvRows(const RegisterArgs& r, const PollReading& reading) {
    const std::string head =
        std::to_string(reading.number) + "," + TimeText(reading.at, true) + ",";
    // A failed read still takes one row of six fields: poll and time from `head`, then address,
    // raw and value empty, then the error. Rows of values end with a comma instead, for their
    // empty error field.
    if (!reading.outcome.ok()) return head + ",,," + CsvField(reading.outcome.text) + "\n";
    std::string rows;
    for (const ValueItem& item : ValueItems(r, reading.values)) {
        rows += head + std::to_string(item.address) + "," + RawText(r, item) + "," +
                CsvField(item.text) + ",\n";
    }
    return rows;
}

std::string JsonObject(const RegisterArgs& r, const PollReading& reading) {
    const RegisterReply& reply = reading.outcome.reply;
    // A failed read ends its object with "error" and has no "values"; a good one has "values" and
    // no "error". A reader can tell them apart by "result".
    std::string json = "{\"type\":\"read\",\"poll\":" + std::to_string(reading.number) +
                       ",\"time\":" + JsonQuoted(TimeText(reading.at, true)) +
                       ",\"result\":" + JsonQuoted(ScanResultCode(reply.status));
    if (!reading.outcome.ok()) {
        // An exception code of 0 means that the device sent none, so the key is left out.
        if (reply.exception != 0) json += ",\"exception\":" + std::to_string(reply.exception);
        return json + ",\"error\":" + JsonQuoted(reading.outcome.text) + "}\n";
    }
    json += ",\"values\":[";
    bool firstItem = true;
    for (const ValueItem& item : ValueItems(r, reading.values)) {
        json += std::string(firstItem ? "" : ",") + "{\"address\":" + std::to_string(item.address) +
                ",\"raw\":[";
        for (size_t i = 0; i < item.words.size(); ++i)
            json += (i == 0 ? "" : ",") + std::to_string(item.words[i]);
        json += "],\"value\":";
        // The order of the branches decides the JSON type: a string for str, a bare number where
        // the text is one, the register's own number for hex and bin (001F gives 31), and null for
        // a float that is not finite. The shown form follows in "text" for each of them.
        if (r.type == ValueType::vtStr && !IsBitTable(r.table)) {
            json += JsonQuoted(item.text);
        } else if (item.number) {
            json += item.text;
        } else if (r.type == ValueType::vtHex || r.type == ValueType::vtBin) {
            json += std::to_string(item.words[0]);
        } else {
            json += "null";
        }
        json += ",\"text\":" + JsonQuoted(item.text) + "}";
        firstItem = false;
    }
    return json + "]}\n";
}

const char* EndName(PollEnd end) { return end == peStopped ? "stopped" : "count"; }

// `end` is a plain string because a port that did not open ends with "port_failed", which EndName
// does not produce.
std::string JsonStatistics(const SessionStatistics& s, const char* end, const std::string& error) {
    std::string json = "{\"type\":\"statistics\",\"end\":" + JsonQuoted(end);
    if (!error.empty()) json += ",\"error\":" + JsonQuoted(error);
    json += ",\"requests\":" + std::to_string(s.requests) +
            ",\"answers\":" + std::to_string(s.answers) +
            ",\"timeouts\":" + std::to_string(s.timeouts) +
            ",\"damaged\":" + std::to_string(s.damaged) +
            ",\"other_failures\":" + std::to_string(s.otherFailures) + ",\"exceptions\":[";
    bool firstCode = true;
    for (const auto& [code, count] : s.exceptions) {
        // A code without a known name gets null, so the pointer must be tested before it is
        // quoted.
        const char* name = ExceptionName(code);
        json += std::string(firstCode ? "" : ",") + "{\"code\":" + std::to_string(code) +
                ",\"name\":" + (name != nullptr ? JsonQuoted(name) : std::string("null")) +
                ",\"count\":" + std::to_string(count) + "}";
        firstCode = false;
    }
    json += "]";
    // Without an answer there is no time to report, so the three times are null rather than 0, and
    // Mean() is not called.
    const bool timed = s.answers > 0;
    json += ",\"shortest_ms\":" + (timed ? JsonMs(s.shortest) : std::string("null"));
    json += ",\"mean_ms\":" + (timed ? JsonMs(s.Mean()) : std::string("null"));
    json += ",\"longest_ms\":" + (timed ? JsonMs(s.longest) : std::string("null"));
    return json + "}\n";
}

// The text begins with an empty line to set it apart from the readings. RunRead skips that first
// character when it sends the summary to stderr, so it must stay exactly one newline.
std::string TextSummary(const SessionStatistics& s, PollEnd end, uint64_t reads) {
    std::string text = "\nИтог: опрос " +
                       std::string(end == peStopped ? "остановлен" : "завершён") + ", чтений " +
                       std::to_string(reads) + "\n";
    for (const std::string& line : StatisticsLines(s)) text += line + "\n";
    return text;
}

// stdout for the results, flushed at once; a reader that went away (`|
// head`) stops the session as Ctrl-C does.
class Output {
public:
    explicit Output(ModbusMaster& master) : master_(master) {}
    void Print(const std::string& text) {
        // After the first failure nothing more is written, so errno_ keeps the reason of that
        // first one.
        if (failed_) return;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
            failed_ = true;
            // Saved before the master is called, since later calls may overwrite errno.
            errno_ = errno;
            master_.SetStopRequested(true);
        }
    }
    bool Failed() const { return failed_; }
    int Errno() const { return errno_; }

private:
    ModbusMaster& master_;
    bool failed_ = false;
    int errno_ = 0;
};

// Why the session's port did not open: "операция прервана" for Stop;
// otherwise "ошибка ввода-вывода" and, on a line of its own, the port's
// sentence, as the other commands say it.
std::string OpenFailureText(TransmitResult opened, const LinkSettings& settings,
                            const ModbusMaster& master) {
    // Calls the overload that takes the port, its device path and the failure; "\n" separates the
    // general words from the port's sentence.
    return OpenFailureText(opened, settings.port, SerialDevicePath(settings.port, kSettingsFile),
                           master.LastPortFailure(), "\n");
}

int RunRead(const CommandLine& line, const LinkSettings& settings, RegisterSession& session,
            ModbusMaster& master) {
    const RegisterArgs& r = line.registers;
    const CommandLine::Format format = line.format;
    Output out(master);
    // Printed before the port is opened, so the output has its header even when the opening fails.
    if (format == CommandLine::Format::Csv) out.Print(kCsvHeader);

    const RegisterBlock block{static_cast<uint8_t>(line.first), r.table, r.first, r.registers};
    const TransmitResult opened = session.Begin(block);
    if (opened != trOk) {
        session.End();
        const std::string why = OpenFailureText(opened, settings, master);
        // A Stop while a gateway connects ends the poll as a stopped one,
        // and one that got no answer: it fails as such.
        const bool stopped = opened == trAborted;
        // JSON takes only the port's sentence, the part after the line break. Should there be no
        // break, find gives npos, npos + 1 is 0, and the whole text is kept.
        if (format == CommandLine::Format::Json) {
            out.Print(JsonStatistics(session.Statistics(), stopped ? "stopped" : "port_failed",
                                     stopped ? "" : why.substr(why.find('\n') + 1)));
        }
        std::fprintf(stderr, "%s\n", why.c_str());
        if (stopped && r.poll) std::fprintf(stderr, "%s\n", kNoAnswerInPoll);
        return kExitFailed;
    }

    // Once set it stays set: a poll goes on after a failed request, but the exit status is 1 even
    // if later reads succeed.
    bool failed = false;
    uint64_t reads = 0;
    // Handles one finished read, from a poll or a single one. A failure goes to stderr in each
    // format; text stops there, while CSV and JSON go on to write it into their row or object as
    // well.
    const auto show = [&](const PollReading& reading) {
        ++reads;
        if (!reading.outcome.ok()) {
            failed = true;
            const std::string time = r.poll ? TimeText(reading.at, false) + "  " : "";
            std::fprintf(stderr, "%s%s\n", time.c_str(), reading.outcome.text.c_str());
            if (format == CommandLine::Format::Text) return;
        }
        switch (format) {
            case CommandLine::Format::Text:
                out.Print(TextLines(r, reading));
                break;
            case CommandLine::Format::Csv:
                out.Print(CsvRows(r, reading));
                break;
            case CommandLine::Format::Json:
                out.Print(JsonObject(r, reading));
                break;
        }
    };
    PollEnd end = peCount;
    if (r.poll) {
        end = session.Poll(*r.poll, r.polls, show);
    } else {
        // The status is looked at before `show` is called, because `show` would count the broken
        // read and print a row or object for it.
        const PollReading reading = session.ReadOnce();
        if (reading.outcome.reply.status == msAborted) {
            // A single read broken off has not been made.
            end = peStopped;
            failed = true;
            std::fprintf(stderr, "%s\n", reading.outcome.text.c_str());
        } else {
            show(reading);
        }
    }
    session.End();

    const SessionStatistics& s = session.Statistics();
    // A poll stopped before anything answered (a silent device, a gateway
    // that never replies) made no read to fail, yet it is no success.
    if (r.poll && s.answers == 0) {
        // If a request failed, its reason is on stderr already, so this sentence is said only when
        // nothing else explains the status.
        if (!failed) std::fprintf(stderr, "%s\n", kNoAnswerInPoll);
        failed = true;
    }
    // JSON closes with statistics after a single read too; the other formats sum up only a poll.
    if (format == CommandLine::Format::Json) {
        out.Print(JsonStatistics(s, EndName(end), ""));
    } else if (r.poll) {
        const std::string summary = TextSummary(s, end, reads);
        // CSV keeps stdout to its rows.
        if (format == CommandLine::Format::Csv) {
            std::fputs(summary.c_str() + 1, stderr);
        } else {
            out.Print(summary);
        }
    }
    // The caller names the reason by errno, which the work since has
    // overwritten.
    if (out.Failed()) errno = out.Errno();
    return failed ? kExitFailed : kExitOk;
}

// The values as the command's type reads them, joined: "21.5", "1, 0, 1".
std::string ValuesText(const RegisterArgs& r, std::span<const uint16_t> values) {
    std::string text;
    for (const ValueItem& item : ValueItems(r, values))
        text += (text.empty() ? "" : ", ") + item.text;
    return text;
}

// Asks first and opens the port only after a yes, so a declined write sends nothing. Of the
// verdicts only wvTook leads to exit status 0: a write that was accepted but could not be
// confirmed counts as failed.
int RunWrite(const CommandLine& line, const LinkSettings& settings, RegisterSession& session,
             ModbusMaster& master, Console& console) {
    const RegisterArgs& r = line.registers;
    // The number of registers or bits, not of the values typed: one f32 counts as 2.
    // ParseRegisters has held it to the limit of one request.
    const auto count = static_cast<uint16_t>(r.values.size());
    RegisterWriteDescription what;
    what.device = line.first;
    what.table = r.table;
    what.first = r.first;
    what.count = count;
    what.function = r.function;
    // The question shows the values as the user typed them, not the registers they were encoded
    // to.
    what.values = r.texts;
    if (!console.Confirm(RegisterWriteQuestion(what), kConfirmCaption)) {
        std::fprintf(stderr, "%s\n", kNothingDone);
        return kExitFailed;
    }

    const RegisterBlock block{static_cast<uint8_t>(line.first), r.table, r.first, count};
    const TransmitResult opened = session.Begin(block);
    if (opened != trOk) {
        session.End();
        std::fprintf(stderr, "%s\n", OpenFailureText(opened, settings, master).c_str());
        return kExitFailed;
    }
    RegisterWrite write{r.first, r.function, r.values, std::nullopt};
    // The word order is handed on only for str; for other types textOrder stays empty, their
    // registers being encoded in that order already.
    if (r.type == ValueType::vtStr) write.textOrder = r.order;
    const RegisterWriteResult result = WriteAndReadBack(session, write);
    session.End();
    switch (result.verdict) {
        case WriteVerdict::wvFailed:
            std::fprintf(stderr, "запись %s: %s\n", WriteFailureWord(result.outcome),
                         result.outcome.text.c_str());
            // 0 means that there is no other function to suggest, and the hint is skipped. The
            // other function is only named: the user has to repeat the command with --function.
            if (const uint8_t instead = WriteFunctionInstead(r.function, result.outcome.reply)) {
                std::fprintf(stderr, "%s: повторите с --function %u\n",
                             FunctionRefusedText(r.function).c_str(),
                             static_cast<unsigned>(instead));
            }
            return kExitFailed;
        // readBack is dereferenced here without a test, so WriteAndReadBack must have set it
        // whenever it gives this verdict.
        case WriteVerdict::wvNotReadBack:
            std::fprintf(stderr, "записано, но не прочитано для проверки: %s\n",
                         result.readBack->outcome.text.c_str());
            return kExitFailed;
        // The values that came back are decoded with the command's type and order, so they can be
        // compared with what was typed.
        case WriteVerdict::wvDiffers:
            std::fprintf(stderr, "устройство вернуло другое значение: %s\n",
                         ValuesText(r, result.back).c_str());
            return kExitFailed;
        case WriteVerdict::wvTextGoesOn:
            std::fprintf(stderr, "записано, но %s\n", result.textEnd.c_str());
            return kExitFailed;
        case WriteVerdict::wvTook:
            break;
    }
    // Success shows what the device returned, not the texts that were typed.
    const std::vector<uint16_t>& back = result.back;
    std::printf("записано и прочитано: %s\n", ValuesText(r, back).c_str());
    return kExitOk;
}

// identify: who the device is, on stdout; why nothing was found on stderr.
int RunIdentify(const CommandLine& line, const LinkSettings& settings, RegisterSession& session,
                ModbusMaster& master) {
    const bool json = line.format == CommandLine::Format::Json;
    Output out(master);
    const TransmitResult opened = session.BeginIdentification(static_cast<uint8_t>(line.first));
    if (opened != trOk) {
        session.End();
        const std::string why = OpenFailureText(opened, settings, master);
        if (json) {
            // The text for a stop has no second line and is given whole, while for a port failure
            // only the port's sentence goes into the object.
            const bool stopped = opened == trAborted;
            out.Print("{\"address\":" + std::to_string(line.first) +
                      ",\"result\":" + JsonQuoted(ScanResultCode(stopped ? msAborted : msIoError)) +
                      ",\"error\":" + JsonQuoted(stopped ? why : why.substr(why.find('\n') + 1)) +
                      "}\n");
        }
        std::fprintf(stderr, "%s\n", why.c_str());
        // Restored last, because the fprintf above may have changed errno since the output failed.
        if (out.Failed()) errno = out.Errno();
        return kExitFailed;
    }
    const DeviceIdentity identity = session.Identify();
    session.End();
    if (json) {
        // The JSON object is printed whether or not the device told anything; text prints only an
        // identity that was found. The reason for finding none goes to stderr below in both
        // formats.
        out.Print(IdentityJson(identity, line.first) + "\n");
    } else if (identity.Identified()) {
        std::string text;
        for (const std::string& row : IdentityLines(identity)) text += row + "\n";
        out.Print(text);
    }
    if (!identity.Identified()) std::fprintf(stderr, "%s\n", identity.text.c_str());
    if (out.Failed()) errno = out.Errno();
    return identity.Identified() ? kExitOk : kExitFailed;
}

}  // namespace

int RunRegisterCommand(const CommandLine& line, const LinkSettings& settings,
                       Console& console, const PortFactory& ports) {
    // These locals are destroyed in reverse order, so the session goes before the master and the
    // journal it was given. Keep the order when adding to them.
    OperationJournal journal(".");
    ModbusMaster master(settings, journal, console, ports);
    RegisterSession session(master, journal, console, settings, kSettingsFile);
    session.SetNoticeHandler(
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    LineOwner owner;
    // The callback is how a stop reaches the requests: it sets the master's stop flag. It refers
    // to `master`, which is declared earlier and so outlives `owner`.
    const LineHold hold =
        owner.Take(LineHolder::lhRegisters, [&master] { master.SetStopRequested(true); });
    // The handler refers to the local `owner`, while the console belongs to the caller and lives
    // on. It therefore has to be cleared again before this function returns.
    console.SetStopHandler([&owner] { owner.StopHolder(); });
    int status = kExitFailed;
    switch (line.command) {
        case CommandLine::Command::Write:
            status = RunWrite(line, settings, session, master, console);
            break;
        case CommandLine::Command::Identify:
            status = RunIdentify(line, settings, session, master);
            break;
        // A command other than write and identify runs as a read, so a new one needs its own case.
        default:
            status = RunRead(line, settings, session, master);
            break;
    }
    // Without this a later stop signal would call into an `owner` that no longer exists. An early
    // return added above must clear the handler as well.
    console.SetStopHandler({});
    return status;
}
