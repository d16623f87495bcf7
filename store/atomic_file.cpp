// Temporary file + fsync + rename, the way a save must be done so that an interrupted save
// never leaves a truncated file behind.
#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// A symbolic link in a sticky folder that others may write (such as /tmp), owned by neither
// this user nor the folder's owner, may have been planted to redirect a save: not followed,
// as the kernel's protected_symlinks rule does for opening.
bool PlantedLink(const std::string& dir, const struct stat& link) {
    struct stat folder;
    if (::stat(dir.c_str(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

// Temporary files of earlier saves of `target` whose process no longer runs (killed in the
// middle of a save): "NAME.tmpPID.N".
void RemoveStaleTemporaries(const std::string& target) {
    const std::string dir = target.substr(0, target.find_last_of('/') + 1);
    const std::string prefix = target.substr(dir.size()) + ".tmp";
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (end == name.c_str() + prefix.size() || *end != '.' || pid <= 0)
            continue;
        const char* serial = end + 1;
        std::strtoul(serial, &end, 10);
        if (end == serial || *end != '\0')
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            struct stat st;
            const std::string path = dir + name;
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                ::unlink(path.c_str());
        }
    }
    ::closedir(d);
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
        if (PlantedLink(DirectoryOf(current), st))
            return AtomicFile::kPlantedLink;
        char link[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
        if (n < 0)
            return errno;
        link[n] = '\0';
        current = link[0] == '/' ? std::string(link) : DirectoryOf(current) + "/" + link;
    }
    return ELOOP;
}

// Rewrites `target` in place with the bytes of `from`; false with errno on failure.
bool CopyInto(const std::string& from, const std::string& target) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    const int e = errno;
    if (ok && ::fsync(out) != 0)
        ok = false;
    const int e2 = errno;
    ::close(in);
    ::close(out);
    errno = ok ? 0 : (e2 != 0 ? e2 : e);
    return ok;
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
    linked_ = false;
    if (const int refused = ResolveTarget(path, target_); refused != 0) {
        error_ = refused;
        return false;
    }
    RemoveStaleTemporaries(target_);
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
    // The replaced file's owner, group and mode go over to the new one (the owner only where
    // this process may give it; the mode after it, since a change of owner clears set-id
    // bits).
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0) {
        [[maybe_unused]] const int owned = ::fchown(fd_, st.st_uid, st.st_gid);
        ::fchmod(fd_, st.st_mode & 07777);
        linked_ = st.st_nlink > 1;
    }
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
    if (error_ == 0 && linked_) {
        // A file with other names (hard links): renaming would part it from them, so the
        // written copy goes into it in place. The copy stays until that has succeeded.
        if (!CopyInto(temp_, target_))
            Fail(errno);
        else
            ::unlink(temp_.c_str());
        temp_.clear();
        return error_ == 0;
    }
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
            return "refused: not a regular file (a device, FIFO or socket)";
        case AtomicFile::kDanglingLink:
            return "a symbolic link to a file that does not exist";
        case AtomicFile::kDescriptorLink:
            return "a link to an open descriptor (such as /dev/stdout) is never replaced";
        case AtomicFile::kPlantedLink:
            return "a symbolic link of another user in a shared folder is never followed";
        default:
            return std::strerror(error);
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    AtomicFile file;
    return file.Open(path) && file.Write(data) && file.Commit();
}

}  // namespace varlo
