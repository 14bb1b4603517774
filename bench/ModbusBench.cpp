// Timing figures of the Modbus master against the simulated bus on a
// pseudo-terminal. Prints one "name value" line per figure:
//
//   request_ms        median wall time of one read of one register (t35 = 1 ms)
//   line_ms           median of what the line imposes on such a request: the
//                     read interval, the bus's own turnaround and the time the
//                     answer bytes take at the bus's baud rate
//   overhead_ms       request_ms - line_ms: the master's own share (open,
//                     configure, purge, write, wake-up, checks, journal, close)
//   wait_cpu_pct      CPU time of the process over wall time while one request
//                     waits 2000 ms for an answer that never comes
//   empty_scan_ratio  wall time of number requests to 50 silent addresses with
//                     a 20 ms time-out, over 50 x 20 ms
//   failed_requests   requests of the first figure that did not succeed
//   holder_scan_ms    median time of one look through /proc for other programs
//                     holding the line (what the holder watch spares most opens)
//   tcp_request_ms    median wall time of the same read through a tcp://
//                     mapping (the program's own port factory) against the same
//                     line served behind mbsim's gateway: connect, exchange,
//                     close
//   tcp_failed_requests  requests of that figure that did not succeed
//   mbtcp_request_ms  median wall time of the same read through an mbtcp://
//                     mapping against the same line served behind mbsim's
//                     Modbus TCP gateway, one connection for all the reads
//                     (as an operation keeps it)
//   mbtcp_request_ratio  mbtcp_request_ms over request_ms (the direct line)
//   mbtcp_failed_requests  requests of that figure that did not succeed
//   mbtcp_scan_ratio  wall time of number requests to addresses 1..50 (one
//                     device, 49 silent; time-out 300 ms) through that gateway,
//                     which answers 0x0B once a device has been silent for its
//                     own 100 ms, over the same requests on the direct line,
//                     where every silent address costs the time-out
//   libmodbus_request_ms  median wall time of the same read by libmodbus, an
//                     independent master, on the same line at the same settings
//                     (it keeps the port open and ends a read by the expected
//                     length, not by the silence)
//   request_ratio     request_ms over libmodbus_request_ms
//   poll_ms           median wall time of one read of 10 holding registers
//                     (the status block) in a register session, which keeps
//                     its port open and ends an answer once it is whole
//   libmodbus_poll_ms median wall time of the same read by libmodbus
//   poll_ratio        poll_ms over libmodbus_poll_ms
//   poll_cpu_pct      CPU time of the process over wall time while a session
//                     polls those registers every 100 ms for 3 s
//   detect_ratio      wall time of a line-settings search over a silent line
//                     (2 rates x 3 parities x 2 stop bits x 10 addresses, 20 ms
//                     time-out, journal open) over 2 x 3 x 2 x 10 x 20 ms
//
// Usage: mbt_bench [requests]   (default 200)
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef MBT_BENCH_LIBMODBUS
#include <modbus.h>
#endif

#include "bench/BenchLine.h"
#include "journal/OperationJournal.h"
#include "modbus/EventPump.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusSession.h"
#include "operations/DeviceOperations.h"
#include "operations/LineSearch.h"
#include "serial/PortHolders.h"
#include "serial/Rs232.h"
#include "settings/LinkSettings.h"
#include "settings/PortMap.h"
#include "sim/DeviceBus.h"
#include "sim/MbtcpBus.h"
#include "sim/PtyBus.h"
#include "sim/TcpBus.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

constexpr uint8_t kDevice = kBenchDevice;
constexpr uint8_t kFirstSilent = 100;
constexpr int kSilentCount = 50;
// The search of detect_ratio: silent addresses from kFirstSilent on.
constexpr int kSearchAddresses = 10;
constexpr int32_t kSearchTimeoutMs = 20;

// Median wall time of `requests` reads of the address register of kDevice
// through COM3 mapped to `gateway` in `ini`, with `settings`; -1 when none
// succeeds. `*failures` counts the requests that did not succeed.
// With `keepConnections` the master keeps its connection from one read to the
// next, as an operation has it do.
double TcpRequestMs(const std::string& gateway, const std::string& ini, LinkSettings settings,
                    OperationJournal& journal, int requests, int* failures,
                    bool keepConnections = false) {
    if (!SetSerialDevicePath(3, gateway, ini)) return -1;
    settings.port = 3;
    PollEventPump pump;
    ModbusMaster master(settings, journal, pump, SystemPortFactory(ini));
    master.KeepConnections(keepConnections);
    std::vector<double> wall;
    for (int i = 0; i < requests; ++i) {
        uint16_t value = 0;
        const auto start = Clock::now();
        const ModbusStatus status =
            master.ReadHoldingRegisters(kDevice, kDefaultAddressRegister, 1, &value);
        const auto end = Clock::now();
        if (status == msOk && value == kDevice) {
            wall.push_back(Ms(end - start));
        } else {
            ++*failures;
            std::fprintf(stderr, "mbt_bench: tcp request %d: %s\n", i + 1,
                         status == msOk ? "wrong value" : ModbusStatusText(status));
        }
    }
    return wall.empty() ? -1 : Median(wall);
}

// The scan of mbtcp_scan_ratio: number requests to addresses 1..50 with this
// time-out, through a gateway that gives up on a device after its own.
constexpr int kScanLast = 50;
// The gateway's own time-out is the shortest mbsim's gateway takes; the
// master's must be longer, or its own time-out would end the wait first.
constexpr int32_t kScanTimeoutMs = 300;
constexpr int kGatewayDeviceTimeoutMs = MbtcpBus::kBroadcastTurnaroundMs;

// Wall time of number requests to addresses 1..kScanLast by `master`, which
// keeps its connections as a scan does.
double NumberScanMs(ModbusMaster& master) {
    master.KeepConnections(true);
    const auto start = Clock::now();
    for (int address = 1; address <= kScanLast; ++address) {
        uint16_t value = 0;
        master.ReadHoldingRegisters(static_cast<uint8_t>(address), kDefaultAddressRegister, 1,
                                    &value);
    }
    const double wall = Ms(Clock::now() - start);
    master.KeepConnections(false);
    return wall;
}

// The search's front ends, showing nothing: what is timed is the search.
class QuietView : public EventPump, public OperationEvents, public LineSearchView {
public:
    void Event(const std::string&) override {}
    void ProcessMessages() override {}
    void WaitForActivity(int inputFd, int maxWaitMs) override {
        pump_.WaitForActivity(inputFd, maxWaitMs);
    }
    void ShowSearchProgress(const SearchProgress&) override {}
    void CombinationTried(const CombinationResult&) override {}

private:
    PollEventPump pump_;
};

#ifdef MBT_BENCH_LIBMODBUS
// Median wall time of `requests` reads of `count` registers from `reg` of
// `slave` by libmodbus on `path`; -1 when it cannot connect or no read
// succeeds. A read of one register must give `slave` (the address register).
double LibmodbusRequestMs(const std::string& path, int baud, int slave, int reg, int requests,
                          int count = 1) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), baud, 'N', 8, 1);
    if (ctx == nullptr) return -1;
    modbus_set_slave(ctx, slave);
    modbus_set_response_timeout(ctx, 1, 0);
    std::vector<double> wall;
    if (modbus_connect(ctx) == 0) {
        for (int i = 0; i < requests; ++i) {
            uint16_t values[kMaxReadRegisters] = {};
            const auto start = Clock::now();
            const int got = modbus_read_registers(ctx, reg, count, values);
            const auto end = Clock::now();
            if (got == count && (count > 1 || values[0] == slave)) wall.push_back(Ms(end - start));
        }
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return wall.empty() ? -1 : Median(wall);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    PtyBus line(std::make_shared<DeviceBus>(BenchLine()));
    std::string error;
    if (!line.Start("", &error)) {
        std::fprintf(stderr, "mbt_bench: cannot start the simulated bus: %s\n", error.c_str());
        return 1;
    }
    const std::string path = line.SlavePath();
    const BusConfig& bus = line.Bus().Config();

    // The journal is open, as it is during every operation.
    const auto folder = std::filesystem::temp_directory_path() / "mbt_bench_journal";
    std::filesystem::create_directories(folder);
    OperationJournal journal(folder.string());
    journal.Open();

    LinkSettings settings = LinkSettingsDefaults();
    settings.baudrate = bus.baud;
    settings.t35 = 1;
    settings.timeout = 1000;
    PollEventPump pump;
    // One holder watch for all requests, as the program's own port factory has.
    auto holderWatch = std::make_shared<PortHolderWatch>();
    ModbusMaster master(settings, journal, pump, [path, holderWatch](int32_t) {
        return std::make_unique<RS232Sync>([path](int32_t) { return path; }, holderWatch);
    });

    // request_ms, line_ms, overhead_ms
    constexpr int kAnswerBytes = 7;  // address, 03, count, two data bytes, CRC
    const double answerMs = bus.pacing ? kAnswerBytes * bus.CharMs() : 0.0;
    std::vector<double> wall, linePart;
    int failures = 0;
    for (int i = 0; i < requests; ++i) {
        uint16_t value = 0;
        const auto start = Clock::now();
        const ModbusStatus status =
            master.ReadHoldingRegisters(kDevice, bus.addressRegister, 1, &value);
        const auto end = Clock::now();
        if (status != msOk || value != kDevice) {
            ++failures;
            std::fprintf(stderr, "mbt_bench: request %d: %s\n", i + 1,
                         status == msOk ? "wrong value" : ModbusStatusText(status));
            continue;
        }
        wall.push_back(Ms(end - start));
        const double turnaround =
            std::chrono::duration<double, std::milli>(line.Stats().turnaroundLast).count();
        linePart.push_back(settings.t35 + turnaround + answerMs);
    }
    if (wall.empty()) {
        std::fprintf(stderr, "mbt_bench: no request succeeded\n");
        return 1;
    }
    const double requestMs = Median(wall);
    const double lineMs = Median(linePart);

    // poll_ms and poll_cpu_pct: a register session on the same line.
    constexpr uint16_t kPollCount = 10;
    std::vector<double> polls;
    int pollFailures = 0;
    double pollCpuPct = -1;
    {
        ModbusSession session(master);
        for (int i = 0; i < requests; ++i) {
            std::vector<uint16_t> values;
            const auto start = Clock::now();
            const RegisterReply reply =
                session.Read(kDevice, rtHolding, kStatusFirst, kPollCount, &values);
            const auto end = Clock::now();
            if (reply.status == msOk) {
                polls.push_back(Ms(end - start));
            } else {
                ++pollFailures;
            }
        }
        // A poll every 100 ms: the session reads, then the front end's pump
        // sleeps until the next one is due.
        constexpr auto kPollInterval = std::chrono::milliseconds(100);
        constexpr int kPolls = 30;
        const double cpu0 = ProcessCpuMs();
        const auto poll0 = Clock::now();
        for (int i = 0; i < kPolls; ++i) {
            std::vector<uint16_t> values;
            if (session.Read(kDevice, rtHolding, kStatusFirst, kPollCount, &values).status != msOk)
                ++pollFailures;
            const auto due = poll0 + (i + 1) * kPollInterval;
            for (auto now = Clock::now(); now < due; now = Clock::now()) {
                pump.ProcessMessages();
                pump.WaitForActivity(
                    -1, static_cast<int>(
                            std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
            }
        }
        pollCpuPct = 100.0 * (ProcessCpuMs() - cpu0) / Ms(Clock::now() - poll0);
    }

    // tcp_request_ms: the same line behind mbsim's gateway, same settings.
    TcpBus gateway(std::make_shared<DeviceBus>(BenchLine()));
    if (!gateway.Start("127.0.0.1", 0, &error)) {
        std::fprintf(stderr, "mbt_bench: cannot start the simulated gateway: %s\n", error.c_str());
        return 1;
    }
    int tcpFailures = 0;
    const double tcpMs = TcpRequestMs(gateway.Address(), (folder / "settings.ini").string(),
                                      settings, journal, requests, &tcpFailures);
    gateway.Stop();

    // mbtcp_request_ms and mbtcp_scan_ratio: the same line behind mbsim's
    // Modbus TCP gateway.
    MbtcpSettings mbtcpSettings;
    mbtcpSettings.responseTimeoutMs = kGatewayDeviceTimeoutMs;
    MbtcpBus mbtcpGateway(std::make_shared<DeviceBus>(BenchLine()), mbtcpSettings);
    if (!mbtcpGateway.Start("127.0.0.1", 0, &error)) {
        std::fprintf(stderr, "mbt_bench: cannot start the simulated Modbus TCP gateway: %s\n",
                     error.c_str());
        return 1;
    }
    int mbtcpFailures = 0;
    const double mbtcpMs = TcpRequestMs(mbtcpGateway.Address(), (folder / "settings.ini").string(),
                                        settings, journal, requests, &mbtcpFailures, true);
    double mbtcpScanMs = 0;
    {
        LinkSettings scanSettings = settings;
        scanSettings.port = 3;
        scanSettings.timeout = kScanTimeoutMs;
        PollEventPump scanPump;
        ModbusMaster gatewayMaster(scanSettings, journal, scanPump,
                                   SystemPortFactory((folder / "settings.ini").string()));
        mbtcpScanMs = NumberScanMs(gatewayMaster);
    }
    mbtcpGateway.Stop();
    settings.timeout = kScanTimeoutMs;
    const double directScanMs = NumberScanMs(master);

    // wait_cpu_pct: one request nobody answers.
    settings.timeout = 2000;
    const double cpu0 = ProcessCpuMs();
    const auto wait0 = Clock::now();
    uint16_t unused = 0;
    const ModbusStatus silent =
        master.ReadHoldingRegisters(kFirstSilent, bus.addressRegister, 1, &unused);
    const double waitWall = Ms(Clock::now() - wait0);
    const double waitCpu = ProcessCpuMs() - cpu0;

    // empty_scan_ratio: number requests to 50 silent addresses.
    settings.timeout = 20;
    const auto scan0 = Clock::now();
    for (int a = 0; a < kSilentCount; ++a)
        master.ReadHoldingRegisters(static_cast<uint8_t>(kFirstSilent + a), bus.addressRegister, 1,
                                    &unused);
    const double scanWall = Ms(Clock::now() - scan0);

    // detect_ratio: a search over silent addresses, as the program runs it.
    QuietView quiet;
    const PortFactory ports = [path, holderWatch](int32_t) {
        return std::make_unique<RS232Sync>([path](int32_t) { return path; }, holderWatch);
    };
    ModbusMaster searchHost(settings, journal, quiet, ports);
    DeviceOperations operations(settings, searchHost, journal, (folder / "settings.ini").string(),
                                ports, quiet);
    LineSearchOptions silentSearch;
    silentSearch.first = kFirstSilent;
    silentSearch.last = kFirstSilent + kSearchAddresses - 1;
    silentSearch.rates = {9600, 19200};
    silentSearch.timeoutMs = kSearchTimeoutMs;
    const size_t combinations = SearchOrder(settings, silentSearch).size();
    const auto search0 = Clock::now();
    const LineSearchReport searched = operations.SearchLineSettings(silentSearch, quiet, quiet);
    const double searchWall = Ms(Clock::now() - search0);
    journal.Open();  // the search closes the journal when it ends

#ifdef MBT_BENCH_LIBMODBUS
    const double libmodbusMs =
        LibmodbusRequestMs(path, bus.baud, kDevice, bus.addressRegister, requests);
    const double libmodbusPollMs =
        LibmodbusRequestMs(path, bus.baud, kDevice, kStatusFirst, requests, kPollCount);
#endif

    // holder_scan_ms
    std::vector<double> scans;
    struct stat node {};
    stat(path.c_str(), &node);
    for (int i = 0; i < 20; ++i) {
        const auto scan = Clock::now();
        OtherPortHolders(node.st_rdev);
        scans.push_back(Ms(Clock::now() - scan));
    }

    journal.Close();
    line.Stop();
    std::filesystem::remove_all(folder);

    std::printf("request_ms %.3f\n", requestMs);
    std::printf("line_ms %.3f\n", lineMs);
    std::printf("overhead_ms %.3f\n", requestMs - lineMs);
    std::printf("wait_cpu_pct %.2f\n", 100.0 * waitCpu / waitWall);
    std::printf("empty_scan_ratio %.3f\n", scanWall / (kSilentCount * 20.0));
    // With t35 = 1 ms a busy machine can pause the bus between two answer
    // bytes for longer than the interval, which splits the answer: counted,
    // not fatal, and left out of the medians.
    std::printf("failed_requests %d\n", failures);
    std::printf("holder_scan_ms %.3f\n", Median(scans));
    if (tcpMs > 0) {
        std::printf("tcp_request_ms %.3f\n", tcpMs);
        std::printf("tcp_failed_requests %d\n", tcpFailures);
    } else {
        std::fprintf(stderr, "mbt_bench: no read through the gateway succeeded\n");
    }
    if (mbtcpMs > 0) {
        std::printf("mbtcp_request_ms %.3f\n", mbtcpMs);
        std::printf("mbtcp_request_ratio %.3f\n", mbtcpMs / requestMs);
        std::printf("mbtcp_failed_requests %d\n", mbtcpFailures);
    } else {
        std::fprintf(stderr, "mbt_bench: no read through the Modbus TCP gateway succeeded\n");
    }
    std::printf("mbtcp_scan_ratio %.3f\n", mbtcpScanMs / directScanMs);
    if (!polls.empty()) std::printf("poll_ms %.3f\n", Median(polls));
    std::printf("poll_failed_requests %d\n", pollFailures);
    std::printf("poll_cpu_pct %.2f\n", pollCpuPct);
    std::printf("detect_ratio %.3f\n",
                searchWall / (combinations * kSearchAddresses * kSearchTimeoutMs));
#ifdef MBT_BENCH_LIBMODBUS
    if (libmodbusMs > 0) {
        std::printf("libmodbus_request_ms %.3f\n", libmodbusMs);
        std::printf("request_ratio %.3f\n", requestMs / libmodbusMs);
    } else {
        std::fprintf(stderr, "mbt_bench: libmodbus read nothing from the simulated bus\n");
    }
    if (libmodbusPollMs > 0 && !polls.empty()) {
        std::printf("libmodbus_poll_ms %.3f\n", libmodbusPollMs);
        std::printf("poll_ratio %.3f\n", Median(polls) / libmodbusPollMs);
    } else {
        std::fprintf(stderr, "mbt_bench: libmodbus read nothing from the simulated bus\n");
    }
#endif
    if (silent != msNoAnswer) {
        std::fprintf(stderr, "mbt_bench: the silent address answered\n");
        return 1;
    }
    if (searched.end != LineSearchEnd::leFinished || searched.results.size() != combinations ||
        FirstFound(searched) != nullptr) {
        std::fprintf(stderr, "mbt_bench: the search of the silent line did not run through\n");
        return 1;
    }
    return 0;
}
