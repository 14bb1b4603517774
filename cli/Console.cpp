#include "cli/Console.h"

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
    return answer == "y" || answer == "yes" || answer == "д" || answer == "Д" || answer == "да" ||
           answer == "Да" || answer == "ДА";
}

}  // namespace

Console::Console(Options options) : options_(options) {}

void Console::Echo(const std::string& line) {
    if (!options_.verbose) return;
    EndProgress();
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool Console::Confirm(const std::string& text, const std::string& caption) {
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

void Console::ShowErrorReport(const std::string& text) {
    EndProgress();
    std::fprintf(stderr, "mbtester-cli: %s\n",
                 text.empty() ? "непредвиденная ошибка" : text.c_str());
    errorReported_ = true;
}

void Console::ShowProgress(const std::string& text) {
    if (!options_.progress) return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    progressShown_ = true;
}

void Console::EndProgress() {
    if (!progressShown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    progressShown_ = false;
}

void Console::ProcessMessages() {
    if (StopSignal::Consume() && stopHandler_) stopHandler_();
}

void Console::WaitForActivity(int inputFd, int maxWaitMs) {
    StopSignal::Wait(inputFd, maxWaitMs);
}
