// Message-store and dispatch figures on a list of 1,000,000 records: Rebuild with a filter of
// ten patterns (Accept), saving and loading the list file (time and peak memory), and one
// dispatch pass of a new record, which must not grow with the list.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "aliases.h"
#include "dispatch.h"
#include "list_file.h"
#include "message_list.h"

namespace varlo::bench {
namespace {

constexpr size_t kRecords = 1000000;

const char* const kWords[] = {"Fire",  "alarm", "mill",  "test",   "Routine", "check", "water",
                              "pump",  "12",    "0815",  "street", "north",   "unit",  "call",
                              "Depot", "smoke", "south", "4711",   "level",   "B3"};

CMsg RandomRecord(std::mt19937& rng, int64_t time) {
    CMsg m;
    m.time = time;
    m.kind = 3 | ((1 + rng() % 2) << 4);
    m.rateIndex = rng() % 3;
    m.address = rng() % 2097152;
    m.function = rng() % 4;
    m.msgType = m.function == 0 ? 1 : 2;
    const int words = 2 + static_cast<int>(rng() % 6);
    for (int w = 0; w < words; ++w) {
        if (w)
            m.text += ' ';
        m.text += kWords[rng() % std::size(kWords)];
    }
    return m;
}

void Fill(CMessageList& list, size_t n) {
    std::mt19937 rng(1);
    for (size_t i = 0; i < n; ++i) {
        CMsg m = RandomRecord(rng, 1700000000 + static_cast<int64_t>(i));
        list.AddMessage(m);
    }
}

// Peak resident memory since the last reset, and the resident size now, in MB.
double ReadStatusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::getline(in, key);
    }
    return 0;
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct QuietHost : DispatchHost {
    DispatchSettings settings;
    size_t entries = 0;
    DispatchSettings CurrentDispatchSettings() const override { return settings; }
    void CountsChanged(size_t e, size_t) override { entries = e; }
};

void BM_RebuildAccept10Patterns(benchmark::State& state) {
    CMessageList list;
    Fill(list, kRecords);
    CAliases aliases;
    for (uint32_t a = 1; a <= 200; ++a)
        aliases.Add({a * 9973, 0, "Unit " + std::to_string(a), ""});
    QuietHost host;
    host.settings.filterfct = 1;
    host.settings.filter =
        "1234567,fire.*mill,^00012,smoke$,[0-9]+ test,depot,unit 1[0-9],pump;street north,B3";
    CMonitor monitor(list, aliases, host);
    for (auto _ : state)
        monitor.Rebuild();
    state.counters["shown"] = static_cast<double>(host.entries);
    state.counters["records"] = static_cast<double>(list.Count());
}
BENCHMARK(BM_RebuildAccept10Patterns)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string ListPath() {
    return "/tmp/varlo-bench-" + std::to_string(getpid()) + ".kvx";
}

void BM_SaveListFile(benchmark::State& state) {
    CMessageList list;
    Fill(list, kRecords);
    malloc_trim(0);
    const double before = ReadStatusMb("VmRSS:");
    ResetPeak();
    for (auto _ : state) {
        if (!SaveListFile(ListPath(), list).ok)
            state.SkipWithError("save failed");
    }
    state.counters["peak_MB"] = ReadStatusMb("VmHWM:");
    state.counters["extra_MB"] = ReadStatusMb("VmHWM:") - before;
    std::ifstream f(ListPath(), std::ios::binary | std::ios::ate);
    state.counters["file_MB"] = static_cast<double>(f.tellg()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SaveListFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writes the file record by record when the save benchmark has not left one behind, without
// holding a list in memory.
void EnsureListFile() {
    if (std::ifstream(ListPath()).good())
        return;
    std::ofstream out(ListPath(), std::ios::binary);
    std::mt19937 rng(1);
    std::string chunk;
    for (size_t i = 0; i < kRecords; ++i) {
        AppendListLine(chunk, i, RandomRecord(rng, 1700000000 + static_cast<int64_t>(i)));
        if (chunk.size() > (1 << 16)) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk;
}

void BM_LoadListFile(benchmark::State& state) {
    EnsureListFile();
    malloc_trim(0);  // memory freed by earlier benchmarks must not hide this one's
    const double before = ReadStatusMb("VmRSS:");
    ResetPeak();
    size_t loaded = 0;
    for (auto _ : state) {
        auto list = std::make_unique<CMessageList>();
        const ListLoadResult r = LoadListFile(ListPath(), *list);
        if (r.status != ListLoadResult::kOk)
            state.SkipWithError("load failed");
        loaded = list->Count();
    }
    state.counters["records"] = static_cast<double>(loaded);
    state.counters["peak_MB"] = ReadStatusMb("VmHWM:");
    state.counters["extra_MB"] = ReadStatusMb("VmHWM:") - before;
    std::remove(ListPath().c_str());
}
BENCHMARK(BM_LoadListFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// One new record dispatched onto a list of N records that all have entries, with the
// internal cut and the visible cut on, and repeated-call elimination off and on: the work
// must not depend on N (what remains is the cache misses of larger tables).
void BM_DispatchOneNewRecord(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    CMessageList list;
    list.SetCut(1, static_cast<int>(n));
    CAliases aliases;
    QuietHost host;
    host.settings.eliminatecalls = static_cast<int>(state.range(1));
    host.settings.eliminatecalls_timespan = 60;
    host.settings.cutvislist = 1;
    host.settings.cutvislistnum = static_cast<int>(n);
    host.settings.filterfct = 2;
    host.settings.filter = "nothing matches this";
    CMonitor monitor(list, aliases, host);
    Fill(list, n);
    monitor.DispatchNewMessages();
    std::mt19937 rng(2);
    int64_t time = 1700000000 + static_cast<int64_t>(n);
    for (auto _ : state) {
        CMsg m = RandomRecord(rng, ++time);
        list.AddMessage(m);
        monitor.DispatchNewMessages();
    }
    state.counters["entries"] = static_cast<double>(host.entries);
}
BENCHMARK(BM_DispatchOneNewRecord)
    ->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"records", "eliminatecalls"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varlo::bench
