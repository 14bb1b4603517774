/*
 * Keeps in memory what is put into each control and sends the rest to the terminal. Of finds a
 * control's record, which the setters fill and the getters read back. Lasting messages share
 * stderr with a progress line that has no newline, so progressShown_ remembers whether one is
 * standing, and EndProgress erases it before a message is written. ProcessMessages and
 * WaitForActivity hand over to StopSignal.
 */
#include "cli/ConsoleWidgets.h"

#include <cstdio>

#include "cli/StopSignal.h"
#include "cli/Terminal.h"
#include "settings/Blanks.h"

namespace {

// Yes in either language; anything else, an empty line included, is No.
bool IsYes(const std::string& line) {
    std::string answer(TrimLineEnd(line));
    for (char& c : answer) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The loop lowers ASCII letters only, so "YES" arrives as "yes"; Cyrillic capitals pass
    // unchanged and are listed here, and "дА" is a No.
    return answer == "y" || answer == "yes" || answer == "д" || answer == "Д" || answer == "да" ||
           answer == "Да" || answer == "ДА";
}

}  // namespace

ConsoleWidgets::ConsoleWidgets(Options options) : options_(options) {}

bool ConsoleWidgets::Select(MainControl control, const std::string& text) {
    Control& c = Of(control);
    for (size_t i = 0; i < c.items.size(); ++i) {
        // Of equal items the first is selected.
        if (c.items[i] == text) {
            c.selected = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& ConsoleWidgets::Items(MainControl control) const {
    return Of(control).items;
}

const std::string& ConsoleWidgets::Text(MainControl control) const { return Of(control).text; }

void ConsoleWidgets::ClearItems(MainControl control) {
    Control& c = Of(control);
    c.items.clear();
    // The old index would point at an item that is gone; the control's text stays.
    c.selected = -1;
}

void ConsoleWidgets::AddItem(MainControl control, const std::string& item) {
    Of(control).items.push_back(item);
    if (control == MainControl::LogBox && options_.verbose) {
        EndProgress();
        std::fprintf(stderr, "%s\n", item.c_str());
    }
}

int ConsoleWidgets::CurrentIndex(MainControl control) const { return Of(control).selected; }

void ConsoleWidgets::SetCurrentIndex(MainControl control, int index) {
    Of(control).selected = index;
}

void ConsoleWidgets::SetText(MainControl control, const std::string& text) {
    Of(control).text = text;
}

void ConsoleWidgets::SetStatusText(const std::string& text) {
    if (text.empty()) {
        EndProgress();
    } else {
        ShowProgress(text);
    }
}

void ConsoleWidgets::ShowMessage(const std::string& text, const std::string& caption) {
    EndProgress();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool ConsoleWidgets::Confirm(const std::string& text, const std::string& caption) {
    // Returns before anything is printed or read, so stdin is not touched.
    if (options_.assumeYes) return true;
    EndProgress();
    std::fprintf(stderr, "%s: %s [y/n] ", caption.c_str(), text.c_str());
    std::fflush(stderr);
    char answer[64];
    // End of input, or a read broken off by Ctrl-C, is a No.
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        std::fprintf(stderr, "\n");
        return false;
    }
    // A terminal has echoed the answer and its Enter; an answer from a pipe
    // left the line open, and what follows would run on after the question.
    if (!StdinEchoesOnStderr()) std::fprintf(stderr, "\n");
    return IsYes(answer);
}

void ConsoleWidgets::ShowErrorReport(const std::string& text) {
    EndProgress();
    std::fprintf(stderr, "mbtester-cli: %s\n",
                 text.empty() ? "непредвиденная ошибка" : text.c_str());
    errorReported_ = true;
}

void ConsoleWidgets::ShowProgress(const std::string& text) {
    if (!options_.progress) return;
    // \r goes back to the first column and \033[K erases to the end of the line, so a short text
    // leaves no tail of a longer one.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    progressShown_ = true;
}

void ConsoleWidgets::EndProgress() {
    // Without options.progress the flag is never set, so no escape codes reach a redirected
    // stderr.
    if (!progressShown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    progressShown_ = false;
}

void ConsoleWidgets::ProcessMessages() {
    // Consume comes first, so it is called even while no handler is set.
    if (StopSignal::Consume() && stopHandler_) stopHandler_();
}

void ConsoleWidgets::WaitForActivity(int inputFd, int maxWaitMs) {
    StopSignal::Wait(inputFd, maxWaitMs);
}
