// mbsim: a line of simulated Modbus RTU slave devices on a pseudo-terminal.
//
// Prints the device path a master opens as its first line on stdout, then
// serves until SIGINT, SIGTERM or SIGHUP. The signals are blocked in every
// thread and taken from a signalfd, so the main thread sleeps in read() and
// shutdown runs as ordinary code: the serving thread is joined and the link
// removed before the exit with status 0.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sim/DeviceBus.h"
#include "sim/FrameText.h"
#include "sim/PtyBus.h"
#include "sim/SimIni.h"

namespace {

// Exit statuses: 2 for a wrong command line or config, 1 when the line
// cannot be set up.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

const char kUsage[] =
    "usage: mbsim [--link PATH] [-v] [CONFIG]\n"
    "\n"
    "Simulates Modbus RTU slave devices on a pseudo-terminal. The first line on\n"
    "stdout is the device a master opens. Stop with Ctrl+C (SIGINT) or SIGTERM.\n"
    "\n"
    "  CONFIG       INI file describing the line and its devices (see docs/mbsim.md);\n"
    "               without it, the built-in demo line: 9600 8N1, register 1000,\n"
    "               a good device at 1, one at 2 that reports 5, one at 3 needing\n"
    "               a correction, one at 4 refusing the number request\n"
    "  --link PATH  also make a symbolic link PATH to the device (removed at exit;\n"
    "               an existing file is never overwritten, a dangling link is)\n"
    "  -v           log every frame received and sent to stderr, with times\n"
    "  -h, --help   show this help\n";

struct Options {
    std::string link;
    std::string config;
    bool verbose = false;
};

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options* options) {
    bool configGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-v" || arg == "--verbose") {
            options->verbose = true;
        } else if (arg == "--link" || arg.rfind("--link=", 0) == 0) {
            if (arg == "--link" && i + 1 < argc) {
                options->link = argv[++i];
            } else if (arg != "--link") {
                options->link = arg.substr(7);
            }
            if (options->link.empty()) {
                std::fprintf(stderr, "mbsim: --link needs a PATH\n%s", kUsage);
                return kExitUsage;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "mbsim: unknown option %s\n%s", arg.c_str(), kUsage);
            return kExitUsage;
        } else if (configGiven) {
            std::fprintf(stderr, "mbsim: only one CONFIG may be given\n%s", kUsage);
            return kExitUsage;
        } else {
            options->config = arg;
            configGiven = true;
        }
    }
    return -1;
}

std::string DeviceList(const BusConfig& config) {
    std::string list;
    for (const DeviceConfig& device : config.devices) {
        if (!list.empty()) list += ", ";
        list += std::to_string(device.address);
    }
    return list.empty() ? "none" : list;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = ParseArguments(argc, argv, &options); status >= 0) return status;

    BusConfig config;
    std::string error;
    if (options.config.empty()) {
        config = DemoConfig();
    } else if (!LoadSimConfig(options.config, &config, &error)) {
        std::fprintf(stderr, "mbsim: %s\n", error.c_str());
        return kExitUsage;
    }

    // Before any thread exists, so that every thread inherits the mask and
    // only the signalfd sees these signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A reader that went away must not kill us in the middle of a log line.
    signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::fprintf(stderr, "mbsim: cannot watch for signals: %s\n", std::strerror(errno));
        return kExitFailure;
    }

    auto bus = std::make_shared<DeviceBus>(config);
    PtyBus pty(bus);
    if (options.verbose) {
        pty.SetFrameLog([](const FrameEvent& event) {
            std::fprintf(stderr, "%s\n", FormatFrameEvent(event).c_str());
        });
    }
    if (!pty.Start(options.link, &error)) {
        std::fprintf(stderr, "mbsim: %s\n", error.c_str());
        return kExitFailure;
    }

    std::printf("%s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "mbsim: devices %s at %d baud on %s%s%s; stop with Ctrl+C\n",
                 DeviceList(config).c_str(), config.baud, pty.SlavePath().c_str(),
                 options.link.empty() ? "" : ", link ", options.link.c_str());

    signalfd_siginfo info{};
    while (read(signalFd, &info, sizeof info) < 0 && errno == EINTR) {
    }
    pty.Stop();
    close(signalFd);

    if (options.verbose) {
        const PtyBusStats stats = pty.Stats();
        const double meanMs =
            stats.answers == 0 ? 0.0 : stats.turnaroundTotal.count() / 1e6 / stats.answers;
        std::fprintf(stderr, "mbsim: %llu requests, %llu answered, own turnaround mean %.3f ms\n",
                     static_cast<unsigned long long>(stats.requests),
                     static_cast<unsigned long long>(stats.answers), meanMs);
    }
    std::fprintf(stderr, "mbsim: stopped (%s)\n", strsignal(static_cast<int>(info.ssi_signo)));
    return 0;
}
