// Copy and print benchmarks on long monitor lists (offscreen platform):
//   CopyText/1000000      the clipboard text of every entry (FormatRecordLine, CR LF)
//   CopyToClipboard/...   the same converted to Unicode and handed to the clipboard
//   PrintPdf/100000       every page of the printout to a PDF file
// Each reports its peak resident memory above the state before it ("peak_extra_MB"); the
// peak is reset through /proc/self/clear_refs before each run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "clipboard_text.h"
#include "dispatch.h"
#include "monitor_printer.h"
#include "resource_texts.h"
#include "settings_store.h"

namespace varlo {
namespace {

// Returns default dispatch settings, so the monitor gets a host without any configured dispatch.
struct QuietHost : DispatchHost {
    DispatchSettings CurrentDispatchSettings() const override { return {}; }
};

// A monitor with `n` shown records of a typical length.
struct Fixture {
    // Every added message reads the same fixed clock, and the addresses repeat every 5000 records,
    // so record 1, 5001 and so on match the one alias. `monitor` is declared last, so the
    // references in its initializer point at members that are already constructed.
    explicit Fixture(size_t n) {
        list.SetClock([] { return int64_t{1700000000}; });
        for (size_t i = 0; i < n; ++i) {
            CMsg m;
            m.kind = 3 | (1u << 4);
            m.rateIndex = i % 3;
            m.address = 1000000 + static_cast<uint32_t>(i % 5000);
            m.function = 3;
            m.msgType = 2;
            m.text = "Einsatz " + std::to_string(i) + ": Brandmeldeanlage Hauptstrasse 12";
            list.AddMessage(m);
        }
        aliases.Add({1000001, 0, "Wache 1", ""});
        monitor.DispatchNewMessages();
    }
    CMessageList list;
    CAliases aliases;
    QuietHost host;
    CMonitor monitor{list, aliases, host};
};

// Returns the number after "key:" in the first matching line of /proc/self/status, in kB, or 0 if
// no line matches.
long ReadStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Keeps one fixture per size across benchmarks. The old one is reset before the new one is built,
// so two large lists are never resident at once.
Fixture& Shared(size_t n) {
    static std::unique_ptr<Fixture> fixture;
    static size_t size = 0;
    if (!fixture || size != n) {
        fixture.reset();
        fixture = std::make_unique<Fixture>(n);
        size = n;
    }
    return *fixture;
}

// VmHWM is the peak since ResetPeak and `baseKb` is the resident size right after it, so the
// counter is growth above the starting state. For example, 900000 kB minus 388000 kB gives 500 MB.
void ReportPeak(benchmark::State& state, long baseKb) {
    state.counters["peak_extra_MB"] = (ReadStatusKb("VmHWM") - baseKb) / 1024.0;
}

// `bytes` keeps the size of the last iteration's text, and DoNotOptimize keeps the build from
// being discarded.
void CopyText(benchmark::State& state) {
    Fixture& f = Shared(static_cast<size_t>(state.range(0)));
    ResetPeak();
    const long base = ReadStatusKb("VmRSS");
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = BuildClipboardText(f.monitor.Entries(), f.aliases, {});
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    ReportPeak(state, base);
    state.counters["text_MB"] = bytes / 1048576.0;
}
BENCHMARK(CopyText)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Clearing first releases the previous iteration's clipboard text before the next string and its
// conversion are built.
void CopyToClipboard(benchmark::State& state) {
    Fixture& f = Shared(static_cast<size_t>(state.range(0)));
    ResetPeak();
    const long base = ReadStatusKb("VmRSS");
    for (auto _ : state) {
        QGuiApplication::clipboard()->clear();
        const std::string text = BuildClipboardText(f.monitor.Entries(), f.aliases, {});
        QGuiApplication::clipboard()->setText(HolderToQString(text, TextKind::kCp1252));
    }
    ReportPeak(state, base);
}
BENCHMARK(CopyToClipboard)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A new printer and monitor printer are made in each iteration. The page count is read before
// printing, and the PDF size is read before the file is removed.
void PrintPdf(benchmark::State& state) {
    Fixture& f = Shared(static_cast<size_t>(state.range(0)));
    const QString path = QDir::tempPath() + QStringLiteral("/varlo-print-bench.pdf");
    ResetPeak();
    const long base = ReadStatusKb("VmRSS");
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        CMonitorPrinter monitorPrinter(f.monitor.Entries(), f.aliases,
                                       DefaultPrintTexts(QStringLiteral("bench.kvx")));
        pages = monitorPrinter.PageCount();
        monitorPrinter.Print(printer);
    }
    ReportPeak(state, base);
    state.counters["pages"] = pages;
    state.counters["pdf_MB"] = QFile(path).size() / 1048576.0;
    QFile::remove(path);
}
BENCHMARK(PrintPdf)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace varlo

// The offscreen platform is used only when QT_QPA_PLATFORM is unset or empty. The application
// exists before any benchmark runs, because the clipboard and the printer need it.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    varlo::res::SetLanguage(varlo::res::Language::kEnglish);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
