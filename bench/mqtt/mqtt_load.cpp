// Load figures of the MQTT output, run by hand. Calls enter the document on this process's
// main thread as the engine hands them over (AddMessage, then the view update that runs the
// dispatch) at a fixed rate; the runtime's MQTT output publishes them to a real Mosquitto
// broker started here, and a subscriber in this process stamps their arrival. Prints the
// latency from AddMessage to the subscriber (p50, p99, max) and the main thread's CPU time
// per call with the output off and on. Exit 0 when every call arrived.
// Usage: mqtt_load [--calls N] [--rate CALLS_PER_SECOND]
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "monitor_runtime.h"
#include "mqtt_broker.h"
#include "tamsa_doc.h"

using namespace varlo;
using Clock = std::chrono::steady_clock;

namespace {

int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

struct Phase {
    double seconds = 0;
    int64_t mainCpuNs = 0;  // main thread CPU inside AddMessage and the dispatch
};

// Feeds `calls` calls at `rate` per second; `sent[i]` gets the moment call i entered.
Phase Feed(CTamsaDoc& doc, int calls, int rate, std::vector<Clock::time_point>* sent) {
    Phase p;
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        std::this_thread::sleep_until(start +
                                      std::chrono::nanoseconds(int64_t{1000000000} * i / rate));
        CMsg m;
        m.kind = kSourceCh1 << 4 | kModeAuto;
        m.address = 1000 + static_cast<uint32_t>(i % 100000);
        m.function = 3;
        m.msgType = kTypeAlpha;
        m.text = "#" + std::to_string(i) + "# QRV 439.9875 MHz";
        if (sent != nullptr)
            (*sent)[static_cast<size_t>(i)] = Clock::now();
        const int64_t cpu = ThreadCpuNs();
        doc.AddMessage(m);
        doc.UpdateAllViews();
        p.mainCpuNs += ThreadCpuNs() - cpu;
    }
    p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return p;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 10000;
    int rate = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0)
            calls = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::max(1, std::atoi(argv[i + 1]));
    }
    QCoreApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("varlo-mqtt-load-" + std::to_string(getpid()));
    fs::create_directories(dir);

    test::MosquittoBroker broker(dir / "broker");
    std::string error;
    if (!broker.Start(error)) {
        std::fprintf(stderr, "mqtt_load: %s\n", error.c_str());
        return 1;
    }
    std::vector<Clock::time_point> sent(static_cast<size_t>(calls));
    std::vector<Clock::time_point> arrived(static_cast<size_t>(calls));
    std::atomic<int> received{0};
    test::MqttSubscriber sub(broker.Port(), "varlo/bench/calls");
    sub.SetOnMessage([&](const test::MqttMessage& m) {
        const auto now = Clock::now();
        const size_t at = m.payload.find("\"text\":\"#");
        if (at == std::string::npos)
            return;
        const int i = std::atoi(m.payload.c_str() + at + 9);
        if (i >= 0 && i < calls && arrived[static_cast<size_t>(i)] == Clock::time_point()) {
            arrived[static_cast<size_t>(i)] = now;
            received++;
        }
    });
    if (!sub.Connect(error)) {
        std::fprintf(stderr, "mqtt_load: %s\n", error.c_str());
        return 1;
    }

    CTamsaDoc doc(nullptr, QString::fromStdString((dir / "data").string()));
    doc.SetPersistent(false);
    MonitorRuntime runtime(doc, [](int) {}, {{"null", "null"}});
    runtime.SetMqttReport([](const MqttReport& report) {
        std::fprintf(stderr, "mqtt: %s\n", MqttReportText(report).c_str());
    });
    // The list keeps the last 10,000 records, as a long-running monitor would be set up.
    doc.Holders().listManager.cutinternalist = 1;
    doc.Holders().listManager.cutinternalistnum = 10000;
    doc.Holders().listManager.cutvislist = 1;
    doc.Holders().listManager.cutvislistnum = 10000;
    doc.ApplySettings();

    // The document alone, for the main thread's cost without the output.
    const Phase off = Feed(doc, calls, rate, nullptr);

    MqttValues& m = doc.Holders().mqtt;
    m.enable = 1;
    m.host = "127.0.0.1";
    m.port = broker.Port();
    m.user = test::kBrokerUser;
    m.password = test::kBrokerPassword;
    m.station = "bench";
    doc.ApplySettings();
    const Phase on = Feed(doc, calls, rate, &sent);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (received < calls && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::vector<double> latencyMs;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (arrived[i] != Clock::time_point())
            latencyMs.push_back(
                std::chrono::duration<double, std::milli>(arrived[i] - sent[i]).count());
    }
    const MqttCounters c = runtime.Mqtt().Counters();
    const double offUs = off.mainCpuNs / 1000.0 / calls;
    const double onUs = on.mainCpuNs / 1000.0 / calls;
    std::printf("calls %d at %d/s: fed in %.2f s, %d arrived (published %llu, dropped %llu)\n",
                calls, rate, on.seconds, received.load(),
                static_cast<unsigned long long>(c.published),
                static_cast<unsigned long long>(c.dropped + c.lost));
    std::printf("latency AddMessage -> subscriber: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                Percentile(latencyMs, 0.50), Percentile(latencyMs, 0.99),
                Percentile(latencyMs, 1.0));
    std::printf(
        "main thread per call: %.1f us without the output, %.1f us with it "
        "(output %.1f us)\n",
        offUs, onUs, onUs - offUs);
    std::printf(
        "main thread share at %d calls/s: %.2f %% of one core with the output "
        "(%.2f %% without; the output's part %.2f %%)\n",
        rate, 100.0 * on.mainCpuNs / 1e9 / on.seconds, 100.0 * off.mainCpuNs / 1e9 / off.seconds,
        100.0 * on.mainCpuNs / 1e9 / on.seconds - 100.0 * off.mainCpuNs / 1e9 / off.seconds);
    doc.ShutDown();
    broker.Stop();
    fs::remove_all(dir);
    return received == calls ? 0 : 1;
}
