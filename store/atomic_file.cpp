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

// The file a save must replace: the target of a symbolic link, else the path itself.
std::string ResolveTarget(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr)
            return resolved;
    }
    return path;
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
    target_ = ResolveTarget(path);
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

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    AtomicFile file;
    return file.Open(path) && file.Write(data) && file.Commit();
}

}  // namespace varlo
