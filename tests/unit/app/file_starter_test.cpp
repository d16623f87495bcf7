// Starting files on hits: a real executable gets the address, function and text as three
// arguments, untouched by any shell; a file that cannot be started fails; starts past the
// limits of running programs and playing sounds are dropped, counted and reported, and
// sounds wait their turn in a small queue. Sounds play on a file-backed ALSA output whose
// FIFO the test drains only when it lets them finish.
#include "file_starter.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "doc_fixture.h"
#include "sound_player.h"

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

// Polls `done` every 10 ms for up to 30 s; a synchronisation, not a timing check.
template <typename Done>
bool WaitUntil(Done done) {
    for (int i = 0; i < 3000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A program that notes its process id, then waits until the test releases it (giving up by
// itself after a minute). Whatever happens in the test, the programs end with this object.
class WaitingPrograms {
  public:
    explicit WaitingPrograms(const test::TempDir& dir)
        : dir_(dir.File("waiting")), program_(dir.File("wait-for-release")) {
        std::filesystem::create_directory(dir_);
        test::WriteAll(program_,
                       "#!/bin/sh\nd='" + dir_ +
                           "'\necho $$ > \"$d/$$.part\"\nmv \"$d/$$.part\" \"$d/$$.pid\"\n"
                           "i=0\nwhile [ ! -e \"$d/release\" ] && [ $i -lt 600 ]; do\n"
                           "  sleep 0.1\n  i=$((i+1))\ndone\n");
        chmod(program_.c_str(), 0755);
    }
    ~WaitingPrograms() {
        Release();
        // Only a child not yet reaped is still ours to kill: a reaped one's id may be reused.
        for (pid_t pid : Pids()) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    const std::string& Program() const { return program_; }

    std::vector<pid_t> Pids() const {
        std::vector<pid_t> pids;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            if (e.path().extension() == ".pid")
                pids.push_back(static_cast<pid_t>(std::stol(e.path().stem().string())));
        }
        return pids;
    }

    void Release() const { test::WriteAll(dir_ + "/release", ""); }

    // True once every noted program has ended (a zombie the starter has not reaped counts).
    static bool Ended(pid_t pid) {
        const std::string stat = test::ReadAll("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
    }
    bool AllEnded() const {
        for (pid_t pid : Pids()) {
            if (!Ended(pid))
                return false;
        }
        return true;
    }

  private:
    std::string dir_;
    std::string program_;
};

TEST(FileStarter, ArgumentsOfARecord) {
    CMsg m;
    m.address = 42;
    m.function = 3;
    m.text =
        "Gr\xfc\xdf"
        "e";
    EXPECT_EQ(StartArguments(m), (std::vector<std::string>{"0000042", "3", "--",
                                                           "Gr\xc3\xbc\xc3\x9f"
                                                           "e"}));
    // A text that looks like an option comes after "--"; control bytes never arrive raw.
    m.text =
        "-rf \x1b"
        "c\t/";
    EXPECT_EQ(StartArguments(m), (std::vector<std::string>{"0000042", "3", "--", "-rf <ESC>c /"}));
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

TEST(FileStarter, ProgramsPastTheLimitAreDroppedCountedAndReportedUntilOneEnds) {
    test::TempDir dir;
    WaitingPrograms waiting(dir);
    const std::string out = dir.File("args.txt");
    const std::string recorder = ArgumentRecorder(dir, out);
    const std::string document = dir.File("note.txt");  // no program: would be opened
    test::WriteAll(document, "not a program\n");
    std::vector<std::pair<std::string, std::string>> reports;

    SystemFileStarter starter;
    starter.SetDropReport(
        [&](const std::string& file, const std::string& why) { reports.emplace_back(file, why); });
    for (int i = 0; i < SystemFileStarter::kMaxRunningPrograms; ++i)
        ASSERT_TRUE(starter.Start(waiting.Program(), {"0000001", "0", "wait"})) << i;
    ASSERT_TRUE(WaitUntil(
        [&] { return waiting.Pids().size() == size_t{SystemFileStarter::kMaxRunningPrograms}; }));

    // Both kinds of start are dropped, each once, and said why.
    EXPECT_FALSE(starter.Start(recorder, {"1234567", "3", "dropped"}));
    EXPECT_FALSE(starter.Start(document, {}));
    EXPECT_EQ(starter.DroppedStarts(), 2);
    const std::string why = "16 started programs are still running";
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::string, std::string>>{{recorder, why}, {document, why}}));
    EXPECT_FALSE(std::filesystem::exists(out));

    // Once they have ended, programs start again.
    waiting.Release();
    ASSERT_TRUE(WaitUntil([&] { return waiting.AllEnded(); }));
    ASSERT_TRUE(starter.Start(recorder, {"1234567", "3", "after"}));
    EXPECT_EQ(WaitForFile(out), "1234567\n3\nafter\n");
    EXPECT_EQ(starter.DroppedStarts(), 2);
}

// An ALSA output of the test's own: a file PCM over a null slave, writing raw samples into a
// FIFO. Nothing is read from the FIFO until Release, so a playing sound blocks once the pipe
// is full; from then on everything written is drained and counted. The output is released
// before the fixture goes, so no playback can keep the player's destructor waiting.
class HeldSoundOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        fifo_ = dir_.File("out.fifo");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        // Open for reading first, so that the PCM's open for writing does not block.
        fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
        // The smallest pipe the system allows (one page), whatever its default.
        pipeBytes_ = fcntl(fd_, F_SETPIPE_SZ, 4096);
        ASSERT_GT(pipeBytes_, 0);
        const std::string conf = dir_.File("asound.conf");
        test::WriteAll(conf,
                       "</usr/share/alsa/alsa.conf>\npcm.varlo_held {\n  type file\n"
                       "  slave.pcm \"null\"\n  file \"" +
                           fifo_ + "\"\n  format \"raw\"\n}\n");
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        snd_config_update_free_global();
        drainer_ = std::thread([this] { Drain(); });
    }

    void TearDown() override {
        Release();
        // The player's workers finish writing before the drain stops.
        starter_.reset();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (drainer_.joinable())
            drainer_.join();
        if (fd_ >= 0)
            close(fd_);
        unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
    }

    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    // A mono 16-bit WAV file of `frames` frames of a ramp.
    std::string Sound(const std::string& name, int frames) {
        auto le = [](uint32_t v, int bytes) {
            std::string s;
            for (int i = 0; i < bytes; ++i)
                s += static_cast<char>(v >> (8 * i) & 0xFF);
            return s;
        };
        const uint32_t dataBytes = static_cast<uint32_t>(frames) * 2;
        std::string wav = "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                          le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" +
                          le(dataBytes, 4);
        for (int i = 0; i < frames; ++i)
            wav += le(static_cast<uint32_t>(i * 7), 2);
        const std::string path = dir_.File(name);
        test::WriteAll(path, wav);
        return path;
    }

    uint64_t Drained() const { return drained_; }
    int PipeBytes() const { return pipeBytes_; }

    test::TempDir dir_;
    std::unique_ptr<SystemFileStarter> starter_;

  private:
    void Drain() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return released_ || stop_; });
        }
        char buffer[65536];
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_)
                    return;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                drained_ += static_cast<uint64_t>(n);
            } else {
                // No writer at the moment (POLLHUP): wait for the next one.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    std::string fifo_;
    int fd_ = -1;
    int pipeBytes_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool stop_ = false;
    std::atomic<uint64_t> drained_{0};
    std::thread drainer_;
};

TEST_F(HeldSoundOutput, SoundsPastTwoPlayingWaitTheirTurnAndPastTheQueueAreDropped) {
    // Each sound is larger than the pipe, so a playing one cannot finish while it is held.
    constexpr int kFrames = 48000;
    ASSERT_LT(PipeBytes(), kFrames);
    starter_ = std::make_unique<SystemFileStarter>("varlo_held");
    std::vector<std::pair<std::string, std::string>> reports;
    starter_->SetDropReport(
        [&](const std::string& file, const std::string& why) { reports.emplace_back(file, why); });
    const int accepted = SoundPlayer::kMaxPlaying + SoundPlayer::kMaxWaiting;
    for (int i = 0; i < accepted; ++i) {
        ASSERT_TRUE(starter_->Start(Sound("s" + std::to_string(i) + ".wav", kFrames), {})) << i;
    }
    const std::string extra = Sound("extra.wav", kFrames);
    EXPECT_FALSE(starter_->Start(extra, {}));
    EXPECT_FALSE(starter_->Start(extra, {}));
    EXPECT_EQ(starter_->DroppedStarts(), 2);
    const std::string why = "2 sounds are playing and 8 wait their turn";
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::string, std::string>>{{extra, why}, {extra, why}}));

    // Let go, every accepted sound plays to its end, the waiting ones in turn, and nothing
    // of the dropped ones is heard.
    Release();
    SoundPlayer& player = starter_->Player();
    ASSERT_TRUE(WaitUntil([&] { return player.Finished() + player.FailedInTurn() == accepted; }));
    EXPECT_EQ(player.Finished(), accepted);
    const uint64_t expected = uint64_t{accepted} * kFrames * 2;
    EXPECT_TRUE(WaitUntil([&] { return Drained() >= expected; }));
    EXPECT_EQ(Drained(), expected);

    // With the player idle again, a sound plays at once.
    EXPECT_TRUE(starter_->Start(extra, {}));
    EXPECT_TRUE(WaitUntil([&] { return player.Finished() == accepted + 1; }));
    EXPECT_EQ(starter_->DroppedStarts(), 2);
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
    EXPECT_EQ(WaitForFile(out), "0004711\n2\n--\nalarm \"now\"\n");
}

}  // namespace
}  // namespace varlo
