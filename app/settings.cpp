// Defaults that need the data directory, and the sync word text.
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "codeword.h"

namespace varlo {

// The sync word text is built from the default sync word, so the two fields agree from the start.
Settings DefaultSettings(const std::string& dataDir) {
    Settings s;
    s.document.TransTbl = dataDir + "/default.tbl";
    s.hardware.syncwordText = SyncWordText(s.hardware.syncword);
    return s;
}

bool ParseSyncWordText(const std::string& text, uint32_t& value) {
    // Texts of two characters or fewer are rejected, including a bare "0x".
    if (text.size() <= 2)
        return false;
    long long v;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        v = static_cast<long long>(std::strtoull(text.c_str() + 2, nullptr, 16));
    } else {
        // strtoll and strtoull stop at the first non-digit, so trailing characters are ignored.
        v = std::strtoll(text.c_str(), nullptr, 10);
    }
    // Truncated to 32 bits. Zero and non-codewords are rejected, and on failure `value` is left
    // unchanged.
    const uint32_t result = static_cast<uint32_t>(v);
    if (result == 0 || !IsValidCodeword(result))
        return false;
    value = result;
    return true;
}

std::string SyncWordText(int syncword) {
    char buf[16];
    // Upper-case hex with a 0x prefix, for example 255 gives "0xFF". A negative value prints as
    // its unsigned 32-bit form.
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(syncword));
    return buf;
}

}  // namespace varlo
