// varlo-decode's options.
#include "decode_options.h"

#include <cstdio>
#include <map>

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

bool ParseType(const std::string& v, int& out) {
    static const std::map<std::string, int> kTypes = {
        {"beep", 0}, {"num", 1}, {"alpha", 2}, {"auto", 3}, {"ignore", 4}};
    const auto it = kTypes.find(v);
    if (it == kTypes.end())
        return false;
    out = it->second;
    return true;
}

}  // namespace

ParseResult ParseDecodeOptions(int argc, char** argv, DecodeOptions& o, std::string& error) {
    ArgCursor args(argc, argv);
    std::string mode;
    int fct[4] = {-1, -1, -1, -1};
    bool skyper = false;
    bool haveInput = false;
    auto need = [&](const std::string& name, std::string& value) {
        if (!args.Value(value)) {
            error = "option " + name + " needs a value";
            return false;
        }
        return true;
    };
    while (!args.Done()) {
        const std::string arg = args.Next();
        std::string v;
        int64_t n = 0;
        if (arg == "-h" || arg == "--help")
            return ParseResult::kHelp;
        if (arg == "--raw") {
            o.raw = true;
        } else if (arg == "--raw-rate") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, 1000, 1000000, n)) {
                error = "--raw-rate must be a sample rate from 1000 to 1000000, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.rawRate = static_cast<int>(n);
        } else if (arg == "--rate") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            static const std::map<std::string, int> kRates = {
                {"auto", 3}, {"512", 2}, {"1200", 1}, {"2400", 0}};
            const auto it = kRates.find(v);
            if (it == kRates.end()) {
                error = "--rate must be auto, 512, 1200 or 2400, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.rxbitrate = it->second;
        } else if (arg == "--mode") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (v != "quix" && v != "tmobil" && v != "telmi" && v != "auto") {
                error = "--mode must be quix, tmobil, telmi or auto, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            mode = v;
        } else if (arg.size() == 6 && arg.compare(0, 5, "--fct") == 0 && arg[5] >= '0' &&
                   arg[5] <= '3') {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseType(v, fct[arg[5] - '0'])) {
                error = arg + " must be beep, num, alpha, auto or ignore, not '" + v + "'";
                return ParseResult::kUsageError;
            }
        } else if (arg == "--skyper") {
            skyper = true;
        } else if (arg == "--fir") {
            o.fir = true;
        } else if (arg == "--errcor") {
            o.errcor = true;
        } else if (arg == "--channels") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, 1, 2, n)) {
                error = "--channels must be 1 or 2, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.channels = static_cast<int>(n);
        } else if (arg == "--table") {
            if (!need(arg, o.table))
                return ParseResult::kUsageError;
        } else if (arg == "--on-format-error") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (v != "skip" && v != "stop") {
                error = "--on-format-error must be skip or stop, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.stopOnFormatError = v == "stop";
        } else if (arg == "--syncword") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            uint32_t word = 0;
            if (!ParseUint32(v, word) || word == 0 || !IsValidCodeword(word)) {
                error = "--syncword must be a nonzero valid codeword, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.syncword = word;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--crlf") {
            o.crlf = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--time-base") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, -(int64_t{1} << 40), int64_t{1} << 40, n) || n == 0) {
                error = "--time-base must be a nonzero number of seconds, not '" + v + "'";
                return ParseResult::kUsageError;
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
    if (mode == "quix") {
        o.type = 0;
        const int preset[4] = {1, 2, 1, 2};
        std::copy(preset, preset + 4, o.fct);
        o.skyper = 0;
    } else if (mode == "tmobil") {
        o.type = 1;
        const int preset[4] = {1, 0, 2, 2};
        std::copy(preset, preset + 4, o.fct);
        o.skyper = 1;
    } else if (mode == "telmi") {
        o.type = 2;
        const int preset[4] = {2, 1, 2, 2};
        std::copy(preset, preset + 4, o.fct);
        o.skyper = 0;
    } else if (mode == "auto") {
        o.type = 3;
        std::fill(o.fct, o.fct + 4, 3);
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
