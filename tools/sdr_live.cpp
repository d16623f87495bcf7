// varlo-decode's live SDR input: a SoapySDR device read on the main thread in short waits,
// so the remote server, the timers and a stop keep working. A device that goes away ends
// the run with kExitInputEnded, as a lost capture does. Main thread.
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "decode_session.h"
#include "health_reporter.h"
#include "sdr_decoders.h"
#include "sdr_units.h"
#include "soapy_source.h"
#include "tamsa_doc.h"

namespace varlo {
namespace {

constexpr double kDefaultRate = 2.4e6;
constexpr long kReadWaitUs = 100000;
constexpr int kLostAfterTimeouts = 30;  // 3 s without samples: the device is gone

}  // namespace

int ListSdrDevicesToStdout() {
    std::string error;
    const std::vector<SdrDeviceInfo> devices = ListSdrDevices(error);
    if (!error.empty()) {
        std::fprintf(stderr, "varlo-decode: %s\n", error.c_str());
        return 1;
    }
    for (const SdrDeviceInfo& d : devices)
        std::printf("%s\t%s\n", d.args.c_str(), d.label.c_str());
    return 0;
}

bool DecodeSession::ReceiveSdr() {
    const SdrOptions& o = options_.sdr;
    SdrDeviceSettings settings;
    settings.args = o.device;
    settings.rate = o.sdrRate.value_or(kDefaultRate);
    settings.center = o.center ? *o.center : ChooseCenter(o.frequencies);
    settings.gainAuto = o.gainAuto;
    settings.gain = o.gain;
    settings.biasTee = o.biasTee;
    SdrReceiverConfig config;
    if (!PrepareSdrConfig(settings.rate, settings.center, config)) {
        inputFailed_ = true;
        return false;
    }
    SoapySource source;
    std::string error;
    if (!source.Open(settings, error)) {
        FailInput(error);
        return false;
    }
    CEngine& engineSettings = doc_->Engine();
    SdrDecoders decoders(config, engineSettings, doc_.get());
    const auto reporters = SdrHealthReporters(decoders, true);
    std::vector<std::complex<float>> block(65536);
    uint64_t samples = 0;
    uint64_t overflows = 0;
    int timeouts = 0;
    while (!stop_) {
        size_t got = 0;
        const SdrReadStatus status = source.Read(block.data(), block.size(), got, kReadWaitUs);
        if (status == SdrReadStatus::kSamples) {
            timeouts = 0;
            decoders.Process(block.data(), got);
            samples += got;
            framesFed_ = static_cast<uint64_t>(static_cast<double>(samples) * CEngine::kSampleRate /
                                               settings.rate);
        } else if (status == SdrReadStatus::kOverflow) {
            // Samples were dropped before these: the calls in the gap are lost, the rest is
            // decoded. Said once, counted at the end.
            if (overflows++ == 0)
                std::fprintf(stderr,
                             "varlo-decode: the SDR device dropped samples (overflow); the "
                             "computer does not keep up or the USB link is busy\n");
        } else if (status == SdrReadStatus::kLost ||
                   (status == SdrReadStatus::kTimeout && ++timeouts >= kLostAfterTimeouts)) {
            const std::string why = status == SdrReadStatus::kLost && !source.LostReason().empty()
                                        ? " (" + source.LostReason() + ")"
                                        : " (no samples for 3 s)";
            std::fprintf(stderr, "varlo-decode: the SDR device '%s' went away%s\n",
                         o.device.c_str(), why.c_str());
            inputEnded_ = true;
            break;
        }
        ServeEvents();
    }
    source.Close();
    decoders.Flush();
    engineSettings.receivedCount += decoders.ReceivedCount();
    engineSettings.incorrectCount += decoders.IncorrectCount();
    if (overflows > 1)
        std::fprintf(stderr, "varlo-decode: the SDR device dropped samples %llu times\n",
                     static_cast<unsigned long long>(overflows));
    ReportFrequencyError(decoders.Receiver());
    for (const auto& reporter : reporters)
        reporter->PrintFinal();
    return !inputEnded_;
}

}  // namespace varlo
