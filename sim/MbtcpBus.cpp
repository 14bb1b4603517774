/*
 * Serves Modbus TCP clients on a loopback address and passes their requests one at a time to a
 * simulated serial line. A request travels from ReadClient through TakeRequests into queue_;
 * StartNext writes it to the line, Serve gathers the answer, FinishAnswer checks it, and Answer
 * and Flush return it under its transaction number. One thread, running Serve, works on the
 * clients, the queue and the current request without a lock; statsMutex_ guards just the counters.
 * Start therefore prepares that state before the thread exists, and Stop joins the thread before
 * clearing it.
 */
#include "sim/MbtcpBus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "modbus/Modbusframe.h"
#include "sim/RawPty.h"
#include "sim/SimDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client's received bytes beyond which the gateway reads no more of it
// until it has taken requests out: a whole request and then some.
constexpr size_t kMaxClientInput = 2 * (kMbapHeaderSize - 1 + kMaxMbapLength);
// Answers a client leaves unread beyond which the gateway takes no more of
// its requests.
constexpr size_t kMaxClientOutput = 4096;
// What the gateway keeps of one answer; the rest is noise, the answer damaged.
constexpr size_t kMaxAnswerBytes = 1024;

// Keeps fractions of a millisecond: 1.75 ms becomes 1750000 ns on a clock that counts nanoseconds.
Clock::duration FromMs(double ms) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
}

// A wake time may pass while Serve is still preparing its poll. The negative rest becomes zero,
// because ppoll rejects a negative time and Serve would end on that error. 2.5 s becomes 2 s and
// 500000000 ns.
timespec ToTimespec(Clock::duration d) {
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// High byte first, as Modbus TCP sends its header fields: 0x01 0x2C gives 300.
uint16_t Wire16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// "127.0.0.1:40000" or "[::1]:40000"; "?" when the system does not say.
std::string PeerOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in4->sin_port));
}

}  // namespace

MbtcpBus::MbtcpBus(std::shared_ptr<DeviceBus> bus, MbtcpSettings settings)
    : line_(std::move(bus)), settings_(settings) {}

MbtcpBus::~MbtcpBus() { Stop(); }

bool MbtcpBus::Start(const std::string& host, uint16_t port, std::string* error) {
    // This check comes before fail is used, since fail would close the descriptors of the gateway
    // that is running.
    if (thread_.joinable()) {
        *error = "the bus is already being served";
        return false;
    }
    // Undoes whatever has been opened so far, so each later step can give up with one call and a
    // new Start finds a clean state.
    auto fail = [&](const std::string& what) {
        *error = what;
        CloseFd(listenFd_);
        CloseFd(lineFd_);
        CloseFd(stopFd_);
        line_.Stop();
        address_.clear();
        port_ = 0;
        return false;
    };
    if (settings_.responseTimeoutMs < 1) return fail("the response time-out must be above 0");
    if (settings_.maxConnections < 1) return fail("at least one connection must be allowed");
    if (settings_.idleMs < 0) return fail("the idle time must not be negative");
    if (!IsLoopbackHost(host)) return fail(host + " is no loopback address");
    // The line has to run first: its SlavePath names the terminal that is opened next.
    if (!line_.Start("", error)) return fail(*error);
    // The gateway's serial port: the device side of the line's terminal.
    lineFd_ = OpenGatewaySide(line_.SlavePath(), error);
    if (lineFd_ < 0) return fail(*error);
    if (!ListenOnLoopback(host, port, &listenFd_, &port_, error)) return fail(*error);
    address_ = ServedAddress("mbtcp", host, port_);

    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return fail(std::string("cannot make an eventfd: ") + std::strerror(errno));
    {
        // The counters are reset here and not in Stop, so the figures of a finished run can still
        // be read.
        std::lock_guard lock(statsMutex_);
        stats_ = {};
    }
    clients_.clear();
    queue_.clear();
    current_.reset();
    quietUntil_ = Clock::now();
    thread_ = std::thread(&MbtcpBus::Serve, this);
    return true;
}

// Serve does not read the eventfd empty, so the request to stop stays visible until the thread has
// seen it. Only after the join may the clients, the queue and the descriptors be touched from
// here. A second call finds no thread and empty containers.
void MbtcpBus::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    for (auto& [id, client] : clients_) CloseFd(client.fd);
    clients_.clear();
    open_ = 0;
    queue_.clear();
    current_.reset();
    CloseFd(listenFd_);
    CloseFd(lineFd_);
    CloseFd(stopFd_);
    line_.Stop();
}

MbtcpStats MbtcpBus::Stats() const {
    std::lock_guard lock(statsMutex_);
    return stats_;
}

// Takes the counter as a pointer to member, so that every increment goes through the lock that
// Stats uses for its copy.
void MbtcpBus::Count(uint64_t MbtcpStats::*counter) {
    std::lock_guard lock(statsMutex_);
    ++(stats_.*counter);
}

// Called on the serving thread: a callback that blocks holds up all clients and the line, and one
// that called Stop would have the thread join itself.
void MbtcpBus::Log(const std::string& text) {
    if (eventLog_) eventLog_(text);
}

// Each round first settles what is due by the clock (finish an answer, start a request, close idle
// clients), then sleeps until the earliest coming time or an event, and then moves bytes. The work
// that new bytes make possible is done at the top of the next round.
void MbtcpBus::Serve() {
    const Clock::duration gap = FromMs(Bus().Config().FrameGapMs());
    std::array<uint8_t, 4096> buffer{};
    for (;;) {
        Clock::time_point now = Clock::now();
        // Before the first byte the deadline decides; from then on only silence does. With a
        // deadline at 1000 ms and a gap of 4 ms, an answer that arrives from 990 to 1005 ms is
        // finished at about 1009 ms, not cut off at 1000.
        if (current_ && (answer_.empty() ? now >= deadline_ : now - lastLineByte_ >= gap)) {
            FinishAnswer();
        }
        StartNext(now);

        // Stays empty when nothing is due by the clock; ppoll then waits without a limit.
        std::optional<Clock::time_point> wake;
        auto wakeBy = [&wake](Clock::time_point at) {
            if (!wake || at < *wake) wake = at;
        };
        if (current_) {
            wakeBy(answer_.empty() ? deadline_ : lastLineByte_ + gap);
        } else if (!queue_.empty()) {
            wakeBy(quietUntil_);
        }
        const Clock::duration idle = std::chrono::milliseconds(settings_.idleMs);
        // Collected first and closed afterwards, because CloseClient erases from the container
        // this loop walks through. A client with requests still waiting is not idle, however long
        // the line takes.
        std::vector<uint64_t> idleClients;
        for (const auto& [id, client] : clients_) {
            if (settings_.idleMs == 0 || client.waiting > 0) continue;
            if (now - client.lastActivity >= idle) {
                idleClients.push_back(id);
            } else {
                wakeBy(client.lastActivity + idle);
            }
        }
        for (const uint64_t id : idleClients) {
            Count(&MbtcpStats::closedIdle);
            CloseClient(id, "idle");
        }

        std::vector<pollfd> fds = {
            {stopFd_, POLLIN, 0}, {lineFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // ids[i] belongs to fds[3 + i], after the three fixed descriptors. Ids are kept instead of
        // references because a handler may close the client; the next handler then looks the id
        // up, finds nothing and returns.
        std::vector<uint64_t> ids;
        for (const auto& [id, client] : clients_) {
            short events = 0;
            // A client over one of these limits is not polled for input, so its further bytes stay
            // in the socket and TCP slows the sender down.
            if (client.waiting < kMaxQueuedPerClient && client.in.size() < kMaxClientInput &&
                client.out.size() < kMaxClientOutput) {
                events |= POLLIN;
            }
            if (!client.out.empty()) events |= POLLOUT;
            fds.push_back({client.fd, events, 0});
            ids.push_back(id);
        }
        timespec wait{};
        if (wake) wait = ToTimespec(*wake - Clock::now());
        if (ppoll(fds.data(), fds.size(), wake ? &wait : nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        now = Clock::now();

        if (fds[1].revents & POLLIN) {
            // Reads until nothing is left, so lineFd_ must be non-blocking; otherwise the last
            // read would hold up the whole gateway.
            for (ssize_t n; (n = ::read(lineFd_, buffer.data(), buffer.size())) > 0;) {
                // Bytes while no answer is awaited are a late answer: dropped.
                if (!current_) continue;
                // Bytes past the limit are dropped, but lastLineByte_ still moves, so a noisy line
                // has to fall silent before the answer is judged. What was kept is already too
                // long to pass as a frame.
                if (answer_.size() <= kMaxAnswerBytes) {
                    answer_.insert(answer_.end(), buffer.begin(), buffer.begin() + n);
                }
                lastLineByte_ = now;
            }
        }
        if (fds[2].revents & POLLIN) Accept();
        for (size_t i = 0; i < ids.size(); ++i) {
            const short revents = fds[3 + i].revents;
            // Reset or gone both ways: nothing more can reach the client.
            if (revents & (POLLHUP | POLLERR)) {
                CloseClient(ids[i], "connection lost");
                continue;
            }
            if (revents & POLLOUT) Flush(ids[i]);
            if (revents & POLLIN) ReadClient(ids[i]);
        }
    }
}

// Takes connections until accept4 fails, which needs a non-blocking listening socket.
void MbtcpBus::Accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const std::string peer = PeerOf(fd);
        // A connection too many is accepted and closed at once, so the client learns of it instead
        // of waiting in the backlog.
        if (clients_.size() >= static_cast<size_t>(settings_.maxConnections)) {
            // Counted first: a client that sees the close finds it counted.
            Count(&MbtcpStats::refused);
            ::close(fd);
            Log("connection from " + peer + " refused: " + std::to_string(clients_.size()) +
                " open already");
            continue;
        }
        // An answer goes back as soon as the line gives it.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Ids count upwards and are not reused when a client goes, unlike descriptors. A request
        // left in the queue by a closed client therefore cannot be answered to a later one.
        const uint64_t id = nextClient_++;
        Client& client = clients_[id];
        client.fd = fd;
        client.lastActivity = Clock::now();
        ++open_;
        Count(&MbtcpStats::connections);
        Log("connection " + std::to_string(id) + " from " + peer + " opened");
    }
}

void MbtcpBus::ReadClient(uint64_t id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& client = it->second;
    std::array<uint8_t, kMaxClientInput> buffer{};
    // The std::min keeps the unsigned subtraction from wrapping, and room never exceeds the size
    // of buffer.
    const size_t room = kMaxClientInput - std::min(kMaxClientInput, client.in.size());
    // A recv of zero bytes would return 0, which below means that the client has closed.
    if (room == 0) return;
    const ssize_t n = ::recv(client.fd, buffer.data(), room, MSG_DONTWAIT);
    if (n > 0) {
        client.in.insert(client.in.end(), buffer.begin(), buffer.begin() + n);
        client.lastActivity = Clock::now();
        // TakeRequests may close the client, so the reference must not be used after this call.
        TakeRequests(id);
    } else if (n == 0) {
        CloseClient(id, "closed by the client");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        CloseClient(id, std::strerror(errno));
    }
}

// Cuts whole requests out of the client's input and queues them; an incomplete one stays for the
// next read. Bytes may also stay because the client has reached kMaxQueuedPerClient. No new input
// need arrive to bring them out, so StartNext and FinishAnswer call this again after lowering
// waiting.
void MbtcpBus::TakeRequests(uint64_t id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& client = it->second;
    size_t at = 0;
    while (client.waiting < kMaxQueuedPerClient && client.in.size() - at >= kMbapHeaderSize) {
        const uint8_t* header = client.in.data() + at;
        const uint16_t protocol = Wire16(header + 2);
        const uint16_t length = Wire16(header + 4);
        // After a wrong header the start of the next request cannot be found in the stream, so the
        // connection is closed rather than resynchronised.
        if (protocol != 0 || length < kMinMbapLength || length > kMaxMbapLength) {
            Count(&MbtcpStats::closedMalformed);
            CloseClient(id, protocol != 0 ? "protocol id " + std::to_string(protocol)
                                          : "length " + std::to_string(length));
            return;
        }
        // The length field counts from the unit id on: the header's last byte.
        const size_t size = kMbapHeaderSize - 1 + length;
        if (client.in.size() - at < size) break;
        Request request;
        request.client = id;
        request.transaction = Wire16(header);
        request.unit = header[6];
        request.pdu.assign(header + kMbapHeaderSize, header + size);
        queue_.push_back(std::move(request));
        ++client.waiting;
        Count(&MbtcpStats::requests);
        at += size;
    }
    // Erased once after the loop; header points into this buffer while requests are being cut out.
    client.in.erase(client.in.begin(), client.in.begin() + static_cast<ptrdiff_t>(at));
}

// Sends as much as the socket takes. The rest stays in out, which makes Serve ask for POLLOUT and
// call this again. An error closes the client, so callers must look it up anew afterwards.
// MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE that could end the
// process.
void MbtcpBus::Flush(uint64_t id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& client = it->second;
    while (!client.out.empty()) {
        const ssize_t n =
            ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.out.erase(client.out.begin(), client.out.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        CloseClient(id, n < 0 ? std::strerror(errno) : "send failed");
        return;
    }
}

// Erasing the client invalidates references and iterators to it; an id that is already gone is
// ignored, so a second call does no harm.
void MbtcpBus::CloseClient(uint64_t id, const std::string& why) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    // Counted first: a client that sees the close finds it counted.
    --open_;
    CloseFd(it->second.fd);
    clients_.erase(it);
    // Its requests still in the queue are skipped when their turn comes.
    Log("connection " + std::to_string(id) + " closed: " + why);
}

// Puts the next request on the line if none is under way and the quiet time is over. The loop goes
// round again only to pass over requests whose client has gone; a request that expects an answer
// sets current_ and so ends it.
void MbtcpBus::StartNext(Clock::time_point now) {
    while (!current_ && !queue_.empty() && now >= quietUntil_) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        const auto client = clients_.find(request.client);
        if (client == clients_.end()) continue;

        // What the line still had to say belongs to an earlier request.
        std::array<uint8_t, 512> stale{};
        while (::read(lineFd_, stale.data(), stale.size()) > 0) {
        }
        // Kept beyond the write: FinishAnswer compares the start of the answer with it to find the
        // echo.
        sent_ = MakeFrame(request.unit, request.pdu);
        if (!WriteToTerminal(lineFd_, sent_.data(), sent_.size(), stopFd_)) {
            // Stop came meanwhile, or the line failed: the request is lost.
            --client->second.waiting;
            return;
        }
        const Clock::time_point written = Clock::now();
        const Clock::duration turnaround =
            FromMs(Bus().Config().FrameGapMs()) + std::chrono::milliseconds(kBroadcastTurnaroundMs);
        // No device answers a broadcast, so it does not become current_ and its place in the
        // client's quota is free at once.
        if (request.unit == kBroadcastAddress) {
            Count(&MbtcpStats::broadcasts);
            --client->second.waiting;
            // The line must take the broadcast as a frame of its own and the
            // devices carry it out before the next request goes out.
            quietUntil_ = written + turnaround;
            TakeRequests(request.client);
            return;
        }
        current_ = std::move(request);
        answer_.clear();
        echoSkipped_ = false;
        // Never shorter than the turnaround: after a time-out the next
        // request must not join this one on the line.
        deadline_ =
            written + std::max<Clock::duration>(
                          std::chrono::milliseconds(settings_.responseTimeoutMs), turnaround);
    }
}

// Called when the answer has ended in silence or the deadline has passed with nothing received.
// Every path but the early return for a lone echo ends the current request and frees its place in
// the client's quota.
void MbtcpBus::FinishAnswer() {
    // An echoing line returns the request ahead of the answer: of 15 bytes after an 8-byte
    // request, 7 remain. echoSkipped_ limits this to once per request, because a genuine answer
    // can equal its request, as with Modbus function 06.
    if (!answer_.empty() && Bus().Config().echo && !echoSkipped_ &&
        answer_.size() >= sent_.size() && std::equal(sent_.begin(), sent_.end(), answer_.begin())) {
        echoSkipped_ = true;
        answer_.erase(answer_.begin(), answer_.begin() + static_cast<ptrdiff_t>(sent_.size()));
        // The answer itself is still to come, within the same time-out.
        if (answer_.empty()) return;
    }
    if (answer_.empty()) {
        Count(&MbtcpStats::noAnswer);
        Fail("no answer");
    } else if (answer_.size() < kAddressSize + 1 + kCrcSize || answer_.size() > kMaxFrameSize ||
               answer_[0] != current_->unit || !FrameCrcOk(answer_.data(), answer_.size())) {
        Count(&MbtcpStats::damaged);
        Fail("damaged answer");
    } else {
        Count(&MbtcpStats::answered);
        // 01 03 02 00 2A and two CRC bytes give the pdu 03 02 00 2A; the TCP side has no CRC.
        Answer(std::vector<uint8_t>(answer_.begin() + kAddressSize, answer_.end() - kCrcSize));
    }
    // Looked up only now, since sending the answer may have closed the client. The id is copied
    // because current_, which holds it, is reset before TakeRequests needs it.
    const auto client = clients_.find(current_->client);
    const uint64_t id = current_->client;
    current_.reset();
    answer_.clear();
    if (client != clients_.end()) {
        --client->second.waiting;
        TakeRequests(id);
    }
}

// Reads pdu[0], so a queued request must hold at least its function code; the lower length limit
// in TakeRequests has to ensure that. In silent mode the client gets nothing, but FinishAnswer
// still frees its place.
void MbtcpBus::Fail(const char* why) {
    const Request& request = *current_;
    Log("transaction " + std::to_string(request.transaction) + ", unit " +
        std::to_string(request.unit) + ": " + why +
        (settings_.silent ? ", nothing answered" : ", exception 0x0B answered"));
    if (settings_.silent) return;
    // Function 0x03 is answered with 0x83 0x0B.
    Answer({static_cast<uint8_t>(request.pdu[0] | kExceptionFlag), kGatewayTargetFailed});
}

void MbtcpBus::Answer(const std::vector<uint8_t>& pdu) {
    const Request& request = *current_;
    const auto it = clients_.find(request.client);
    if (it == clients_.end()) return;  // the client went meanwhile
    Client& client = it->second;
    // Counts the unit id as well as the pdu: a 4-byte pdu gives length 5 and 11 bytes on the
    // connection.
    const auto length = static_cast<uint16_t>(1 + pdu.size());
    const uint8_t header[kMbapHeaderSize] = {static_cast<uint8_t>(request.transaction >> 8),
                                             static_cast<uint8_t>(request.transaction),
                                             0,
                                             0,
                                             static_cast<uint8_t>(length >> 8),
                                             static_cast<uint8_t>(length),
                                             request.unit};
    client.out.insert(client.out.end(), header, header + kMbapHeaderSize);
    client.out.insert(client.out.end(), pdu.begin(), pdu.end());
    // The idle time runs from the answer, so a slow line does not use it up.
    client.lastActivity = Clock::now();
    Flush(request.client);
}
