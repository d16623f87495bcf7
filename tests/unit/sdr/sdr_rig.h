// Test rig of the SDR path: calls rendered as an IQ scene through the real encoder and
// framing, run through the receiver into one engine per channel, records collected.
#pragma once

#include <memory>
#include <vector>

#include "collector.h"
#include "engine_bit_sink.h"
#include "iq_scene.h"
#include "sdr_receiver.h"

namespace varlo::test {

struct SdrRun {
    std::vector<std::vector<CMsg>> perChannel;  // records by the channel that decoded them
    SdrFrequencyError error;
    std::vector<double> offsets;  // each channel's carrier correction at the end
};

inline SdrRun RunSdrScene(const SdrReceiverConfig& config, const IqSceneOptions& scene,
                          const std::vector<double>& txFrequencies,
                          const std::vector<std::vector<Call>>& calls) {
    std::vector<std::vector<IqSceneCall>> sceneCalls(calls.size());
    for (size_t c = 0; c < calls.size(); ++c) {
        for (const Call& call : calls[c])
            sceneCalls[c].push_back({CallBits(call), static_cast<double>(call.bitRate)});
    }
    IqScene iq(scene, txFrequencies, sceneCalls);
    const size_t n = config.frequencies.size();
    std::vector<Collector> collectors(n);
    std::vector<std::unique_ptr<CEngine>> engines;
    std::vector<std::unique_ptr<EngineBitSink>> sinks;
    std::vector<SoftBitSink*> sinkPointers;
    for (size_t c = 0; c < n; ++c) {
        engines.push_back(std::make_unique<CEngine>(&collectors[c]));
        engines.back()->demod = 1;
        engines.back()->soleSource = static_cast<uint32_t>(3 + c);
        sinks.push_back(std::make_unique<EngineBitSink>(*engines.back()));
        sinkPointers.push_back(sinks.back().get());
    }
    SdrReceiver receiver(config, sinkPointers);
    std::vector<std::complex<float>> block(16384);
    for (size_t done = 0; done < iq.Length() + block.size(); done += block.size()) {
        iq.Render(block.data(), block.size());
        receiver.Process(block.data(), block.size());
    }
    SdrRun run;
    for (size_t c = 0; c < n; ++c) {
        engines[c]->Flush();
        run.perChannel.push_back(collectors[c].records);
        run.offsets.push_back(receiver.ChannelOffset(static_cast<int>(c)));
    }
    run.error = receiver.FrequencyError();
    return run;
}

}  // namespace varlo::test
