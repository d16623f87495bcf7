// Preamble and batch framing of a transmit packet.
#include "air_frame.h"

namespace varlo {
namespace {

// Emits the word most significant bit first, as 32 entries of 0 or 1.
void AppendWord(uint32_t word, std::vector<uint8_t>& bits) {
    for (int b = 31; b >= 0; --b)
        bits.push_back(static_cast<uint8_t>((word >> b) & 1u));
}

}  // namespace

int PreambleBits(uint32_t bitRate, int txDelay) {
    // For example, 1200 bit/s with txDelay 10 gives 576 + 2 * 6 * 10 = 696 bits.
    return 576 + 2 * static_cast<int>(bitRate / 200) * txDelay;
}

void AppendAirBits(const TransmitPacket& packet, uint32_t syncword, int txDelay,
                   std::vector<uint8_t>& bits) {
    const int preamble = PreambleBits(packet.bitRate, txDelay);
    // The preamble alternates starting with a 1 bit.
    for (int i = 0; i < preamble; ++i)
        bits.push_back(i % 2 == 0 ? 1 : 0);
    // The 20 batches read codewords 0 through 319, 16 per batch, each batch led by the sync word.
    for (int batch = 0; batch < 20; ++batch) {
        AppendWord(syncword, bits);
        for (int w = 0; w < 16; ++w)
            AppendWord(packet.codewords[16 * batch + w], bits);
    }
}

}  // namespace varlo
