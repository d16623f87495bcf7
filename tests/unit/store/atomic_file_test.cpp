// Atomic replacement: the target changes only on Commit, keeps its mode, a symbolic link
// stays a link, and nothing is left behind after a cancelled or failed save.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace varlo
