// Pipe protocol, clock and call texts of the remote load test; used by both of its
// processes.
#include "load_common.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace varlo::load {

int64_t NowNs() {
    timespec ts;
    // CLOCK_MONOTONIC is system-wide, so readings taken in the server and client processes on one
    // machine can be subtracted.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t LastShown(int64_t count) {
    // Walks back from count-1: LastShown(10000) is 9998 because 9999 is hidden, and LastShown(0)
    // is -1.
    int64_t seq = count - 1;
    while (seq >= 0 && !IsShown(seq))
        --seq;
    return seq;
}

std::string CallText(int64_t seq, int64_t ns) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "seq=%" PRId64 " t=%" PRId64, seq, ns);
    return buf;
}

bool ParseCallText(const std::string& line, int64_t& seq, int64_t& ns) {
    // rfind takes the last "seq=", so earlier text in the record line cannot be mistaken for it.
    const size_t at = line.rfind("seq=");
    if (at == std::string::npos)
        return false;
    return std::sscanf(line.c_str() + at, "seq=%" SCNd64 " t=%" SCNd64, &seq, &ns) == 2;
}

bool WriteLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        // Reads one byte at a time, so nothing past the newline leaves the pipe; the next message
        // stays there for poll and the next ReadLine.
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

}  // namespace varlo::load
