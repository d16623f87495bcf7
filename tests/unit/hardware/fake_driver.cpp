// A stand-in driver library for the program-side tests: answers a fixed interface version
// (FAKE_VERSION), plays scripted answers for codes 2, 10 and 12, and logs every request with
// its input bytes. Loaded with dlopen like the real one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Entry {
    uint32_t code;
    std::vector<uint8_t> in;
};

std::vector<Entry> g_log;
std::map<uint32_t, std::deque<uint16_t>> g_script;
std::map<uint32_t, uint16_t> g_default = {{2, 0}, {3, 1}, {9, 1}, {10, 0}, {12, 1}};
std::string g_devicePath;
uint16_t g_fetchCount = 0;
uint32_t g_portLost = 0;  // as the real driver: set when the device goes, cleared by closing

}  // namespace

EXPORT uint32_t kvx_device_io_control(uint32_t code, const void* in, uint32_t inSize, void* out,
                                      uint32_t outSize, uint32_t* returned) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    g_log.push_back({code, std::vector<uint8_t>(bytes, bytes + (in ? inSize : 0))});
    if (returned) {
        *returned = 0;
    }
    if (code == 12 && in != nullptr && inSize >= 2 && bytes[0] == 0 && bytes[1] == 0)
        g_portLost = 0;
    if (code == 11 && outSize >= 2) {
        const uint16_t v = FAKE_VERSION;
        std::memcpy(out, &v, 2);
        return 0;
    }
    if (code == 8 && outSize >= 65540) {
        std::memset(out, 0, 65540);
        auto* p = static_cast<uint8_t*>(out);
        // The count may claim more than the block holds; only what fits is written.
        for (uint16_t i = 0; i < std::min<uint16_t>(g_fetchCount, 16384); ++i) {
            const uint32_t w = 0x7A89C197u;
            std::memcpy(p + 4 * i, &w, 4);
        }
        std::memcpy(p + 65536, &g_fetchCount, 2);
        const uint16_t rate = 1200;
        std::memcpy(p + 65538, &rate, 2);
        return 0;
    }
    auto it = g_default.find(code);
    if (it == g_default.end() || outSize < 2) {
        return code <= 13 ? 0 : 50;
    }
    uint16_t v = it->second;
    auto& queue = g_script[code];
    if (!queue.empty()) {
        v = queue.front();
        queue.pop_front();
    }
    std::memcpy(out, &v, 2);
    return 0;
}

EXPORT void kvx_set_device_path(const char* path) {
    g_devicePath = path ? path : "";
}

EXPORT uint32_t kvx_port_lost() {
    return g_portLost;
}
EXPORT void fake_set_port_lost() {
    g_portLost = 1;
}

EXPORT void fake_reset() {
    g_portLost = 0;
    g_log.clear();
    g_script.clear();
    g_devicePath.clear();
    g_fetchCount = 0;
    g_default[12] = 1;
}
EXPORT void fake_script(uint32_t code, const uint16_t* values, uint32_t n) {
    g_script[code].assign(values, values + n);
}
EXPORT void fake_set_default(uint32_t code, uint16_t value) {
    g_default[code] = value;
}
EXPORT void fake_set_fetch_count(uint16_t n) {
    g_fetchCount = n;
}
EXPORT uint32_t fake_log_size() {
    return static_cast<uint32_t>(g_log.size());
}
EXPORT uint32_t fake_log_code(uint32_t i) {
    return g_log[i].code;
}
EXPORT uint32_t fake_log_input(uint32_t i, uint8_t* data, uint32_t size) {
    const auto& in = g_log[i].in;
    if (!in.empty()) {
        std::memcpy(data, in.data(), std::min<size_t>(size, in.size()));
    }
    return static_cast<uint32_t>(in.size());
}
EXPORT const char* fake_device_path() {
    return g_devicePath.c_str();
}
