// mbsim: a line of simulated Modbus RTU slave devices on a pseudo-terminal,
// or on a loopback address behind a simulated transparent TCP gateway
// (--tcp) or Modbus TCP gateway (--mbtcp).
//
// Prints the device path a master opens (or the gateway's tcp:// or mbtcp://
// address) as its first line on stdout, then serves until SIGINT, SIGTERM or SIGHUP. The
// signals are blocked in every thread and taken from a signalfd, so the main
// thread sleeps in read() and shutdown runs as ordinary code: the serving
// threads are joined and the link removed before the exit with status 0.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "sim/DeviceBus.h"
#include "sim/FrameText.h"
#include "sim/LineTap.h"
#include "sim/MbtcpBus.h"
#include "sim/PtyBus.h"
#include "sim/SecondMaster.h"
#include "sim/SimIni.h"
#include "sim/TcpBus.h"

namespace {

// Exit statuses: 2 for a wrong command line or config, 1 when the line
// cannot be set up.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

const char kUsage[] =
    "usage: mbsim [--link PATH | --tcp HOST:PORT | --mbtcp HOST:PORT [GATEWAY OPTIONS]]\n"
    "             [--tap PATH [--poll MS]] [-v] [CONFIG]\n"
    "\n"
    "Simulates Modbus RTU slave devices on a pseudo-terminal. The first line on\n"
    "stdout is the device a master opens. Stop with Ctrl+C (SIGINT) or SIGTERM.\n"
    "\n"
    "  CONFIG       INI file describing the line and its devices (see docs/mbsim.md);\n"
    "               without it, the built-in demo line: 9600 8N1, register 1000,\n"
    "               a good device at 1, one at 2 that reports 5, one at 3 needing\n"
    "               a correction, one at 4 refusing the number request; each with\n"
    "               registers, coils and inputs to read and write, some of them live;\n"
    "               1 and 2 with identification (functions 43 and 17), 3 with 17 only\n"
    "  --link PATH  also make a symbolic link PATH to the device (removed at exit;\n"
    "               an existing file is never overwritten, a dangling link is)\n"
    "  --tcp HOST:PORT  serve the line over TCP instead, as a transparent gateway\n"
    "               in front of it would: HOST a loopback address (127.0.0.1, ::1),\n"
    "               PORT 0 for any free one; the first line on stdout is then the\n"
    "               address to map, e.g. tcp://127.0.0.1:40123. One client at a\n"
    "               time; a second connection waits until the first one ends\n"
    "  --mbtcp HOST:PORT  serve the line behind a Modbus TCP gateway instead: requests\n"
    "               in MBAP framing, the unit id as the device's address, the answers\n"
    "               back with the request's transaction id; HOST and PORT as for\n"
    "               --tcp; the first line on stdout is then e.g. mbtcp://127.0.0.1:502.\n"
    "               Where no valid answer comes (none, or a bad CRC) the gateway\n"
    "               answers exception 0x0B; unit id 0 is a broadcast, never answered;\n"
    "               a header with protocol id other than 0 or length outside 2..254\n"
    "               closes the connection. Gateway options:\n"
    "    --mbtcp-silent           answer nothing instead of exception 0x0B\n"
    "    --mbtcp-timeout-ms MS    wait this long for a device's answer (1000)\n"
    "    --mbtcp-connections N    serve N connections at once, close further\n"
    "                             ones at once (8)\n"
    "    --mbtcp-idle-ms MS       close a connection idle this long (0: never)\n"
    "  --tap PATH   also make a second terminal, linked at PATH, that carries a\n"
    "               copy of everything on the line, both directions, each byte\n"
    "               when it is on the line: for a listener such as a line monitor\n"
    "  --poll MS    with --tap: a second master on the line reads the address\n"
    "               register of one device after the other, one request every MS\n"
    "               ms (100 to 60000), so that the tap has traffic while nobody\n"
    "               else sends; only the tap carries it\n"
    "  -v           log every frame received and sent to stderr, with times\n"
    "  -h, --help   show this help\n";

// What the command line asked for; ParseArguments fills it and the defaults stand for options not
// given. One host and port pair is enough for --tcp and --mbtcp because the two exclude each
// other.
struct Options {
    std::string link;
    std::string tap;
    int pollMs = 0;  // --poll: the second master's interval; 0: none
    bool tcp = false;
    bool mbtcp = false;
    std::string tcpHost;
    uint16_t tcpPort = 0;
    MbtcpSettings mbtcpSettings;
    std::string gatewayOption;  // a gateway option given, for the check that --mbtcp is
    std::string config;
    bool verbose = false;
};

// The value of option `name` at argv[*i], given as "NAME VALUE" (moving *i on)
// or "NAME=VALUE"; nullopt when `arg` is not that option. An empty text when
// the value is missing.
std::optional<std::string> OptionValue(const std::string& name, int argc, char** argv, int* i) {
    const std::string arg = argv[*i];
    // Moving *i on makes the caller's loop skip the value. The next argument is taken whatever it
    // looks like, so "--tap -v" means a path named "-v". A name at the very end gives an empty
    // text, which the callers refuse.
    if (arg == name) return *i + 1 < argc ? std::string(argv[++*i]) : std::string();
    if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
    return std::nullopt;
}

// A whole decimal number `text` in low..high, else nullopt.
std::optional<int> Whole(const std::string& text, int low, int high) {
    // At most nine digits keeps the value at 999999999 or less, which fits an int, so stoi below
    // cannot throw. Signs and spaces are no digits and are refused; leading zeros pass, so "0100"
    // is 100.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Takes the HOST:PORT of gateway option `name`; false, with the message
// printed, when it is wrong.
bool TakeAddress(const char* name, const std::string& address, Options* options) {
    if (address.empty()) {
        std::fprintf(stderr, "mbsim: %s needs HOST:PORT\n%s", name, kUsage);
        return false;
    }
    // An empty result means the address was good and host and port are stored; otherwise the
    // result is the message to print.
    const std::string error = ParseListenAddress(address, &options->tcpHost, &options->tcpPort);
    if (!error.empty()) {
        std::fprintf(stderr, "mbsim: %s: %s\n%s", name, error.c_str(), kUsage);
        return false;
    }
    return true;
}

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options* options) {
    // Kept apart from the text of CONFIG because an empty argument counts as one too: a second
    // CONFIG after it is still refused, although options->config is empty.
    bool configGiven = false;
    // A gateway option with a number: where its value goes and the range it must lie in, both ends
    // included.
    struct Number {
        const char* name;
        int* value;
        int low;
        int high;
    };
    // The pointers lead into *options, so a value that passes the check is stored without a branch
    // of its own. An idle time of 0 is in range because it means that idle connections are never
    // closed.
    const Number numbers[] = {
        {"--mbtcp-timeout-ms", &options->mbtcpSettings.responseTimeoutMs, 1, 60000},
        {"--mbtcp-connections", &options->mbtcpSettings.maxConnections, 1, 1000},
        {"--mbtcp-idle-ms", &options->mbtcpSettings.idleMs, 0, 86400000},
    };
    for (int i = 1; i < argc; ++i) {
        // Copied before OptionValue can move i, so the branches below still compare the option
        // itself and not its value.
        const std::string arg = argv[i];
        bool taken = false;
        for (const Number& number : numbers) {
            // OptionValue leaves i alone when the name does not match, so the names can be tried
            // one after the other on the same argument.
            const std::optional<std::string> value = OptionValue(number.name, argc, argv, &i);
            if (!value) continue;
            const std::optional<int> whole = Whole(*value, number.low, number.high);
            if (!whole) {
                std::fprintf(stderr, "mbsim: %s needs a whole number from %d to %d\n%s",
                             number.name, number.low, number.high, kUsage);
                return kExitUsage;
            }
            *number.value = *whole;
            // Only noted here, because --mbtcp may come later on the command line; the check
            // follows after the loop.
            options->gatewayOption = number.name;
            taken = true;
            break;
        }
        // The break above leaves only the inner loop; without this the option would go on to the
        // chain below and be refused as unknown.
        if (taken) continue;
        // Help ends the run at once with status 0, and arguments after it are not looked at. A
        // wrong argument before it has already returned kExitUsage.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-v" || arg == "--verbose") {
            options->verbose = true;
        } else if (const auto link = OptionValue("--link", argc, argv, &i)) {
            if (link->empty()) {
                std::fprintf(stderr, "mbsim: --link needs a PATH\n%s", kUsage);
                return kExitUsage;
            }
            // A repeated option replaces the earlier value, so the last --link counts.
            options->link = *link;
        } else if (const auto tap = OptionValue("--tap", argc, argv, &i)) {
            if (tap->empty()) {
                std::fprintf(stderr, "mbsim: --tap needs a PATH\n%s", kUsage);
                return kExitUsage;
            }
            options->tap = *tap;
        } else if (const auto poll = OptionValue("--poll", argc, argv, &i)) {
            // The lower bound of 100 keeps 0 free to mean that no second master was asked for,
            // which the tests for pollMs > 0 rely on.
            const std::optional<int> ms = Whole(*poll, 100, 60000);
            if (!ms) {
                std::fprintf(stderr, "mbsim: --poll needs a whole number from 100 to 60000\n%s",
                             kUsage);
                return kExitUsage;
            }
            options->pollMs = *ms;
        } else if (const auto address = OptionValue("--tcp", argc, argv, &i)) {
            if (!TakeAddress("--tcp", *address, options)) return kExitUsage;
            options->tcp = true;
        } else if (const auto address = OptionValue("--mbtcp", argc, argv, &i)) {
            if (!TakeAddress("--mbtcp", *address, options)) return kExitUsage;
            options->mbtcp = true;
        } else if (arg == "--mbtcp-silent") {
            options->mbtcpSettings.silent = true;
            // The option takes no value, so arg is its whole name and can appear in the message of
            // the check after the loop.
            options->gatewayOption = arg;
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
    // The terminal is the gateway's own then; nobody else may open it.
    if ((options->tcp || options->mbtcp) && !options->link.empty()) {
        std::fprintf(stderr, "mbsim: --link and --%s exclude each other\n%s",
                     options->tcp ? "tcp" : "mbtcp", kUsage);
        return kExitUsage;
    }
    // Combinations are checked only after the whole line has been read, so "--poll 500 --tap PATH"
    // is as good as the other order.
    if (options->pollMs > 0 && options->tap.empty()) {
        std::fprintf(stderr, "mbsim: --poll needs --tap: only the tap carries its traffic\n%s",
                     kUsage);
        return kExitUsage;
    }
    if (options->tcp && options->mbtcp) {
        std::fprintf(stderr, "mbsim: --tcp and --mbtcp exclude each other\n%s", kUsage);
        return kExitUsage;
    }
    // Without --mbtcp the gateway that holds these settings is never started, so they would be
    // ignored without a word. The message names the gateway option given last.
    if (!options->mbtcp && !options->gatewayOption.empty()) {
        std::fprintf(stderr, "mbsim: %s needs --mbtcp\n%s", options->gatewayOption.c_str(), kUsage);
        return kExitUsage;
    }
    return -1;
}

// Joins the addresses in the order of the config, e.g. "1, 2, 3", for the start message; a config
// without devices gives "none".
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
    // Zero and above is an exit status: 0 after help, kExitUsage after a mistake. Only -1 goes on.
    if (int status = ParseArguments(argc, argv, &options); status >= 0) return status;

    BusConfig config;
    std::string error;
    if (options.config.empty()) {
        // An empty CONFIG argument ends up here as well, because only the text is looked at.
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

    // The one set of devices behind everything below: both gateways, the plain terminal and the
    // second master share it, so they all talk to the same registers.
    auto bus = std::make_shared<DeviceBus>(config);
    // With --tcp or --mbtcp the terminal line sits behind the gateway, which
    // owns it.
    TcpBus gateway(bus);
    MbtcpBus mbtcpGateway(bus, options.mbtcpSettings);
    PtyBus ownPty(bus);
    // The terminal line that will really run. All three buses are constructed but only one is
    // started; tap, frame log and statistics go through this reference so that they land on the
    // started one.
    PtyBus& pty = options.tcp ? gateway.Line() : options.mbtcp ? mbtcpGateway.Line() : ownPty;
    std::shared_ptr<LineTap> tap;
    if (!options.tap.empty()) {
        // The tap is started and attached before the line starts, so the line has it from its
        // first byte. A tap that cannot be made ends the program before anything is served.
        tap = std::make_shared<LineTap>();
        if (!tap->Start(options.tap, &error)) {
            std::fprintf(stderr, "mbsim: %s\n", error.c_str());
            return kExitFailure;
        }
        pty.SetTap(tap);
    }
    if (options.verbose) {
        // The log must be in place before the line starts, which is why this comes ahead of the
        // Start calls.
        pty.SetFrameLog([](const FrameEvent& event) {
            std::fprintf(stderr, "%s\n", FormatFrameEvent(event).c_str());
        });
        mbtcpGateway.SetEventLog([](const std::string& text) {
            std::fprintf(stderr, "%s mbtcp: %s\n",
                         TimeStamp(std::chrono::system_clock::now()).c_str(), text.c_str());
        });
    }
    // In the last branch pty is ownPty, as neither gateway was chosen. Only this branch passes the
    // link, which ParseArguments has refused together with a gateway.
    const bool started = options.tcp ? gateway.Start(options.tcpHost, options.tcpPort, &error)
                         : options.mbtcp
                             ? mbtcpGateway.Start(options.tcpHost, options.tcpPort, &error)
                             : pty.Start(options.link, &error);
    if (!started) {
        std::fprintf(stderr, "mbsim: %s\n", error.c_str());
        // The tap is already running at this point, while the bus that failed to start needs no
        // Stop here.
        if (tap) tap->Stop();
        return kExitFailure;
    }

    // Asked for only after a successful start, because the terminal path and a port picked by the
    // system are not known earlier.
    const std::string served = options.tcp     ? gateway.Address()
                               : options.mbtcp ? mbtcpGateway.Address()
                                               : pty.SlavePath();
    std::printf("%s\n", served.c_str());
    // Stdout is fully buffered when it is a pipe, so without the flush a script waiting for the
    // first line would get nothing until exit. The messages that follow go to stderr and leave
    // that line alone on stdout.
    std::fflush(stdout);
    std::fprintf(stderr, "mbsim: devices %s at %d baud on %s%s%s; stop with Ctrl+C\n",
                 DeviceList(config).c_str(), config.baud, served.c_str(),
                 options.link.empty() ? "" : ", link ", options.link.c_str());
    if (tap) {
        std::fprintf(stderr, "mbsim: tap %s at %s\n", tap->SlavePath().c_str(),
                     options.tap.c_str());
    }
    // Stays null without --poll. With it the tap exists for certain, since ParseArguments refuses
    // --poll without --tap, and the line is already being served when the polling begins.
    std::unique_ptr<SecondMaster> second;
    if (options.pollMs > 0) {
        second =
            std::make_unique<SecondMaster>(bus, tap, std::chrono::milliseconds(options.pollMs));
        second->Start();
        std::fprintf(stderr, "mbsim: a second master polls the line every %d ms\n", options.pollMs);
    }

    signalfd_siginfo info{};
    // Sleeps until one of the three blocked signals arrives; an interrupted read is simply
    // repeated. info keeps the signal's number for the last message.
    while (read(signalFd, &info, sizeof info) < 0 && errno == EINTR) {
    }
    // Users stop before what they use: first the second master, which needs the bus and the tap,
    // then the lines, which copy their traffic to the tap, and the tap last. The buses that were
    // never started are stopped too, which spares a case distinction.
    if (second) second->Stop();
    gateway.Stop();
    mbtcpGateway.Stop();
    ownPty.Stop();
    if (tap) tap->Stop();
    close(signalFd);

    if (options.verbose) {
        // Read after everything has stopped, so the counters no longer change and the totals
        // belong together.
        const PtyBusStats stats = pty.Stats();
        // Dividing by 1e6 turns the total into milliseconds, then the number of answers gives the
        // mean: a count of 6000000 over 4 answers is 1.5 ms. With no answers the mean is set to 0,
        // as 0.0 / 0 would print as nan.
        const double meanMs =
            stats.answers == 0 ? 0.0 : stats.turnaroundTotal.count() / 1e6 / stats.answers;
        // The casts fit the arguments to %llu whatever integer type the counters have; uint64_t is
        // unsigned long on 64-bit Linux.
        std::fprintf(stderr, "mbsim: %llu requests, %llu answered, own turnaround mean %.3f ms\n",
                     static_cast<unsigned long long>(stats.requests),
                     static_cast<unsigned long long>(stats.answers), meanMs);
        if (options.mbtcp) {
            const MbtcpStats gatewayStats = mbtcpGateway.Stats();
            std::fprintf(stderr,
                         "mbsim: mbtcp: %llu connections (%llu refused, %llu closed idle, %llu "
                         "for a bad header), %llu requests: %llu answered, %llu broadcast, %llu "
                         "without answer, %llu with a damaged one\n",
                         static_cast<unsigned long long>(gatewayStats.connections),
                         static_cast<unsigned long long>(gatewayStats.refused),
                         static_cast<unsigned long long>(gatewayStats.closedIdle),
                         static_cast<unsigned long long>(gatewayStats.closedMalformed),
                         static_cast<unsigned long long>(gatewayStats.requests),
                         static_cast<unsigned long long>(gatewayStats.answered),
                         static_cast<unsigned long long>(gatewayStats.broadcasts),
                         static_cast<unsigned long long>(gatewayStats.noAnswer),
                         static_cast<unsigned long long>(gatewayStats.damaged));
        }
        if (tap) {
            std::fprintf(stderr, "mbsim: tap carried %llu bytes, dropped %llu unread\n",
                         static_cast<unsigned long long>(tap->BytesCopied()),
                         static_cast<unsigned long long>(tap->BytesDropped()));
        }
    }
    // Names the signal that ended the run, e.g. "Interrupt" for SIGINT.
    std::fprintf(stderr, "mbsim: stopped (%s)\n", strsignal(static_cast<int>(info.ssi_signo)));
    return 0;
}
