// varlo-decode's MQTT output against a real Mosquitto broker: the calls of recordings in
// order with their JSON, a broker stopped for 5 s during decoding, the login, TLS with a test
// CA, the filter and repeated-call settings, and the will of a station that dies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "mqtt_broker.h"
#include "tool_runner.h"

// The test's own environment, passed unchanged to the spawned decoder.
extern char** environ;

namespace varlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The station "north" from MqttArgs, under the "varlo" base, gives these two topics.
const char kCalls[] = "varlo/north/calls";
const char kStatus[] = "varlo/north/status";

// varlo-decode with its stdin fed by the test, its output going to files.
class LiveTool {
  public:
    // Spawns varlo-decode with stdin from a pipe the test writes to and stdout and stderr in
    // out.txt and err.txt in `dir`; if the pipe or spawn fails, Started() is false.
    LiveTool(const std::vector<std::string>& args, const fs::path& dir)
        : out_(dir / "out.txt"), err_(dir / "err.txt") {
        int in[2];
        // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 to fd 0 is inherited, so
        // closing the write end gives the child end of file.
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // `store` owns the argument strings, so the argv pointers stay valid during posix_spawn.
        std::vector<std::string> store = {VARLO_DECODE};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, VARLO_DECODE, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent keeps only the write end.
        close(in[0]);
        input_ = in[1];
        // With SIGPIPE ignored, writing after the child has exited returns an error instead of
        // killing the test.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // A child still running when the test ends is killed and reaped.
    ~LiveTool() {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    // Loops over short writes; returns false on the first write that fails or writes nothing.
    bool Write(const std::string& bytes) {
        size_t pos = 0;
        while (pos < bytes.size()) {
            const ssize_t w = write(input_, bytes.data() + pos, bytes.size() - pos);
            if (w <= 0)
                return false;
            pos += static_cast<size_t>(w);
        }
        return true;
    }
    // Closing stdin is the end of the recording for the decoder.
    void CloseInput() {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    // The exit status, or 128 + signal.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // E.g. a child killed by SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Kill(int sig) { kill(pid_, sig); }
    std::string Out() const { return ReadFile(out_); }
    std::string Err() const { return ReadFile(err_); }

  private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// Fixture that starts a Mosquitto broker with a subscriber on varlo/# and runs varlo-decode
// against it with the password read from a file.
class MqttTool : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        // Without the broker program every test here is skipped, not failed.
        if (MosquittoBroker::Program().empty())
            GTEST_SKIP() << "the mosquitto broker is not installed (scripts/setup.sh --tests)";
        // The right and a wrong password, each in its own file under `dir`.
        std::ofstream(dir / "password") << kBrokerPassword << "\n";
        std::ofstream(dir / "wrong") << "not the password\n";
    }

    // Adds a test failure and returns false if the broker or the subscriber cannot start; with a
    // test CA, both use TLS.
    bool StartBroker(const TestCa* tls = nullptr) {
        broker = std::make_unique<MosquittoBroker>(dir / "broker", tls);
        std::string error;
        if (!broker->Start(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // The subscriber sees every topic under varlo, the calls and the status messages.
        sub =
            std::make_unique<MqttSubscriber>(broker->Port(), "varlo/#", tls ? tls->ca : fs::path());
        if (!sub->Connect(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

    std::vector<std::string> MqttArgs(const std::string& scheme = "mqtt",
                                      const std::string& passwordFile = "password") {
        // The user name is in the URL and the password comes from a file, giving topics under
        // varlo/north.
        return {"--mqtt",
                scheme + "://" + kBrokerUser + "@127.0.0.1:" + std::to_string(broker->Port()) +
                    "/varlo",
                "--mqtt-password-file",
                (dir / passwordFile).string(),
                "--station",
                "north"};
    }

    // Every run prints JSON with the same time base, so its output can be compared with what the
    // broker received.
    ToolResult Decode(std::vector<std::string> args) {
        args.insert(args.begin(), {"--json", "--time-base", "1700000000"});
        return RunTool(VARLO_DECODE, args, {}, 65536, {"TZ=UTC", "LC_ALL=C"});
    }

    // What varlo-decode printed, as the broker should have it: each object with the
    // station's name as its last field.
    static std::vector<std::string> WithStation(const std::string& out) {
        std::vector<std::string> v;
        for (std::string line : Lines(out)) {
            // The field goes in before the last character, the closing brace: {"a":1} becomes
            // {"a":1,"station":"north"}.
            line.insert(line.size() - 1, ",\"station\":\"north\"");
            v.push_back(line);
        }
        return v;
    }

    bool WaitForCalls(size_t n, std::chrono::milliseconds timeout = 60s) {
        return sub->WaitUntil(
            [n](const std::vector<MqttMessage>& all) {
                // Counts distinct payloads on the calls topic, so a payload received twice counts
                // once.
                return UniquePayloads(all, kCalls).size() >= n;
            },
            timeout);
    }

    std::string sample = (fs::path(VARLO_SAMPLES_DIR) / "calls.wav").string();
    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<MqttSubscriber> sub;
};

TEST_F(MqttTool, TheCallsOfRecordingsArriveInOrderWithTheirJson) {
    ASSERT_TRUE(StartBroker());
    std::vector<std::string> inputs = {sample};
    const fs::path real(VARLO_REAL_DIR);
    // The real recordings are added only when their directory exists; otherwise only the synthetic
    // sample runs.
    if (fs::exists(real)) {
        for (const char* name : {"pocsag_512.flac", "pocsag_1200.flac", "pocsag_2400.flac"})
            inputs.push_back((real / name).string());
    } else {
        std::cerr << "real recordings not found in " << real << ": only the synthetic one\n";
    }
    // The printed objects of all runs, in run order, which is the order the broker should deliver
    // them.
    std::vector<std::string> expected;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        auto args = MqttArgs();
        args.push_back(input);
        const ToolResult r = Decode(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto printed = WithStation(r.out);
        ASSERT_FALSE(printed.empty());
        expected.insert(expected.end(), printed.begin(), printed.end());
        EXPECT_NE(r.err.find("connected to the broker"), std::string::npos) << r.err;
    }
    // All of the runs' calls must arrive in 60 s.
    ASSERT_TRUE(WaitForCalls(expected.size()));
    EXPECT_EQ(sub->Payloads(kCalls), expected);
    // One call spelled out, so that a wrong object on both sides is caught too; its time
    // depends on the demodulator's exact timing and is checked for its form only.
    const std::regex stamp(R"("time":"2023-11-14T22:13:43\.\d{3}Z")");
    // The timestamp is replaced by "T" so the rest of the first object can be compared exactly.
    EXPECT_EQ(std::regex_replace(expected[0], stamp, R"("time":"T")"),
              "{\"time\":\"T\",\"source\":\"CH1\",\"rate\":512,\"address\":1234567,"
              "\"function\":0,\"type\":\"Num\",\"mode\":\"?\",\"alias\":\"\","
              "\"text\":\"0815 4711 \",\"station\":\"north\"}");
    // Each run said online and, at its end, offline.
    ASSERT_TRUE(sub->WaitUntil([&](const std::vector<MqttMessage>& all) {
        return !all.empty() && all.back().topic == kStatus && all.back().payload == "offline";
    }));
    // Each run must have sent "online" once, so the count equals the number of inputs.
    size_t online = 0;
    for (const MqttMessage& m : sub->Messages())
        online += m.topic == kStatus && m.payload == "online";
    EXPECT_EQ(online, inputs.size());
}

// The recording comes through a pipe; after the first calls the broker stops for 5 s while
// the rest is decoded, then comes back. Every call arrives, in order, and the run succeeds.
TEST_F(MqttTool, ABrokerStoppedForFiveSecondsDuringDecodingLosesNothing) {
    ASSERT_TRUE(StartBroker());
    // The same sample decoded without MQTT gives the objects every call must match.
    const ToolResult reference = Decode({sample});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const auto expected = WithStation(reference.out);
    ASSERT_EQ(expected.size(), 8u);

    auto args = MqttArgs();
    // The tool runs directly, not through Decode, so the JSON and time-base options are added here
    // by hand.
    args.insert(args.begin(), {"--json", "--time-base", "1700000000"});
    // "-" makes the decoder read the recording from stdin.
    args.push_back("-");
    LiveTool tool(args, dir);
    ASSERT_TRUE(tool.Started());
    const std::string wav = ReadFile(sample);
    // The 44 WAV header bytes plus 60 s of samples at 11025 * 2 bytes a second, 1323044 bytes in
    // all.
    const size_t split = 44 + 60 * 11025 * 2;  // 60 s: the first two calls
    ASSERT_TRUE(tool.Write(wav.substr(0, split)));
    // The broker is stopped only after the first two calls have reached it.
    ASSERT_TRUE(WaitForCalls(2)) << tool.Err();

    broker->Stop();
    // Everything except the last second is written while the broker is down.
    ASSERT_TRUE(tool.Write(wav.substr(split, wav.size() - split - 11025 * 2)));
    std::this_thread::sleep_for(5s);  // the outage itself
    std::string error;
    ASSERT_TRUE(broker->Start(error)) << error;
    // The last second is held back until the broker is back, so the decoder cannot finish during
    // the outage.
    ASSERT_TRUE(tool.Write(wav.substr(wav.size() - 11025 * 2)));
    tool.CloseInput();
    // Exit status 0: the outage alone does not fail the run.
    EXPECT_EQ(tool.Wait(), 0) << tool.Err();
    EXPECT_EQ(WithStation(tool.Out()), expected);
    ASSERT_TRUE(WaitForCalls(expected.size())) << tool.Err();
    EXPECT_EQ(sub->Payloads(kCalls), expected);
    // The outage itself is reported on stderr.
    EXPECT_NE(tool.Err().find("lost the broker"), std::string::npos) << tool.Err();
}

TEST_F(MqttTool, TheBrokerWantsItsLoginAndAWrongPasswordIsNamed) {
    ASSERT_TRUE(StartBroker());
    // The user is right, the password file holds the wrong password.
    auto args = MqttArgs("mqtt", "wrong");
    args.push_back(sample);
    const ToolResult r = Decode(args);
    // Decoding went on: every call was printed; none reached the broker, and the run says so.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out).size(), 8u) << r.err;
    EXPECT_NE(r.err.find("refused the connection"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("check the user name and password"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("8 of 8 calls were not published"), std::string::npos) << r.err;
    // The wrong password's text never appears in the error output.
    EXPECT_EQ(r.err.find("not the password"), std::string::npos) << r.err;
    // The subscriber got no call at all.
    EXPECT_TRUE(sub->Payloads(kCalls).empty());

    // A password never goes on the command line.
    const ToolResult inUrl = Decode({"--mqtt", "mqtt://station:pw@127.0.0.1:1/varlo", sample});
    // A password in the URL is refused as a usage error, status 2, and the error names the option
    // to use instead.
    EXPECT_EQ(inUrl.status, 2);
    EXPECT_NE(inUrl.err.find("--mqtt-password-file"), std::string::npos) << inUrl.err;
}

TEST_F(MqttTool, TlsWithATestCa) {
    // MakeTestCa creates the test CA under dir/ca, and the broker is started with it.
    TestCa ca;
    std::string error;
    ASSERT_TRUE(MakeTestCa(dir / "ca", ca, error)) << error;
    ASSERT_TRUE(StartBroker(&ca));
    // The mqtts scheme plus --mqtt-ca makes the decoder use TLS and trust the test CA.
    auto args = MqttArgs("mqtts");
    args.insert(args.end(), {"--mqtt-ca", ca.ca.string(), sample});
    const ToolResult r = Decode(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // All eight calls of the sample must arrive over TLS.
    ASSERT_TRUE(WaitForCalls(8));
    EXPECT_EQ(sub->Payloads(kCalls), WithStation(r.out));
}

TEST_F(MqttTool, TheFilterAndRepeatedCallSettingsDecideWhatIsPublished) {
    ASSERT_TRUE(StartBroker());
    // The same text twice to one pager, then once to another.
    const std::string repeats = (dir / "repeats.wav").string();
    // Three numeric calls: "112" twice to 1234567, then once to 765432.
    const ToolResult made =
        RunTool(VARLO_ENCODE, {"-o", repeats, "--address", "1234567", "--numeric", "112", "--call",
                               "--address", "1234567", "--numeric", "112", "--call", "--address",
                               "765432", "--numeric", "112"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Each case gives the decoder options, the input and how many calls it must print and publish.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        size_t published;
    } cases[] = {
        {{}, repeats, 3},
        {{"--eliminate", "text"}, repeats, 1},
        {{"--eliminate", "text+address"}, repeats, 2},
        {{"--filter", "München,^0000042$", "--filterfct", "accept"}, sample, 2},
        {{"--filter", "München,^0000042$", "--filterfct", "reject"}, sample, 6},
    };
    // Runs of one input publish the same objects; each run's calls are awaited and compared
    // before the next, as the broker keeps the order of one connection.
    size_t before = 0;
    // `before` counts the calls of the earlier cases, so each case compares only its own new
    // messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto args = MqttArgs();
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.input);
        const ToolResult r = Decode(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto shown = WithStation(r.out);
        EXPECT_EQ(shown.size(), c.published);
        // Counts every call message, repeats included; UniquePayloads would merge the identical
        // objects that earlier runs of the same input already published.
        const auto calls = [](const std::vector<MqttMessage>& all) {
            std::vector<std::string> v;
            for (const MqttMessage& m : all) {
                if (m.topic == kCalls)
                    v.push_back(m.payload);
            }
            return v;
        };
        // Waits until this run's calls have arrived on top of the earlier ones.
        ASSERT_TRUE(sub->WaitUntil([&](const std::vector<MqttMessage>& all) {
            return calls(all).size() >= before + shown.size();
        }));
        const auto all = calls(sub->Messages());
        // Exactly what was shown, nothing that the settings held back.
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  shown);
        // The next case starts after every call received so far.
        before = all.size();
    }
}

// The broker sends the will message "offline" when the decoder dies without closing its
// connection.
TEST_F(MqttTool, TheWillMarksAStationThatDiesOffline) {
    ASSERT_TRUE(StartBroker());
    auto args = MqttArgs();
    // With stdin as input and nothing written, the decoder stays connected and idle.
    args.push_back("-");
    LiveTool tool(args, dir);
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(sub->WaitUntil([](const std::vector<MqttMessage>& all) {
        return !all.empty() && all.back().topic == kStatus && all.back().payload == "online";
    })) << tool.Err();
    // SIGKILL gives the decoder no chance to send "offline" itself.
    tool.Kill(SIGKILL);
    tool.Wait();
    // The last status message must now be "offline".
    ASSERT_TRUE(sub->WaitUntil([](const std::vector<MqttMessage>& all) {
        return !all.empty() && all.back().topic == kStatus && all.back().payload == "offline";
    }));
}

}  // namespace
}  // namespace varlo::test
