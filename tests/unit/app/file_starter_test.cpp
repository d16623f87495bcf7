// Starting files on hits: a real executable gets the address, function and text as three
// arguments, untouched by any shell; a file that cannot be started fails.
#include "file_starter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "doc_fixture.h"

namespace varlo {
namespace {

using test::DocTest;

// Writes a script that prints its arguments one per line into `out`, then a marker line.
std::string ArgumentRecorder(const test::TempDir& dir, const std::string& out) {
    const std::string path = dir.File("record-args");
    test::WriteAll(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                             ".part'\nmv '" + out + ".part' '" + out + "'\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Waits for the started program to finish writing; a synchronisation, not a timing check.
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return test::ReadAll(path);
}

TEST(FileStarter, ArgumentsOfARecord) {
    CMsg m;
    m.address = 42;
    m.function = 3;
    m.text =
        "Gr\xfc\xdf"
        "e";
    EXPECT_EQ(StartArguments(m), (std::vector<std::string>{"0000042", "3",
                                                           "Gr\xc3\xbc\xc3\x9f"
                                                           "e"}));
}

TEST(FileStarter, TheTextReachesTheProgramAsOneArgumentWithoutAShell) {
    test::TempDir dir;
    const std::string out = dir.File("args.txt");
    const std::string program = ArgumentRecorder(dir, out);
    const std::string text =
        "a b; touch " + dir.File("pwned") + " $(touch " + dir.File("pwned") + ") `id` \"q\" 'x' *";
    SystemFileStarter starter;
    ASSERT_TRUE(starter.Start(program, {"1234567", "3", text}));
    EXPECT_EQ(WaitForFile(out), "1234567\n3\n" + text + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
}

TEST(FileStarter, NothingToStartFails) {
    test::TempDir dir;
    SystemFileStarter starter;
    EXPECT_FALSE(starter.Start("", {}));
}

TEST_F(DocTest, AFilterHitStartsTheProgramWithTheRecordsArguments) {
    const std::string out = data.File("hit.txt");
    doc->Holders().filter.filterfct = 1;
    doc->Holders().filter.filter = "alarm";
    doc->Holders().filter.startprg = 1;
    doc->Holders().filter.programname = ArgumentRecorder(data, out);
    CMsg m;
    m.address = 4711;
    m.function = 2;
    m.text = "alarm \"now\"";
    doc->AddMessage(m);
    doc->UpdateAllViews();
    EXPECT_EQ(WaitForFile(out), "0004711\n2\nalarm \"now\"\n");
}

}  // namespace
}  // namespace varlo
