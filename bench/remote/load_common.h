// Shared by both processes of the remote load test: the pipe protocol between the server
// process and the client process, clocks and the call texts. Plain C++.
#pragma once

#include <cstdint>
#include <string>

namespace varlo::load {

// Monotonic nanoseconds, comparable between the two processes.
int64_t NowNs();

// Whether call number `seq` is shown; every tenth is filtered out.
inline bool IsShown(int64_t seq) {
    return seq % 10 != 9;
}
// The last shown call of 0..count-1.
int64_t LastShown(int64_t count);

// Text of call `seq` added at `ns`; the client finds both again in the record line.
std::string CallText(int64_t seq, int64_t ns);
// Parses "seq=… t=…" at the end of a record line (without CR LF); false when absent.
bool ParseCallText(const std::string& line, int64_t& seq, int64_t& ns);

// Line-wise messages over a pipe. ReadLine blocks.
bool WriteLine(int fd, const std::string& line);
bool ReadLine(int fd, std::string& line);

inline constexpr const char* kPassword = "load";

}  // namespace varlo::load
