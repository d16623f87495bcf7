// varlo-decode: decodes POCSAG calls from a recording, a capture device or a serial port
// through the same engine, document and dispatch as the monitor, and prints one line (or
// JSON object) per call the monitor shows, as it is decoded.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>

#include "build_config.h"
#include "decode_options.h"
#include "decode_session.h"
#include "tamsa_doc.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_startingUp{true};

void OnSignal(int signal) {
    // Start-up only reads files and may block in one (a FIFO without a writer): nothing is
    // worth finishing yet, so the signal ends the program as it would without a handler.
    if (g_startingUp) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_stop = true;
}

// A hang-up (the terminal went away) ends the run as SIGTERM does: the list is saved. A
// broken pipe is seen as EPIPE on the write to standard output and ends it the same way.
void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the stop is seen
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// A standard descriptor closed at start would be the number the next open file or socket
// gets, and the calls would be written into it. Each gets /dev/null; standard output's is
// opened for reading only, so that the lost calls are reported as a failed write.
void OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int got = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardDescriptors();
    varlo::DecodeOptions options;
    std::string error;
    switch (varlo::ParseDecodeOptions(argc, argv, options, error)) {
        case varlo::ParseResult::kHelp:
            std::fputs(varlo::kDecodeUsage, stdout);
            return 0;
        case varlo::ParseResult::kVersion:
            std::printf("varlo-decode %s\n", varlo::kVersion);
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
    std::setlocale(LC_ALL, "");  // after Qt, which sets LC_ALL itself
    std::setlocale(LC_NUMERIC, "C");
    // Times in lines, lists and remote lines as the program writes them: the system
    // locale's short date and its time with seconds.
    varlo::CTamsaDoc::InstallLocaleTimeFormatter();
    InstallSignalHandlers();
    varlo::DecodeSession session(options, g_stop);
    session.SetStartedCallback([] { g_startingUp = false; });
    return session.Run();
}
