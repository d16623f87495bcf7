// varlo-decode: decodes POCSAG calls from a recording, a capture device or a serial port
// through the same engine, document and dispatch as the monitor, and prints one line (or
// JSON object) per call the monitor shows, as it is decoded.
#include <QCoreApplication>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>

#include "decode_options.h"
#include "decode_session.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the stop is seen
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    varlo::DecodeOptions options;
    std::string error;
    switch (varlo::ParseDecodeOptions(argc, argv, options, error)) {
        case varlo::ParseResult::kHelp:
            std::fputs(varlo::kDecodeUsage, stdout);
            return 0;
        case varlo::ParseResult::kUsageError:
            std::fprintf(stderr, "varlo-decode: %s (see varlo-decode --help)\n", error.c_str());
            return 2;
        case varlo::ParseResult::kOk:
            break;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Quenmarsh"));
    QCoreApplication::setApplicationName(QStringLiteral("varlo"));
    QCoreApplication app(argc, argv);
    std::setlocale(LC_ALL, "");  // after Qt, which sets LC_ALL itself; FormatTime follows it
    std::setlocale(LC_NUMERIC, "C");
    InstallSignalHandlers();
    varlo::DecodeSession session(options, g_stop);
    return session.Run();
}
