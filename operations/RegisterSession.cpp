/*
 * Runs register requests over one opened port and journals them as one block. Begin and
 * BeginIdentification meet in Start, which ends an earlier session, makes a new session_ so that
 * the counters restart, installs the notice handlers and opens the port; End takes all this back.
 * Reads pass through ReadBlock and writes through Write; both copy the statistics before the
 * request, so that the outcome's words can depend on what was really sent. Poll paces TakeReading
 * by the steady clock and sleeps in WaitUntil, where the front end, queued actions and Stop get
 * their turn.
 */
#include "operations/RegisterSession.h"

#include <algorithm>
#include <cstdio>

#include "modbus/FrameDecoder.h"
#include "modbus/RegisterReplyText.h"
#include "operations/OperationSupport.h"
#include "operations/PortHints.h"
#include "settings/PortMap.h"
#include "settings/PrintableText.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest sleep between two polls: Stop and the front end's events wake
// it at once anyway; the bound only keeps a missed wake-up from costing long.
constexpr int kWaitSliceMs = 100;

// Milliseconds with one decimal, rounded, whatever the locale: "3.2".
std::string MsText(std::chrono::microseconds time) {
    // Adding half a tenth before the division rounds to the nearest: 3249 µs gives 32, "3.2", and
    // 3250 µs gives 33, "3.3". Integer arithmetic keeps a locale's decimal comma out.
    const int64_t tenths = (time.count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The line's format: "8N1", "8E2", "7O1.5".
std::string FormatText(const LinkSettings& s) {
    // Both fields are choices, not amounts: stopbit 1 means 1.5 stop bits and 2 means two. A value
    // outside the known ones shows as N or 1.
    const char parity = s.parity == 1 ? 'O' : s.parity == 2 ? 'E' : 'N';
    const char* stop = s.stopbit == 1 ? "1.5" : s.stopbit == 2 ? "2" : "1";
    return std::to_string(s.bytesize) + parity + stop;
}

// "адреса 2000..2001", or "адрес 2000" for one.
std::string AddressesText(uint16_t first, size_t count) {
    // A count of 0 takes the short form too, so the end below is not less than the start. The end
    // is computed in size_t and does not wrap at 65535.
    if (count <= 1) return "адрес " + std::to_string(first);
    return "адреса " + std::to_string(first) + ".." + std::to_string(first + count - 1);
}

// The values of a write as the journal shows them: bits as 0 and 1,
// registers in hex.
std::string ValuesText(uint8_t function, std::span<const uint16_t> values) {
    // Functions 5 and 15 write coils, where a non-zero value is shown as 1.
    const bool bits = function == 5 || function == 15;
    std::string text;
    for (const uint16_t value : values) {
        if (!text.empty()) text += ' ';
        if (bits) {
            text += value != 0 ? '1' : '0';
        } else {
            // "0x" and four digits take six characters and the terminator a seventh, as a 16-bit
            // value needs no more than four hex digits.
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04X", value);
            text += hex;
        }
    }
    return text;
}

}  // namespace

const char* RegisterTableName(RegisterTable table) {
    switch (table) {
        case rtCoils:
            return "coils";
        case rtDiscrete:
            return "discrete";
        case rtHolding:
            return "holding";
        case rtInput:
            return "input";
    }
    return "?";
}

bool IsBitTable(RegisterTable table) { return table == rtCoils || table == rtDiscrete; }

const char* WriteFailureWord(const RegisterOutcome& outcome) {
    return outcome.unconfirmed ? "не подтверждена" : "не выполнена";
}

std::string FunctionRefusedText(uint8_t function) {
    return "устройство не принимает функцию " + std::to_string(function);
}

uint8_t WriteFunctionInstead(uint8_t function, const RegisterReply& reply) {
    // Exception 1: the device does not know the function at all.
    constexpr uint8_t kIllegalFunction = 1;
    // The exception code counts only together with msLogicalError. Function 6 refused with
    // exception 1 gives 16; with exception 2 it gives 0, since another function would not cure a
    // wrong address.
    if (reply.status != msLogicalError || reply.exception != kIllegalFunction) return 0;
    if (function == 6) return 16;
    if (function == 5) return 15;
    return 0;
}

std::vector<std::string> StatisticsLines(const SessionStatistics& s) {
    std::string counts = "запросов " + std::to_string(s.requests) + ", ответов " +
                         std::to_string(s.answers) + ", без ответа " + std::to_string(s.timeouts) +
                         ", повреждённых " + std::to_string(s.damaged) + ", других отказов " +
                         std::to_string(s.otherFailures);
    uint64_t exceptions = 0;
    std::string names;
    // Sums the exceptions while listing them by code: code 2 met twice and code 4 once give a
    // total of 3 and two names in the brackets.
    for (const auto& [code, count] : s.exceptions) {
        exceptions += count;
        names += (names.empty() ? "" : ", ") + ExceptionText(code) + ": " + std::to_string(count);
    }
    counts += ", исключений " + std::to_string(exceptions);
    if (exceptions > 0) counts += " (" + names + ")";
    // Mean is asked for only when there was an answer to average.
    const std::string times = s.answers == 0 ? "время ответа: ответов не было"
                                             : "время ответа: наименьшее " + MsText(s.shortest) +
                                                   " мс, среднее " + MsText(s.Mean()) +
                                                   " мс, наибольшее " + MsText(s.longest) + " мс";
    // End takes the two lines by index, so the order and the number of elements matter there.
    return {counts, times};
}

// The master, journal, pump and settings are kept by reference and must outlive the session, whose
// destructor may still write and close. session_ exists from the start so that Statistics works
// before Begin.
RegisterSession::RegisterSession(ModbusMaster& master, OperationJournal& journal, EventPump& pump,
                                 const LinkSettings& settings, std::string settingsFile)
    : master_(master),
      journal_(journal),
      pump_(pump),
      settings_(settings),
      settingsFile_(std::move(settingsFile)),
      session_(std::make_unique<ModbusSession>(master)) {}

// The handlers installed by Start capture this, so they must be taken back before the object is
// gone.
RegisterSession::~RegisterSession() { End(); }

void RegisterSession::Notice(const std::string& text) {
    if (std::find(noticed_.begin(), noticed_.end(), text) != noticed_.end()) return;
    // Remembered before the handler runs, so the same text raised from inside it is not passed on
    // again. A text that comes while no handler is set also counts as told.
    noticed_.push_back(text);
    if (notice_) notice_(text);
}

TransmitResult RegisterSession::Begin(const RegisterBlock& block) { return Start(block, false); }

TransmitResult RegisterSession::BeginIdentification(uint8_t slave) {
    // Identify takes only the slave from this block; a Read in the same session would ask for one
    // holding register at address 0.
    return Start(RegisterBlock{slave, rtHolding, 0, 1}, true);
}

TransmitResult RegisterSession::Start(const RegisterBlock& block, bool identification) {
    // An earlier session must write its totals before session_ is replaced, or they would be lost
    // with the old object.
    End();
    // Every session counts afresh.
    session_ = std::make_unique<ModbusSession>(master_);
    // Set before the port is tried, so that End closes the journal block and removes the handlers
    // even when the opening fails.
    begun_ = true;
    block_ = block;
    noticed_.clear();
    // A Stop left over from an earlier operation would end this one at once. A Stop requested
    // before Begin is therefore forgotten.
    master_.SetStopRequested(false);
    master_.ClearLastPortFailure();
    // A journal that does not open is told to the user but does not end the session. noticed_ is
    // cleared above, so the text is passed on again in each session.
    if (!journal_.Open()) Notice("Ошибка открытия log файла!");
    journal_.SetWriteFailureHandler([this] { Notice(kJournalWriteFailed); });
    master_.SetNoticeHandler([this](const char* text) { Notice(text); });

    const LinkSettings& s = settings_;
    const std::string device = PrintableText(SerialDevicePath(s.port, settingsFile_));
    journal_.Write(identification ? "[DEBUG] RegisterSession : Начинаем идентификацию устройства\n"
                                  : "[DEBUG] RegisterSession : Начинаем работу с регистрами\n");
    journal_.Write(
        "[DEBUG] RegisterSession : порт %d (%s), %d бит/с, %s, таймаут %d мс, t35 %d мс, "
        "эхо адаптера %d, RS-485 %d\n",
        s.port, device.c_str(), s.baudrate, FormatText(s).c_str(), s.timeout, s.t35, s.echo,
        s.rs485);
    // Only where they change how requests go: a journal of a plain line reads as it always has.
    if (s.retries != 0 || s.gap != 0) {
        journal_.Write("[DEBUG] RegisterSession : повторы %d, пауза между запросами %d мс\n",
                       s.retries, s.gap);
    }
    if (identification) {
        journal_.Write(
            "[DEBUG] RegisterSession : устройство %d, идентификация (функции 43/14, 17)\n",
            block.slave);
    } else {
        journal_.Write("[DEBUG] RegisterSession : устройство %d, таблица %s, %s (%s: %u)\n",
                       block.slave, RegisterTableName(block.table),
                       AddressesText(block.first, block.count).c_str(),
                       IsBitTable(block.table) ? "битов" : "регистров", block.count);
    }

    const TransmitResult opened = session_->Open();
    // An opening broken off by Stop is no fault of the port and gets no error line; the caller
    // learns of it from the result.
    if (opened != trOk && opened != trAborted) {
        const std::string why = PortFailureSentence(s.port, SerialDevicePath(s.port, settingsFile_),
                                                    master_.LastPortFailure());
        journal_.Write("[ERROR] RegisterSession : порт не открыт: %s\n", why.c_str());
    }
    return opened;
}

std::string RegisterSession::OutcomeText(const RegisterReply& reply,
                                         const SessionStatistics& before, bool write) const {
    const SessionStatistics& after = session_->Statistics();
    if (write) {
        // Only a write is asked this: a read whose answer was lost has changed nothing in the
        // device. Null means the status leaves no such doubt, and the general wording follows.
        if (const char* unconfirmed = UnconfirmedWriteText(reply.status)) return unconfirmed;
    }
    return ReplyText(reply, before, after, write);
}

std::string RegisterSession::ReplyText(const RegisterReply& reply, const SessionStatistics& before,
                                       const SessionStatistics& after, bool write) const {
    switch (reply.status) {
        case msIoError: {
            std::string text = ModbusStatusText(msIoError);
            // ReadBlock, Write and Identify clear this before they send, so a failure found here
            // does not come from an earlier call.
            const PortFailure& failure = master_.LastPortFailure();
            if (failure.result != trOk) {
                text += ": " + PortFailureSentence(settings_.port,
                                                   SerialDevicePath(settings_.port, settingsFile_),
                                                   failure);
            }
            return text;
        }
        case msUnknownError:
            // An unchanged request count shows that nothing went out: 10 before and 10 after means
            // the request was turned down before the line, 11 that it was sent.
            if (after.requests == before.requests)
                return "запрос не помещается в один кадр, не отправлен";
            return write ? "устройство не подтвердило запись" : ModbusStatusText(msUnknownError);
        default:
            return RegisterReplyText(reply, before, after);
    }
}

RegisterOutcome RegisterSession::Read(std::vector<uint16_t>* values) {
    return ReadBlock(block_.first, block_.count, values, 0);
}

RegisterOutcome RegisterSession::ReadAt(uint16_t first, uint16_t count,
                                        std::vector<uint16_t>* values) {
    return ReadBlock(first, count, values, 0);
}

RegisterOutcome RegisterSession::ReadBlock(uint16_t first, uint16_t count,
                                           std::vector<uint16_t>* values, uint64_t poll) {
    // A copy, because the session's own counters move on during the read and a reference would
    // show no difference.
    const SessionStatistics before = session_->Statistics();
    master_.ClearLastPortFailure();
    RegisterOutcome outcome;
    outcome.reply = session_->Read(block_.slave, block_.table, first, count, values);
    outcome.text = OutcomeText(outcome.reply, before, false);
    if (!outcome.ok()) {
        const std::string which =
            poll == 0 ? std::string() : "опрос " + std::to_string(poll) + ": ";
        journal_.Write("[ERROR] RegisterSession : %sчтение %s %s: %s\n", which.c_str(),
                       RegisterTableName(block_.table), AddressesText(first, count).c_str(),
                       outcome.text.c_str());
    }
    return outcome;
}

PollReading RegisterSession::TakeReading(uint64_t number, bool poll) {
    PollReading reading;
    reading.number = number;
    reading.at = std::chrono::system_clock::now();
    reading.steadyAt = Clock::now();
    const uint64_t requests = session_->Statistics().requests;
    reading.outcome = ReadBlock(block_.first, block_.count, &reading.values, poll ? number : 0);
    // Taken before the read, the moment would be early by the line's pause
    // (seconds with a long `gap`).
    const std::optional<RequestMoment>& sent = session_->LastRequestSent();
    // LastRequestSent may still hold the moment of an earlier read, so it is used only when the
    // count has grown. With 7 requests before and 7 after, the times taken above stay.
    if (sent && session_->Statistics().requests > requests) {
        reading.at = sent->wall;
        reading.steadyAt = sent->steady;
    }
    return reading;
}

RegisterOutcome RegisterSession::Write(uint8_t function, uint16_t first,
                                       std::span<const uint16_t> values) {
    // Journaled before the request, so that the attempt is on record whatever becomes of it.
    journal_.Write("[DEBUG] RegisterSession : запись: устройство %d, функция %d, %s, значения %s\n",
                   block_.slave, function, AddressesText(first, values.size()).c_str(),
                   ValuesText(function, values).c_str());
    const SessionStatistics before = session_->Statistics();
    master_.ClearLastPortFailure();
    RegisterOutcome outcome;
    outcome.reply = session_->Write(block_.slave, function, first, values);
    outcome.text = OutcomeText(outcome.reply, before, true);
    const SessionStatistics& after = session_->Statistics();
    // These two exceptions come from the gateway, not from the device, so they do not prove that
    // the device left its registers alone.
    const bool gatewaySilent = outcome.reply.status == msLogicalError &&
                               (outcome.reply.exception == kGatewayTargetSilent ||
                                outcome.reply.exception == kGatewayNoPath);
    // The request went out and Stop broke off the wait for its answer.
    const bool stoppedAfterSending =
        outcome.reply.status == msAborted && after.requests > before.requests;
    outcome.unconfirmed = UnconfirmedWriteText(outcome.reply.status) != nullptr || gatewaySilent ||
                          stoppedAfterSending;
    // Where the status alone makes the write unconfirmed, OutcomeText has already returned the
    // sentence. In these two cases the text names only the gateway's exception or the Stop, so the
    // sentence is added.
    if (gatewaySilent || stoppedAfterSending)
        outcome.text += std::string("; ") + UnconfirmedWriteText(msNoAnswer);
    if (outcome.ok()) {
        journal_.Write("[DEBUG] RegisterSession : запись выполнена\n");
    } else {
        // WriteFailureWord reads outcome.unconfirmed, which must be settled by now.
        journal_.Write("[ERROR] RegisterSession : запись %s: %s\n", WriteFailureWord(outcome),
                       outcome.text.c_str());
    }
    return outcome;
}

void RegisterSession::RunBetween() {
    while (!between_.empty() && !master_.StopRequested()) {
        // Taken out of the list before it runs: the action may queue another one, which can move
        // the vector's elements. Such a new action runs in this same loop, unless Stop comes
        // first.
        const std::function<void()> action = std::move(between_.front());
        between_.erase(between_.begin());
        action();
    }
}

DeviceIdentity RegisterSession::Identify() {
    master_.ClearLastPortFailure();
    // IdentifyDevice is handed OutcomeText for its wording, so a failed identification is
    // explained in the same words as a failed read.
    const DeviceIdentity identity =
        IdentifyDevice(*session_, block_.slave,
                       [this](const RegisterReply& reply, const SessionStatistics& before) {
                           return OutcomeText(reply, before, false);
                       });
    if (identity.end == ieFailed) {
        journal_.Write("[ERROR] RegisterSession : идентификация устройства %d: %s\n", block_.slave,
                       identity.text.c_str());
        return identity;
    }
    for (const std::string& line : IdentityLines(identity)) {
        journal_.Write("[DEBUG] RegisterSession : идентификация устройства %d: %s\n", block_.slave,
                       line.c_str());
    }
    return identity;
}

bool RegisterSession::WaitUntil(Clock::time_point when) {
    for (;;) {
        // Comes before the time is checked, so the front end gets a turn before each read even
        // when the poll is running late.
        pump_.ProcessMessages();
        RunBetween();
        if (master_.StopRequested()) return false;
        const Clock::duration left = when - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        // Rounded up, so that 0.4 ms left sleeps 1 ms instead of spinning with 0. With 250 ms left
        // and no wake-up, the sleeps are about 100, 100 and 50 ms.
        const auto ms = std::chrono::ceil<milliseconds>(left).count();
        pump_.WaitForActivity(-1, static_cast<int>(std::clamp<int64_t>(ms, 1, kWaitSliceMs)));
    }
}

PollEnd RegisterSession::Poll(milliseconds interval, std::optional<uint64_t> count,
                              const ReadingHandler& onReading) {
    const std::string times = count ? "раз: " + std::to_string(*count) : "до остановки";
    journal_.Write("[DEBUG] RegisterSession : опрос каждые %s мс, %s\n",
                   std::to_string(interval.count()).c_str(), times.c_str());
    PollEnd end = peCount;
    uint64_t made = 0;
    // Already due, so the first read does not wait an interval.
    Clock::time_point next = Clock::now();
    while (!count || made < *count) {
        if (!WaitUntil(next)) {
            end = peStopped;
            break;
        }
        // Counted from the planned start, not from the end of the read, so reading time does not
        // stretch the cadence. With 1000 ms, a read from 0 to 300 is followed at 1000; one from 0
        // to 2500 is followed at 2500, and then at 3500.
        next += interval;
        const PollReading reading = TakeReading(made + 1, true);
        // Leaves before made grows, so a read broken off by Stop is missing from the journal's
        // count as well.
        if (reading.outcome.reply.status == msAborted) {
            end = peStopped;
            break;
        }
        ++made;
        if (onReading) onReading(reading);
        // Also serves actions queued during the last read of a counted poll, after which WaitUntil
        // is not called again.
        RunBetween();
        // Stop wins over a reached count: if the handler requests it at reading 5 of 5, the poll
        // ends as peStopped.
        if (master_.StopRequested()) {
            end = peStopped;
            break;
        }
        // A read that took longer than the interval: the next one at once,
        // and the cadence goes on from there.
        next = std::max(next, Clock::now());
    }
    // What Stop left in the queue must not run in a later poll.
    between_.clear();
    journal_.Write("[DEBUG] RegisterSession : опрос %s, чтений: %s\n",
                   end == peStopped ? "остановлен" : "завершён", std::to_string(made).c_str());
    return end;
}

void RegisterSession::End() {
    if (!begun_) return;
    // Cleared first, so that a second call, such as the destructor's after an explicit End, does
    // nothing.
    begun_ = false;
    // Closed first: what the port tells at its close (the stray answers of
    // a gateway's connection) belongs in the session's block.
    session_->Close();
    const std::vector<std::string> lines = StatisticsLines(session_->Statistics());
    journal_.Write("[DEBUG] RegisterSession : итог: %s\n", lines[0].c_str());
    journal_.Write("[DEBUG] RegisterSession : %s\n", lines[1].c_str());
    journal_.Write("%s\n", kHyphenLine);
    journal_.Close();
    // Removed only after the last writes and Close, so that a failure among them can still reach
    // the user through Notice.
    journal_.SetWriteFailureHandler({});
    master_.SetNoticeHandler({});
}
