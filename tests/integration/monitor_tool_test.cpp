// varlo-decode as a headless monitor: the filter, repeated calls, aliases, the user's saved
// settings, list files written and read back, and the remote access server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;

// Unlike the IQ tests, LANG is left unset here.
const std::vector<std::string> kUtcC = {"TZ=UTC", "LC_ALL=C"};

// Fixture that runs varlo-decode on the sample recording with its config and data directories
// inside the test's own directory.
class MonitorTool : public ToolTest {
  protected:
    // The sample recording holds the eight calls whose addresses FilterFunctions lists.
    std::string sample = (fs::path(VARLO_SAMPLES_DIR) / "calls.wav").string();
    std::vector<std::string> env;

    // XDG_CONFIG_HOME and XDG_DATA_HOME point into `dir`, so saved settings are read from
    // dir/config and anything written lands under dir/data.
    void SetUp() override {
        ToolTest::SetUp();
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "data");
        env = kUtcC;
        env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    }

    ToolResult Decode(std::vector<std::string> args) {
        // Every run gets the same time base, so repeated decodes print the same times.
        args.insert(args.begin(), {"--time-base", "1700000000"});
        return RunTool(VARLO_DECODE, args, {}, 65536, env);
    }
};

TEST_F(MonitorTool, FilterFunctions) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> addresses;
    };
    // The first case shows that --filter without --filterfct removes nothing; "accept" keeps the
    // matches, "reject" drops them.
    const Case cases[] = {
        {{"--filter", "München,^0000042$"},
         {"1234567", "0200000", "2097151", "0004512", "0000016", "0099999", "0777775", "0000042"}},
        {{"--filter", "München,^0000042$", "--filterfct", "accept"}, {"0004512", "0000042"}},
        {{"--filter", "m.nchen,alpha", "--filterfct", "reject"},
         {"1234567", "2097151", "0000016", "0099999", "0000042"}},
    };
    // The sample path goes after the options.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(sample);
        const auto r = Decode(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), c.addresses.size()) << r.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The surrounding tabs make the address match a whole field, so "0000042" cannot match
            // inside a longer number.
            EXPECT_NE(lines[i].find("\t" + c.addresses[i] + "\t"), std::string::npos) << lines[i];
        }
    }
}

TEST_F(MonitorTool, AliasesNameTheAddresses) {
    const std::string aliases = (dir / "Aliases.txt").string();
    // The alias file uses tabs and CRLF line ends, four fields per entry.
    std::ofstream(aliases, std::ios::binary) << "4512\t0\tWetterstation\t\r\n42\t0\tTest\t\r\n";
    // The filter "wetter" names no address; it can only match through the alias "Wetterstation".
    const auto r =
        Decode({"--aliases", aliases, "--filter", "wetter", "--filterfct", "accept", sample});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // The alias appears in its own column after the address.
    EXPECT_NE(lines[0].find("\t0004512\tWetterstation\t2 (Alpha)\t"), std::string::npos);
}

TEST_F(MonitorTool, SavedSettingsAreUsedButNeverWritten) {
    // The vendor and file name under XDG_CONFIG_HOME where --settings looks.
    const fs::path ini = dir / "config" / "Quenmarsh" / "varlo.ini";
    fs::create_directories(ini.parent_path());
    // Saved filter "^0000042$" with filterfct=1 leaves only the call to address 42, as the first
    // decode checks.
    std::ofstream(ini) << "[Settings]\nfilter=^0000042$\nfilterfct=1\nrxbitrate=0\n";
    const std::string before = ReadFile(ini);
    auto r = Decode({"--settings", sample});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(lines[0].find("\t0000042\t"), std::string::npos);
    // A single setting on the command line overrides the saved one.
    r = Decode({"--settings", "--filterfct", "none", sample});
    EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;  // 2400 bit/s only
    // The ini file's bytes are unchanged after both runs.
    EXPECT_EQ(ReadFile(ini), before);
    // Nothing is created under the data directory either.
    EXPECT_FALSE(fs::exists(dir / "data" / "Quenmarsh"));
}

TEST_F(MonitorTool, RepeatedCallsAreBlankedOut) {
    const std::string wav = (dir / "repeat.wav").string();
    // Three calls with the same text: address 100, then 101, then 100 again.
    const auto enc = RunTool(
        VARLO_ENCODE, {"-o",   wav,       "--gap",     "0.3",    "--rate",    "2400", "--address",
                       "100",  "--alpha", "Same",      "--call", "--address", "101",  "--alpha",
                       "Same", "--call",  "--address", "100",    "--alpha",   "Same"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    // Without --eliminate all three calls are shown.
    EXPECT_EQ(Lines(Decode({wav}).out).size(), 3u);
    // By text alone, the second and third calls repeat the first.
    EXPECT_EQ(Lines(Decode({"--eliminate", "text", wav}).out).size(), 1u);
    // By text and address, only the second call to 100 is a repeat.
    EXPECT_EQ(Lines(Decode({"--eliminate", "text+address", wav}).out).size(), 2u);
    // Beyond the time span the call is shown again (the calls are about 5 s apart).
    EXPECT_EQ(Lines(Decode({"--eliminate", "text", "--timespan", "2", wav}).out).size(), 3u);
}

TEST_F(MonitorTool, ListFileRoundTripAndOfflineFiltering) {
    const std::string list = (dir / "calls.kvx").string();
    // Decoding the sample writes the list file as it goes.
    const auto decoded = Decode({"--list", list, sample});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    ASSERT_TRUE(fs::exists(list));
    const auto loaded = Decode({"--load", list});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // With the same time base, the loaded list reprints the decoded output byte for byte.
    EXPECT_EQ(loaded.out, decoded.out);
    // The filter also applies to calls read from a list file.
    const auto filtered =
        Decode({"--load", list, "--filter", "^2097151$", "--filterfct", "accept"});
    EXPECT_EQ(Lines(filtered.out).size(), 1u);
}

TEST_F(MonitorTool, ListFileFormatErrorsNameTheLine) {
    const std::string list = (dir / "calls.kvx").string();
    ASSERT_EQ(Decode({"--list", list, sample}).status, 0);
    std::string content = ReadFile(list);
    // Break the third line's bit-rate field.
    size_t line3 = 0;
    // After two passes `line3` is the offset where the third line starts; the list must have at
    // least two lines.
    for (int i = 0; i < 2; ++i)
        line3 = content.find('\n', line3) + 1;
    const std::string broken = content.substr(0, line3) + "garbage\r\n" + content.substr(line3);
    std::ofstream(list, std::ios::binary) << broken;
    // By default the bad line is reported and skipped, so all eight calls are still printed, with
    // exit status 0.
    auto r = Decode({"--load", list});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 8u);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    // With "stop" only the two lines before it are printed, and the run fails.
    r = Decode({"--load", list, "--on-format-error", "stop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out).size(), 2u);
    EXPECT_NE(r.err.find("stopped at line 3"), std::string::npos) << r.err;
    // A missing list file gives exit status 1 and a single line of error.
    r = Decode({"--load", (dir / "missing.kvx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

// A plain TCP client.
class Client {
  public:
    // Connects to the server on the loopback address; a refused connection only leaves Connected()
    // false.
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // A 200 ms receive timeout makes each read return, so ReadUntil can check its deadline.
        timeval tv{0, 200000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // The socket is closed even when the connect failed.
    ~Client() { close(fd_); }
    bool Connected() const { return connected_; }
    // The write's result is ignored; a short or failed send shows up as missing text later.
    void Send(const std::string& s) { (void)!write(fd_, s.data(), s.size()); }
    // Reads until `needle` has arrived or `seconds` have passed.
    std::string ReadUntil(const std::string& needle, double seconds) {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        // `text_` keeps everything received since the connect, so each call returns the whole
        // session and searches all of it.
        while (text_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
            char buf[4096];
            // A read that times out returns -1 and appends nothing.
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0)
                text_.append(buf, static_cast<size_t>(n));
        }
        return text_;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string text_;
};

// Runs the server in a child process, logs in and reads the served calls, then stops it with
// SIGTERM.
TEST_F(MonitorTool, ServesTheShownCallsUntilStopped) {
    const std::string password = (dir / "password").string();
    std::ofstream(password) << "let me in\n";
    const std::string list = (dir / "served.kvx").string();
    // A port from 20000 to 39999 chosen from the process id, e.g. pid 12345 gives 32345.
    const int port = 20000 + getpid() % 20000;
    // The decoder runs in a forked child so the test can connect to it while it serves.
    const pid_t pid = fork();
    if (pid == 0) {
        // putenv keeps pointers into the strings of the child's copy of `env`, which stay valid
        // until exec.
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        // The child's stdout goes to /dev/null; its stderr stays on the test's.
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execl(VARLO_DECODE, VARLO_DECODE, "--serve", std::to_string(port).c_str(),
              "--password-file", password.c_str(), "--filter", "^0000042$", "--filterfct", "reject",
              "--list", list.c_str(), sample.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed.
        _exit(127);
    }
    std::unique_ptr<Client> client;
    // Up to 100 tries, 100 ms apart, with a new Client each time, while the server starts
    // listening.
    for (int i = 0; i < 100 && !(client && client->Connected()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client = std::make_unique<Client>(port);
    }
    ASSERT_TRUE(client->Connected());
    // The greeting is read up to the password prompt.
    EXPECT_NE(client->ReadUntil("Password: ", 5).find("Varlo 2.16 Remote Access Interface"),
              std::string::npos);
    client->Send("let me in\r\n");
    // Reads until the line ending with "(DB0XYZ)" or 10 s.
    const std::string text = client->ReadUntil("(DB0XYZ)\r\n", 10);
    EXPECT_NE(text.find("Password accepted."), std::string::npos) << text;
    // Seven of the eight calls: the one to address 42 is filtered out.
    size_t lines = 0;
    // Each call line carries the channel field "\tCH1 \t", so counting it counts the served calls.
    for (size_t p = text.find("\tCH1 \t"); p != std::string::npos;
         p = text.find("\tCH1 \t", p + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 7u) << text;
    EXPECT_EQ(text.find("\t0000042\t"), std::string::npos);
    // SIGTERM must end the server normally, with exit status 0, and leave the list file written.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(list));
}

TEST_F(MonitorTool, APortInUseIsReported) {
    // A listening socket on a port chosen by the system blocks that port for the decoder.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves port 0, so bind lets the system choose a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof a;
    // getsockname reads back the chosen port, in network byte order.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string password = (dir / "password").string();
    std::ofstream(password) << "x\n";
    const auto r =
        Decode({"--serve", std::to_string(ntohs(a.sin_port)), "--password-file", password, sample});
    // The blocking socket is closed only after the decoder has tried and failed to serve on it.
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already in use"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace varlo::test
