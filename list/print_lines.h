// The text lines of the monitor printout: column header, entry lines and the page split.
// Plain C++ on Windows-1252 bytes; the desktop printer lays them out on the page. Main thread.
#pragma once

#include <cstddef>
#include <string>

#include "msg.h"

namespace varlo {

inline constexpr int kPrintLinesPerPage = 52;

// Pages offered to the print dialog: entries / 52 + 1 (so 52 entries give a second, empty
// page).
int PrintPageCount(size_t entries);

// The entries [first, end) of page `page` (1-based) for a list of `entries` entries.
void PrintPageRange(int page, size_t entries, size_t& first, size_t& end);

// "%-14.14s %-5.5s %-7.7s %-9.9s %-9.9s %s" of the six column titles.
std::string FormatPrintHeader(const std::string& time, const std::string& rate,
                              const std::string& address, const std::string& alias,
                              const std::string& function, const std::string& message);

// "%s %5.5s %7.7d %-9.9s %d (%-5.5s) %s" of time, rate (right-aligned), address, alias,
// function, type and text. Source and mode are not printed.
std::string FormatPrintLine(const CMsg& msg, const std::string& alias);

}  // namespace varlo
