// varlo-encode's options. "--call" starts the next call; call options before the first
// "--call" belong to the first call.
#include "encode_options.h"

#include "character_table.h"
#include "cli_args.h"
#include "packet_encoder.h"
#include "text_codec.h"

namespace varlo {

// This text must be kept in step with the ranges checked in ParseEncodeOptions and CheckCall,
// since neither reads it.
const char kEncodeUsage[] =
    "Usage: varlo-encode [options] -o OUT.wav\n"
    "Writes the audio a receiver's discriminator gives for POCSAG calls sent as the\n"
    "transmitter sends them (preamble, 20 batches of sync word and 16 codewords).\n"
    "\n"
    "Per call (--call starts the next one):\n"
    "  --rate 512|1200|2400   bit rate (default 1200)\n"
    "  --address N            pager address 16..2097151 (required)\n"
    "  --function 0..3        function bits (default 0)\n"
    "  --beep | --numeric TEXT | --alpha TEXT   content (one is required)\n"
    "  --call                 start the next call\n"
    "Audio:\n"
    "  -o, --output OUT.wav   output file (16-bit PCM mono)\n"
    "  --txdelay N            transmitter delay 0..500 (default 20; adds to the preamble)\n"
    "  --invert               the other polarity: binary 0 low (by default binary 0 is the\n"
    "                         higher frequency, a positive output; with --via-driver the\n"
    "                         data line is inverted, as the transmitter-inversion setting\n"
    "                         does)\n"
    "  --via-driver           send each packet through the serial driver's transmit side\n"
    "                         on an emulated port and render the data line it drives\n"
    "  --sample-rate N        sample rate (default 11025)\n"
    "  --level L              peak amplitude 0..1 (default 0.5)\n"
    "  --noise S              add white noise of standard deviation S (0..1)\n"
    "  --gap SECONDS          silence before, between and after calls (default 0.5)\n"
    "  --syncword 0xHEX       sync codeword (default 0x7CD215D8)\n"
    "  --seed N               seed of the noise\n"
    "  -h, --help             this text\n"
    "  --version              print the version and exit\n";

namespace {

// A call is checked only after all arguments are read, and the first problem sets error and
// returns false; the index is zero-based but printed one-based, so index 0 gives "call 1: ".
bool CheckCall(const EncodeCall& c, size_t index, std::string& error) {
    const std::string which = "call " + std::to_string(index + 1) + ": ";
    if (!c.haveAddress) {
        error = which + "--address is missing";
        return false;
    }
    // A type of -1 means that no --beep, --numeric or --alpha was given for this call.
    if (c.type < 0) {
        error = which + "one of --beep, --numeric TEXT or --alpha TEXT is required";
        return false;
    }
    if (c.type == 1) {
        if (c.text.size() > kMaxNumericLength) {
            error = which + "a numeric text holds at most 20 characters";
            return false;
        }
        // Each byte is checked against the characters a numeric call can carry; the first one
        // outside the set is named in the message.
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
        // The table is built once, on first use, and then shared by every later check.
        static const CharacterTable kTable;
        for (char ch : c.text) {
            // call.text already holds Windows-1252 bytes, and a code above 0x7F means the
            // character has no 7-bit form; it is turned back into UTF-8 only for the message.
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
    // The list starts with one empty call, so call options given before any --call fill the first
    // one.
    o.calls.assign(1, EncodeCall());
    while (!args.Done()) {
        const std::string arg = args.Next();
        // The reference is taken again on each pass and used only before the vector grows on this
        // pass.
        EncodeCall& call = o.calls.back();
        int64_t n = 0;
        int choice = 0;
        bool ok = true;
        // Help and version return at once and leave the arguments after them unread.
        if (arg == "-h" || arg == "--help")
            return ParseResult::kHelp;
        if (arg == "--version")
            return ParseResult::kVersion;
        if (arg == "--call") {
            // The next call keeps the bit rate unless it names its own. (`call` refers into
            // the vector, so the rate is taken before the vector grows.)
            const uint32_t rate = call.bitRate;
            // For example, "--rate 512 --address 100 --beep --call --address 200 --beep" gives two
            // calls, both at 512 bit/s.
            o.calls.push_back(EncodeCall());
            o.calls.back().bitRate = rate;
        } else if (arg == "--rate") {
            ok = ChoiceValue(args, arg, {{"512", 512}, {"1200", 1200}, {"2400", 2400}}, choice,
                             error);
            call.bitRate = static_cast<uint32_t>(choice);
        } else if (arg == "--address") {
            // The decoders drop the lowest sixteen addresses: a call to one is never shown.
            ok = IntValue(args, arg, kMinShownAddress, kMaxAddress, n, error);
            // When the address is repeated, the last one wins; a bad value leaves haveAddress
            // false, so CheckCall reports the address as missing if parsing were to go on.
            call.address = static_cast<uint32_t>(n);
            call.haveAddress = ok;
        } else if (arg == "--function") {
            ok = IntValue(args, arg, 0, 3, n, error);
            call.function = static_cast<uint32_t>(n);
        } else if (arg == "--beep" || arg == "--numeric" || arg == "--alpha") {
            // A second content option in the same call is a usage error at once, not left for
            // CheckCall.
            if (call.type >= 0) {
                error = "only one of --beep, --numeric and --alpha per call (use --call)";
                return ParseResult::kUsageError;
            }
            call.type = arg == "--beep" ? 0 : (arg == "--numeric" ? 1 : 2);
            std::string v;
            // --beep takes no value; for --numeric and --alpha the assignment inside the condition
            // reads the value, and Utf8ToCp1252 fills call.text or names the byte that cannot be
            // sent in bad.
            if (call.type != 0 && (ok = StringValue(args, arg, v, error))) {
                std::string bad;
                if (!Utf8ToCp1252(v, call.text, bad)) {
                    error = arg + ": the character '" + bad + "' cannot be sent";
                    ok = false;
                }
            }
        } else if (arg == "-o" || arg == "--output") {
            ok = StringValue(args, arg, o.output, error);
        } else if (arg == "--txdelay") {
            ok = IntValue(args, arg, 0, 500, n, error);
            o.txdelay = static_cast<int>(n);
        } else if (arg == "--invert") {
            o.invert = true;
        } else if (arg == "--via-driver") {
            o.viaDriver = true;
        } else if (arg == "--sample-rate") {
            ok = IntValue(args, arg, 8000, 384000, n, error);
            o.sampleRate = static_cast<int>(n);
        } else if (arg == "--level") {
            ok = DoubleValue(args, arg, 0.001, 1.0, o.level, error);
        } else if (arg == "--noise") {
            ok = DoubleValue(args, arg, 0.0, 1.0, o.noise, error);
        } else if (arg == "--gap") {
            ok = DoubleValue(args, arg, 0.0, 60.0, o.gap, error);
        } else if (arg == "--syncword") {
            ok = SyncWordValue(args, arg, o.syncword, error);
        } else if (arg == "--seed") {
            // The seed is read as a 64-bit number bounded to the 32-bit range, then narrowed to
            // unsigned.
            ok = IntValue(args, arg, 0, 0xFFFFFFFF, n, error);
            o.seed = static_cast<unsigned>(n);
        } else if (ParseIqEncodeOption(arg, args, o.iq, ok, error)) {
            // Checked after the loop.
        } else {
            error = "unknown option '" + arg + "'";
            return ParseResult::kUsageError;
        }
        // Every recognised option goes through OptionDone with ok and error, and a false return
        // ends parsing as a usage error.
        if (!OptionDone(args, arg, ok, error))
            return ParseResult::kUsageError;
    }
    // The checks after the loop run in order, IQ options first and the calls last, and the first
    // failure sets error.
    error = CheckIqEncodeOptions(o.iq);
    if (!error.empty())
        return ParseResult::kUsageError;
    // An IQ output replaces the audio output, so it conflicts with -o and with --via-driver.
    if (!o.iq.output.empty() && (!o.output.empty() || o.viaDriver)) {
        error = "--iq writes IQ instead of audio: -o and --via-driver do not go with it";
        return ParseResult::kUsageError;
    }
    if (o.output.empty() && o.iq.output.empty()) {
        error = "no output file given (-o OUT.wav or --iq OUT.cu8)";
        return ParseResult::kUsageError;
    }
    // A trailing --call leaves an empty last call, which fails here as "call N: --address is
    // missing".
    for (size_t i = 0; i < o.calls.size(); ++i) {
        if (!CheckCall(o.calls[i], i, error))
            return ParseResult::kUsageError;
    }
    return ParseResult::kOk;
}

}  // namespace varlo
