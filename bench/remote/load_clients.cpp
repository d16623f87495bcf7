// Client side of the remote load test: an epoll loop over the readers and the control pipe,
// and one thread per kind of abuse.
#include "load_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "load_common.h"

namespace varlo::load {
namespace {

// Marks the end of the login exchange: a reader discards everything up to and including it, and
// only the text after it is parsed as record lines.
const std::string kAcceptedText = "Password accepted.\r\n";
// Reply the logged-in megabyte sender waits for after sending "help"; receiving it shows the
// server still answers after the overlong line.
const std::string kHelpText = "Sorry that's all for now...\r\n";

int Connect(int port, int timeoutSec = 10) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval tv{timeoutSec, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may write only part of the text. MSG_NOSIGNAL turns a write to a connection
// the server has closed into a false return instead of a SIGPIPE that would end the client
// process.
bool SendAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads until `text` arrives (true) or the peer closes / the timeout passes (false).
bool ReadUntil(int fd, const std::string& text, std::string* all = nullptr) {
    std::string got;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A receive timeout also yields -1, so false covers close, error and timeout alike.
        if (n <= 0)
            return false;
        got.append(buf, size_t(n));
        if (got.find(text) != std::string::npos) {
            if (all)
                *all = got;
            return true;
        }
        // Past 1 MiB without a match, only the last text.size() bytes are kept, which is enough to
        // complete a match that began before the cut; `all` then receives only what was kept.
        if (got.size() > (1u << 20))
            got.erase(0, got.size() - text.size());
    }
}

// Reads until the server closes; true when it did within the timeout.
bool ReadUntilClosed(int fd) {
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close, and a reset also counts as closed by the server; a timeout
        // (EAGAIN) or any other error counts as not closed.
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
    }
}

// Skips hidden calls: NextShown(9) is 10 because 9 % 10 == 9, while NextShown(10) stays 10.
int64_t NextShown(int64_t seq) {
    while (!IsShown(seq))
        ++seq;
    return seq;
}

// State of one logged-in connection, shared by the epoll loop and the phase reports. lines and
// errors are reset after the load phase but lastSeq is not, so each phase compares it with that
// phase's own last call.
struct Reader {
    int fd = -1;
    std::string buffer;
    bool loggedIn = false;
    int64_t expect = 0;  // the reader must see the first shown call from here on next
    // -1 until the first record line is accepted, so AllReached fails for any last of 0 or more.
    int64_t lastSeq = -1;
    uint64_t lines = 0;
    uint64_t errors = 0;  // missing, repeated, out-of-order or unreadable lines
};

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};

// Sorts in place and picks the element at rank q*(n-1), rounded down: with 101 delays, p50 is
// element 50 and p99 element 99. Input is nanoseconds and output milliseconds; an empty list gives
// zeros.
Percentiles Summarise(std::vector<int64_t>& delays) {
    Percentiles p;
    if (delays.empty())
        return p;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) { return delays[size_t(q * double(delays.size() - 1))] / 1e6; };
    p.p50 = at(0.50);
    p.p99 = at(0.99);
    p.max = delays.back() / 1e6;
    return p;
}

// Drives the client side through phases, each started or ended by a message over the pipes. All
// readers share one epoll set served on the calling thread. Only RunAbuse runs on another thread:
// it reads plan_ and port_ and writes abuseReport_, ok_ and abuseDone_.
class ClientRun {
  public:
    ClientRun(const ClientPlan& plan, int toServer, int fromServer)
        : plan_(plan), toServer_(toServer), fromServer_(fromServer) {}

    int Run();

  private:
    bool OpenReaders();
    void OnReadable(Reader& r);
    bool AllReached(size_t count, int64_t last) const;
    bool Pump(int timeoutMs, const std::function<bool()>& done);
    std::string PhaseReport(const char* name, size_t count, int64_t last,
                            std::vector<int64_t>& delays);
    void RunAbuse();
    bool FreshLogin(int64_t last, std::string& report);

    ClientPlan plan_;
    int toServer_, fromServer_;
    int port_ = 0;
    int epoll_ = -1;
    std::vector<Reader> readers_;
    std::vector<int64_t> delays_;
    std::atomic<bool> abuseDone_{false};
    std::string abuseReport_;
    bool ok_ = true;
};

// Connects plan_.readers sockets and sends the password on each without waiting for the reply. The
// epoll data holds the reader's index, which Pump uses to find it. Returns false at the first
// connection that fails.
bool ClientRun::OpenReaders() {
    readers_.resize(size_t(plan_.readers));
    for (size_t i = 0; i < readers_.size(); ++i) {
        Reader& r = readers_[i];
        r.fd = Connect(port_);
        if (r.fd < 0)
            return false;
        SendAll(r.fd, std::string(kPassword) + "\r");
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, r.fd, &ev);
    }
    return true;
}

void ClientRun::OnReadable(Reader& r) {
    char buf[65536];
    for (;;) {
        // Drains every byte now available without blocking. EAGAIN ends the drain; a close or a
        // real error removes the reader from epoll and sets fd to -1, so it cannot reach later
        // calls.
        const ssize_t n = ::recv(r.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, r.fd, nullptr);
                ::close(r.fd);
                r.fd = -1;
            }
            break;
        }
        r.buffer.append(buf, size_t(n));
    }
    // One timestamp serves the whole batch just drained. Each line's delay is this minus the add
    // time the server wrote into the line.
    const int64_t now = NowNs();
    if (!r.loggedIn) {
        const size_t at = r.buffer.find(kAcceptedText);
        if (at == std::string::npos)
            return;
        r.loggedIn = true;
        r.buffer.erase(0, at + kAcceptedText.size());
    }
    size_t start = 0;
    // Splits off complete CRLF-terminated lines; a trailing partial line stays in the buffer for
    // the next read.
    for (size_t end; (end = r.buffer.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = r.buffer.substr(start, end - start);
        int64_t seq, ns;
        // A line that does not parse, or is not the next shown call after the last one seen,
        // counts as an error. An unreadable line is then skipped. A readable out-of-order line is
        // still accepted and resets expect, so one gap counts once rather than at every later
        // line.
        if (!ParseCallText(line, seq, ns) || seq != NextShown(r.expect)) {
            ++r.errors;
            if (!ParseCallText(line, seq, ns))
                continue;
        }
        r.expect = seq + 1;
        r.lastSeq = seq;
        ++r.lines;
        delays_.push_back(now - ns);
    }
    r.buffer.erase(0, start);
}

// True once each of the first count readers has seen a call at or past last; a reader closed
// before that keeps this false.
bool ClientRun::AllReached(size_t count, int64_t last) const {
    for (size_t i = 0; i < count; ++i) {
        if (readers_[i].lastSeq < last)
            return false;
    }
    return true;
}

// Serves the readers until `done` holds or `timeoutMs` pass.
bool ClientRun::Pump(int timeoutMs, const std::function<bool()>& done) {
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
    epoll_event events[256];
    while (!done()) {
        if (NowNs() > deadline)
            return false;
        // The 20 ms wait bounds how long a condition that now holds, or a passed deadline, goes
        // unnoticed while no reader has data.
        const int n = ::epoll_wait(epoll_, events, 256, 20);
        for (int i = 0; i < n; ++i)
            OnReadable(readers_[events[i].data.u64]);
    }
    return true;
}

// Sums over the first count readers and marks the run failed on any error or any reader short of
// last. Clearing delays afterwards makes the next phase measure only its own lines.
std::string ClientRun::PhaseReport(const char* name, size_t count, int64_t last,
                                   std::vector<int64_t>& delays) {
    uint64_t lines = 0, errors = 0;
    size_t incomplete = 0;
    for (size_t i = 0; i < count; ++i) {
        lines += readers_[i].lines;
        errors += readers_[i].errors;
        if (readers_[i].lastSeq < last)
            ++incomplete;
    }
    const Percentiles p = Summarise(delays);
    if (errors != 0 || incomplete != 0)
        ok_ = false;
    std::ostringstream out;
    out << name << ": " << count << " clients, " << lines << " lines received, " << errors
        << " missing/repeated/out of order, " << incomplete << " incomplete; delay AddMessage"
        << " -> line at the client: p50 " << p.p50 << " ms, p99 " << p.p99 << " ms, max " << p.max
        << " ms";
    delays.clear();
    return out.str();
}

void ClientRun::RunAbuse() {
    // Results of the four threads below. Each thread writes only its own counters; idleStillOpen
    // is cleared by this thread. The report reads the counters after all four threads have joined.
    std::atomic<int> dropsDone{0}, garbageClosed{0}, megaClosed{0}, halfClosedClosed{0};
    std::atomic<bool> megaLoggedInOk{false}, idleStillOpen{true};
    const int port = port_;

    std::thread drops([&] {
        for (int i = 0; i < plan_.drops; ++i) {
            const int fd = Connect(port);
            if (fd < 0)
                continue;
            // Every fourth connection, starting with the second, waits for the password prompt
            // before closing. The one after it sets a zero linger, so close sends a reset instead
            // of a normal close. The rest close at once.
            if (i % 4 == 1) {
                std::string banner;
                ReadUntil(fd, "Password: ", &banner);
            } else if (i % 4 == 2) {
                linger reset{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            ::close(fd);
            ++dropsDone;
        }
    });
    std::thread garbage([&] {
        // Fixed seed, so every run sends the same bytes.
        std::mt19937 random(12345);
        std::vector<int> fds;
        for (int i = 0; i < plan_.garbage; ++i) {
            // All garbage connections are opened and written first and only then waited on, so
            // they are all open at once; the 60 s timeout bounds the wait for each close.
            const int fd = Connect(port, 60);
            if (fd < 0)
                continue;
            std::string bytes(4096, '\0');
            for (char& c : bytes)
                c = char(random() & 0xff);
            SendAll(fd, bytes);
            fds.push_back(fd);
        }
        for (int fd : fds) {
            if (ReadUntilClosed(fd))
                ++garbageClosed;
            ::close(fd);
        }
    });
    std::thread megabyte([&] {
        const std::string mb(1 << 20, 'm');
        std::vector<std::thread> senders;
        for (int i = 0; i < plan_.megabytes; ++i) {
            // One thread per unauthenticated sender, so the megabytes go out at the same time. mb,
            // port and megaClosed are shared by reference; they outlive these threads because the
            // threads are joined before this lambda returns.
            senders.emplace_back([&] {
                const int fd = Connect(port, 60);
                if (fd < 0)
                    return;
                SendAll(fd, mb);  // stops when the server closes the connection
                if (ReadUntilClosed(fd))
                    ++megaClosed;
                ::close(fd);
            });
        }
        // A logged-in client sends a megabyte without a line end and is still answered.
        const int fd = Connect(port, 60);
        if (fd >= 0) {
            SendAll(fd, std::string(kPassword) + "\r");
            if (ReadUntil(fd, kAcceptedText)) {
                // The reply is read on a second thread while the megabyte is being sent, so
                // anything the server writes meanwhile is consumed. The "\r" after the megabyte
                // ends that line, and "help" asks for kHelpText.
                std::thread drain(
                    [fd, &megaLoggedInOk] { megaLoggedInOk = ReadUntil(fd, kHelpText); });
                SendAll(fd, mb);
                SendAll(fd, "\rhelp\r");
                drain.join();
            }
            ::close(fd);
        }
        for (auto& t : senders)
            t.join();
    });
    std::thread halfOpen([&] {
        std::vector<int> idle;
        for (int i = 0; i < plan_.idle; ++i) {
            const int fd = Connect(port);
            if (fd >= 0)
                idle.push_back(fd);
        }
        std::vector<int> half;
        // SHUT_WR sends end of stream but leaves reading open, so ReadUntilClosed can tell whether
        // the server then closes its side.
        for (int i = 0; i < plan_.halfClosed; ++i) {
            const int fd = Connect(port);
            if (fd < 0)
                continue;
            ::shutdown(fd, SHUT_WR);
            half.push_back(fd);
        }
        for (int fd : half) {
            if (ReadUntilClosed(fd))
                ++halfClosedClosed;
            ::close(fd);
        }
        // Idle connections stay open until the main thread clears idleStillOpen after the other
        // three threads join, so they span the whole abuse.
        while (idleStillOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int fd : idle)
            ::close(fd);
    });
    drops.join();
    garbage.join();
    megabyte.join();
    idleStillOpen = false;
    halfOpen.join();

    std::ostringstream out;
    out << "abuse: " << dropsDone << "/" << plan_.drops << " connections opened and dropped; "
        << garbageClosed << "/" << plan_.garbage << " garbage senders refused and closed; "
        << megaClosed << "/" << plan_.megabytes
        << " unauthenticated 1 MB senders closed; logged-in 1 MB sender answered: "
        << (megaLoggedInOk ? "yes" : "no") << "; " << halfClosedClosed << "/" << plan_.halfClosed
        << " half-closed connections closed by the server; " << plan_.idle
        << " idle connections held through the abuse";
    // The drop and idle counts do not decide the result. Every garbage, unauthenticated megabyte
    // and half-closed connection must have been closed by the server, and the logged-in sender
    // must have been answered.
    if (garbageClosed != plan_.garbage || megaClosed != plan_.megabytes || !megaLoggedInOk ||
        halfClosedClosed != plan_.halfClosed) {
        ok_ = false;
    }
    abuseReport_ = out.str();
    // Set after abuseReport_ is written, so the Pump on the main thread ends only once the report
    // exists.
    abuseDone_ = true;
}

// Logs in a new blocking connection and reads the whole list up to last. Unlike OnReadable, a line
// that fails the check is counted and skipped with expect unchanged. The loop ends when last is
// reached, on close, or on the 120 s receive timeout. The reported time runs from sending the
// password.
bool ClientRun::FreshLogin(int64_t last, std::string& report) {
    const int fd = Connect(port_, 120);
    if (fd < 0)
        return false;
    const int64_t start = NowNs();
    SendAll(fd, std::string(kPassword) + "\r");
    Reader r;
    r.fd = fd;
    char buf[65536];
    std::string pending;
    bool accepted = false;
    while (r.lastSeq < last) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        pending.append(buf, size_t(n));
        if (!accepted) {
            const size_t at = pending.find(kAcceptedText);
            if (at == std::string::npos)
                continue;
            accepted = true;
            pending.erase(0, at + kAcceptedText.size());
        }
        size_t s = 0;
        for (size_t e; (e = pending.find("\r\n", s)) != std::string::npos; s = e + 2) {
            int64_t seq, ns;
            if (!ParseCallText(pending.substr(s, e - s), seq, ns) || seq != NextShown(r.expect)) {
                ++r.errors;
                continue;
            }
            r.expect = seq + 1;
            r.lastSeq = seq;
            ++r.lines;
        }
        pending.erase(0, s);
    }
    ::close(fd);
    std::ostringstream out;
    out << "late client: " << r.lines << " lines of the whole list in " << (NowNs() - start) / 1e6
        << " ms, " << r.errors << " missing/out of order";
    report = out.str();
    return r.lastSeq >= last && r.errors == 0;
}

// Returns 2 to 8 when a pipe message or a setup step does not come as expected, 1 when a check
// failed, 0 when every check held.
int ClientRun::Run() {
    std::string line;
    if (!ReadLine(fromServer_, line) || std::sscanf(line.c_str(), "port %d", &port_) != 1)
        return 2;
    epoll_ = ::epoll_create1(0);
    const int64_t loginStart = NowNs();
    if (!OpenReaders())
        return 3;
    if (!Pump(600000, [&] {
            return std::all_of(readers_.begin(), readers_.end(),
                               [](const Reader& r) { return r.loggedIn; });
        })) {
        std::printf("logins did not complete\n");
        return 4;
    }
    std::printf("logins: %d clients logged in (hashed password) in %.0f ms\n", plan_.readers,
                (NowNs() - loginStart) / 1e6);
    std::fflush(stdout);
    // Drops delays of any lines received during the logins, so the load report covers only the
    // load phase.
    delays_.clear();
    WriteLine(toServer_, "ready");

    // Phase 1: the calls arrive; the control pipe says when the last was added.
    int64_t last = -1;
    pollfd control{fromServer_, POLLIN, 0};
    // poll with a zero timeout only checks whether a message waits on the pipe, so the readers
    // keep being served until the server writes done1; ReadLine then takes that message.
    Pump(600000, [&] { return ::poll(&control, 1, 0) > 0; });
    if (!ReadLine(fromServer_, line) || std::sscanf(line.c_str(), "done1 %" SCNd64, &last) != 1)
        return 5;
    // Gives the readers up to 60 s more to receive everything up to the last shown call; any
    // reader still short shows as incomplete in the report.
    Pump(60000, [&] { return AllReached(readers_.size(), last); });
    std::printf("%s\n", PhaseReport("load", readers_.size(), last, delays_).c_str());
    std::fflush(stdout);
    for (Reader& r : readers_) {
        r.lines = 0;
        r.errors = 0;
    }
    // Only the first plan_.watchers readers stay connected through the abuse; the rest are closed,
    // so the server can drop to that many connections.
    for (size_t i = size_t(plan_.watchers); i < readers_.size(); ++i) {
        if (readers_[i].fd >= 0) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, readers_[i].fd, nullptr);
            ::close(readers_[i].fd);
            readers_[i].fd = -1;
        }
    }
    WriteLine(toServer_, "stats1");

    // Phase 2: abuse while calls go on arriving; the watchers must lose nothing.
    if (!ReadLine(fromServer_, line) || line != "abuse")
        return 6;
    std::thread abuse([this] { RunAbuse(); });
    // The watchers are served on this thread while the abuse runs on its own thread, so the
    // during-abuse report measures their delays.
    Pump(600000, [&] { return abuseDone_.load(); });
    abuse.join();
    std::printf("%s\n", abuseReport_.c_str());
    std::fflush(stdout);
    WriteLine(toServer_, "abused");
    Pump(600000, [&] { return ::poll(&control, 1, 0) > 0; });
    if (!ReadLine(fromServer_, line) || std::sscanf(line.c_str(), "done2 %" SCNd64, &last) != 1)
        return 7;
    Pump(60000, [&] { return AllReached(size_t(plan_.watchers), last); });
    std::printf("%s\n", PhaseReport("during abuse", size_t(plan_.watchers), last, delays_).c_str());
    std::fflush(stdout);
    WriteLine(toServer_, "stats2");

    // Phase 3: a long list for a newly logged-in client.
    if (!ReadLine(fromServer_, line) || std::sscanf(line.c_str(), "long %" SCNd64, &last) != 1)
        return 8;
    std::string report;
    if (!FreshLogin(last, report))
        ok_ = false;
    std::printf("%s\n", report.c_str());
    std::fflush(stdout);
    for (Reader& r : readers_) {
        if (r.fd >= 0)
            ::close(r.fd);
    }
    WriteLine(toServer_, "bye");
    return ok_ ? 0 : 1;
}

}  // namespace

int RunClients(const ClientPlan& plan, int toServer, int fromServer) {
    ClientRun run(plan, toServer, fromServer);
    return run.Run();
}

}  // namespace varlo::load
