// The user's files through the document when they are hostile or were not read: a run that
// has not read the settings writes none of them; the alias table is written only when it was
// changed and its file had been read whole; files that are no regular files are refused
// without being read; a list that is refused leaves the open list as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <filesystem>

#include "doc_fixture.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;
using test::DocTest;

class DocFilesTest : public DocTest {
  protected:
    void SetUp() override {
        DocTest::SetUp();
        doc->SetLoadReport([this](const std::string& path, const std::string& why) {
            reports.push_back(path + ": " + why);
        });
    }
    std::string AliasesPath() const { return data.File("Aliases.txt"); }
    void WriteIni(const std::string& text) {
        fs::create_directories(config.File("Quenmarsh"));
        test::WriteAll(IniPath(), text);
    }

    std::vector<std::string> reports;
};

TEST_F(DocFilesTest, ARunThatNeverReadTheSettingsWritesNoneOfThem) {
    const std::string ini = "[Settings]\nfilter=keep me\ntcpipport=9999\n";
    WriteIni(ini);
    const std::string aliases = "1234567\t0\tFire\t\r\n";
    test::WriteAll(AliasesPath(), aliases);
    EXPECT_FALSE(doc->SettingsWritable());
    doc->SaveSettings();
    doc->ShutDown();
    EXPECT_EQ(test::ReadAll(IniPath()), ini);
    EXPECT_EQ(test::ReadAll(AliasesPath()), aliases);
    // A store opened for writing before the read is a private copy with the user's values.
    {
        auto copy = OpenUserSettings(doc->SettingsWritable());
        EXPECT_EQ(copy->value("Settings/tcpipport").toInt(), 9999);
        copy->setValue("Window size/Rect", "0000 0000 0001 0001");
    }
    EXPECT_EQ(test::ReadAll(IniPath()), ini);

    // Once read, they are written.
    doc->ReadSettings();
    EXPECT_TRUE(doc->SettingsWritable());
    EXPECT_EQ(doc->Holders().options.tcpipport, 9999);
    doc->SaveSettings();
    EXPECT_NE(test::ReadAll(IniPath()).find("rxbitrate="), std::string::npos);
    EXPECT_NE(test::ReadAll(IniPath()).find("keep me"), std::string::npos);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DocFilesTest, ASettingsFileThatIsNoRegularFileIsNeverReplaced) {
    // A link to a FIFO stands for a link to a device: both must stay as they are.
    fs::create_directories(config.File("Quenmarsh"));
    const std::string fifo = data.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, IniPath());
    doc->ReadSettings();
    doc->SaveSettings();
    OpenUserSettings()->setValue("Window size/Rect", "0000 0000 0100 0100");
    EXPECT_TRUE(fs::is_symlink(IniPath()));
    EXPECT_TRUE(fs::is_fifo(fifo));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("not a regular file"), std::string::npos) << reports[0];

    // A settings file replaced by such a link while the program runs is left alone too, and
    // said once.
    fs::remove(IniPath());
    WriteIni("[Settings]\ntcpipport=8001\n");
    reports.clear();
    doc->ReadSettings();
    fs::remove(IniPath());
    fs::create_symlink(fifo, IniPath());
    doc->SaveSettings();
    doc->SaveSettings();
    EXPECT_TRUE(fs::is_symlink(IniPath()));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(reports.size(), 1u);
}

// A settings file too large to be one is reported once and left as it is, also by the
// window's own writes (which go through the same store).
TEST_F(DocFilesTest, ASettingsFileOverTheLimitIsReportedOnceAndKept) {
    const std::string big = "[Settings]\nfilter=" + std::string(kMaxSettingsFileBytes, 'x') + "\n";
    WriteIni(big);
    doc->ReadSettings();
    doc->SaveSettings();
    OpenUserSettings(doc->SettingsWritable())->setValue("Window size/Rect", "0000 0000 0100 0100");
    OpenUserSettings()->setValue("Window size/Rect", "0000 0000 0100 0100");
    EXPECT_EQ(test::ReadAll(IniPath()), big);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("larger than"), std::string::npos) << reports[0];
    EXPECT_EQ(doc->Holders().filter.filter, "");
}

// Alias files the loader refuses or reads only in part: after a change in the program the
// file is still what it was, and the user was told at the load and at the end.
TEST_F(DocFilesTest, AnAliasFileNotReadWholeIsNeverSavedOver) {
    const std::string longPath = "/home/user/" + std::string(300, 'p') + ".wav";
    const struct Case {
        const char* name;
        std::string content;  // empty: a FIFO
        const char* said;
    } cases[] = {
        {"too many lines", std::string(1000001, '\n'), "1000000 lines"},
        {"line too long", "1\t0\tA\t\r\n" + std::string(70000, 'x') + "\r\n", "65536 characters"},
        {"a line without alias", "1\t0\tA\t\r\n2\t0\r\n", "1 lines without"},
        {"a file cut at 255", "1\t0\tA\t" + longPath + "\r\n", "1 lines longer than 255"},
        {"a FIFO", "", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(AliasesPath());
        if (c.content.empty()) {
            ASSERT_EQ(mkfifo(AliasesPath().c_str(), 0600), 0);
        } else {
            test::WriteAll(AliasesPath(), c.content);
        }
        reports.clear();
        doc->PrepareMonitor();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.said), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("not be saved"), std::string::npos) << reports[0];
        doc->Aliases().Add({42, 0, "Answer", ""});
        doc->ShutDown();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_NE(reports[1].find("not saved"), std::string::npos) << reports[1];
        if (c.content.empty()) {
            EXPECT_TRUE(fs::is_fifo(AliasesPath()));
        } else {
            EXPECT_EQ(test::ReadAll(AliasesPath()), c.content);
        }
    }
}

TEST_F(DocFilesTest, TheAliasTableIsSavedOnlyWhenChanged) {
    // Line feeds only: a save would write carriage returns too.
    const std::string lf = "1234567\t0\tFire\t\n";
    test::WriteAll(AliasesPath(), lf);
    doc->PrepareMonitor();
    doc->Aliases().Lookup(1234567);
    doc->ShutDown();
    EXPECT_EQ(test::ReadAll(AliasesPath()), lf);
    doc->PrepareMonitor();
    doc->Aliases().Add({42, 0, "Answer", ""});
    doc->ShutDown();
    EXPECT_EQ(test::ReadAll(AliasesPath()), "1234567\t0\tFire\t\r\n42\t0\tAnswer\t\r\n");
    EXPECT_TRUE(reports.empty());
}

TEST_F(DocFilesTest, ARefusedListLeavesTheOpenListAsItWas) {
    const std::string good = data.File("good.kvx");
    test::WriteAll(good,
                   "0\t6553f100\t13\t1\t12d687\t3\t2\tfirst\r\n"
                   "1\t6553f101\t13\t1\t12d687\t3\t2\tsecond\r\n");
    ASSERT_EQ(doc->OpenDocument(good, false).status, ListLoadResult::kOk);
    ASSERT_EQ(doc->MessageList().Count(), 2u);
    const std::string fifo = data.File("list.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string longLine = data.File("long.kvx");
    test::WriteAll(longLine, "0\t6553f100\t13\t1\t12d687\t3\t2\t" +
                                 std::string(kListMaxLineLength + 10, 'x') + "\r\n");
    const struct Case {
        std::string path;
        ListLoadResult::Status status;
    } cases[] = {
        {fifo, ListLoadResult::kCannotOpen},
        {data.Path(), ListLoadResult::kCannotOpen},
        {data.File("missing.kvx"), ListLoadResult::kCannotOpen},
        {longLine, ListLoadResult::kLineTooLong},
    };
    for (const Case& c : cases) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(c.path + (append ? " appended" : ""));
            const ListLoadResult r = doc->OpenDocument(c.path, append);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(doc->MessageList().Count(), 2u);
            EXPECT_EQ(doc->PathName(), good);
            EXPECT_EQ(doc->Holders().document.lastlistname, good);
            EXPECT_FALSE(doc->IsModified());
        }
    }
    EXPECT_NE(ListLoadErrorText(doc->OpenDocument(fifo, false)).find("not a regular file"),
              std::string::npos);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
}  // namespace varlo
