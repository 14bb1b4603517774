// Figures of the passive line monitor on a saturated simulated line. One
// device at address 1 on a paced 115200 bit/s line (PtyBus) with a tap
// (LineTap); a flood master works the line as fast as the protocol lets it:
// a request, the whole answer, the line's t3.5 (1.75 ms at this rate), the
// next request. The monitor (LineMonitor, as mbtester-cli monitor runs it:
// the poll event pump, the system's serial port on the tap) listens on this
// thread meanwhile. Prints one "name value" line per figure:
//
//   monitor_frames_per_s  frames the monitor reported per second of the flood
//   monitor_cpu_pct       CPU time of the monitor's thread over its wall time
//   monitor_frames_lost   frames on the line (every request the flood sent,
//                         every answer it received) the monitor did not
//                         report whole with a good CRC
//   monitor_bytes_dropped bytes the tap could not hand on (a listener that
//                         did not keep up)
//   line_answers_split    answers the simulated bus, held up by the machine,
//                         wrote with a pause of t3.5 or more inside; the
//                         monitor joins the pieces again and shows the pause
//                         (the pseudo-terminal's own delivery can part an
//                         answer too, unseen by the bus)
//
// Usage: mbt_monitor_bench [seconds]   (default 3)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchLine.h"
#include "modbus/EventPump.h"
#include "operations/LineMonitor.h"
#include "serial/Rs232.h"
#include "settings/LinkSettings.h"
#include "sim/DeviceBus.h"
#include "sim/LineTap.h"
#include "sim/PtyBus.h"
#include "sim/SimAnswer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint8_t kDevice = kBenchDevice;
constexpr size_t kAnswerBytes = 7;  // address, 03, count, two data bytes, CRC

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct FloodCount {
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> answers{0};
    std::atomic<int64_t> elapsedUs{0};  // from the first request to the last answer
};

// Works the line at `path` for `length`: request, whole answer, t3.5, next.
void Flood(const std::string& path, uint16_t reg, Clock::duration length, FloodCount& count) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
    // One register from `reg`.
    const std::vector<uint8_t> request =
        MakeFrame(kDevice, {0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0, 1});
    const auto start = Clock::now();
    const auto end = start + length;
    while (Clock::now() < end) {
        if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            break;
        ++count.requests;
        size_t got = 0;
        uint8_t answer[64];
        const auto answerBy = Clock::now() + 100ms;
        while (got < kAnswerBytes && Clock::now() < answerBy) {
            pollfd pfd{fd, POLLIN, 0};
            poll(&pfd, 1, 10);
            const ssize_t n = read(fd, answer, sizeof answer);
            if (n > 0) got += static_cast<size_t>(n);
        }
        if (got != kAnswerBytes) break;  // the count would no longer say what was on the line
        ++count.answers;
        count.elapsedUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        std::this_thread::sleep_for(1750us);  // t3.5 at this rate
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const BusConfig config = BenchLine();
    const uint16_t reg = config.addressRegister;

    std::string error;
    auto tap = std::make_shared<LineTap>();
    if (!tap->Start("", &error)) {
        std::fprintf(stderr, "mbt_monitor_bench: cannot start the tap: %s\n", error.c_str());
        return 1;
    }
    PtyBus line(std::make_shared<DeviceBus>(config));
    line.SetTap(tap);
    if (!line.Start("", &error)) {
        std::fprintf(stderr, "mbt_monitor_bench: cannot start the simulated bus: %s\n",
                     error.c_str());
        return 1;
    }

    LinkSettings settings = LinkSettingsDefaults();
    settings.baudrate = config.baud;
    settings.t35 = 0;  // the line's own t3.5
    settings.port = 3;
    const std::string tapPath = tap->SlavePath();
    PollEventPump pump;
    LineMonitor monitor(settings, pump, [tapPath](int32_t) {
        return std::make_unique<RS232Sync>([tapPath](int32_t) { return tapPath; });
    });

    FloodCount count;
    std::thread flood;
    uint64_t frames = 0;
    uint64_t goodFrames = 0;
    double cpu0 = 0;
    Clock::time_point wall0;
    const MonitorResult result = monitor.Run(
        std::chrono::milliseconds(seconds * 1000 + 300),
        [&](std::chrono::microseconds) {
            cpu0 = ThreadCpuMs();
            wall0 = Clock::now();
            flood = std::thread(Flood, line.SlavePath(), reg, std::chrono::seconds(seconds),
                                std::ref(count));
        },
        [&](const MonitorFrame& frame) {
            ++frames;
            if (frame.decoded.crcOk) ++goodFrames;
        });
    const double cpu = ThreadCpuMs() - cpu0;
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
    if (flood.joinable()) flood.join();
    const uint64_t dropped = tap->BytesDropped();
    const uint64_t split = line.Stats().answersSplit;
    line.Stop();
    tap->Stop();

    if (result.end == mePortFailed || frames == 0) {
        std::fprintf(stderr, "mbt_monitor_bench: the monitor heard nothing on the tap\n");
        return 1;
    }
    const uint64_t onLine = count.requests + count.answers;
    const double floodS = count.elapsedUs / 1e6;
    std::printf("monitor_frames_per_s %.0f\n", floodS > 0 ? frames / floodS : 0.0);
    std::printf("monitor_cpu_pct %.2f\n", 100.0 * cpu / wall);
    std::printf("monitor_frames_lost %llu\n",
                static_cast<unsigned long long>(onLine > goodFrames ? onLine - goodFrames : 0));
    std::printf("monitor_bytes_dropped %llu\n", static_cast<unsigned long long>(dropped));
    std::printf("line_answers_split %llu\n", static_cast<unsigned long long>(split));
    return 0;
}
