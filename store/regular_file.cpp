// Regular files only: checked by name first, so that a device is not even opened, and again
// on the open descriptor, so that a name swapped in between is caught too.
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic_file.h"

namespace varlo {
namespace {

int NotRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : AtomicFile::kNotRegularFile;
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& path, int& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return nullptr;
    }
    if ((error = NotRegular(st)) != 0)
        return nullptr;
    // Non-blocking, so that a FIFO put in place after the check does not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || (error = NotRegular(st)) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        if (error == 0)
            error = errno;
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    error = 0;
    return f;
}

}  // namespace varlo
