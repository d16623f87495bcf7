// Line and JSON output of decoded calls; texts go from Windows-1252 to UTF-8 here.
#include "record_output.h"

#include <cerrno>

#include "record_format.h"
#include "text_codec.h"

namespace varlo {

int PrintRecord(std::FILE* out, const CMsg& msg, const std::string& alias, int64_t timeMs,
                const OutputOptions& options) {
    errno = 0;  // the first failing write leaves its reason here
    if (options.json) {
        const std::string json = FormatRecordJson(msg, alias, timeMs);
        std::fputs(json.c_str(), out);
        std::fputc('\n', out);
    } else {
        // The record line shows control characters by name: a terminal must not act on
        // them.
        std::string line = Cp1252ToUtf8(FormatRecordLine(msg, alias));
        if (!options.crlf && line.size() >= 2) {
            line.erase(line.size() - 2);
            line += '\n';
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        const int error = errno != 0 ? errno : EIO;
        std::clearerr(out);
        return error;
    }
    return 0;
}

}  // namespace varlo
