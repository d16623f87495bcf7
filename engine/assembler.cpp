// Message assembler: walks a codeword block once, turns address and message codewords into
// calls (numeric, alpha, tone only; Skyper rendering) and adds one record per call.
#include <algorithm>
#include <cstdio>

#include "engine.h"

namespace varlo {
namespace {

// Numeric characters indexed by the 4-bit group as received (first bit = MSB).
constexpr char kNumericChars[17] = "084 2.6]195-3U7[";

bool IsNumericSpecial(char c) {
    return c == '-' || c == '.' || c == 'U' || c == '[' || c == ']';
}

}  // namespace

void CEngine::AssembleBlock(RateDecoder* decoder) {
    if (decoder != nullptr) {
        const uint32_t before = receivedCount;
        AssembleCodewords(decoder->block, soleSource != 0 ? soleSource : decoder->channel + 1u);
        if (healthEnabled) {
            health_.Calls(decoder->channel, decoder->rateSlot, receivedCount - before);
        }
        return;
    }
    serialBlock_.count = 0;
    if (driverFetch_ && !driverFetch_(serialBlock_))
        serialBlock_.count = 0;
    AssembleCodewords(serialBlock_, 0);
}

void CEngine::AssembleCodewords(CodewordBlock& block, uint32_t source) {
    int pending = -1;
    CMsg work;
    // The count may come from the driver's reply: never read past the block it describes.
    const int count = std::min<int>(block.count, CodewordBlock::kCapacity);
    for (int i = 0; i < count; ++i) {
        const Codeword w = block.codewords[i];
        if (w == kIdleCodeword)
            continue;
        Codeword c = w;
        if (!CorrectCodeword(c, correctionLimit))
            continue;

        if ((c & 0x80000000u) == 0) {
            // Address codeword: 18 address bits, the frame gives the low three bits.
            const uint32_t ric = ((c >> 13) << 3) | ((static_cast<uint32_t>(i) >> 1) & 7u);
            const uint32_t f = (c >> 11) & 3u;
            const int fctType = fct[f];
            pending = (fctType >= 0 && fctType <= 3) ? fctType : 4;
            if (ric < 16) {
                // Not a call (all-zero words and the like): it also ends any pending call,
                // so message words after it are not credited to an earlier address.
                pending = -1;
                continue;
            }
            work = CMsg();
            work.time = 0;
            work.kind = static_cast<uint32_t>(type & 15) | (source << 4);
            work.rateIndex = RateIndexFromBitRate(block.bitRate);
            work.address = ric;
            work.function = f;
            work.msgType = static_cast<uint32_t>(pending < 4 ? pending : 4);
            if (pending == 0) {
                if (sink_)
                    sink_->AddMessage(work);
                ++receivedCount;
                pending = -1;
            } else if (pending == 3 && i + 1 < count) {
                Codeword next = block.codewords[i + 1];
                if (CorrectCodeword(next, correctionLimit) && (next & 0x80000000u) == 0) {
                    work.msgType = kTypeBeep;
                    work.text.clear();
                    if (sink_)
                        sink_->AddMessage(work);
                    ++receivedCount;
                    pending = -1;
                }
            }
            continue;
        }

        // Message codeword.
        bool numeric = pending == 1;
        bool alpha = pending == 2;
        if (pending == 3) {
            int flag = 1;  // trial: no counters
            DecodeNumeric(block, i, count - i, trial_, flag);
            if (flag == 0 && trial_.size() <= 20) {
                work.msgType = kTypeNum;
                numeric = true;
            } else {
                work.msgType = kTypeAlpha;
                alpha = true;
            }
        }
        if (numeric) {
            int flag = 0;
            i += DecodeNumeric(block, i, count - i, text_, flag);
            work.text = text_;
            if (sink_)
                sink_->AddMessage(work);
            pending = -1;
        } else if (alpha) {
            const bool skyperRendering =
                skyper != 0 && work.address >= 4500 && work.address <= 4600;
            i += DecodeAlpha(block, i, count - i, text_, skyperRendering ? 1 : 0);
            if (skyperRendering) {
                // Short texts: a missing byte reads as 0x00 and a missing rest as empty.
                auto byteAt = [this](size_t k) -> unsigned {
                    return k < text_.size() ? static_cast<unsigned char>(text_[k]) : 0u;
                };
                char head[48];
                if (!text_.empty() && text_[0] == '0') {
                    std::snprintf(head, sizeof head, "Skyper 0x%02X Board   0x%02X ", byteAt(1),
                                  byteAt(2));
                    work.text = head + (text_.size() > 3 ? text_.substr(3) : std::string());
                } else {
                    std::snprintf(head, sizeof head, "Skyper 0x%02X Message 0x%02X ", byteAt(0),
                                  byteAt(1));
                    work.text = head + (text_.size() > 2 ? text_.substr(2) : std::string());
                }
            } else {
                work.text = text_;
            }
            if (sink_)
                sink_->AddMessage(work);
            pending = -1;
        }
        // Otherwise no call is pending (or its type is Ignore): the word is dropped.
    }
    block.count = 0;
    if (sink_)
        sink_->UpdateAllViews();
}

int CEngine::DecodeNumeric(CodewordBlock& block, int position, int available, std::string& text,
                           int& flag) {
    const bool counting = flag == 0;
    flag = 0;
    text.clear();
    int k = 0;
    for (; k < available && k < 24; ++k) {
        Codeword& w = block.codewords[position + k];
        if (!CorrectCodeword(w, correctionLimit)) {
            if (k > 0 && counting)
                ++incorrectCount;
            break;
        }
        if ((w & 0x80000000u) == 0)
            break;
        for (int shift = 27; shift >= 11; shift -= 4) {
            const char ch = kNumericChars[(w >> shift) & 15u];
            if (IsNumericSpecial(ch))
                flag = 1;
            text += ch;
        }
    }
    if (k == 0)
        return 0;
    if (counting)
        ++receivedCount;
    return k - 1;
}

int CEngine::DecodeAlpha(CodewordBlock& block, int position, int available, std::string& text,
                         int offset) {
    text.clear();
    int k = 0;
    uint32_t bits = 0;  // pending stream bits, first received in the lowest position
    int nbits = 0;
    for (; k < available; ++k) {
        Codeword& w = block.codewords[position + k];
        if (!CorrectCodeword(w, correctionLimit)) {
            if (k > 0)
                ++incorrectCount;
            break;
        }
        if ((w & 0x80000000u) == 0)
            break;
        // Characters are sent least significant bit first: take message bits 30..11 in
        // order and collect them so that each 7-bit group reads out directly.
        for (int b = 30; b >= 11; --b) {
            bits |= ((w >> b) & 1u) << nbits;
            if (++nbits == 7) {
                const unsigned code = bits & 0x7Fu;
                text += characterTable.Entry((code - static_cast<unsigned>(offset)) & 0xFFu);
                bits = 0;
                nbits = 0;
            }
        }
    }
    if (k == 0)
        return 0;
    ++receivedCount;
    return k - 1;
}

}  // namespace varlo
