// varlo-encode: writes the discriminator audio of one or more POCSAG calls, each sent as the
// transmitter sends it, to a WAV file.
#include <sndfile.h>

#include <clocale>
#include <cstdio>
#include <random>
#include <vector>

#include "air_frame.h"
#include "baseband_synth.h"
#include "build_config.h"
#include "character_table.h"
#include "encode_options.h"
#include "packet_encoder.h"
#include "serial_sim.h"

// Parses the options, then writes either IQ output or a mono WAV of the calls; every failure
// returns 1, and help prints both usage texts.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    varlo::EncodeOptions options;
    std::string error;
    switch (varlo::ParseEncodeOptions(argc, argv, options, error)) {
        case varlo::ParseResult::kHelp:
            std::fputs(varlo::kEncodeUsage, stdout);
            std::fputs(varlo::kIqEncodeUsage, stdout);
            return 0;
        case varlo::ParseResult::kVersion:
            std::printf("varlo-encode %s\n", varlo::kVersion);
            return 0;
        case varlo::ParseResult::kUsageError:
            std::fprintf(stderr, "varlo-encode: %s (see varlo-encode --help)\n", error.c_str());
            return 1;
        case varlo::ParseResult::kOk:
            break;
    }

    // A non-empty IQ output path hands the whole run to WriteIqCalls, so the WAV file below is
    // never opened.
    if (!options.iq.output.empty())
        return varlo::WriteIqCalls(options);

    // The file is mono 16-bit PCM at the requested rate; libsndfile scales the float samples
    // written below from the range -1 to 1.
    SF_INFO info{};
    info.samplerate = options.sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(options.output.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "varlo-encode: cannot write '%s': %s\n", options.output.c_str(),
                     sf_strerror(nullptr));
        return 1;
    }
    // Each call is written as soon as it is made, so memory stays at one call's audio however
    // many calls there are.
    std::mt19937 rng(options.seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(options.noise));
    bool writeFailed = false;
    const auto write = [&](std::vector<float>& audio) {
        // The noise generator is drawn from only when noise is above zero.
        if (options.noise > 0) {
            for (float& s : audio)
                s += gauss(rng);
        }
        // Clamping after the noise keeps each sample within full scale: 1.3 becomes 1.0 and -1.2
        // becomes -1.0.
        for (float& s : audio)
            s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
        const auto count = static_cast<sf_count_t>(audio.size());
        // After the first short write, later writes are skipped, and the failure is reported once
        // at the end.
        if (!writeFailed && sf_writef_float(file, audio.data(), count) != count)
            writeFailed = true;
        // Clearing keeps the buffer's capacity for the next call.
        audio.clear();
    };

    const varlo::CharacterTable table;
    // The gap in seconds is truncated to whole samples: 0.5 s at 48000 Hz gives 24000.
    const size_t gapSamples = static_cast<size_t>(options.gap * options.sampleRate);
    // The buffer starts with one gap of silence, so the file opens with a gap before the first
    // call.
    std::vector<float> audio(gapSamples, 0.0f);
    for (const varlo::EncodeCall& call : options.calls) {
        varlo::TransmitPacket packet;
        varlo::BuildPacket(packet, table, call.bitRate, call.address, call.function, call.type,
                           call.text);
        if (options.viaDriver) {
            varlo::DriverTxOptions tx;
            tx.txdelay = options.txdelay;
            tx.txinv = options.invert ? 1 : 0;
            tx.syncword = options.syncword;
            tx.sampleRate = options.sampleRate;
            tx.level = options.level;
            std::string error;
            // On a driver failure the partly written file is closed and the run ends with status
            // 1.
            if (!varlo::RenderViaDriver(packet, tx, audio, error)) {
                std::fprintf(stderr, "varlo-encode: the serial driver cannot send: %s\n",
                             error.c_str());
                sf_close(file);
                return 1;
            }
        } else {
            std::vector<uint8_t> bits;
            varlo::AppendAirBits(packet, options.syncword, options.txdelay, bits);
            varlo::BasebandOptions render;
            render.sampleRate = options.sampleRate;
            render.bitRate = call.bitRate;
            render.level = options.level;
            // A binary 0 is the higher frequency, a positive discriminator output, so 1 bits
            // go low unless --invert asks for the other polarity.
            render.invert = !options.invert;
            varlo::RenderBaseband(bits, render, audio);
        }
        // Each call is followed by its own gap of silence.
        audio.insert(audio.end(), gapSamples, 0.0f);
        write(audio);
    }
    // With no calls this writes the leading gap alone; otherwise the buffer is already empty and
    // nothing is added.
    write(audio);
    // The close result is checked as well as the writes, since a failure can also appear when the
    // file is closed.
    const int closeResult = sf_close(file);
    if (writeFailed || closeResult != 0) {
        std::fprintf(stderr, "varlo-encode: writing '%s' failed\n", options.output.c_str());
        return 1;
    }
    return 0;
}
