// Desktop benchmarks on the main thread, offscreen: with 1,000,000 entries shown, one call
// appended and painted while scrolled to the end (the longest stall is reported), a sort by
// each column, a Find that scans every entry, the event loop while 4 or 32 remote clients catch
// up with the list; a list file with a 10 MB text opened and
// scrolled to it; the start-up from the application object to
// the shown window with an empty list and with a 100,000-record list file; and the heap the
// view's entries take per record.
#include <alsa/asoundlib.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "command_table.h"
#include "list_file.h"
#include "main_frame.h"
#include "monitor_model.h"
#include "password_hash.h"
#include "remote_server.h"
#include "remote_source.h"
#include "resource_texts.h"
#include "tamsa_app.h"
#include "tamsa_doc.h"
#include "tamsa_view.h"

using namespace varlo;

namespace {

constexpr size_t kEntries = 1000000;

CMsg Call(uint32_t n) {
    CMsg m;
    m.kind = (n % 5 == 4 ? 3 : n % 4) | 1u << 4;
    m.rateIndex = n % 3;
    m.address = (n * 7919u) % 2097152u;
    m.function = n % 4;
    m.msgType = 2;
    m.text = "Call number " + std::to_string(n) + " to the club station";
    return m;
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The one-minute load average, so that figures from a busy machine can be told apart.
double LoadAverage() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// One window with a million entries, built once and shared.
struct BigWindow {
    QTemporaryDir dir;
    std::unique_ptr<CTamsaDoc> doc;
    std::unique_ptr<CommandTable> commands;
    std::unique_ptr<CMainFrame> frame;
    int64_t now = 1700000000;
    double bytesPerEntry = 0;

    BigWindow() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        doc = std::make_unique<CTamsaDoc>(nullptr, dir.path());
        doc->SetPersistent(false);
        // A call a second, so that every entry shows its own time.
        doc->MessageList().SetClock([this] { return now++; });
        commands = std::make_unique<CommandTable>();
        frame = std::make_unique<CMainFrame>(*doc, *commands, [this] {
            return std::make_unique<QSettings>(dir.path() + "/varlo.ini", QSettings::IniFormat);
        });
        doc->Monitor().SetStopped(true);
        for (uint32_t n = 0; n < kEntries; ++n) {
            CMsg m = Call(n);
            doc->AddMessage(m);
        }
        const size_t before = HeapInUse();
        doc->Monitor().SetStopped(false);
        bytesPerEntry = double(HeapInUse() - before) / kEntries;
        frame->resize(1100, 700);
        frame->show();
        frame->View()->Tree()->scrollToBottom();
        QApplication::processEvents();
    }
};

// Built on first use, destroyed before the application object.
std::unique_ptr<BigWindow> gBig;

// The longest time the window's event loop was blocked from the start of an action to its
// end: `start` runs the action (or its first part) on the loop, `done` says when the action is
// over. A 5 ms probe timer notes the gaps between its ticks; the start itself counts whole.
double BlockedMs(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    start();
    double longest = clock.nsecsElapsed() / 1e6;
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.nsecsElapsed() / 1e6);
        clock.restart();
        if (done())
            loop.quit();
    });
    probe.start(5);
    clock.restart();
    if (!done())
        loop.exec();
    QApplication::processEvents();
    return std::max(longest, clock.nsecsElapsed() / 1e6);
}

BigWindow& Big() {
    if (!gBig)
        gBig = std::make_unique<BigWindow>();
    return *gBig;
}

void BM_AppendWhileAtEnd(benchmark::State& state) {
    BigWindow& w = Big();
    double longestMs = 0;
    uint32_t n = kEntries;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        CMsg m = Call(n++);
        w.doc->AddMessage(m);
        w.doc->UpdateAllViews();
        QApplication::processEvents();  // layout and paint of the new last row
        longestMs = std::max(longestMs, t.nsecsElapsed() / 1e6);
    }
    state.counters["longest_ms"] = longestMs;
    state.counters["blocked_ms"] = longestMs;
    state.counters["entries"] = double(w.doc->Monitor().Entries().Count());
}
// 100 calls a second for 5 seconds.
BENCHMARK(BM_AppendWhileAtEnd)->Iterations(500)->Unit(benchmark::kMillisecond);

// Calls arrive at 100 a second for five seconds (numbered from `n` on) while a 10 ms probe
// timer adds the gaps between its ticks, in milliseconds, to `gaps`.
void AppendForFiveSeconds(BigWindow& w, uint32_t& n, std::vector<double>& gaps) {
    QEventLoop loop;
    QTimer calls;
    calls.setTimerType(Qt::PreciseTimer);
    QObject::connect(&calls, &QTimer::timeout, [&] {
        CMsg m = Call(n++);
        w.doc->AddMessage(m);
        w.doc->UpdateAllViews();
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        gaps.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    calls.start(10);
    probe.start(10);
    clock.start();
    loop.exec();
}

// The event loop while calls arrive at 100 a second for five seconds, scrolled to the end: a
// 10 ms probe timer notes the gaps between its ticks; a gap is the loop's longest stall in
// that stretch. Reported: the longest gap and its percentiles, the CPU time the process took
// and the load average the machine had (other work on it stretches the gaps).
void BM_EventLoopStallWhileAppending(benchmark::State& state) {
    BigWindow& w = Big();
    w.frame->View()->Tree()->scrollToBottom();
    QApplication::processEvents();
    std::vector<double> gaps;
    double cpuSeconds = 0;
    uint32_t n = static_cast<uint32_t>(w.doc->Monitor().Entries().Count());
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        AppendForFiveSeconds(w, n, gaps);
        cpuSeconds += ProcessCpuSeconds() - cpuBefore;
    }
    std::sort(gaps.begin(), gaps.end());
    auto percentile = [&gaps](double p) {
        return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, size_t(p * gaps.size()))];
    };
    state.counters["gap_max_ms"] = gaps.empty() ? 0.0 : gaps.back();
    state.counters["gap_p50_ms"] = percentile(0.50);
    state.counters["gap_p90_ms"] = percentile(0.90);
    state.counters["gap_p99_ms"] = percentile(0.99);
    state.counters["cpu_s"] = cpuSeconds;
    state.counters["entries"] = double(w.doc->Monitor().Entries().Count());
    state.counters["load1"] = LoadAverage();
}
BENCHMARK(BM_EventLoopStallWhileAppending)->Iterations(1)->Unit(benchmark::kMillisecond);

// A header click until its sort is in force (a long list sorts in the background).
void BM_SortColumn(benchmark::State& state) {
    BigWindow& w = Big();
    const int column = static_cast<int>(state.range(0));
    double blocked = 0;
    for (auto _ : state) {
        blocked = std::max(
            blocked,
            BlockedMs([&] { w.frame->View()->Tree()->horizontalHeader()->sectionClicked(column); },
                      [&] { return !w.doc->Monitor().SortPending(); }));
    }
    state.counters["blocked_ms"] = blocked;
    state.counters["entries"] = double(w.doc->Monitor().Entries().Count());
}
BENCHMARK(BM_SortColumn)->DenseRange(0, 7)->Iterations(2)->Unit(benchmark::kMillisecond);

// Find Next as the dialog runs it, in slices, until it has reported that nothing was found.
void BM_FindScansEveryEntry(benchmark::State& state) {
    BigWindow& w = Big();
    w.frame->View()->reportNoMatch = [] {};
    double blocked = 0;
    for (auto _ : state) {
        blocked = std::max(
            blocked,
            BlockedMs([&] { w.frame->View()->StartFind(QStringLiteral("no such text anywhere")); },
                      [&] { return !w.frame->View()->FindRunning(); }));
    }
    state.counters["blocked_ms"] = blocked;
}
BENCHMARK(BM_FindScansEveryEntry)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ViewMemoryPerEntry(benchmark::State& state) {
    BigWindow& w = Big();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.bytesPerEntry);
    state.counters["bytes_per_entry"] = w.bytesPerEntry;
}
BENCHMARK(BM_ViewMemoryPerEntry)->Iterations(1);

// The remote server over the big window's list, as the program runs it: what a client
// reads of the document.
class BigSource : public RemoteSource {
  public:
    BigSource(CTamsaDoc& doc, std::string password) : doc_(doc), password_(std::move(password)) {}
    const CMessageList& Messages() const override { return doc_.MessageList(); }
    uint64_t DispatchedEnd() const override { return doc_.Monitor().DispatchPosition(); }
    std::string AliasText(uint32_t address) override { return doc_.Aliases().Lookup(address); }
    std::string StoredPassword() const override { return password_; }
    int TcpPort() const override { return 0; }

  private:
    CTamsaDoc& doc_;
    std::string password_;
};

// A remote client on its own thread: logs in and reads everything until told to stop.
class ReadingClient {
  public:
    // `from`: the client's own address in 127.0.0.0/8 (the server limits logins per address).
    ReadingClient(uint16_t port, uint32_t from)
        : thread_([this, port, from] { Run(port, from); }) {}
    ~ReadingClient() {
        stop_ = true;
        thread_.join();
    }
    bool LoggedIn() const { return loggedIn_; }

  private:
    void Run(uint16_t port, uint32_t from) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return;
        }
        const char login[] = "secret\r";
        [[maybe_unused]] const ssize_t w = ::write(fd, login, sizeof login - 1);
        std::string head;
        char buf[65536];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            if (!loggedIn_) {
                head.append(buf, size_t(n));
                loggedIn_ = head.find("Password accepted.") != std::string::npos;
            }
        }
        ::close(fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> loggedIn_{false};
    std::thread thread_;
};

// The million-entry window while logged-in remote clients (the argument) catch up with the whole
// list and calls arrive at 100 a second for five seconds: the event loop's gaps (a 10 ms probe), as
// BM_EventLoopStallWhileAppending reports them without clients.
void BM_EventLoopWithRemoteClients(benchmark::State& state) {
    BigWindow& w = Big();
    BigSource source(*w.doc, HashPassword("secret").value_or(""));
    CRemoteServer server(source, [](int) {});
    if (!server.StartRemoteServer()) {
        state.SkipWithError("the remote server did not start");
        return;
    }
    std::vector<double> gaps;
    int loggedIn = 0;
    uint32_t n = static_cast<uint32_t>(w.doc->Monitor().Entries().Count());
    for (auto _ : state) {
        std::vector<std::unique_ptr<ReadingClient>> clients;
        for (int i = 0; i < state.range(0); ++i)
            clients.push_back(std::make_unique<ReadingClient>(
                server.Port(), INADDR_LOOPBACK + 1 + static_cast<uint32_t>(i)));
        AppendForFiveSeconds(w, n, gaps);
        loggedIn = 0;
        for (const auto& c : clients)
            loggedIn += c->LoggedIn() ? 1 : 0;
        server.EndConnections();
    }
    std::sort(gaps.begin(), gaps.end());
    auto percentile = [&gaps](double p) {
        return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, size_t(p * gaps.size()))];
    };
    state.counters["blocked_ms"] = gaps.empty() ? 0.0 : gaps.back();
    state.counters["gap_p50_ms"] = percentile(0.50);
    state.counters["gap_p90_ms"] = percentile(0.90);
    state.counters["gap_p99_ms"] = percentile(0.99);
    state.counters["lines_sent"] = double(server.Counters().linesSent);
    state.counters["logged_in"] = loggedIn;
    state.counters["load1"] = LoadAverage();
}
BENCHMARK(BM_EventLoopWithRemoteClients)
    ->Arg(4)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Update (F5) of 200,000 entries through a filter of 150 expressions that accepts a tenth of
// them: the pass runs in slices, so the loop stays free while the entries come back.
void BM_RebuildThroughFilter(benchmark::State& state) {
    gBig.reset();
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    CTamsaDoc doc(nullptr, dir.path());
    doc.SetPersistent(false);
    doc.Monitor().SetTimeSlice(std::chrono::milliseconds(50));
    doc.Monitor().SetStopped(true);
    for (uint32_t n = 0; n < 200000; ++n) {
        CMsg m = Call(n);
        doc.AddMessage(m);
    }
    std::string filter;
    for (int i = 0; i < 150; ++i)
        filter += "number " + std::to_string(1000 + i * 7) + "[0-9]* to;";
    filter += "number [0-9]*0 to";
    doc.Holders().filter.filterfct = 1;
    doc.Holders().filter.filter = filter;
    doc.Monitor().SetStopped(false);
    while (doc.Monitor().PassPending())
        QApplication::processEvents();
    double blocked = 0;
    for (auto _ : state) {
        blocked = std::max(blocked, BlockedMs([&] { doc.Monitor().Rebuild(); },
                                              [&] { return !doc.Monitor().PassPending(); }));
    }
    state.counters["blocked_ms"] = blocked;
    state.counters["entries"] = double(doc.Monitor().Entries().Count());
}
BENCHMARK(BM_RebuildThroughFilter)->Iterations(1)->Unit(benchmark::kMillisecond);

// A list file of 1,000 calls whose middle one carries a 10 MB text, opened in the window and
// scrolled to that call: the longest block of the event loop from the open to the painted
// window, and the time to scroll the long call into view and paint it.
void BM_HugeTextInAListFile(benchmark::State& state) {
    gBig.reset();
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const QString path = dir.path() + "/huge.kvx";
    {
        CMessageList list;
        list.SetClock([] { return int64_t(1700000000); });
        for (uint32_t n = 0; n < 1000; ++n) {
            CMsg m = Call(n);
            if (n == 500) {
                m.text.clear();
                while (m.text.size() < 10 * 1000 * 1000)
                    m.text += "A long text that goes on and on, ";
            }
            list.AddMessage(m);
        }
        SaveListFile(path.toStdString(), list);
    }
    double openMs = 0;
    double scrollMs = 0;
    for (auto _ : state) {
        CTamsaDoc doc(nullptr, dir.path());
        doc.SetPersistent(false);
        CommandTable commands;
        CMainFrame frame(doc, commands, [&dir] {
            return std::make_unique<QSettings>(dir.path() + "/varlo.ini", QSettings::IniFormat);
        });
        frame.resize(1100, 700);
        frame.show();
        QApplication::processEvents();
        openMs = std::max(openMs, BlockedMs(
                                      [&] {
                                          frame.OpenList(path);
                                          doc.UpdateAllViews();
                                      },
                                      [&] { return !doc.Monitor().PassPending(); }));
        QTableView* tree = frame.View()->Tree();
        scrollMs = std::max(scrollMs, BlockedMs(
                                          [&] {
                                              tree->scrollTo(tree->model()->index(500, 0));
                                              tree->viewport()->repaint();
                                          },
                                          [] { return true; }));
        state.counters["entries"] = double(doc.Monitor().Entries().Count());
        frame.CloseWithoutQuestion();
    }
    state.counters["blocked_ms"] = std::max(openMs, scrollMs);
    state.counters["open_ms"] = openMs;
    state.counters["scroll_ms"] = scrollMs;
}
BENCHMARK(BM_HugeTextInAListFile)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the application object's start to the shown, painted window, with an empty list and
// with a list file of 100,000 records named on the command line. The sound card is a
// file-backed ALSA PCM (a second of silence), so capture opens as on a machine with a card,
// and the driver library is the one built here; the tip of the day is switched off in the
// settings. A message box would wait for a click
// that never comes: it is closed and the run reported as failed.
void BM_StartUp(benchmark::State& state) {
    gBig.reset();
    const int records = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    {
        QSettings ini(QSettings::IniFormat, QSettings::UserScope, "Quenmarsh", "varlo");
        ini.setValue("Tip/StartUp", 1);
    }
    const QString raw = dir.path() + "/silence.raw";
    {
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the ALSA input file");
            return;
        }
        f.write(QByteArray(11025 * 4, '\0'));
    }
    const QString conf = dir.path() + "/asound.conf";
    {
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the ALSA configuration");
            return;
        }
        f.write(QStringLiteral("</usr/share/alsa/alsa.conf>\npcm.varlo_bench {\n  type file\n"
                               "  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"%1\"\n"
                               "  format \"raw\"\n  hint { show on description \"Bench\" }\n}\n")
                    .arg(raw)
                    .toUtf8());
    }
    qputenv("ALSA_CONFIG_PATH", conf.toUtf8());
    snd_config_update_free_global();
    qputenv("VARLO_KVX_PATH", KVX_LIBRARY);
    AppOptions options;
    if (records > 0) {
        CMessageList list;
        list.SetClock([] { return int64_t(1700000000); });
        for (int n = 0; n < records; ++n) {
            CMsg m = Call(static_cast<uint32_t>(n));
            list.AddMessage(m);
        }
        options.listFile = dir.path() + "/big.kvx";
        SaveListFile(options.listFile.toStdString(), list);
    }
    QString boxText;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&boxText] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                boxText = box->text();
            else
                boxText = modal->windowTitle();
            modal->close();
        }
    });
    watchdog.start(200);
    for (auto _ : state) {
        auto app = std::make_unique<CTamsaApp>();
        int exitCode = 0;
        if (!app->InitInstance(options, exitCode))
            state.SkipWithError("start-up failed");
        QApplication::processEvents();  // the first paint of the window and its list
        state.PauseTiming();
        app->Frame()->CloseWithoutQuestion();
        app.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QApplication::processEvents();
        if (!boxText.isEmpty()) {
            state.SkipWithError(("a message box came up: " + boxText.toStdString()).c_str());
            break;
        }
        state.ResumeTiming();
    }
    qunsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
}
BENCHMARK(BM_StartUp)->Arg(0)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quenmarsh"));
    QCoreApplication::setApplicationName(QStringLiteral("varlo"));
    res::SetLanguage(res::Language::kEnglish);
    CTamsaDoc::InstallLocaleTimeFormatter();  // the program's own time texts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gBig.reset();
    return 0;
}
