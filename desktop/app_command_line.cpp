// The desktop program's command line: its options, and the checks of an IQ recording to
// replay, made before any window opens.
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>

#include "iq_name.h"
#include "recorded_input.h"
#include "sdr_units.h"
#include "settings_store.h"
#include "tamsa_app.h"

namespace varlo {

// Returns true when the program should go on starting. On false, exitCode says how to quit: 0
// after --help or --version, 2 after any usage error. Errors go to stderr and the rest to stdout.
// A false return can leave `options` partly filled, since fields are set as each check passes.
bool CTamsaApp::ParseCommandLine(const QStringList& arguments, AppOptions& options, int& exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Varlo, a POCSAG pager monitor for amateur radio. Shows every call "
                       "decoded from the sound card (or a recording) in a list; one "
                       "program runs per user, a second start brings the first to the front."));
    // Own help option: Qt's would add --help-all with the toolkit's options.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")},
                      QStringLiteral("Print a summary of the options and exit.")});
    // Adds --version, which is checked by the name "version" below.
    parser.addVersionOption();
    parser.addOption({QStringLiteral("replay"),
                      QStringLiteral("Decode a recording (any sound file libsndfile reads, at any "
                                     "rate) paced in real time, in place of the sound card."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("freq"),
                      QStringLiteral("With an IQ recording (.cu8, .cs8, .cs16, .cf32, IQ WAV): the "
                                     "pager frequencies to decode, in Hz or with k or M, "
                                     "comma-separated (default: the SDR settings' channels)."),
                      QStringLiteral("F[,F...]")});
    parser.addOption({QStringLiteral("center"),
                      QStringLiteral("The IQ recording's centre frequency, where its name or "
                                     "header does not give it."),
                      QStringLiteral("F")});
    parser.addOption({QStringLiteral("iq-rate"),
                      QStringLiteral("The IQ recording's sample rate, where its name or header "
                                     "does not give it."),
                      QStringLiteral("R")});
    parser.addOption({QStringLiteral("iq-format"),
                      QStringLiteral("The IQ recording's sample format: cu8, cs8, cs16 or cf32."),
                      QStringLiteral("FORMAT")});
    parser.addPositionalArgument(QStringLiteral("list"),
                                 QStringLiteral("A list file (.kvx) to open at start."),
                                 QStringLiteral("[list]"));
    // parse() rather than process(), so an unknown option or a missing value comes back as false
    // here and is reported with exit code 2, instead of Qt ending the program itself.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "varlo: %s\n", qPrintable(parser.errorText()));
        exitCode = 2;
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        exitCode = 0;
        return false;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        // Prints QCoreApplication::applicationVersion(), so that must already be set when this
        // runs.
        std::printf("varlo %s\n", qPrintable(QCoreApplication::applicationVersion()));
        exitCode = 0;
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    // A single optional list file; two or more is a usage error rather than the extras being
    // ignored.
    if (positional.size() > 1) {
        std::fprintf(stderr, "varlo: only one list file can be opened\n");
        exitCode = 2;
        return false;
    }
    if (!positional.isEmpty())
        options.listFile = positional.first();
    options.replayFile = parser.value(QStringLiteral("replay"));
    // Only readability is checked here; whether the file decodes is found out later, except for IQ
    // recordings, which are opened below.
    if (!options.replayFile.isEmpty() && !QFileInfo(options.replayFile).isReadable()) {
        std::fprintf(stderr, "varlo: cannot read the recording '%s'\n",
                     qPrintable(options.replayFile));
        exitCode = 2;
        return false;
    }
    // An IQ recording: named so by its extension, or by any of the IQ options.
    IqFormat format;
    // Any IQ option makes the recording IQ, even one whose name would pass for audio.
    const bool iqOption =
        parser.isSet(QStringLiteral("freq")) || parser.isSet(QStringLiteral("center")) ||
        parser.isSet(QStringLiteral("iq-rate")) || parser.isSet(QStringLiteral("iq-format"));
    // The order matters. An IQ option, or an extension naming a format, settles it without IsIqWav
    // opening the file. The `format` found here is not used.
    options.iqReplay = !options.replayFile.isEmpty() &&
                       (iqOption || IqFormatFromName(options.replayFile.toStdString(), format) ||
                        IsIqWav(options.replayFile));
    // Checked after iqReplay, which is already false for an empty replay file, so this catches IQ
    // options given with no --replay.
    if (iqOption && options.replayFile.isEmpty()) {
        std::fprintf(stderr,
                     "varlo: --freq, --center, --iq-rate and --iq-format go with --replay\n");
        exitCode = 2;
        return false;
    }
    // Kept as the raw text; IqReplayOptions turns them into numbers.
    options.iqFormat = parser.value(QStringLiteral("iq-format"));
    options.iqRate = parser.value(QStringLiteral("iq-rate"));
    options.center = parser.value(QStringLiteral("center"));
    options.frequencies = parser.value(QStringLiteral("freq"));
    if (options.iqReplay) {
        std::string error;
        IqFileOptions iq;
        std::vector<double> frequencies;
        // Only the checks matter here, so an IQ problem is reported before any window opens. The
        // parsed `iq` and `frequencies` are thrown away.
        if (!IqReplayOptions(options, iq, frequencies, error)) {
            std::fprintf(stderr, "varlo: %s\n", error.c_str());
            exitCode = 2;
            return false;
        }
    }
    return true;
}

// A WAV counts as IQ only if its file name gives a centre frequency and the reader then opens it
// as a WAV. A file that fails to open counts as audio.
bool CTamsaApp::IsIqWav(const QString& path) {
    // SDR programs name their IQ WAVs with the tuned frequency; a two-channel WAV that opens
    // as IQ with it is one. Anything else is audio.
    const std::string name = QFile::encodeName(path).toStdString();
    if (!HintsFromFileName(name).center)
        return false;
    IqFileReader reader;
    std::string error;
    // Opened with only the path set, so the reader goes by the file's own name and header.
    return reader.Open({name, {}, {}, {}}, error) && reader.Info().wav;
}

// Fills `iq` from the option texts and `frequencies` from --freq. It returns false with one
// message in `error` at the first bad value. An empty option leaves its field of `iq` as it was.
bool CTamsaApp::IqReplayOptions(const AppOptions& options, IqFileOptions& iq,
                                std::vector<double>& frequencies, std::string& error) {
    iq.path = QFile::encodeName(options.replayFile).toStdString();
    if (!options.iqFormat.isEmpty()) {
        IqFormat format;
        if (!ParseIqFormat(options.iqFormat.toStdString(), format)) {
            error = "--iq-format takes cu8, cs8, cs16 or cf32, not '" +
                    options.iqFormat.toStdString() + "'";
            return false;
        }
        iq.format = format;
    }
    // An optional value in Hz or with k or M.
    const auto take = [&error](const QString& text, const char* option, const char* what,
                               std::optional<double>& out) {
        double hz = 0;
        // No text means the option was not given: this is a success, and `out` is left unset.
        if (text.isEmpty())
            return true;
        if (!ParseFrequency(text.toStdString(), hz)) {
            error = std::string(option) + " takes a " + what + " in Hz or with k or M, not '" +
                    text.toStdString() + "'";
            return false;
        }
        out = hz;
        return true;
    };
    // The rate is checked before the centre, so when both are wrong only the rate's error is
    // reported.
    if (!take(options.iqRate, "--iq-rate", "rate", iq.rate) ||
        !take(options.center, "--center", "frequency", iq.center))
        return false;
    // Cleared so that no --freq gives an empty list, which leaves the channels to the SDR
    // settings, as the help text says.
    frequencies.clear();
    if (!options.frequencies.isEmpty()) {
        std::string bad;
        if (!ParseFrequencyList(options.frequencies.toStdString(), frequencies, bad)) {
            error = "--freq: " + bad;
            return false;
        }
        // More frequencies than SdrValues::kChannels are refused.
        if (frequencies.size() > static_cast<size_t>(SdrValues::kChannels)) {
            error = "--freq takes at most 8 frequencies";
            return false;
        }
    }
    // The file itself is checked now, so that a wrong rate or centre is said at once.
    IqFileReader reader;
    // The reader is opened with the final options and then dropped. Its error text, if any, is
    // what the caller prints.
    return reader.Open(iq, error);
}

}  // namespace varlo
