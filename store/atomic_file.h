// Atomic replacement of a file: data goes to a temporary file next to the target, which is
// flushed to disk and renamed over the target only when everything was written. A crash, a
// full disk or a failed write keeps the previous file. The new file takes the old one's
// owner, group and mode; a file with hard links is rewritten in place from the finished copy
// so that its links stay; temporary files left by a killed save are removed on the next. Used by
// the list file, the alias table and other savers; one object per save, on the caller's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varlo {

class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();

    // Creates the temporary file in the target's directory (a symbolic link is followed, so
    // the link stays and its target is replaced). Only a regular file or a new name is ever
    // replaced: a directory, device, FIFO or socket, a dangling link, a link loop and the
    // descriptor links under /proc (such as /dev/stdout) are refused and left alone. False
    // when that is impossible; Error() says why.
    bool Open(const std::string& path);

    // Buffered; false once any write has failed (later writes are ignored).
    bool Write(std::string_view data);

    // Flushes, syncs and renames over the target; false when any step failed, and then the
    // target is untouched and the temporary file is gone.
    bool Commit();

    // Drops the temporary file; the target is untouched.
    void Cancel();

    // errno of the first failure (or one of the codes below), 0 when none.
    int Error() const { return error_; }

    // Errors beyond errno, above its range.
    static constexpr int kNotRegularFile = 0x10000;  // a device, FIFO or socket at the name
    static constexpr int kDanglingLink = 0x10001;    // a symbolic link to nothing
    static constexpr int kDescriptorLink = 0x10002;  // a link into /proc (an open descriptor)
    static constexpr int kPlantedLink = 0x10003;     // another user's link in a shared folder

  private:
    bool Flush();
    void Fail(int error);

    std::string target_;
    std::string temp_;
    std::string buffer_;
    int fd_ = -1;
    int error_ = 0;
    bool linked_ = false;  // the target has other names: written in place at Commit
};

// The text of an AtomicFile::Error() value (strerror for errno values).
std::string FileErrorText(int error);

// Replaces `path` by `data` through an AtomicFile.
bool WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace varlo
