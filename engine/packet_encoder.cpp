// Packet encoder: address codeword in the frame its low three bits select, message
// codewords right after it, idle codewords everywhere else.
#include "packet_encoder.h"

#include <algorithm>

namespace varlo {
namespace {

// Reverses the low four bits: characters go out least significant bit first.
uint32_t Reverse4(uint32_t v) {
    return ((v & 1u) << 3) | ((v & 2u) << 1) | ((v & 4u) >> 1) | ((v & 8u) >> 3);
}

// Fills `list` (n entries) with idle codewords and the address codeword; returns the index
// of the first message codeword.
int PlaceAddress(Codeword* list, int n, uint32_t address, uint32_t function) {
    std::fill(list, list + n, kIdleCodeword);
    // Each of the eight frames holds two codewords, so the address sits in the first slot of its
    // frame: address 21 (binary 10101) lands in frame 5, index 10, and the message starts at index
    // 11.
    const int index = static_cast<int>(2 * (address & 7u));
    // The address bits above the low three move up two places to make room for the function bits:
    // address 21, function 3 gives (2 << 2) | 3 = 11.
    list[index] = EncodeCodeword(((address >> 3) << 2) | (function & 3u));
    return index + 1;
}

int BuildCodewords(Codeword (&list)[TransmitPacket::kCodewords], const CharacterTable& table,
                   uint32_t address, uint32_t function, int type, std::string_view text) {
    // A beep is the address alone, so only the 16 codewords of one batch are built and returned.
    if (type == 0) {
        PlaceAddress(list, 16, address, function);
        return 16;
    }
    int next = PlaceAddress(list, TransmitPacket::kCodewords, address, function);
    if (type == 1) {
        const size_t len = std::min(text.size(), kMaxNumericLength);
        // Five four-bit characters fill one codeword, so 7 characters take two codewords.
        for (size_t k = 0; k * 5 < len; ++k) {
            // Bit 20 is set in every message codeword; an address codeword never has it, since
            // even kMaxAddress >> 3 << 2 fits in bits 0 to 19.
            uint32_t info = 0x100000;
            for (size_t j = 0; j < 5; ++j) {
                const size_t pos = 5 * k + j;
                // Slots past the end of the text are padded with 12, the value NumericValue gives
                // a space.
                const uint32_t v = pos < len ? NumericValue(text[pos]) : 12u;
                // Character j fills bits 16 - 4j up to 19 - 4j, so the first character is highest.
                info |= Reverse4(v) << (16 - 4 * j);
            }
            list[next++] = EncodeCodeword(info);
        }
        return TransmitPacket::kCodewords;
    }
    const size_t len = std::min(text.size(), kMaxAlphaLength);
    // Seven bits per character spread over 20 bits per codeword, plus one: 3 characters give 21 /
    // 20 + 1 = 2 codewords.
    const size_t words = 7 * len / 20 + 1;
    // Stream bit s: bit (s % 7) of character s / 7, least significant bit first.
    for (size_t k = 0; k < words; ++k) {
        uint32_t info = 0x100000;
        for (size_t j = 0; j < 20; ++j) {
            const size_t s = 20 * k + j;
            const size_t ch = s / 7;
            // Bits past the last character stay zero.
            if (ch >= len)
                break;
            const uint32_t code = table.FindCharacterCode(static_cast<unsigned char>(text[ch]));
            // Stream bit j of this codeword goes to info bit 19 - j, so earlier bits sit higher.
            if ((code >> (s % 7)) & 1u)
                info |= 1u << (19 - j);
        }
        list[next++] = EncodeCodeword(info);
    }
    return TransmitPacket::kCodewords;
}

int Send(PacketTransmitter& tx, const CharacterTable& table, uint32_t bitRate, uint32_t address,
         uint32_t function, int type, std::string_view text) {
    // An address wider than 21 bits is refused before any waiting on the transmitter.
    if (address > kMaxAddress)
        return 0;
    Codeword list[TransmitPacket::kCodewords];
    const int n = BuildCodewords(list, table, address, function, type, text);
    // The transmitter answers ready at once when it can take a packet.
    while (!tx.IsReadyForPacket()) {
    }
    // SubmitPacket's result is not checked; Send reports 1 once the packet is handed on.
    SubmitPacket(tx, bitRate, list, n);
    return 1;
}

}  // namespace

uint32_t NumericValue(char c) {
    if (c >= '1' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    switch (c) {
        case 'U':
            return 11;
        case ' ':
            return 12;
        case '-':
            return 13;
        case ']':
            return 14;
        case '[':
            return 15;
        default:
            // '0' and any unlisted character both give 0, and no character gives 10.
            return 0;
    }
}

int SubmitPacket(PacketTransmitter& tx, uint32_t bitRate, const Codeword* codewords, int count) {
    if (!tx.IsReadyForPacket())
        return 0;
    TransmitPacket packet;
    // The clamp keeps the copy inside the packet even for a negative or oversized count.
    const int n = std::clamp(count, 0, TransmitPacket::kCodewords);
    std::copy(codewords, codewords + n, packet.codewords.begin());
    std::fill(packet.codewords.begin() + n, packet.codewords.end(), kIdleCodeword);
    packet.bitRate = bitRate;
    // A count of 0 builds an all-idle packet but sends nothing.
    if (count != 0)
        tx.StartTransmit(packet);
    return count;
}

int SendBeep(PacketTransmitter& tx, uint32_t bitRate, uint32_t address, uint32_t function) {
    // This table is only a placeholder argument: only the alpha path looks up character codes.
    static const CharacterTable kUnused;
    return Send(tx, kUnused, bitRate, address, function, 0, {});
}

int SendNumeric(PacketTransmitter& tx, uint32_t bitRate, uint32_t address, uint32_t function,
                std::string_view text) {
    static const CharacterTable kUnused;
    return Send(tx, kUnused, bitRate, address, function, 1, text);
}

int SendAlpha(PacketTransmitter& tx, const CharacterTable& table, uint32_t bitRate,
              uint32_t address, uint32_t function, std::string_view text) {
    return Send(tx, table, bitRate, address, function, 2, text);
}

bool BuildPacket(TransmitPacket& packet, const CharacterTable& table, uint32_t bitRate,
                 uint32_t address, uint32_t function, int type, std::string_view text) {
    if (address > kMaxAddress)
        return false;
    Codeword list[TransmitPacket::kCodewords];
    const int n = BuildCodewords(list, table, address, function, type, text);
    std::copy(list, list + n, packet.codewords.begin());
    std::fill(packet.codewords.begin() + n, packet.codewords.end(), kIdleCodeword);
    packet.bitRate = bitRate;
    return true;
}

}  // namespace varlo
