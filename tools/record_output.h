// Printers for decoded calls on the command line: the record line (as the clipboard and the
// remote server give it) or one JSON object per call, each flushed at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "msg.h"
#include "record_json.h"

namespace varlo {

struct OutputOptions {
    bool json = false;
    bool crlf = false;
};

// `timeMs` is the reception time in milliseconds since 1970 (the record's `time` carries
// whole seconds). Returns 0, or the errno of a failed write (EPIPE: the reader has gone).
int PrintRecord(std::FILE* out, const CMsg& msg, const std::string& alias, int64_t timeMs,
                const OutputOptions& options);

}  // namespace varlo
