// RegisterSession: reading, watching and writing one device's registers, as
// an operation of its own.
//
// A register session is what an engineer does when looking into a device:
// read a block of registers once, poll it every so often and watch it change,
// write a value and read it back. It runs on one port opened for the whole
// session (ModbusSession), on the caller's thread, and reports through its
// return values and a callback per poll: it prints nothing, so the command
// line and a window drive it alike.
//
// The journal gets one block per session, written only between Begin and
// End: the start with the settings of the line (the port number and the
// device it opens, rate and format, time-out, t35, echo, RS-485) and what is
// read (slave, table, addresses); every write with its values and its
// outcome; every failed request with its outcome in words (ModbusSession
// traces the frames before it); the end of a poll; and at the end the
// statistics in two lines. Successful reads are counted, not traced. A
// session that identifies its device journals what the device told, or why
// it told nothing.
//
// Stop (ModbusMaster::StopRequested, the window's Stop button, Ctrl-C on the
// command line) ends a request's wait and a poll's wait between two reads at
// once. Between polls the session sleeps in EventPump::WaitForActivity with
// no descriptor, handing the front end a turn (ProcessMessages) on every
// wake-up, never spinning.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "journal/OperationJournal.h"
#include "modbus/EventPump.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusSession.h"
#include "operations/Identification.h"
#include "settings/LinkSettings.h"

// The shortest and the longest interval of a poll.
inline constexpr std::chrono::milliseconds kMinPollInterval{100};
inline constexpr std::chrono::milliseconds kMaxPollInterval{60000};

// The table's name as the command line and the exports write it:
// "coils", "discrete", "holding", "input"; "?" for any other value.
const char* RegisterTableName(RegisterTable table);

// Whether the table holds bits (coils, discrete inputs) rather than registers.
bool IsBitTable(RegisterTable table);

// A block of one device's table: what a session reads.
struct RegisterBlock {
    uint8_t slave = 1;
    RegisterTable table = rtHolding;
    uint16_t first = 0;  // protocol address, 0-based, as on the wire
    uint16_t count = 1;  // registers or bits
};

// The outcome of one request of the session.
struct RegisterOutcome {
    RegisterReply reply;
    // "" on success; otherwise why, in the engineer's words: "нет ответа",
    // "повреждённый ответ (ошибка CRC или обрывок кадра)", "недопустимый
    // адрес данных (исключение 2)", "ошибка ввода-вывода: порт 3 (...)...",
    // "устройство не подтвердило запись", "операция прервана", ...; for a
    // write whose request reached the line but whose answer did not come
    // back whole, ending in UnconfirmedWriteText ("устройство могло
    // выполнить запись: ответ не получен").
    std::string text;
    // A write the device may have carried out although it failed: its answer
    // was lost or damaged, a gateway answered that the device did not answer
    // (0x0B) or that it found no path (0x0A), or Stop broke off the wait
    // after the request had gone out.
    bool unconfirmed = false;
    bool ok() const { return reply.status == msOk; }
};

// The word for a write that failed with `outcome`, as in "запись не
// выполнена: <text>": "не подтверждена" where the device may have carried it
// out all the same (`unconfirmed`), "не выполнена" otherwise.
const char* WriteFailureWord(const RegisterOutcome& outcome);

// One read of a poll.
struct PollReading {
    uint64_t number = 0;  // 1, 2, ...
    // The moment the request went out, after the line's pause (its last try
    // where it was repeated): on the wall clock for the time shown, on the
    // steady clock for the trend. The moment the read was asked for when it
    // sent nothing (the port did not open).
    std::chrono::system_clock::time_point at;
    std::chrono::steady_clock::time_point steadyAt;
    RegisterOutcome outcome;
    std::vector<uint16_t> values;  // the block's registers or bits, on success
};

enum PollEnd : uint8_t {
    peCount,    // every read asked for was made
    peStopped,  // Stop
};

// The function to try instead of `function` when a write by it got `reply`:
// 16 for 6 and 15 for 5 refused as an illegal function (exception 1), since
// many devices write registers and coils only by the functions for several;
// 0 for any other outcome or function. The front ends name their own way to
// choose it (the list "Запись", `--function`).
uint8_t WriteFunctionInstead(uint8_t function, const RegisterReply& reply);
// The words before that way: "устройство не принимает функцию 6".
std::string FunctionRefusedText(uint8_t function);

// The statistics in two lines of text, for the journal and the front ends:
// "запросов 10, ответов 9, без ответа 1, повреждённых 0, других отказов 0,
// исключений 2 (недопустимый адрес данных: 2)" and "время ответа:
// наименьшее 3.2 мс, среднее 4.1 мс, наибольшее 6.0 мс" (or "время ответа:
// ответов не было").
std::vector<std::string> StatisticsLines(const SessionStatistics& statistics);

class RegisterSession {
public:
    using ReadingHandler = std::function<void(const PollReading& reading)>;
    // Told what the user should know while the session runs, each text once
    // per session: "Ошибка открытия log файла!", "Ошибка записи log файла!"
    // and the Modbus master's notices (an adapter's echo, a driver without
    // RS-485 mode).
    using NoticeHandler = std::function<void(const std::string& text)>;

    // A session on `master`'s line; `settings` are those the master reads
    // (written into the journal at Begin), `settingsFile` maps the port
    // number to its device for the journal. `pump` is the master's.
    RegisterSession(ModbusMaster& master, OperationJournal& journal, EventPump& pump,
                    const LinkSettings& settings, std::string settingsFile);
    // Ends a session still begun.
    ~RegisterSession();
    RegisterSession(const RegisterSession&) = delete;
    RegisterSession& operator=(const RegisterSession&) = delete;

    void SetNoticeHandler(NoticeHandler handler) { notice_ = std::move(handler); }

    // Starts a session that reads `block`: clears Stop, opens the journal
    // and writes the start, opens the port. trOk, or why the port did not
    // open (ModbusMaster::LastPortFailure says more; the journal has it in
    // words); the session is begun either way and End closes it. Until End
    // the session holds the master's notice handler and the journal's write
    // failure handler (SetNoticeHandler gets what they tell).
    TransmitResult Begin(const RegisterBlock& block);
    // Starts a session that identifies device `slave` (Identify), as Begin
    // does; the journal's start says so instead of naming a block.
    TransmitResult BeginIdentification(uint8_t slave);
    bool Begun() const { return begun_; }
    const RegisterBlock& Block() const { return block_; }

    // Reads the block once; `values` is written only on success. A failure
    // is journaled with its outcome.
    RegisterOutcome Read(std::vector<uint16_t>* values);
    // Read, as reading number 1 with the moment its request went out.
    PollReading ReadOnce() { return TakeReading(1); }
    // Reads `count` registers (bits) from `first` of the block's slave and
    // table, as Read does the block.
    RegisterOutcome ReadAt(uint16_t first, uint16_t count, std::vector<uint16_t>* values);

    // Writes `values` from `first` to the block's slave with `function` (5,
    // 6, 15 or 16, as ModbusSession::Write, sent once whatever `retries`
    // says), journaling the request and its outcome ("запись выполнена", or
    // "запись " WriteFailureWord ": " and the outcome's text).
    RegisterOutcome Write(uint8_t function, uint16_t first, std::span<const uint16_t> values);

    // Identifies the block's slave (operations/Identification.h), journaling
    // what it found line by line, or why it found nothing.
    DeviceIdentity Identify();

    // Reads the block at once and then every `interval` until `count` reads
    // were made (none: until Stop) or Stop. Each read starts `interval`
    // after the one before; a read that took longer is followed by the next
    // at once, without a burst to catch up. `onReading` gets every read that
    // was made, failed ones included (a failure does not end the poll; a
    // read that Stop broke off is not reported). The handler may request
    // Stop itself. Journals the poll's start and its end.
    PollEnd Poll(std::chrono::milliseconds interval, std::optional<uint64_t> count,
                 const ReadingHandler& onReading);

    // Writes the statistics, closes the journal and the port. Nothing when
    // not begun.
    void End();

    // Has a poll run `action` between two reads, when no request is in
    // flight and no front end's turn is under way: at its next wake-up while
    // it sleeps, else right after the read in flight. Actions still waiting
    // when the poll ends are dropped. The action may read and write through
    // the session (a write asked for in the middle of a poll) and may
    // request Stop.
    void RunBetweenReads(std::function<void()> action) { between_.push_back(std::move(action)); }

    // What the session has met since Begin.
    const SessionStatistics& Statistics() const { return session_->Statistics(); }

private:
    // Begin and BeginIdentification.
    TransmitResult Start(const RegisterBlock& block, bool identification);
    // The outcome in words of a request that ended with `reply`, the
    // statistics having been `before` it.
    std::string OutcomeText(const RegisterReply& reply, const SessionStatistics& before,
                            bool write) const;
    // OutcomeText but for a write's unconfirmed outcome, the statistics
    // being `after` the request.
    std::string ReplyText(const RegisterReply& reply, const SessionStatistics& before,
                          const SessionStatistics& after, bool write) const;
    // ReadAt, with the number of the poll it is (0: none) for the journal.
    RegisterOutcome ReadBlock(uint16_t first, uint16_t count, std::vector<uint16_t>* values,
                              uint64_t poll);
    // ReadBlock of the whole block as reading `number` (the journal's poll
    // number when `poll`), stamped with the moment its request went out.
    PollReading TakeReading(uint64_t number, bool poll = false);
    // Sleeps until `when`, handing the front end its turns and running what
    // was asked to run between reads; false on Stop.
    bool WaitUntil(std::chrono::steady_clock::time_point when);
    void RunBetween();
    void Notice(const std::string& text);

    ModbusMaster& master_;
    OperationJournal& journal_;
    EventPump& pump_;
    const LinkSettings& settings_;
    std::string settingsFile_;
    std::unique_ptr<ModbusSession> session_;
    RegisterBlock block_;
    bool begun_ = false;
    std::vector<std::function<void()>> between_;
    NoticeHandler notice_;
    std::vector<std::string> noticed_;
};
