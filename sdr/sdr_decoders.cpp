// One engine per channel, fed soft bits by the receiver.
#include "sdr_decoders.h"

#include "msg.h"

namespace varlo {

// Channel c's soft bits reach engine c: sinks are collected in frequency order and handed to the
// receiver in that order.
SdrDecoders::SdrDecoders(const SdrReceiverConfig& config, const CEngine& settings,
                         MessageSink* sink) {
    std::vector<SoftBitSink*> pointers;
    // The receiver works from a copy whose rate mask and level switch follow the engine settings
    // rather than the passed config.
    SdrReceiverConfig own = config;
    own.rateMask = settings.rateMask;
    own.levels = settings.healthEnabled;
    for (size_t c = 0; c < config.frequencies.size(); ++c) {
        auto engine = std::make_unique<CEngine>(sink);
        engine->rateMask = settings.rateMask;
        engine->demod = 1;
        engine->healthEnabled = settings.healthEnabled;
        engine->correctionLimit = settings.correctionLimit;
        engine->syncword = settings.syncword;
        for (int i = 0; i < 4; ++i)
            engine->fct[i] = settings.fct[i];
        engine->skyper = settings.skyper;
        engine->type = settings.type;
        engine->characterTable = settings.characterTable;
        // Each channel's calls carry their own source number, counting up from kFirstSdrSource.
        engine->soleSource = kFirstSdrSource + static_cast<uint32_t>(c);
        // The sink holds a reference to the engine, which stays where it is on the heap when its
        // owning pointer is moved into engines_.
        sinks_.push_back(std::make_unique<EngineBitSink>(*engine));
        pointers.push_back(sinks_.back().get());
        engines_.push_back(std::move(engine));
    }
    receiver_ = std::make_unique<SdrReceiver>(own, pointers);
    sampleRate_ = config.sampleRate;
}

void SdrDecoders::Process(const std::complex<float>* x, size_t n) {
    receiver_->Process(x, n);
    // The engines' health meters time their bits in sound samples.
    clock_ += static_cast<double>(n) * CEngine::kSampleRate / sampleRate_;
    // Only whole sound samples are handed on; the fraction stays in clock_ for the next call, so
    // rounding does not build up across calls.
    const auto whole = static_cast<uint64_t>(clock_);
    clock_ -= static_cast<double>(whole);
    for (size_t c = 0; c < engines_.size(); ++c) {
        CEngine& e = *engines_[c];
        e.AdvanceBitClock(whole);
        // TakeLevel clears the receiver's counters, so each engine sees only this block; the mean
        // square times the input sample count turns it back into a total.
        const SdrChannelLevel level = receiver_->TakeLevel(static_cast<int>(c));
        e.OutsideLevel(level.meanSquare * static_cast<double>(level.samples), level.peakSquare,
                       level.samples, level.clipped, sampleRate_);
    }
}

void SdrDecoders::Flush() {
    for (auto& e : engines_)
        e->Flush();
}

uint32_t SdrDecoders::ReceivedCount() const {
    uint32_t n = 0;
    for (const auto& e : engines_)
        n += e->receivedCount;
    return n;
}

uint32_t SdrDecoders::IncorrectCount() const {
    uint32_t n = 0;
    for (const auto& e : engines_)
        n += e->incorrectCount;
    return n;
}

}  // namespace varlo
