// Text forms of a message record shared by the clipboard, the remote server and the
// command-line tools: the local date-time text, the tab-separated record line, and texts with
// their control characters shown by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "msg.h"

namespace varlo {

// Writes the local short date, a blank and the local time of day into `buf` (at most 31
// characters and a NUL). A time the local-time conversion cannot represent is written as its
// number of seconds.
void FormatTime(int64_t time, char buf[32]);
std::string FormatTime(int64_t time);

// Lets the Qt layer supply the system locale's formats. The formatter gets a time and
// returns the text; it is cut to 31 characters. An empty function restores the C library's
// locale formats ("%x %X").
using TimeFormatter = std::function<std::string(int64_t)>;
void SetTimeFormatter(TimeFormatter formatter);

// `text` (Windows-1252) with every control character (C0, DEL and the C1 controls that
// Windows-1252 leaves undefined) written as its name in angle brackets, "<ESC>", and a tab
// as a blank: the one rule for every text shown or sent (record lines, the monitor list,
// started programs' arguments). List files keep the bytes as received.
std::string ShowControls(std::string_view text);

// "%s\t%-4.4s\t%-5.5s\t%7.7d\t%s\t%d (%-5.5s)\t%s\r\n" of time, source, rate, address, alias,
// function, type and text; alias and text through ShowControls.
std::string FormatRecordLine(const CMsg& msg, const std::string& aliasText);

}  // namespace varlo
