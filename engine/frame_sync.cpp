// Frame synchroniser: finds the sync word (or its complement, which flips the shared
// polarity), cuts the stream into batches of 16 codewords, corrects and stores them, and
// hands the block to the assembler when synchronisation is lost.
#include "engine.h"

namespace varlo {

void CEngine::ShiftBit(RateDecoder& decoder, uint8_t b) {
    decoder.shiftRegister = (decoder.shiftRegister << 1) | ((b ^ polarity) & 1u);
    decoder.bitCount = static_cast<uint8_t>((decoder.bitCount + 1) & 31);
    if (healthEnabled && health_.Wants(decoder.channel, decoder.rateSlot, decoder.shiftRegister,
                                       decoder.syncCredit != 0)) {
        // The clock passed the bit's middle (phase 0x10000) that long ago, on the filter's
        // output, which lags the input by seven and a half samples; the bit before is
        // measured, so that its middle lies well in the past.
        const int slot = decoder.rateSlot;
        health_.Bit(decoder.channel, slot, decoder.shiftRegister, decoder.syncCredit != 0,
                    polarity != 0,
                    health_.PhaseToSamples(slot, decoder.phase - 0x10000) +
                        (firEnabled ? 7.5 : 0.0) + health_.SamplesPerBit(slot));
    }
    if (tap_ != nullptr) {
        // The middle of this bit: where the clock passed phase 0x10000, on the filter's
        // output.
        const int slot = decoder.rateSlot;
        tap_->Bit(decoder.channel, slot,
                  health_.PhaseToSamples(slot, decoder.phase - 0x10000) + (firEnabled ? 7.5 : 0.0));
    }

    if (decoder.syncCredit == 0) {
        if (decoder.block.count != 0)
            AssembleBlock(&decoder);
        // A decoder of one rate can meet the complement of the sync word inside a
        // transmission that a decoder of another rate is receiving (it samples that signal
        // at the wrong rate). Flipping the shared polarity then would invert the running
        // reception and turn its call into garbage, so the complement only counts while no
        // decoder is synchronised.
        const bool match = decoder.shiftRegister == syncword;
        const bool inverted = !match && decoder.shiftRegister == ~syncword;
        if (match || (inverted && !AnyDecoderSynchronised())) {
            if (inverted)
                polarity ^= 1;
            decoder.wordInBatch = 0;
            decoder.bitCount = 0;
            decoder.syncCredit = 2;
        }
        return;
    }

    if (decoder.bitCount != 0)
        return;
    const Codeword received = decoder.shiftRegister;
    const bool correctable = CorrectCodeword(decoder.shiftRegister, correctionLimit);
    if (!correctable)
        --decoder.syncCredit;
    if (++decoder.wordInBatch == 17) {
        // This word stands where the next sync word belongs.
        if (decoder.shiftRegister != syncword && decoder.syncCredit != 0)
            --decoder.syncCredit;
        decoder.wordInBatch = 0;
        return;
    }
    if (healthEnabled) {
        health_.Word(decoder.channel, decoder.rateSlot, received, decoder.shiftRegister,
                     correctable);
    }
    // Uncorrectable words are kept too, so the frame positions after them stay right.
    if (decoder.block.count < kSoundBlockLimit) {
        decoder.block.codewords[decoder.block.count++] = decoder.shiftRegister;
    }
}

bool CEngine::AnyDecoderSynchronised() const {
    // A decoder that no longer runs holds no reception, whatever credit it was left with.
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 3; ++r) {
            if (decoders_[c][r].syncCredit != 0 && IsRunning(c, r))
                return true;
        }
    }
    return false;
}

void CEngine::RetireStoppedDecoders() {
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 3; ++r) {
            const uint8_t bit = static_cast<uint8_t>(1u << r);
            const bool runs = IsRunning(c, r);
            if (!runs && (running_[c] & bit) != 0) {
                RateDecoder& d = decoders_[c][r];
                d.syncCredit = 0;
                d.wordInBatch = 0;
                d.bitCount = 0;
                d.shiftRegister = 0;
                if (d.block.count != 0)
                    AssembleBlock(&d);
            }
            running_[c] = runs ? (running_[c] | bit) : (running_[c] & ~bit);
        }
    }
}

void CEngine::Flush() {
    for (auto& channel : decoders_) {
        for (auto& d : channel) {
            if (d.block.count != 0)
                AssembleBlock(&d);
        }
    }
}

}  // namespace varlo
