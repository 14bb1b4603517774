// OperationSupport: the pieces every device operation shares.
//
// The texts the operations show and journal in common, the reading of an
// address as the user writes it, the scope of an operation's journal block
// and notices, and the outcome report of a service operation's write (the
// result field's text and the journal line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusStatus.h"
#include "operations/OperationEvents.h"

// 47 hyphens: the separator of the journal and of the event box.
inline constexpr const char* kHyphenLine = "-----------------------------------------------";

inline constexpr const char* kNothingDone = "ничего не сделано";
inline constexpr const char* kWriteDone = "запись успешно произведена";
inline constexpr const char* kNoDeviceSelected = "не выбрано устройство";
inline constexpr const char* kConfirmText = "Вы уверены?";
inline constexpr const char* kConfirmCaption = "Поменять значение";

// A slave address as the user writes it, in a window's list or on the
// command line: decimal digits only, 1..255. Returns nullopt for any other
// text (0, 256, "", "1a", "+5", "0005"), so that such a text is never sent
// as an address.
std::optional<uint8_t> ParseAddress(std::string_view text);

inline constexpr const char* kJournalWriteFailed = "Ошибка записи log файла!";

// The scope of an operation's journal block and of its event box notices.
// Closes the journal at the end of the scope (Close of a closed journal does
// nothing, so the normal path may close it earlier). After StartNotices() it
// passes on what the layers below have to tell the user while the operation
// runs, each text once per operation: kJournalWriteFailed when a write of the
// journal block fails (at once when one has failed already), and the Modbus
// master's notices (an adapter that seems to echo, a driver without RS-485
// mode). The operation calls StartNotices() after its own opening lines of
// the event box, so that the notices follow them. `copy`, when given, gets
// every notice shown too. For its lifetime the master keeps connections
// (ModbusMaster::KeepConnections): a gateway's connection serves the whole
// operation and is closed at its end.
class OperationScope {
public:
    OperationScope(OperationJournal& journal, ModbusMaster& master, OperationEvents& events,
                   std::vector<std::string>* copy = nullptr)
        : journal_(journal), master_(master), events_(events), copy_(copy) {
        master_.KeepConnections(true);
    }
    ~OperationScope() {
        master_.KeepConnections(false);
        master_.SetNoticeHandler({});
        journal_.SetWriteFailureHandler({});
        journal_.Close();
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    void StartNotices() {
        journal_.SetWriteFailureHandler([this] { Notice(kJournalWriteFailed); });
        master_.SetNoticeHandler([this](const char* text) { Notice(text); });
    }

    // Passes on the notices of `other` too, each text once as above: for an
    // operation that works through masters of its own. `other` must not
    // outlive the scope.
    void StartNoticesOf(ModbusMaster& other) {
        other.SetNoticeHandler([this](const char* text) { Notice(text); });
    }

private:
    void Notice(const std::string& text) {
        for (const std::string& shown : shown_) {
            if (shown == text) return;
        }
        shown_.push_back(text);
        events_.Event(text);
        if (copy_ != nullptr) copy_->push_back(text);
    }

    OperationJournal& journal_;
    ModbusMaster& master_;
    OperationEvents& events_;
    std::vector<std::string>* copy_;
    std::vector<std::string> shown_;
};

// Why no connection to the gateway at `address` could be made: "шлюз не
// отвечает: tcp://10.0.0.5:4001 (Connection refused)" with the system's
// reason for a connection refused, never answered or without a route; for
// an address that is malformed or whose name is not found, the hint of
// PortFailureHint ("Неверный адрес шлюза ...", "... имя узла не найдено").
std::string GatewayFailureText(const std::string& address, const PortFailure& failure);

// The outcome text of a service operation's write that failed with
// `status`: the status text, and where the device may have carried the write
// out all the same (UnconfirmedWriteText) that sentence after "; ", then
// `whereToLook` after another "; " when it is not empty: "нет ответа;
// устройство могло выполнить запись: ответ не получен; проверьте адрес 9".
std::string WriteFailureText(ModbusStatus status, const std::string& whereToLook = {});

// Journals the outcome of a service operation's write and returns the
// result field's text: on msOk "запись успешно произведена", journalled
// "[DEBUG] <tag> : <successLine>"; otherwise WriteFailureText(status,
// whereToLook), journalled as the failure line "[DEBUG] <tag> : ошибка
// modbus <status text> \n" (two writes), and
// where the write may have been carried out, one more line saying so:
// "[DEBUG] <tag> : устройство могло выполнить запись: ...\n" (and
// `whereToLook`). `successLine` ends with its own line feed.
std::string ReportWriteOutcome(OperationJournal& journal, const char* tag, const char* successLine,
                               ModbusStatus status, const std::string& whereToLook = {});

// Closes a service operation's journal block: the hyphen line, then Close.
void CloseServiceJournal(OperationJournal& journal);
