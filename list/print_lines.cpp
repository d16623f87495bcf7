// Printout lines and page split.
#include "print_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "record_format.h"

namespace varlo {

// Integer division, then one more page: 104 entries give 104 / 52 + 1 = 3 pages, the third of them
// empty.
int PrintPageCount(size_t entries) {
    return static_cast<int>(entries / kPrintLinesPerPage) + 1;
}

void PrintPageRange(int page, size_t entries, size_t& first, size_t& end) {
    // A page below 1 counts as page 1, and a page past the end yields first == end == entries, an
    // empty range.
    const size_t p = page < 1 ? 0 : static_cast<size_t>(page - 1);
    first = std::min(entries, p * kPrintLinesPerPage);
    end = std::min(entries, first + kPrintLinesPerPage);
}

std::string FormatPrintHeader(const std::string& time, const std::string& rate,
                              const std::string& address, const std::string& alias,
                              const std::string& function, const std::string& message) {
    char head[128];
    // Each title is cut or padded to its column width, so the fixed part is always 49 bytes and
    // fits head.
    std::snprintf(head, sizeof head, "%-14.14s %-5.5s %-7.7s %-9.9s %-9.9s ", time.c_str(),
                  rate.c_str(), address.c_str(), alias.c_str(), function.c_str());
    return head + message;
}

std::string FormatPrintLine(const CMsg& msg, const std::string& alias) {
    char timeText[32];
    FormatTime(msg.time, timeText);
    const std::string rate(RateName(msg.rateIndex));
    const std::string type(TypeName(msg.msgType));
    char head[160];
    // The precision in %7.7d pads the address with zeros to seven digits, so 42 prints as 0000042.
    // The rate is cut to five characters and right-aligned.
    std::snprintf(head, sizeof head, "%s %5.5s %7.7d %-9.9s %d (%-5.5s) ", timeText, rate.c_str(),
                  static_cast<int>(msg.address), alias.c_str(), static_cast<int>(msg.function),
                  type.c_str());
    std::string line;
    line.reserve(std::strlen(head) + msg.text.size());
    line += head;
    line += msg.text;
    return line;
}

}  // namespace varlo
