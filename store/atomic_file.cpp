// Temporary file + fsync + rename, the way a save must be done so that an interrupted save
// never leaves a truncated file behind.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varlo {
namespace {

constexpr size_t kBufferSize = 1 << 18;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool UnderProc(const std::string& path) {
    return path == "/proc" || path.rfind("/proc/", 0) == 0;
}

// The file a save must replace: the end of a chain of symbolic links, else the path itself.
// 0, or why the name must not be replaced.
int ResolveTarget(const std::string& path, std::string& target) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        // A link inside /proc stands for an open descriptor (a terminal, a pipe, a file this
        // process writes): renaming over what it resolves to would lose that output.
        char dir[PATH_MAX];
        if (realpath(DirectoryOf(current).c_str(), dir) != nullptr && UnderProc(dir))
            return AtomicFile::kDescriptorLink;
        struct stat st;
        if (lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            if (hop > 0)
                return AtomicFile::kDanglingLink;
            target = current;  // a new name
            return 0;
        }
        if (S_ISREG(st.st_mode)) {
            target = current;
            return 0;
        }
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (!S_ISLNK(st.st_mode))
            return AtomicFile::kNotRegularFile;
        char link[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
        if (n < 0)
            return errno;
        link[n] = '\0';
        current = link[0] == '/' ? std::string(link) : DirectoryOf(current) + "/" + link;
    }
    return ELOOP;
}

void SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);  // best effort: some file systems refuse it on directories
    ::close(fd);
}

}  // namespace

AtomicFile::~AtomicFile() {
    Cancel();
}

bool AtomicFile::Open(const std::string& path) {
    Cancel();
    error_ = 0;
    if (const int refused = ResolveTarget(path, target_); refused != 0) {
        error_ = refused;
        return false;
    }
    static std::atomic<unsigned> counter{0};
    // O_EXCL with a fresh name each try; the mode 0666 lets the umask decide, as for any new
    // file, and an existing target's mode is copied below.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u", static_cast<long>(::getpid()),
                      counter.fetch_add(1));
        temp_ = target_ + suffix;
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST) {
            error_ = errno;
            temp_.clear();
            return false;
        }
    }
    if (fd_ < 0) {
        error_ = EEXIST;
        temp_.clear();
        return false;
    }
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0)
        ::fchmod(fd_, st.st_mode & 07777);
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    return true;
}

void AtomicFile::Fail(int error) {
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
}

bool AtomicFile::Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return error_ == 0;
}

bool AtomicFile::Write(std::string_view data) {
    if (fd_ < 0 || error_ != 0)
        return false;
    if (buffer_.size() + data.size() > kBufferSize && !Flush())
        return false;
    if (data.size() >= kBufferSize) {
        buffer_.assign(data.data(), data.size());
        return Flush();
    }
    buffer_.append(data.data(), data.size());
    return true;
}

bool AtomicFile::Commit() {
    if (fd_ < 0)
        return false;
    if (error_ == 0)
        Flush();
    if (error_ == 0 && ::fsync(fd_) != 0)
        Fail(errno);
    if (::close(fd_) != 0)
        Fail(errno);
    fd_ = -1;
    if (error_ == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0)
        Fail(errno);
    if (error_ != 0) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    SyncDirectory(DirectoryOf(target_));
    return true;
}

void AtomicFile::Cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    buffer_.clear();
}

std::string FileErrorText(int error) {
    switch (error) {
        case AtomicFile::kNotRegularFile:
            return "not a regular file (a device, FIFO or socket is never replaced)";
        case AtomicFile::kDanglingLink:
            return "a symbolic link to a file that does not exist";
        case AtomicFile::kDescriptorLink:
            return "a link to an open descriptor (such as /dev/stdout) is never replaced";
        default:
            return std::strerror(error);
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    AtomicFile file;
    return file.Open(path) && file.Write(data) && file.Commit();
}

}  // namespace varlo
