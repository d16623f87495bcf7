// Frame synchroniser: finds the sync word (or its complement, which flips the shared
// polarity), cuts the stream into batches of 16 codewords, corrects and stores them, and
// hands the block to the assembler when synchronisation is lost.
#include "engine.h"

namespace varlo {

void CEngine::ShiftBit(RateDecoder& decoder, uint8_t b) {
    decoder.shiftRegister = (decoder.shiftRegister << 1) | ((b ^ polarity) & 1u);
    decoder.bitCount = static_cast<uint8_t>((decoder.bitCount + 1) & 31);

    if (decoder.syncCredit == 0) {
        if (decoder.block.count != 0) AssembleBlock(&decoder);
        const bool inverted = decoder.shiftRegister == ~syncword;
        if (decoder.shiftRegister == syncword || inverted) {
            if (inverted) polarity ^= 1;
            decoder.wordInBatch = 0;
            decoder.bitCount = 0;
            decoder.syncCredit = 2;
        }
        return;
    }

    if (decoder.bitCount != 0) return;
    if (!CorrectCodeword(decoder.shiftRegister, correctionLimit)) --decoder.syncCredit;
    if (++decoder.wordInBatch == 17) {
        // This word stands where the next sync word belongs.
        if (decoder.shiftRegister != syncword && decoder.syncCredit != 0) --decoder.syncCredit;
        decoder.wordInBatch = 0;
        return;
    }
    // Uncorrectable words are kept too, so the frame positions after them stay right.
    if (decoder.block.count < kSoundBlockLimit) {
        decoder.block.codewords[decoder.block.count++] = decoder.shiftRegister;
    }
}

void CEngine::Flush() {
    for (auto& channel : decoders_) {
        for (auto& d : channel) {
            if (d.block.count != 0) AssembleBlock(&d);
        }
    }
}

}  // namespace varlo
