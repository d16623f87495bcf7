// IQ rendering of varlo-encode's calls. Call i goes out on frequency i modulo the number of
// frequencies; every channel sends its calls one after another, all channels at once.
#include "iq_encode.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "air_frame.h"
#include "character_table.h"
#include "encode_options.h"
#include "iq_args.h"
#include "iq_scene.h"
#include "packet_encoder.h"
#include "sdr_units.h"

namespace varlo {

// The help text for the IQ options that ParseIqEncodeOption accepts.
const char kIqEncodeUsage[] =
    "IQ output (instead of -o; frequencies and rates in Hz or with k/M):\n"
    "  --iq OUT             write an FM-modulated IQ recording: raw .cu8 .cs8 .cs16 .cf32,\n"
    "                       or .wav (two channels, 16-bit; float with --iq-format cf32)\n"
    "  --iq-format F        cu8|cs8|cs16|cf32 (default: from the name, else cu8)\n"
    "  --iq-rate R          sample rate (default 2.4M)\n"
    "  --center F           tuned centre frequency\n"
    "  --freq F[,F...]      carriers; call i goes out on frequency i modulo their number\n"
    "  --deviation HZ       FM deviation (default 4500)\n"
    "  --offset HZ          moves every carrier (may be negative)\n"
    "  --ppm P              simulates a tuner that is P ppm off\n"
    "  --ebn0 DB            white noise for this Eb/N0 at the first call's bit rate\n"
    "  --level L            peak amplitude of all carriers together (default 0.5)\n"
    "  --noise S            noise of standard deviation S on I and Q\n";

namespace {

// Only the exact suffixes ".wav" and ".WAV" count; a mixed-case suffix such as ".Wav" is written
// as a raw file.
bool EndsWithWav(const std::string& path) {
    return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".wav") == 0 ||
                                path.compare(path.size() - 4, 4, ".WAV") == 0);
}

// Writes IQ samples to a raw file or a WAV.
class IqWriter {
  public:
    // Releases whatever Open left open; Close resets both handles, so after a Close nothing is
    // closed twice.
    ~IqWriter() {
        if (sf_)
            sf_close(sf_);
        if (file_)
            std::fclose(file_);
    }
    bool Open(const std::string& path, IqFormat format, double rate) {
        format_ = format;
        if (EndsWithWav(path)) {
            SF_INFO info{};
            info.samplerate = static_cast<int>(std::lround(rate));
            info.channels = 2;
            info.format = SF_FORMAT_WAV | (format == IqFormat::kCf32  ? SF_FORMAT_FLOAT
                                           : format == IqFormat::kCu8 ? SF_FORMAT_PCM_U8
                                                                      : SF_FORMAT_PCM_16);
            sf_ = sf_open(path.c_str(), SFM_WRITE, &info);
            return sf_ != nullptr;
        }
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr;
    }
    bool Write(const std::vector<std::complex<float>>& samples) {
        if (sf_) {
            const auto n = static_cast<sf_count_t>(samples.size());
            // The complex samples lie as interleaved I,Q float pairs, so the buffer passes as n
            // two-float frames and libsndfile converts them to the file's sample format.
            return sf_writef_float(sf_, reinterpret_cast<const float*>(samples.data()), n) == n;
        }
        // The raw path converts into bytes_, which is kept between calls so blocks of the same
        // size do not allocate again.
        bytes_.resize(samples.size() * IqSampleBytes(format_));
        ConvertFloatToIq(format_, samples.data(), samples.size(), bytes_.data());
        return std::fwrite(bytes_.data(), 1, bytes_.size(), file_) == bytes_.size();
    }
    // Both handles are closed even if the first close fails; the result is false if either close
    // fails.
    bool Close() {
        bool ok = true;
        if (sf_)
            ok = sf_close(sf_) == 0;
        if (file_)
            ok = std::fclose(file_) == 0 && ok;
        sf_ = nullptr;
        file_ = nullptr;
        return ok;
    }

  private:
    // The format stays cu8 until Open sets it; only the raw path uses it.
    IqFormat format_ = IqFormat::kCu8;
    SNDFILE* sf_ = nullptr;
    FILE* file_ = nullptr;
    std::vector<uint8_t> bytes_;
};

}  // namespace

// An unknown `arg` returns false and leaves `ok` and `o` unchanged; otherwise `ok` says whether
// the option's value was read.
bool ParseIqEncodeOption(const std::string& arg, ArgCursor& args, IqEncodeOptions& o, bool& ok,
                         std::string& error) {
    std::string text;
    double value = 0;
    if (arg == "--iq") {
        ok = StringValue(args, arg, o.output, error);
    } else if (arg == "--iq-format") {
        IqFormat format;
        ok = IqFormatValue(args, arg, format, error);
        if (ok)
            o.format = format;
    } else if (arg == "--iq-rate") {
        ok = FrequencyValue(args, arg, o.rate, error);
    } else if (arg == "--center") {
        ok = FrequencyValue(args, arg, value, error);
        o.center = value;
    } else if (arg == "--freq") {
        ok = StringValue(args, arg, text, error);
        if (ok && !ParseFrequencyList(text, o.frequencies, error)) {
            error = "--freq: " + error;
            ok = false;
        }
    } else if (arg == "--deviation") {
        // The deviation must lie within 100 Hz .. 50 kHz, the offset within ±1 MHz and the
        // simulated tuner error within ±1000 ppm.
        ok = DoubleValue(args, arg, 100, 50000, o.deviation, error);
    } else if (arg == "--offset") {
        ok = DoubleValue(args, arg, -1e6, 1e6, o.offset, error);
    } else if (arg == "--ppm") {
        ok = DoubleValue(args, arg, -1000, 1000, o.tunerPpm, error);
    } else if (arg == "--ebn0") {
        // Eb/N0 is accepted within -10 .. 60 dB.
        ok = DoubleValue(args, arg, -10, 60, value, error);
        o.ebn0 = value;
    } else {
        return false;
    }
    return true;
}

// Without --iq, the options that only make sense with it are refused; `center` and `format` are
// tested for being given, not for their values.
std::string CheckIqEncodeOptions(const IqEncodeOptions& o) {
    if (o.output.empty()) {
        if (o.center || !o.frequencies.empty() || o.format)
            return "--center, --freq and --iq-format go with --iq OUT";
        return {};
    }
    if (!o.center)
        return "--iq needs --center F";
    if (o.frequencies.empty())
        return "--iq needs --freq F[,F...]";
    if (!(o.rate >= 8000 && o.rate <= 50e6))
        return "--iq-rate must be within 8 kHz .. 50 MHz";
    for (double f : o.frequencies) {
        // The carrier's distance from the centre after the offset and the simulated tuner error.
        // Example: 439.9875 MHz tuned at 439.9 MHz gives 87.5 kHz; 10 ppm more takes about 4.4 kHz
        // off.
        const double offset = f - *o.center + o.offset - f * o.tunerPpm * 1e-6;
        // The carrier plus its full FM swing must stay within half the sample rate on either side:
        // at 2.4 MHz, 87.5 kHz + 4.5 kHz is well inside 1.2 MHz.
        if (std::fabs(offset) + o.deviation > 0.5 * o.rate)
            return "--freq " + FrequencyText(f) + " lies outside the band of " +
                   FrequencyText(o.rate) + " around " + FrequencyText(*o.center);
    }
    return {};
}

int WriteIqCalls(const EncodeOptions& options) {
    const IqEncodeOptions& iq = options.iq;
    // An explicit --iq-format wins; a .wav name defaults to cs16; otherwise IqFormatFromName may
    // set the format from the name, and cu8 stays when it does not.
    IqFormat format = IqFormat::kCu8;
    if (iq.format) {
        format = *iq.format;
    } else if (EndsWithWav(iq.output)) {
        format = IqFormat::kCs16;
    } else {
        IqFormatFromName(iq.output, format);
    }
    // One list of calls per carrier; CheckIqEncodeOptions refuses an empty --freq, so the modulo
    // below never divides by zero once the options are checked.
    const size_t channels = iq.frequencies.size();
    std::vector<std::vector<IqSceneCall>> calls(channels);
    const CharacterTable table;
    // Round robin: with 5 calls and 2 frequencies, channel 0 sends calls 0, 2 and 4 and channel 1
    // sends calls 1 and 3.
    for (size_t i = 0; i < options.calls.size(); ++i) {
        const EncodeCall& call = options.calls[i];
        TransmitPacket packet;
        BuildPacket(packet, table, call.bitRate, call.address, call.function, call.type, call.text);
        IqSceneCall c;
        AppendAirBits(packet, options.syncword, options.txdelay, c.bits);
        // Inversion flips every air bit, sync word and preamble included, since they are already
        // in c.bits.
        if (options.invert) {
            for (uint8_t& b : c.bits)
                b ^= 1u;
        }
        c.bitRate = call.bitRate;
        calls[i % channels].push_back(std::move(c));
    }
    IqSceneOptions scene;
    scene.sampleRate = iq.rate;
    scene.center = *iq.center;
    scene.deviation = iq.deviation;
    scene.tunerPpm = iq.tunerPpm;
    scene.offset = iq.offset;
    // Each carrier gets an equal share of the level so their sum peaks at --level: 0.5 over 2
    // carriers gives 0.25 each.
    scene.amplitude = static_cast<float>(options.level / static_cast<double>(channels));
    scene.gapSeconds = options.gap;
    scene.seed = options.seed;
    scene.noise = options.noise;
    // --ebn0 replaces --noise with a noise level worked out from the first call's bit rate, the
    // per-carrier amplitude and the sample rate; it needs at least one call.
    if (iq.ebn0)
        scene.noise = IqScene::NoiseForEbN0(*iq.ebn0, options.calls.front().bitRate,
                                            scene.amplitude, iq.rate);
    IqScene render(scene, iq.frequencies, calls);

    IqWriter writer;
    if (!writer.Open(iq.output, format, iq.rate)) {
        std::fprintf(stderr, "varlo-encode: cannot write '%s'\n", iq.output.c_str());
        return 1;
    }
    // The scene is rendered in blocks of 65536 samples; the last block shrinks to what remains, so
    // 100000 samples go out as 65536 and then 34464.
    std::vector<std::complex<float>> block(65536);
    bool ok = true;
    for (size_t done = 0; ok && done < render.Length(); done += block.size()) {
        block.resize(std::min(block.size(), render.Length() - done));
        render.Render(block.data(), block.size());
        ok = writer.Write(block);
    }
    // Close runs even after a failed write so the file is released; either failure gives exit code
    // 1.
    if (!writer.Close() || !ok) {
        std::fprintf(stderr, "varlo-encode: writing '%s' failed\n", iq.output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace varlo
