// Defaults that need the data directory, and the sync word text.
#include "settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codeword.h"

namespace varlo {

Settings DefaultSettings(const std::string& dataDir) {
    Settings s;
    s.document.TransTbl = dataDir + "/default.tbl";
    s.hardware.syncwordText = SyncWordText(s.hardware.syncword);
    return s;
}

bool ParseSyncWordText(const std::string& text, uint32_t& value) {
    if (text.size() <= 2)
        return false;
    // A value beyond 32 bits is refused rather than cut to its low bits.
    errno = 0;
    uint32_t result;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const unsigned long long v = std::strtoull(text.c_str() + 2, nullptr, 16);
        if (errno == ERANGE || v > 0xFFFFFFFFull)
            return false;
        result = static_cast<uint32_t>(v);
    } else {
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
            return false;
        result = static_cast<uint32_t>(v);
    }
    if (result == 0 || !IsValidCodeword(result))
        return false;
    value = result;
    return true;
}

std::string SyncWordText(int syncword) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(syncword));
    return buf;
}

}  // namespace varlo
