// varlo-decode against input files that never end or never open: a device or FIFO in place of
// a file is refused before it is read, and the run ends at once with one line naming the
// file and why; a FIFO without a writer does not hold up start-up. Bad lines of the
// settings' character table and a stored sync word that is no codeword are reported, and
// MQTT names the library would refuse are named first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tool_runner.h"

extern char** environ;

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

class HostileInput : public ToolTest {
  protected:
    std::string sample = (fs::path(VARLO_SAMPLES_DIR) / "calls.wav").string();
    fs::path config;
    fs::path data;
    std::vector<std::string> env;

    void SetUp() override {
        ToolTest::SetUp();
        config = dir / "config" / "Quenmarsh";
        data = dir / "data" / "Quenmarsh" / "varlo";
        fs::create_directories(config);
        fs::create_directories(data);
        env = {"TZ=UTC", "LC_ALL=C", "XDG_CONFIG_HOME=" + (dir / "config").string(),
               "XDG_DATA_HOME=" + (dir / "data").string()};
    }
    void Settings(const std::string& body) {
        std::ofstream(config / "varlo.ini", std::ios::binary) << "[Settings]\n" << body;
    }
    ToolResult Decode(std::vector<std::string> args) {
        args.insert(args.begin(), {"--time-base", "1700000000"});
        return RunTool(VARLO_DECODE, args, {}, 65536, env);
    }
};

TEST_F(HostileInput, EndlessFilesEndTheRunWithOneLineNamingFileAndWhy) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> args;
        std::string file;
        std::string bound;
    };
    const std::string zero = "/dev/zero";
    const std::string device = "not a regular file";
    const Case cases[] = {
        {"--table", [] {}, {"--table", zero}, zero, device},
        {"--aliases", [] {}, {"--aliases", zero}, zero, device},
        {"--load", [] {}, {"--load", zero}, zero, device},
        {"TransTbl", [&] { Settings("TransTbl=/dev/zero\n"); }, {"--settings"}, zero, device},
        {"Aliases.txt",
         [&] {
             Settings("");
             fs::create_symlink(zero, data / "Aliases.txt");
         },
         {"--settings"},
         (data / "Aliases.txt").string(),
         device},
        {"settings file",
         [&] {
             fs::remove(data / "Aliases.txt");
             fs::remove(config / "varlo.ini");
             fs::create_symlink(zero, config / "varlo.ini");
         },
         {"--settings"},
         (config / "varlo.ini").string(),
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::vector<std::string> args = c.args;
        if (c.args[0] != "--load")
            args.push_back(sample);
        const auto r = Decode(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.file + ": refused"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.bound), std::string::npos) << lines[0];
    }
}

// Starts varlo-decode, sends SIGTERM half a second later (when it still runs) and answers how
// it ended (-1: still running after 20 s, then killed).
int StatusAfterSigterm(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(VARLO_DECODE)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, VARLO_DECODE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

TEST_F(HostileInput, AFifoWithoutAWriterIsRefusedWithoutWaitingForOne) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--aliases", fifo, sample},
          std::vector<std::string>{"--table", fifo, sample},
          std::vector<std::string>{"--load", fifo}}) {
        SCOPED_TRACE(args[0]);
        // Refused at once: the run has ended with status 1 before the signal comes.
        const int status = StatusAfterSigterm(args);
        ASSERT_NE(status, -1) << "still running 20 s after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
}

// SIGTERM while a long list loads ends the run through its end: the list is written, as
// after any other input.
TEST_F(HostileInput, SigtermDuringALongLoadStillWritesTheList) {
    const std::string big = (dir / "big.kvx").string();
    {
        std::string lines;
        for (int i = 0; i < 200000; ++i)
            lines += std::to_string(i) + "\t6553f100\t13\t1\t12d687\t3\t2\tcall " +
                     std::to_string(i) + "\r\n";
        std::ofstream(big, std::ios::binary) << lines;
    }
    const std::string out = (dir / "out.kvx").string();
    const int status = StatusAfterSigterm({"--load", big, "--list", out});
    ASSERT_NE(status, -1) << "still running 20 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream written(out, std::ios::binary);
    ASSERT_TRUE(written.good());
    size_t count = 0;
    for (std::string line; std::getline(written, line);)
        ++count;
    EXPECT_EQ(count, 200000u);
}

TEST_F(HostileInput, BadLinesOfTheSettingsTableAreReportedAndSkipped) {
    const std::string table = (dir / "t.tbl").string();
    std::ofstream(table, std::ios::binary) << "0x41\tB\nnot a line\n0x42\tC\nbad\n";
    Settings("TransTbl=" + table + "\n");
    const auto r = Decode({"--settings", sample});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{
                  "varlo-decode: " + table + ": format error in line 2, line skipped",
                  "varlo-decode: " + table + ": format error in line 4, line skipped"}));
    EXPECT_FALSE(r.out.empty());
    // --on-format-error stop ends loading at the first bad line, as at start-up the program
    // falls back on the table loaded so far.
    const auto stopped = Decode({"--settings", "--on-format-error", "stop", sample});
    EXPECT_EQ(Lines(stopped.err),
              (std::vector<std::string>{"varlo-decode: " + table + ": format error in line 2"}));
    EXPECT_EQ(stopped.status, 0);
}

TEST_F(HostileInput, AStoredSyncWordThatIsNoCodewordIsReportedAndTheDefaultDecodes) {
    for (const char* stored : {"2094142937", "0x17CD215D8", "0"}) {
        SCOPED_TRACE(stored);
        Settings(std::string("syncword=") + stored + "\nrxbitrate=3\n");
        const std::string before = ReadFile(config / "varlo.ini");
        const auto r = Decode({"--settings", sample});
        EXPECT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("Invalid synchronousword!"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("0x7CD215D8"), std::string::npos) << lines[0];
        EXPECT_GE(Lines(r.out).size(), 8u) << r.out;
        EXPECT_EQ(ReadFile(config / "varlo.ini"), before);
    }
    // A valid stored sync word says nothing.
    Settings("syncword=2094142936\n");
    EXPECT_TRUE(Decode({"--settings", sample}).err.empty());
}

// MQTT names that the library would refuse with a vague error ("Success", "Bad file
// descriptor") are named, with their bad bytes written out, before any connection.
TEST_F(HostileInput, MqttNamesWithControlCharactersOrBrokenUtf8AreNamed) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{"--mqtt", "mqtt://127.0.0.1:1/varlo", "--station", "north\x01"},
         2,
         "--station: the station name 'north\\x01' holds a control character"},
        {{"--mqtt", "mqtt://127.0.0.1:1/varlo", "--station", "M\xfcnchen"},
         2,
         "the station name 'M\\xFCnchen' is not valid UTF-8"},
        {{"--station", "north", "--mqtt", "mqtt://127.0.0.1:1/va\tlo"},
         2,
         "--mqtt: the topic prefix 'va\\x09lo' holds a control"},
        {{"--station", "north", "--mqtt", "mqtt://J\xf6rg@127.0.0.1:1/varlo"},
         2,
         "--mqtt: the user name 'J\\xF6rg' is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args = c.args;
        args.push_back(sample);
        const ToolResult r = Decode(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("descriptor"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace varlo::test
