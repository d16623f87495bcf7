// varlo-encode's options. "--call" starts the next call; call options before the first
// "--call" belong to the first call.
#include "encode_options.h"

#include "character_table.h"
#include "cli_args.h"
#include "packet_encoder.h"
#include "text_codec.h"

namespace varlo {

const char kEncodeUsage[] =
    "Usage: varlo-encode [options] -o OUT.wav\n"
    "Writes the audio a receiver's discriminator gives for POCSAG calls sent as the\n"
    "transmitter sends them (preamble, 20 batches of sync word and 16 codewords).\n"
    "\n"
    "Per call (--call starts the next one):\n"
    "  --rate 512|1200|2400   bit rate (default 1200)\n"
    "  --address N            pager address 0..2097151 (required)\n"
    "  --function 0..3        function bits (default 0)\n"
    "  --beep | --numeric TEXT | --alpha TEXT   content (one is required)\n"
    "  --call                 start the next call\n"
    "Audio:\n"
    "  -o, --output OUT.wav   output file (16-bit PCM mono)\n"
    "  --txdelay N            transmitter delay 0..500 (default 20; adds to the preamble)\n"
    "  --invert               invert the signal\n"
    "  --sample-rate N        sample rate (default 11025)\n"
    "  --level L              peak amplitude 0..1 (default 0.5)\n"
    "  --noise S              add white noise of standard deviation S (0..1)\n"
    "  --gap SECONDS          silence before, between and after calls (default 0.5)\n"
    "  --syncword 0xHEX       sync codeword (default 0x7CD215D8)\n"
    "  --seed N               seed of the noise\n"
    "  -h, --help             this text\n";

namespace {

bool CheckCall(const EncodeCall& c, size_t index, std::string& error) {
    const std::string which = "call " + std::to_string(index + 1) + ": ";
    if (!c.haveAddress) {
        error = which + "--address is missing";
        return false;
    }
    if (c.type < 0) {
        error = which + "one of --beep, --numeric TEXT or --alpha TEXT is required";
        return false;
    }
    if (c.type == 1) {
        if (c.text.size() > kMaxNumericLength) {
            error = which + "a numeric text holds at most 20 characters";
            return false;
        }
        for (char ch : c.text) {
            if (std::string_view("0123456789U -[]").find(ch) == std::string_view::npos) {
                error = which + "a numeric text may hold only 0-9, U, space, -, [ and ], not '" +
                        std::string(1, ch) + "'";
                return false;
            }
        }
    }
    if (c.type == 2) {
        if (c.text.size() > kMaxAlphaLength) {
            error = which + "an alpha text holds at most 121 characters";
            return false;
        }
        static const CharacterTable kTable;
        for (char ch : c.text) {
            if (kTable.FindCharacterCode(static_cast<unsigned char>(ch)) > 0x7F) {
                error = which + "the character '" + Cp1252ToUtf8(std::string(1, ch)) +
                        "' has no 7-bit code in the character table";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

ParseResult ParseEncodeOptions(int argc, char** argv, EncodeOptions& o, std::string& error) {
    ArgCursor args(argc, argv);
    o.calls.assign(1, EncodeCall());
    auto need = [&](const std::string& name, std::string& value) {
        if (!args.Value(value)) {
            error = "option " + name + " needs a value";
            return false;
        }
        return true;
    };
    while (!args.Done()) {
        const std::string arg = args.Next();
        EncodeCall& call = o.calls.back();
        std::string v;
        int64_t n = 0;
        double d = 0;
        if (arg == "-h" || arg == "--help")
            return ParseResult::kHelp;
        if (arg == "--call") {
            o.calls.push_back(EncodeCall());
            o.calls.back().bitRate = call.bitRate;
        } else if (arg == "--rate") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (v != "512" && v != "1200" && v != "2400") {
                error = "--rate must be 512, 1200 or 2400, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            call.bitRate = static_cast<uint32_t>(std::stoul(v));
        } else if (arg == "--address") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, 0, kMaxAddress, n)) {
                error = "--address must be a number from 0 to 2097151, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            call.address = static_cast<uint32_t>(n);
            call.haveAddress = true;
        } else if (arg == "--function") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, 0, 3, n)) {
                error = "--function must be 0, 1, 2 or 3, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            call.function = static_cast<uint32_t>(n);
        } else if (arg == "--beep" || arg == "--numeric" || arg == "--alpha") {
            if (call.type >= 0) {
                error = "only one of --beep, --numeric and --alpha per call (use --call)";
                return ParseResult::kUsageError;
            }
            call.type = arg == "--beep" ? 0 : (arg == "--numeric" ? 1 : 2);
            if (call.type != 0) {
                if (!need(arg, v))
                    return ParseResult::kUsageError;
                std::string bad;
                if (!Utf8ToCp1252(v, call.text, bad)) {
                    error = arg + ": the character '" + bad + "' cannot be sent";
                    return ParseResult::kUsageError;
                }
            }
        } else if (arg == "-o" || arg == "--output") {
            if (!need(arg, o.output))
                return ParseResult::kUsageError;
        } else if (arg == "--txdelay") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, 0, 500, n)) {
                error = "--txdelay must be a number from 0 to 500, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.txdelay = static_cast<int>(n);
        } else if (arg == "--invert") {
            o.invert = true;
        } else if (arg == "--sample-rate") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, 8000, 384000, n)) {
                error = "--sample-rate must be from 8000 to 384000, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.sampleRate = static_cast<int>(n);
        } else if (arg == "--level") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseDouble(v, 0.0, 1.0, d) || d == 0.0) {
                error = "--level must be above 0 and at most 1, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.level = d;
        } else if (arg == "--noise") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseDouble(v, 0.0, 1.0, d)) {
                error = "--noise must be from 0 to 1, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.noise = d;
        } else if (arg == "--gap") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseDouble(v, 0.0, 60.0, d)) {
                error = "--gap must be from 0 to 60 seconds, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.gap = d;
        } else if (arg == "--syncword") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            uint32_t word = 0;
            if (!ParseUint32(v, word) || word == 0 || !IsValidCodeword(word)) {
                error = "--syncword must be a nonzero valid codeword, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.syncword = word;
        } else if (arg == "--seed") {
            if (!need(arg, v))
                return ParseResult::kUsageError;
            if (!ParseInt(v, 0, 0xFFFFFFFF, n)) {
                error = "--seed must be a number from 0 to 4294967295, not '" + v + "'";
                return ParseResult::kUsageError;
            }
            o.seed = static_cast<unsigned>(n);
        } else {
            error = "unknown option '" + arg + "'";
            return ParseResult::kUsageError;
        }
        if (args.HasInlineValue()) {
            error = "option " + arg + " takes no value";
            return ParseResult::kUsageError;
        }
    }
    if (o.output.empty()) {
        error = "no output file given (-o OUT.wav)";
        return ParseResult::kUsageError;
    }
    for (size_t i = 0; i < o.calls.size(); ++i) {
        if (!CheckCall(o.calls[i], i, error))
            return ParseResult::kUsageError;
    }
    return ParseResult::kOk;
}

}  // namespace varlo
