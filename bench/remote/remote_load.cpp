// Load and abuse test of the remote access server, run by hand. The server runs on this
// process's main thread over a fake document (a real CMessageList, nine of ten calls shown);
// a forked child plays the clients. Prints the figures; exit 0 when every check held.
// Usage: remote_load [--clients N] [--calls N] [--rate CALLS_PER_SECOND] [--long N]
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "load_clients.h"
#include "load_common.h"
#include "password_hash.h"
#include "remote_server.h"
#include "remote_source.h"

using namespace varlo;
using namespace varlo::load;

namespace {

// Defaults. main overrides clients, calls, rate and longList from the command line.
struct Options {
    int clients = 200;
    int calls = 10000;
    int rate = 1000;        // calls per second in the load phase
    int abuseCalls = 2000;  // calls arriving during the abuse, at 200 a second
    int longList = 300000;  // records a late client catches up with
};

// Kilobytes of a /proc/self/status field (VmRSS, VmHWM).
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        // The name must be followed directly by ':', as in "VmRSS:   12345 kB"; atol skips the
        // spaces and stops at " kB", giving 12345. The function returns -1 when the field is
        // absent.
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

void ResetPeak() {
    // Writing 5 to clear_refs resets the process's peak resident size, so each later VmHWM reading
    // covers only the time since this call.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long SettledRssKb() {
    // Hands freed heap memory back to the system first, so the reading shows memory still in use
    // rather than what the allocator keeps.
    malloc_trim(0);
    return StatusKb("VmRSS");
}

// Fake document for the server: the message list it reads, every added record counted as
// dispatched, and the hashed password.
class LoadSource : public RemoteSource {
  public:
    const CMessageList& Messages() const override { return list; }
    uint64_t DispatchedEnd() const override { return dispatched; }
    std::string AliasText(uint32_t) override { return {}; }
    std::string StoredPassword() const override { return password; }
    int TcpPort() const override { return 0; }

    // AddMessage and the dispatch's decision, back to back as in the program.
    void AddCall(int64_t seq) {
        CMsg msg;
        msg.kind = kSourceCh1 << 4;
        msg.rateIndex = 1;
        // Addresses cycle over 1000 values starting at 100000.
        msg.address = uint32_t(100000 + seq % 1000);
        msg.function = 3;
        msg.msgType = kTypeAlpha;
        // The text carries the call number and its monotonic add time, which the client parses
        // back to measure the delay.
        msg.text = CallText(seq, NowNs());
        list.AddMessage(msg);
        // The show decision is set on the record just added; every call with seq % 10 == 9 is
        // hidden.
        list.AtPosition(list.EndPosition() - 1)->shown = IsShown(seq) ? 1 : 0;
        dispatched = list.EndPosition();
    }

    CMessageList list;
    uint64_t dispatched = 0;
    std::string password;
};

// Largest gap between the ticks of a 10 ms timer: how long the main thread was held up.
class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        // restart returns the time since the previous tick and restarts the clock, so worst_ is
        // the largest gap in ms. It is about 10 ms when nothing held the main thread.
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { worst_ = std::max(worst_, clock_.restart()); });
    }
    void Start() {
        worst_ = 0;
        clock_.start();
        timer_.start(10);
    }
    qint64 Stop() {
        timer_.stop();
        return worst_;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
};

// Runs the server side on the Qt event loop. Each message from the client process reaches
// OnControl, which starts the next step: adding calls on callTimer_, waiting on waitTimer_ for
// connections to close, taking memory and stall readings, and writing the next message back.
// nextSeq_ keeps counting across phases.
class ServerRun {
  public:
    ServerRun(const Options& o, int toClients, int fromClients)
        : options_(o), toClients_(toClients), fromClients_(fromClients) {}

    int Start();

  private:
    void OnControl();
    void AddCalls(int perTick, int64_t until, const char* doneMessage);
    void WaitForConnections(size_t count, const std::function<void()>& then);
    void Report();

    Options options_;
    int toClients_, fromClients_;
    LoadSource source_;
    std::unique_ptr<CRemoteServer> server_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer callTimer_;
    QTimer waitTimer_;
    StallProbe probe_;
    int64_t nextSeq_ = 0;
    // done2 needs both the client's "abused" and the last abuse call added; whichever comes second
    // writes it.
    bool abused_ = false;
    bool abuseCallsDone_ = false;
    long rssStartKb_ = 0, loginPeakKb_ = 0, loadPeakKb_ = 0, rssAfterLoadKb_ = 0;
    long abusePeakKb_ = 0, rssAfterAbuseKb_ = 0, longPeakKb_ = 0, rssEndKb_ = 0;
    qint64 loadStallMs_ = 0, abuseStallMs_ = 0, longStallMs_ = 0;
};

int ServerRun::Start() {
    source_.password = HashPassword(kPassword).value_or("");
    // Every client comes from 127.0.0.1: the per-address caps of a real server would turn
    // most of them away.
    RemoteServerOptions options;
    options.maxConnections = 4096;
    options.maxPendingLogins = 4096;
    options.maxPendingLoginsPerAddress = 4096;
    server_ = std::make_unique<CRemoteServer>(
        source_, [](int id) { std::printf("server message %d\n", id); }, options);
    if (!server_->StartRemoteServer())
        return 2;
    rssStartKb_ = SettledRssKb();
    ResetPeak();
    notifier_ = std::make_unique<QSocketNotifier>(fromClients_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnControl(); });
    callTimer_.setTimerType(Qt::PreciseTimer);
    waitTimer_.setInterval(20);
    WriteLine(toClients_, "port " + std::to_string(server_->Port()));
    // -1 tells main that startup worked and the event loop should run; 2 means the server did not
    // start.
    return -1;
}

void ServerRun::AddCalls(int perTick, int64_t until, const char* doneMessage) {
    // Removes the previous phase's handler, so only one handler adds calls.
    callTimer_.disconnect();
    QObject::connect(&callTimer_, &QTimer::timeout, [=, this] {
        // Each 10 ms tick adds perTick calls. With rate 1000 that is 10 per tick, or 1000 a
        // second; the abuse phase's 2 per tick gives 200 a second.
        for (int i = 0; i < perTick && nextSeq_ < until; ++i)
            source_.AddCall(nextSeq_++);
        if (nextSeq_ < until)
            return;
        callTimer_.stop();
        if (std::strcmp(doneMessage, "done1") == 0) {
            loadStallMs_ = probe_.Stop();
            // Sends the last shown number: for 10000 calls that is 9998, since call 9999 is
            // hidden.
            WriteLine(toClients_, "done1 " + std::to_string(LastShown(until)));
        } else {
            abuseCallsDone_ = true;
            if (abused_)
                WriteLine(toClients_, "done2 " + std::to_string(LastShown(until)));
        }
    });
    callTimer_.start(10);
}

void ServerRun::WaitForConnections(size_t count, const std::function<void()>& then) {
    waitTimer_.disconnect();
    QObject::connect(&waitTimer_, &QTimer::timeout, [=, this] {
        // Checked every 20 ms until at most count connections remain and no pending checks are
        // left; 10 matches the default number of watchers kept after the load phase.
        if (server_->ConnectionCount() > count || server_->PendingChecks() > 0)
            return;
        waitTimer_.stop();
        then();
    });
    waitTimer_.start();
}

void ServerRun::OnControl() {
    std::string line;
    if (!ReadLine(fromClients_, line)) {
        QCoreApplication::exit(9);
        return;
    }
    if (line == "ready") {
        loginPeakKb_ = StatusKb("VmHWM");
        ResetPeak();
        probe_.Start();
        // rate/100 calls per 10 ms tick, at least 1, so rates under 100 a second still add one
        // call per tick.
        AddCalls(std::max(1, options_.rate / 100), options_.calls, "done1");
    } else if (line == "stats1") {
        loadPeakKb_ = StatusKb("VmHWM");
        WaitForConnections(10, [this] {
            rssAfterLoadKb_ = SettledRssKb();
            ResetPeak();
            probe_.Start();
            WriteLine(toClients_, "abuse");
            AddCalls(2, options_.calls + options_.abuseCalls, "done2");
        });
    } else if (line == "abused") {
        abused_ = true;
        if (abuseCallsDone_)
            WriteLine(toClients_, "done2 " + std::to_string(LastShown(nextSeq_)));
    } else if (line == "stats2") {
        abuseStallMs_ = probe_.Stop();
        abusePeakKb_ = StatusKb("VmHWM");
        WaitForConnections(10, [this] {
            rssAfterAbuseKb_ = SettledRssKb();
            ResetPeak();
            // The whole long list is added at once on the main thread before the probe starts, so
            // the probe measures the late client's catch-up and not the adding.
            for (int i = 0; i < options_.longList; ++i)
                source_.AddCall(nextSeq_++);
            probe_.Start();
            WriteLine(toClients_, "long " + std::to_string(LastShown(nextSeq_)));
        });
    } else if (line == "bye") {
        // Without this, the pipe's end of file after the client process exits would make ReadLine
        // fail and exit with 9.
        notifier_->setEnabled(false);  // the client process ends and its pipe closes
        longStallMs_ = probe_.Stop();
        longPeakKb_ = StatusKb("VmHWM");
        // Waits until every connection is gone before the final memory reading.
        WaitForConnections(0, [this] {
            rssEndKb_ = SettledRssKb();
            Report();
            QCoreApplication::exit(0);
        });
    }
}

void ServerRun::Report() {
    const RemoteCounters& c = server_->Counters();
    std::printf(
        "server memory (RSS): %ld kB at start; peak %ld kB during the logins (Argon2 uses 64 MiB"
        " per check); peak %ld kB during the load, %ld kB after it\n",
        rssStartKb_, loginPeakKb_, loadPeakKb_, rssAfterLoadKb_);
    std::printf("server memory (RSS): peak %ld kB during the abuse, %ld kB after it\n",
                abusePeakKb_, rssAfterAbuseKb_);
    std::printf(
        "server memory (RSS): peak %ld kB while a late client took %d more records, %ld kB"
        " at the end (list of %zu records held)\n",
        longPeakKb_, options_.longList, rssEndKb_, source_.list.Count());
    std::printf(
        "main thread held up at most: %lld ms during the load, %lld ms during the abuse,"
        " %lld ms during the late client's catch-up\n",
        (long long)loadStallMs_, (long long)abuseStallMs_, (long long)longStallMs_);
    std::printf("server counters: %" PRIu64 " connections accepted, %" PRIu64
                " logins accepted, %" PRIu64 " refused, %" PRIu64 " lines sent, %" PRIu64
                " lines dropped, %" PRIu64 " texts dropped; %zu connections open at the end\n",
                c.accepted, c.loginsAccepted, c.loginsRefused, c.linesSent, c.linesDropped,
                c.textsDropped, server_->ConnectionCount());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Arguments are read in pairs; unknown keys are ignored, and so is a last key with no value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--clients")
            o.clients = value;
        else if (key == "--calls")
            o.calls = value;
        else if (key == "--rate")
            o.rate = value;
        else if (key == "--long")
            o.longList = value;
    }
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
        return 2;
    // Flushed before the fork, so buffered output is not written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        ClientPlan plan;
        plan.readers = o.clients;
        plan.watchers = std::min(10, o.clients);
        // _Exit ends the child without running exit handlers or static destructors copied from the
        // parent.
        std::_Exit(RunClients(plan, toParent[1], toChild[0]));
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    std::printf(
        "remote load: %d clients, %d calls at %d/s (9 of 10 shown), then abuse with %d"
        " more calls at 200/s, then a late client over %d more records\n",
        o.clients, o.calls, o.rate, o.abuseCalls, o.longList);
    std::fflush(stdout);

    int result;
    {
        // The Qt application exists only in the parent, after the fork. The block destroys it and
        // the server before the parent waits for the child.
        QCoreApplication app(argc, argv);
        ServerRun run(o, toChild[1], toParent[0]);
        result = run.Start();
        if (result < 0)
            result = app.exec();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 99 when the client process did not exit normally, for example when a signal killed it.
    const int clientResult = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    std::printf("result: server %d, clients %d -> %s\n", result, clientResult,
                result == 0 && clientResult == 0 ? "PASS" : "FAIL");
    return result == 0 && clientResult == 0 ? 0 : 1;
}
