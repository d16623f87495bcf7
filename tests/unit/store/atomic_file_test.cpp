// Atomic replacement: the target changes only on Commit, keeps its mode, a symbolic link
// stays a link, and nothing is left behind after a cancelled or failed save.
#include "atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace varlo {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

TEST(AtomicFile, TheTargetChangesOnlyOnCommit) {
    TempDir dir;
    const std::string path = dir.File("t.txt");
    WriteAll(path, "old");
    AtomicFile f;
    ASSERT_TRUE(f.Open(path));
    ASSERT_TRUE(f.Write("new contents"));
    EXPECT_EQ(ReadAll(path), "old");
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadAll(path), "new contents");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(AtomicFile, CancelAndDestructionLeaveTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.File("t.txt");
    WriteAll(path, "old");
    {
        AtomicFile f;
        ASSERT_TRUE(f.Open(path));
        f.Write("half");
    }
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(AtomicFile, KeepsTheModeOfTheReplacedFile) {
    TempDir dir;
    const std::string path = dir.File("t.txt");
    WriteAll(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "new"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicFile, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
    TempDir dir;
    WriteAll(dir.File("real.txt"), "old");
    std::filesystem::create_symlink("real.txt", dir.File("link.txt"));
    ASSERT_TRUE(WriteFileAtomically(dir.File("link.txt"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
    EXPECT_EQ(ReadAll(dir.File("real.txt")), "new");
}

// Whatever is not a regular file stays as it is, and the error says why. (No device node is
// named: a faulty build run as root would replace it; the FIFO takes the same path.)
TEST(AtomicFile, RefusesEverythingButARegularFileOrANewName) {
    TempDir dir;
    namespace fs = std::filesystem;
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir.File("to-fifo"));
    fs::create_symlink("nothing-here", dir.File("dangling"));
    fs::create_symlink("loop-b", dir.File("loop-a"));
    fs::create_symlink("loop-a", dir.File("loop-b"));
    fs::create_directory(dir.File("folder"));
    WriteAll(dir.File("out.txt"), "printed calls");
    // An open descriptor's link resolves to the regular file behind it.
    const int fd = ::open(dir.File("out.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string fdLink = "/proc/self/fd/" + std::to_string(fd);
    fs::create_symlink(fdLink, dir.File("to-fd"));
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {dir.File("fifo"), AtomicFile::kNotRegularFile},
        {dir.File("to-fifo"), AtomicFile::kNotRegularFile},
        {dir.File("dangling"), AtomicFile::kDanglingLink},
        {dir.File("loop-a"), ELOOP},
        {dir.File("folder"), EISDIR},
        {fdLink, AtomicFile::kDescriptorLink},
        {"/dev/fd/" + std::to_string(fd), AtomicFile::kDescriptorLink},
        {dir.File("to-fd"), AtomicFile::kDescriptorLink},
    };
    for (const auto& c : cases) {
        AtomicFile f;
        EXPECT_FALSE(f.Open(c.name)) << c.name;
        EXPECT_EQ(f.Error(), c.error) << c.name << ": " << FileErrorText(f.Error());
        EXPECT_FALSE(f.Commit()) << c.name;
    }
    ::close(fd);
    EXPECT_TRUE(fs::is_fifo(dir.File("fifo")));
    EXPECT_TRUE(fs::is_symlink(dir.File("to-fifo")));
    EXPECT_TRUE(fs::is_symlink(dir.File("dangling")));
    EXPECT_TRUE(fs::is_directory(dir.File("folder")));
    EXPECT_EQ(ReadAll(dir.File("out.txt")), "printed calls");
    EXPECT_FALSE(FileErrorText(AtomicFile::kDescriptorLink).empty());
    // A new name and a link to a regular file are still saved.
    EXPECT_TRUE(WriteFileAtomically(dir.File("new.txt"), "a"));
    EXPECT_EQ(ReadAll(dir.File("new.txt")), "a");
}

TEST(AtomicFile, LargeWritesPassTheBufferIntact) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 400000; ++i)
        data += static_cast<char>('a' + i % 26);
    AtomicFile f;
    ASSERT_TRUE(f.Open(dir.File("big")));
    ASSERT_TRUE(f.Write(data.substr(0, 100)));
    ASSERT_TRUE(f.Write(data.substr(100)));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadAll(dir.File("big")), data);
}

// The saved file keeps its owner and group (where the saver may give them), and a file with
// hard links stays one file under all its names.
TEST(AtomicFile, KeepsOwnerGroupAndHardLinks) {
    TempDir dir;
    const std::string path = dir.File("t.txt");
    WriteAll(path, "old");
    ASSERT_EQ(::link(path.c_str(), dir.File("other name").c_str()), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "new"));
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadAll(dir.File("other name")), "new");
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
    // Without other names, the replacement (a new file) takes the owner over.
    ::unlink(dir.File("other name").c_str());
    ASSERT_TRUE(WriteFileAtomically(path, "newer"));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(ReadAll(path), "newer");
}

// A save killed half-way leaves "NAME.tmpPID.N"; the next save of that file removes it
// (only when that process is gone, and only names of that form).
TEST(AtomicFile, TheNextSaveRemovesTemporaryFilesOfAKilledOne) {
    TempDir dir;
    const std::string path = dir.File("list.kvx");
    WriteAll(path, "old");
    // A process id that is certainly gone: a child that has ended and been waited for.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    const std::string stale = path + ".tmp" + std::to_string(gone) + ".3";
    const std::string running = path + ".tmp" + std::to_string(::getppid()) + ".1";
    const std::string other = path + ".tmp-notes";
    for (const std::string& f : {stale, running, other})
        WriteAll(f, "x");
    ASSERT_TRUE(WriteFileAtomically(path, "new"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// Another user's symbolic link in a sticky folder that all may write (as /tmp) is not
// followed: it may point a save at a file of the saver's.
TEST(AtomicFile, RefusesAnotherUsersLinkInASharedStickyFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a link of another user";
    TempDir dir;
    const std::string shared = dir.File("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    WriteAll(dir.File("mine.txt"), "mine");
    const std::string link = shared + "/list.kvx";
    std::filesystem::create_symlink(dir.File("mine.txt"), link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    AtomicFile f;
    EXPECT_FALSE(f.Open(link));
    EXPECT_EQ(f.Error(), AtomicFile::kPlantedLink);
    EXPECT_EQ(ReadAll(dir.File("mine.txt")), "mine");
    // The saver's own link there is followed.
    ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
    EXPECT_TRUE(WriteFileAtomically(link, "new"));
    EXPECT_EQ(ReadAll(dir.File("mine.txt")), "new");
}

}  // namespace
}  // namespace varlo
