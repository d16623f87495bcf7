// Option parsing helpers of the command-line tools.
#include "cli_args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace varlo {

std::string ArgCursor::Next() {
    std::string arg = args_[index_++];
    hasInline_ = false;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            inline_ = arg.substr(eq + 1);
            hasInline_ = true;
            arg.resize(eq);
        }
    }
    return arg;
}

bool ArgCursor::Value(std::string& value) {
    if (hasInline_) {
        value = inline_;
        hasInline_ = false;
        return true;
    }
    if (index_ >= args_.size())
        return false;
    value = args_[index_++];
    return true;
}

bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

bool ParseUint32(const std::string& text, uint32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const unsigned long long v =
        std::strtoull(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool ParseDouble(const std::string& text, double min, double max, double& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return false;
    value = v;
    return true;
}

}  // namespace varlo
