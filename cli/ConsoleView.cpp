/*
 * Stands in for a window on the terminal: result lists, selectors and log are kept in memory,
 * while messages, questions and progress go to stderr. A caller picks selector entries with
 * Select, and SelectedText gives back the text of the current choice. The progress line has no
 * newline of its own, so progressShown_ records that it must be erased before log lines or
 * messages are printed. The view also serves as the event pump, through which a stop signal
 * reaches the stop handler.
 */
#include "cli/ConsoleView.h"

#include <cstdio>
#include <cstring>

#include "cli/StopSignal.h"

namespace {

// Entry i holds address i + 1, so index 0 selects "1" and index 254 selects "255".
std::vector<std::string> AddressItems() {
    std::vector<std::string> items;
    for (int i = 1; i <= 255; ++i) items.push_back(std::to_string(i));
    return items;
}

// Yes in either language; anything else, an empty line included, is No.
bool IsYes(std::string answer) {
    // fgets keeps the newline, so without this trimming "y\n" would count as No.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' ||
                               answer.back() == ' ' || answer.back() == '\t')) {
        answer.pop_back();
    }
    // Lowers ASCII only. The Cyrillic answers are therefore listed in each accepted spelling, and
    // a mix such as "дА" is a No.
    for (char& c : answer) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return answer == "y" || answer == "yes" || answer == "д" || answer == "Д" || answer == "да" ||
           answer == "Да" || answer == "ДА";
}

}  // namespace

ConsoleView::ConsoleView(Options options) : options_(options) {
    // As the window starts: the range lists get their selection from the
    // caller, the fixed lists select "1", the scan's selectors are empty.
    for (Selector s : {Selector::SlaveAdrFrom, Selector::SlaveAdrTo})
        ComboOf(s).items = AddressItems();
    for (Selector s : {Selector::SetSlaveIdValue, Selector::SelSlaveId, Selector::SelSlaveIdValue,
                       Selector::SetResetId}) {
        ComboOf(s).items = AddressItems();
        ComboOf(s).selected = 0;
    }
}

// Matches the whole text exactly, so "05" does not find "5". Without a match the earlier selection
// stays and the result is false.
bool ConsoleView::Select(Selector selector, const std::string& text) {
    Combo& combo = ComboOf(selector);
    for (size_t i = 0; i < combo.items.size(); ++i) {
        if (combo.items[i] == text) {
            combo.selected = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& ConsoleView::Lines(ResultList list) const {
    return lists_[static_cast<size_t>(list)];
}

const std::vector<std::string>& ConsoleView::SelectorItems(Selector selector) const {
    return ComboOf(selector).items;
}

void ConsoleView::ClearList(ResultList list) { lists_[static_cast<size_t>(list)].clear(); }

void ConsoleView::AddLine(ResultList list, const std::string& line) {
    lists_[static_cast<size_t>(list)].push_back(line);
}

std::optional<std::string> ConsoleView::SelectedText(Selector selector) const {
    const Combo& combo = ComboOf(selector);
    // The negative test comes before the cast to size_t below, which would turn -1 into a huge
    // index.
    if (combo.selected < 0 || combo.selected >= static_cast<int>(combo.items.size())) {
        return std::nullopt;
    }
    return combo.items[static_cast<size_t>(combo.selected)];
}

// Items and selection are reset together, so an old index cannot point into a list filled later.
void ConsoleView::ClearSelector(Selector selector) { ComboOf(selector) = Combo{}; }

// Leaves the selection as it was; after filling a cleared selector, SelectFirst or Select makes
// the choice.
void ConsoleView::AddSelectorItem(Selector selector, const std::string& item) {
    ComboOf(selector).items.push_back(item);
}

void ConsoleView::SelectFirst(Selector selector) {
    Combo& combo = ComboOf(selector);
    // With no items, -1 makes SelectedText return nullopt.
    combo.selected = combo.items.empty() ? -1 : 0;
}

void ConsoleView::SetLogText(const std::string& text) { logText_ = text; }

void ConsoleView::ClearLogBox() { logBox_.clear(); }

void ConsoleView::AddLogBox(const std::string& line) {
    // Stored whether or not the line is echoed, so the log box is complete without --verbose.
    logBox_.push_back(line);
    if (options_.verbose) {
        EndProgress();
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void ConsoleView::ShowMessage(const std::string& text, const std::string& caption) {
    EndProgress();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool ConsoleView::Confirm(const std::string& text, const std::string& caption) {
    // Returns before anything is printed or read, so stdin is not needed with this option.
    if (options_.assumeYes) return true;
    std::fprintf(stderr, "%s: %s [y/n] ", caption.c_str(), text.c_str());
    std::fflush(stderr);
    char answer[64];
    // End of input, or a read broken off by Ctrl-C, is a No.
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        std::fprintf(stderr, "\n");
        return false;
    }
    return IsYes(answer);
}

void ConsoleView::ScanProgress(int index, int total, int found) {
    ShowProgress("адрес " + std::to_string(index) + " из " + std::to_string(total) +
                 ", найдено устройств: " + std::to_string(found));
}

void ConsoleView::ShowProgress(const std::string& text) {
    // progressShown_ then stays false, so EndProgress writes no escape sequences either.
    if (!options_.progress) return;
    // Returns to the first column and erases to the end of the line, so a shorter text leaves no
    // remains of a longer one.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    progressShown_ = true;
}

void ConsoleView::EndProgress() {
    if (!progressShown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    progressShown_ = false;
}

void ConsoleView::ProcessMessages() {
    // The signal is consumed first, even when no handler is set. The handler runs here, in the
    // caller's own flow, not inside a signal handler.
    if (StopSignal::Consume() && stopHandler_) stopHandler_();
}

void ConsoleView::WaitForActivity(int inputFd, int maxWaitMs) {
    StopSignal::Wait(inputFd, maxWaitMs);
}
