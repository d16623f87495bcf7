// The serial device files offered for the serial device path.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "sheet_context.h"

namespace varlo {

// The error-code form of the iterator means a missing or unreadable directory gives an empty list
// instead of throwing.
std::vector<std::string> ListSerialPorts(const std::string& devDir) {
    static constexpr std::string_view kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    struct Port {
        size_t kind;
        long number;
        std::string path;
    };
    std::vector<Port> ports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(devDir, ec)) {
        const std::string name = entry.path().filename().string();
        for (size_t k = 0; k < std::size(kPrefixes); ++k) {
            const std::string_view prefix = kPrefixes[k];
            // A name must be longer than its prefix, start with it, and have only digits after it.
            // For example, "ttyUSB0" is kept, while "ttyUSB" and "ttyS0a" are skipped.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string digits = name.substr(prefix.size());
            if (!std::all_of(digits.begin(), digits.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            ports.push_back({k, std::strtol(digits.c_str(), nullptr, 10), entry.path().string()});
        }
    }
    // Entries are ordered by prefix position, then numerically, so ttyS2 comes before ttyS10 and
    // every ttyS comes before any ttyUSB.
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
    });
    std::vector<std::string> paths;
    for (Port& p : ports)
        paths.push_back(std::move(p.path));
    return paths;
}

}  // namespace varlo
