// varlo-decode's SDR input: an IQ recording read as fast as it goes, or a live device,
// through the channel decoders into the session's document. The channels' labels become
// the names of their sources. Main thread.
#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <vector>

#include "decode_session.h"
#include "health_reporter.h"
#include "iq_file.h"
#include "sdr_decoders.h"
#include "sdr_units.h"
#include "tamsa_doc.h"

namespace varlo {

// Fills the receiver configuration from the options and the given rate and centre; the tuner
// correction is 0 without --ppm. A configuration that SdrReceiver::Check refuses counts as a usage
// error. Otherwise each channel's source gets its label.
bool DecodeSession::PrepareSdrConfig(double sampleRate, double center, SdrReceiverConfig& config) {
    const SdrOptions& o = options_.sdr;
    config.sampleRate = sampleRate;
    config.center = center;
    config.frequencies = o.frequencies;
    config.ppm = o.ppm.value_or(0);
    config.afc = o.afc;
    const std::string problem = SdrReceiver::Check(config);
    if (!problem.empty()) {
        Fail(problem);
        usageFailed_ = true;
        return false;
    }
    for (size_t c = 0; c < o.frequencies.size(); ++c)
        SetSdrSourceLabel(static_cast<int>(c), SdrChannelLabel(c));
    return true;
}

// A label given and non-empty is used as it stands; a missing or empty one (as from "--label
// a,,c") falls back to a label made from the channel's frequency.
std::string DecodeSession::SdrChannelLabel(size_t c) const {
    const SdrOptions& o = options_.sdr;
    return c < o.labels.size() && !o.labels[c].empty() ? o.labels[c]
                                                       : FrequencyLabel(o.frequencies[c]);
}

// Printed only when AFC is on and a tuner error was actually measured; the suggested --ppm is the
// measured error.
void DecodeSession::ReportFrequencyError(const SdrReceiver& receiver) {
    const SdrFrequencyError e = receiver.FrequencyError();
    if (!e.measured || !options_.sdr.afc)
        return;
    std::fprintf(stderr,
                 "varlo-decode: tuner error %+.0f Hz (%+.1f ppm), measured on %s; "
                 "--ppm %.1f corrects it\n",
                 e.hz, e.ppm, FrequencyText(receiver.Config().frequencies[e.channel]).c_str(),
                 e.ppm);
}

bool DecodeSession::DecodeIq() {
    const SdrOptions& o = options_.sdr;
    IqFileReader reader;
    std::string error;
    // Rate and centre may be missing from the options; the reader's Info gives the values used
    // from here on.
    if (!reader.Open({o.iq, o.iqFormat, o.iqRate, o.center}, error)) {
        FailInput(error);
        return false;
    }
    const IqFileInfo& info = reader.Info();
    SdrReceiverConfig config;
    if (!PrepareSdrConfig(info.rate, info.center, config)) {
        inputFailed_ = true;
        return false;
    }
    CEngine& settings = doc_->Engine();
    SdrDecoders decoders(config, settings, doc_.get());
    // False: no periodic reports for a recording, only the final ones.
    const auto reporters = SdrHealthReporters(decoders, false);
    std::vector<std::complex<float>> block(65536);
    uint64_t samples = 0;
    while (!stop_) {
        const size_t got = reader.Read(block.data(), block.size());
        if (got == 0)
            break;
        decoders.Process(block.data(), got);
        samples += got;
        // The session's clock counts sound frames at 11025 Hz.
        framesFed_ =
            static_cast<uint64_t>(static_cast<double>(samples) * CEngine::kSampleRate / info.rate);
        // Events are served after each block, so the remote server and timers keep working and a
        // stop is seen before the next read.
        ServeEvents();
    }
    // Leftover samples are flushed and the counts added to the engine's totals before the final
    // reports, which are printed even when reading then turns out to have failed.
    decoders.Flush();
    settings.receivedCount += decoders.ReceivedCount();
    settings.incorrectCount += decoders.IncorrectCount();
    ReportFrequencyError(decoders.Receiver());
    for (const auto& reporter : reporters)
        reporter->PrintFinal();
    if (!reader.Error().empty()) {
        FailInput(reader.Error());
        return false;
    }
    // An empty input is an error only when the run was not stopped before the first block.
    if (samples == 0 && !stop_) {
        FailInput("'" + o.iq + "' holds no IQ samples");
        return false;
    }
    return true;
}

}  // namespace varlo
