// varlo-decode's options.
#include "decode_options.h"

#include <algorithm>
#include <cstdio>

#include "cli_args.h"
#include "engine.h"

namespace varlo {

const char kDecodeUsage[] =
    "Usage: varlo-decode [options] FILE|-\n"
    "Decodes POCSAG calls from a recording of a receiver's discriminator output and prints\n"
    "one line per call.\n"
    "\n"
    "Input:\n"
    "  FILE|-               WAV, FLAC or any format libsndfile reads; - reads stdin\n"
    "  --raw                headerless signed 16-bit little-endian mono input\n"
    "  --raw-rate N         sample rate of raw input (default 22050)\n"
    "  --channels 1|2       decode one channel, or two channels separately (default: as the\n"
    "                       input)\n"
    "  --dc-coupled         keep a DC offset (by default it is removed as by a sound card's\n"
    "                       AC-coupled input)\n"
    "Decoding:\n"
    "  --rate auto|512|1200|2400   bit rate (default auto: all three at once)\n"
    "  --mode quix|tmobil|telmi|auto   decoding mode preset (default auto)\n"
    "  --fct0 .. --fct3 beep|num|alpha|auto|ignore   message type per function bits\n"
    "  --skyper             Skyper rendering for addresses 4500..4600\n"
    "  --fir                audio low-pass filter per bit rate\n"
    "  --errcor             correct up to two wrong bits per codeword\n"
    "  --syncword 0xHEX     sync codeword (default 0x7CD215D8); must be a valid codeword\n"
    "  --table FILE.tbl     character translation table\n"
    "  --on-format-error skip|stop   what a malformed table line does (default skip)\n"
    "Output:\n"
    "  --json               one JSON object per call\n"
    "  --crlf               end lines with CR LF\n"
    "  --stats              print the received and incorrect counts to stderr at the end\n"
    "  --time-base SECONDS  stamp calls with SECONDS (since 1970) plus their position in the\n"
    "                       input instead of the wall clock\n"
    "  -h, --help           this text\n";

namespace {

const std::vector<std::pair<std::string, int>> kTypeChoices = {
    {"beep", 0}, {"num", 1}, {"alpha", 2}, {"auto", 3}, {"ignore", 4}};

// Mode presets: type, function-bit table and Skyper (-1 = unchanged).
struct ModePreset {
    int type;
    int fct[4];
    int skyper;
};
const ModePreset kModes[4] = {
    {0, {1, 2, 1, 2}, 0}, {1, {1, 0, 2, 2}, 1}, {2, {2, 1, 2, 2}, 0}, {3, {3, 3, 3, 3}, -1}};

}  // namespace

ParseResult ParseDecodeOptions(int argc, char** argv, DecodeOptions& o, std::string& error) {
    ArgCursor args(argc, argv);
    int mode = -1;
    int fct[4] = {-1, -1, -1, -1};
    bool skyper = false;
    bool haveInput = false;
    while (!args.Done()) {
        const std::string arg = args.Next();
        int64_t n = 0;
        bool ok = true;
        if (arg == "-h" || arg == "--help")
            return ParseResult::kHelp;
        if (arg == "--raw") {
            o.raw = true;
        } else if (arg == "--dc-coupled") {
            o.acCoupling = false;
        } else if (arg == "--raw-rate") {
            ok = IntValue(args, arg, 1000, 1000000, n, error);
            o.rawRate = static_cast<int>(n);
        } else if (arg == "--rate") {
            ok = ChoiceValue(args, arg, {{"auto", 3}, {"512", 2}, {"1200", 1}, {"2400", 0}},
                             o.rxbitrate, error);
        } else if (arg == "--mode") {
            ok = ChoiceValue(args, arg, {{"quix", 0}, {"tmobil", 1}, {"telmi", 2}, {"auto", 3}},
                             mode, error);
        } else if (arg.size() == 6 && arg.compare(0, 5, "--fct") == 0 && arg[5] >= '0' &&
                   arg[5] <= '3') {
            ok = ChoiceValue(args, arg, kTypeChoices, fct[arg[5] - '0'], error);
        } else if (arg == "--skyper") {
            skyper = true;
        } else if (arg == "--fir") {
            o.fir = true;
        } else if (arg == "--errcor") {
            o.errcor = true;
        } else if (arg == "--channels") {
            ok = IntValue(args, arg, 1, 2, n, error);
            o.channels = static_cast<int>(n);
        } else if (arg == "--table") {
            ok = StringValue(args, arg, o.table, error);
        } else if (arg == "--on-format-error") {
            int stop = 0;
            ok = ChoiceValue(args, arg, {{"skip", 0}, {"stop", 1}}, stop, error);
            o.stopOnFormatError = stop == 1;
        } else if (arg == "--syncword") {
            ok = SyncWordValue(args, arg, o.syncword, error);
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--crlf") {
            o.crlf = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--time-base") {
            ok = IntValue(args, arg, -(int64_t{1} << 40), int64_t{1} << 40, n, error);
            if (ok && n == 0) {
                error = "--time-base must not be 0";
                ok = false;
            }
            o.hasTimeBase = true;
            o.timeBase = n;
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            if (haveInput) {
                error = "only one input may be given ('" + o.input + "' and '" + arg + "')";
                return ParseResult::kUsageError;
            }
            o.input = arg;
            haveInput = true;
        } else {
            error = "unknown option '" + arg + "'";
            return ParseResult::kUsageError;
        }
        if (!ok)
            return ParseResult::kUsageError;
        if (args.HasInlineValue()) {
            error = "option " + arg + " takes no value";
            return ParseResult::kUsageError;
        }
    }
    if (!haveInput) {
        error = "no input given (a file name, or - for stdin)";
        return ParseResult::kUsageError;
    }
    // The mode is a preset; single function-bit settings and --skyper refine it.
    if (mode >= 0) {
        const ModePreset& preset = kModes[mode];
        o.type = preset.type;
        std::copy(preset.fct, preset.fct + 4, o.fct);
        if (preset.skyper >= 0)
            o.skyper = preset.skyper;
    }
    for (int i = 0; i < 4; ++i) {
        if (fct[i] >= 0)
            o.fct[i] = fct[i];
    }
    if (skyper)
        o.skyper = 1;
    return ParseResult::kOk;
}

bool ApplyDecodeOptions(const DecodeOptions& o, CEngine& engine, std::string& error) {
    engine.rateMask = CEngine::RateMaskFromRxBitRate(o.rxbitrate);
    engine.type = o.type;
    for (int i = 0; i < 4; ++i)
        engine.fct[i] = o.fct[i];
    engine.skyper = o.skyper;
    engine.firEnabled = o.fir ? 1 : 0;
    engine.correctionLimit = o.errcor ? 2 : 0;
    engine.syncword = o.syncword;
    if (!o.table.empty()) {
        const bool stop = o.stopOnFormatError;
        const std::string& path = o.table;
        const bool ok = engine.characterTable.LoadFile(path, [&](int line) {
            std::fprintf(stderr, "varlo-decode: %s: format error in line %d%s\n", path.c_str(),
                         line, stop ? "" : ", line skipped");
            return !stop;
        });
        if (!ok) {
            error = "cannot load the character table '" + path + "'";
            return false;
        }
    }
    return true;
}

}  // namespace varlo
