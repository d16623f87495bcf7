// Program folders from /proc/self/exe and the relative install paths the build compiled in.
#include "program_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "build_config.h"

namespace varlo {
namespace {

// An empty folder stays empty instead of becoming a path under the root. That is how an unreadable
// /proc/self/exe reaches every caller.
std::string Join(const std::string& dir, const char* relative) {
    return dir.empty() ? std::string() : dir + "/" + relative;
}

}  // namespace

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    // readlink writes no terminator, so the string is built from the returned length `n`. One byte
    // is held back from the buffer.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    const std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // For example, "/usr/bin/varlo" gives "/usr/bin".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string PrivateLibraryDirectory() {
    return Join(ProgramDirectory(), kRelativePrivateLibDir);
}

std::string DataDirectory() {
    return Join(ProgramDirectory(), kRelativeDataDir);
}

std::string FindDataFile(const std::string& name) {
    const std::string dir = DataDirectory();
    if (dir.empty() || name.empty()) {
        return {};
    }
    const std::string path = dir + "/" + name;
    struct stat st {};
    // Only a regular file counts: a folder or missing entry with that name gives "".
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

}  // namespace varlo
