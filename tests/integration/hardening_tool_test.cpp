// varlo-decode under hostile use: failed runs and odd --list targets keep the list file,
// failed writes to standard output are reported, signals and broken pipes end a run with the
// list saved, closed standard descriptors, a silent input pipe that must not hold up the
// remote server, and a remote client that only listens after its password.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "tool_runner.h"

namespace varlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture for decoder runs: it fixes the sample recording and an environment of UTC time and the C
// locale, and wraps the decoder, a bash shell and list creation so the tests below share one set
// of inputs.
class Hardening : public ToolTest {
  protected:
    std::string sample = (fs::path(VARLO_SAMPLES_DIR) / "calls.wav").string();
    std::vector<std::string> env = {"TZ=UTC", "LC_ALL=C"};

    ToolResult Decode(std::vector<std::string> args) {
        // The fixed time base goes first so call times never depend on when the test runs; tests
        // such as the streaming one compare whole outputs byte for byte.
        args.insert(args.begin(), {"--time-base", "1700000000"});
        return RunTool(VARLO_DECODE, args, {}, 65536, env);
    }
    // Runs a shell command line with $D standing for varlo-decode.
    ToolResult Shell(const std::string& script) {
        std::vector<std::string> e = env;
        e.push_back(std::string("D=") + VARLO_DECODE);
        // The decoder's path reaches the script through the environment, so scripts refer to it as
        // "$D" in quotes instead of splicing the path into the command text.
        return RunTool("/bin/bash", {"-c", script}, {}, 65536, e);
    }
    // Wraps a path in single quotes so a script can pass it to the shell as one word.
    std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }
    // A list file with the eight calls of the sample.
    std::string GoodList(const std::string& name) {
        const std::string list = (dir / name).string();
        // Decoding the sample with --list writes a fresh list; the count of eight is checked here
        // so later tests start from a known list.
        const auto r = Decode({"--list", list, sample});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(ReadFile(list)).size(), 8u);
        return list;
    }
};

// Each case fails before any call is decoded: a missing file, text instead of audio, an empty raw
// input, a missing list to load, and a serial-input variant of the missing file. Each must end
// with status 1, say the list was not saved, and leave the list file identical to what it held
// before.
TEST_F(Hardening, AFailedInputOrAStoppedLoadLeavesTheListAsItWas) {
    const std::string list = GoodList("calls.kvx");
    const std::string before = ReadFile(list);
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not audio at all\n";
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{(dir / "typo.wav").string()}},
        {{text}},
        {{"--raw", "/dev/null"}},
        {{"--load", (dir / "nope.kvx").string()}},
        {{"--via-serial", (dir / "typo.wav").string()}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--list", list};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Decode(args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("not saved"), std::string::npos) << r.err;
        // A byte-for-byte comparison, so any rewrite of the list counts as a failure, even one
        // with the same calls.
        EXPECT_EQ(ReadFile(list), before);
    }
    // A damaged second line stops the load: saving over the same file would cut it.
    std::string damaged = before;
    // The bad line goes right after the first line and ends in CR LF, so the load meets it early
    // while the rest of the file is still valid.
    damaged.insert(damaged.find('\n') + 1, "garbage\r\n");
    std::ofstream(list, std::ios::binary) << damaged;
    // Loading and saving name the same file; with loading stopped at the bad line, a save would
    // write back only the calls read so far.
    const auto r = Decode({"--load", list, "--on-format-error", "stop", "--list", list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(list), damaged);
}

TEST_F(Hardening, TheListIsNeverSavedOverTheProgramsOwnOutput) {
    const fs::path out = dir / "out.txt";
    // Standard output is redirected to a file and --list names /dev/stdout, so a save there would
    // land on top of the printed calls.
    const auto r = Shell("\"$D\" --list /dev/stdout " + Quoted(sample) + " > " + Quoted(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/stdout: cannot save"), std::string::npos) << r.err;
    // The printed calls must survive whole: eight lines, with no list written over them.
    EXPECT_EQ(Lines(ReadFile(out)).size(), 8u);
}

TEST_F(Hardening, AFailedWriteToStandardOutputIsReportedAndTheListStillSaved) {
    // /dev/full accepts the open but fails every write, while >&- leaves descriptor 1 closed, so
    // the two cases reach a failed write by different routes.
    for (const char* redirect : {"> /dev/full", ">&-"}) {
        SCOPED_TRACE(redirect);
        const fs::path list = dir / "calls.kvx";
        // Removed first so a list left by the previous iteration cannot satisfy the count below.
        fs::remove(list);
        const auto r =
            Shell("\"$D\" --list " + Quoted(list) + " " + Quoted(sample) + " " + redirect);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write the calls to standard output"), std::string::npos)
            << r.err;
        EXPECT_EQ(Lines(ReadFile(list)).size(), 8u);
    }
}

// Standard output is a pipe whose reader has gone before the first call.
TEST_F(Hardening, ABrokenPipeEndsTheRunLikeAStopAndTheListIsSaved) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The read end is closed before the child starts, so the first write to standard output meets
    // a pipe with no reader.
    close(out[0]);
    const std::string list = (dir / "calls.kvx").string();
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);  // as a shell starts it (the test runner ignores it)
        dup2(out[1], 1);
        execl(VARLO_DECODE, VARLO_DECODE, "--list", list.c_str(), sample.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent drops its copy of the write end so the child holds the only one.
    close(out[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by SIGPIPE would show up here as a signal, not as an exit, so this line checks that
    // the broken pipe was turned into an ordinary end.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Only at least one line is required, because the run ends at the broken pipe and may not have
    // decoded every call of the sample.
    EXPECT_GE(Lines(ReadFile(list)).size(), 1u);
}

TEST_F(Hardening, ClosedStandardDescriptorsAreNotTakenForOthers) {
    const fs::path out = dir / "out.txt";
    const fs::path list = dir / "calls.kvx";
    // Descriptors 0 and 2 are closed before the decoder starts, so the next files it opens could
    // receive those numbers; output and list must still come out with all eight calls.
    auto r = Shell("\"$D\" --list " + Quoted(list) + " " + Quoted(sample) + " 0<&- 2>&- > " +
                   Quoted(out));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Lines(ReadFile(out)).size(), 8u);
    EXPECT_EQ(Lines(ReadFile(list)).size(), 8u);
    // A closed stdin reads as empty.
    r = Shell("\"$D\" --raw - 0<&-");
    // The failure is status 1 with a message even though standard error was open here; only
    // standard input is closed in this run.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("empty input"), std::string::npos) << r.err;
}

TEST_F(Hardening, CallsAfter2038ComeBackFromTheListAndTimesThatDoNotFitAreRefused) {
    const std::string list = (dir / "t.kvx").string();
    // The time base 2200000000 is larger than 2147483647, the largest signed 32-bit value, so
    // stored times must hold more than 32 signed bits to come back right from the list.
    auto r = RunTool(VARLO_DECODE, {"--time-base", "2200000000", "--list", list, sample}, {}, 65536,
                     env);
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool(VARLO_DECODE, {"--load", list, "--json"}, {}, 65536, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"time\":\"2039-09-18T23:0"), std::string::npos) << r.out;
    // 4294967296 is one more than the largest unsigned 32-bit value; the negative and zero bases
    // are refused as well. All three give status 2, as the option errors in these tests do, not 1.
    for (const char* bad : {"4294967296", "-5", "0"}) {
        r = RunTool(VARLO_DECODE, {"--time-base", bad, sample});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--time-base"), std::string::npos) << r.err;
    }
}

TEST_F(Hardening, EmptyFileNamesAreRefused) {
    for (const char* option : {"--list", "--aliases", "--table"}) {
        // An empty string is passed as the file name itself, not left out, so the option still
        // takes its argument.
        const auto r = RunTool(VARLO_DECODE, {option, "", sample});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_NE(r.err.find(std::string(option) + " needs a file name"), std::string::npos)
            << r.err;
    }
}

// Each case is a setup error that must be reported instead of passing unnoticed; cases give status
// 1 or 2 as listed, and none may print a single call.
TEST_F(Hardening, QuietFailuresAreSaid) {
    fs::create_directory(dir / "folder");
    const std::string folder = (dir / "folder").string();
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--aliases", (dir / "none.txt").string()}, 1, "alias file"},
        {{"--aliases", folder}, 1, "is a directory"},
        {{"--table", folder}, 1, "is a directory"},
        {{"--filter", "ok,a[b", "--filterfct", "accept"}, 2, "the filter pattern 'a[b'"},
        {{"--filter", "*x"}, 2, "the filter pattern '*x'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(sample);
        const auto r = Decode(args);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Standard output stays empty, so the error is found before decoding begins.
        EXPECT_EQ(r.out, "");
    }
    // A table in the settings that cannot be read: one line, then the built-in table.
    fs::create_directories(dir / "config" / "Quenmarsh");
    std::ofstream(dir / "config" / "Quenmarsh" / "varlo.ini")
        << "[Settings]\nTransTbl=" << folder << "\n";
    std::vector<std::string> e = env;
    // Both lookups are pointed into the test directory, so the settings file written above is the
    // one read.
    e.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    e.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    const auto r = RunTool(VARLO_DECODE, {"--settings", "--rate", "auto", sample}, {}, 65536, e);
    EXPECT_EQ(r.status, 0) << r.err;
    // Exactly one line on standard error, and the decode still finds all eight calls with the
    // fallback table.
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("the built-in table is used"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 8u);
}

TEST_F(Hardening, AListOfRandomBytesNamesAFewBadLinesAndCountsTheRest) {
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A fixed seed and a linear congruential step make the same 20000 bytes on every run;
        // taking the top byte of each state gives bytes that vary more than the low bits do.
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 24);
    }
    // Two hundred lines that are plainly not records are added so bad lines far outnumber the
    // reporting limit.
    for (int i = 0; i < 200; ++i)
        noise += "\nnot a record";
    const std::string list = (dir / "noise.kvx").string();
    std::ofstream(list, std::ios::binary) << noise;
    const auto r = Decode({"--load", list});
    const auto lines = Lines(r.err);
    // Eleven lines are expected: ten bad lines named one by one, and a last line counting the ones
    // skipped.
    ASSERT_EQ(lines.size(), 11u) << r.err;
    EXPECT_NE(lines.back().find("more lines with format errors skipped"), std::string::npos)
        << lines.back();
}

// Control characters sent over the air reach the line output only as names; a tab is a
// blank, so the line keeps its fields. JSON escapes them itself.
TEST_F(Hardening, ControlCharactersAreShownByName) {
    const std::string wav = (dir / "esc.wav").string();
    // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
    // c is a hex digit; without the split, \x1bc would be read as one escape.
    const auto enc = RunTool(VARLO_ENCODE, {"-o", wav, "--address", "1234", "--alpha",
                                            "before\x1b"
                                            "c\bx\tafter\x7f[]"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    // A table that turns the brackets into the two C1 controls Windows-1252 lets through.
    const std::string table = (dir / "c1.tbl").string();
    std::ofstream(table) << "0x5B <0x90>\n0x5D <0x9D>\n";
    auto r = RunTool(VARLO_DECODE, {"--table", table, wav}, {}, 65536, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // Escape, backspace and delete appear as bracketed names, the sent tab as a blank, and the two
    // bracket characters, mapped by the table, as <DCS> and <OSC>.
    EXPECT_NE(lines[0].find("\tbefore<ESC>c<BS>x after<DEL><DCS><OSC>"), std::string::npos)
        << lines[0];
    // Tabs are still allowed here because they separate the fields; no other byte below 0x20 may
    // reach the line.
    for (const char c : lines[0])
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << int(c);
    // Six tabs is the field count for a call line, so the tab inside the text did not add a field.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\t'), 6);
    EXPECT_EQ(lines[0].find("\xC2\x90"), std::string::npos);  // no U+0090
    r = RunTool(VARLO_DECODE, {"--json", wav}, {}, 65536, env);
    // JSON keeps the raw characters and escapes them in its own form instead of using the
    // bracketed names.
    EXPECT_NE(r.out.find("before\\u001bc\\u0008x\\tafter"), std::string::npos) << r.out;
}

// Both password files: the remote access password and the broker's. Nothing is contacted:
// the files are read before anything starts.
TEST_F(Hardening, APasswordFileMustGiveAPassword) {
    // The files probe each way a password read can fail: no bytes, an empty first line, an empty
    // first line followed by more text, lengths one past each limit, a directory, a missing path,
    // a device and a FIFO.
    const fs::path empty = dir / "empty", newline = dir / "newline", crlf = dir / "crlf",
                   folder = dir / "folder", longer = dir / "long", longest = dir / "longest";
    std::ofstream(empty) << "";
    std::ofstream(newline) << "\n";
    std::ofstream(crlf) << "\r\nsecond line\n";
    std::ofstream(longer) << std::string(10240, 'x') << "\n";
    // 65536 characters is one more than the broker limit of 65535 bytes named in the expected
    // message; the file for the remote password holds 10240, one more than 10239.
    std::ofstream(longest) << std::string(65536, 'x') << "\r\n";
    fs::create_directory(folder);
    // A FIFO without a writer is refused, not waited on.
    const fs::path fifo = dir / "fifo";
    // Opening a FIFO for reading with no writer would block, so this case only passes if the file
    // type is checked first.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> remote = {"--serve", "0", "--password-file"};
    const std::vector<std::string> broker = {"--mqtt", "mqtt://north@127.0.0.1:1/varlo",
                                             "--mqtt-password-file"};
    const struct {
        // A reference to the two option vectors above, which outlive the case table.
        const std::vector<std::string>& option;
        std::string path;
        const char* says;
    } cases[] = {
        {remote, empty.string(), "no password"},
        {remote, newline.string(), "no password"},
        {remote, crlf.string(), "no password"},
        {remote, "/dev/null", "not a regular file"},
        {remote, fifo.string(), "not a regular file"},
        {remote, folder.string(), "Is a directory"},
        {remote, (dir / "missing").string(), "No such file"},
        {remote, longer.string(), "longer than the 10239 characters"},
        {broker, empty.string(), "no broker password"},
        {broker, crlf.string(), "no broker password"},
        {broker, folder.string(), "Is a directory"},
        {broker, fifo.string(), "not a regular file"},
        {broker, (dir / "missing").string(), "No such file"},
        {broker, longest.string(), "longer than 65535 bytes"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.option;
        args.insert(args.end(), {c.path, sample});
        const auto r = Decode(args);
        EXPECT_EQ(r.status, 2) << c.option[0] << " " << c.path;
        // Each message must start with the offending path followed by a colon, so the user can
        // tell which file was meant.
        EXPECT_NE(r.err.find(c.path + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The sample's header with its sizes and rate replaced (a 44-byte PCM header).
std::string WithHeader(const std::string& wav, uint32_t riffSize, uint32_t dataSize,
                       uint32_t rate) {
    std::string out = wav;
    // Writes v little-endian, low byte first, at offset at of the copy.
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>(v >> (8 * i));
    };
    // In a 44-byte PCM WAV header the RIFF size sits at offset 4, the sample rate at 24, the byte
    // rate at 28 and the data size at 40.
    put(4, riffSize);
    put(24, rate);
    // The byte rate is twice the sample rate because the sample is 16-bit mono, two bytes per
    // frame.
    put(28, rate * 2);
    put(40, dataSize);
    return out;
}

TEST_F(Hardening, StreamingHeadersAreReadToTheEndFromAFileAndFromAPipe) {
    const std::string wav = ReadFile(sample);
    const std::string expected = Decode({sample}).out;
    ASSERT_EQ(Lines(expected).size(), 8u);
    const struct {
        uint32_t riff, data;
    } cases[] = {{0xFFFFFFFF, 0xFFFFFFFF}, {0x7FFFF024, 0x7FFFF000}, {36, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const std::string stream = WithHeader(wav, c.riff, c.data, 11025);
        const std::string path = (dir / "stream.wav").string();
        std::ofstream(path, std::ios::binary) << stream;
        auto r = Decode({path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        // The same bytes are sent again as standard input with - as the file name, so a pipe,
        // which cannot be rewound, takes the same path.
        r = RunTool(VARLO_DECODE, {"--time-base", "1700000000", "-"}, stream, 65536, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
}

TEST_F(Hardening, HeaderRatesNoSoundCardGivesAreRefused) {
    const std::string wav = ReadFile(sample);
    // The sizes in the header stay correct here (file size minus 8, and minus 44), so the rate
    // alone decides the outcome.
    for (uint32_t rate : {1u, 999u, 1000001u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(rate);
        const std::string path = (dir / "rate.wav").string();
        std::ofstream(path, std::ios::binary)
            << WithHeader(wav, wav.size() - 8, wav.size() - 44, rate);
        const auto r = Decode({path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("sample rate of " + std::to_string(rate) + " Hz is outside"),
                  std::string::npos)
            << r.err;
    }
}

// One NaN, infinite or huge sample must not silence the rest of a float recording.
TEST_F(Hardening, NonFiniteAndHugeSamplesLoseNoCall) {
    SF_INFO in{};
    SNDFILE* f = sf_open(sample.c_str(), SFM_READ, &in);
    ASSERT_NE(f, nullptr);
    // One float per frame, which matches the sample being mono; the copy below is written back as
    // one channel.
    std::vector<float> audio(static_cast<size_t>(in.frames));
    sf_readf_float(f, audio.data(), in.frames);
    sf_close(f);
    // Four scattered samples get NaN, +infinity and ±1e30; the output must match the clean
    // recording exactly.
    audio[1000] = std::numeric_limits<float>::quiet_NaN();
    audio[2000] = std::numeric_limits<float>::infinity();
    audio[3000] = -1e30f;
    audio[4000] = 1e30f;
    const std::string path = (dir / "float.wav").string();
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = 1;
    out.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    f = sf_open(path.c_str(), SFM_WRITE, &out);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, audio.data(), in.frames);
    sf_close(f);
    const auto r = Decode({path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Decode({sample}).out);
}

// Ten calls with long gaps at 96 kHz are 115 MB of audio; written call by call they fit in
// an address space of 80 MB.
TEST_F(Hardening, TheEncoderWritesEachCallAsItIsMade) {
    const fs::path wav = dir / "long.wav";
    std::string calls;
    for (int i = 0; i < 10; ++i)
        calls += " --address 1234 --alpha call" + std::to_string(i) + " --call";
    // ulimit -v 81920 caps the address space at 80 MB; exec puts the encoder in place of the
    // shell, so the limit applies to the encoder itself.
    const auto r =
        RunTool("/bin/bash",
                {"-c", "ulimit -v 81920 && exec \"$E\" -o " + Quoted(wav) +
                           " --sample-rate 96000 --gap 30" + calls + " --address 99 --beep"},
                {}, 65536, {std::string("E=") + VARLO_ENCODE});
    EXPECT_EQ(r.status, 0) << r.err;
    // A lower bound of 11 × 30 × 96000 × 2 = 63,360,000 bytes: eleven calls (ten plus the final
    // beep), each followed by a 30-second gap of 16-bit samples.
    EXPECT_GT(fs::file_size(wav), 11 * 30 * 96000 * 2u);
}

// varlo-decode started in the background with a stdin pipe the test holds open.
class Background {
  public:
    // Its output goes to files named after `name` in `dir`.
    Background(const std::vector<std::string>& args, const fs::path& dir, const std::string& name,
               const std::vector<std::string>& env)
        : outPath_(dir / (name + ".out")), errPath_(dir / (name + ".err")) {
        int in[2];
        // If the pipe cannot be made, no child is started; pid_ and stdin_ keep their -1 values.
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        // Both pipe ends are close-on-exec. The dup2 onto descriptor 0 gives the child a copy
        // without that flag, so after exec the test holds the only write end and the decoder sees
        // end of input only when stdin_ is closed.
        pid_ = fork();
        if (pid_ == 0) {
            signal(SIGPIPE, SIG_DFL);
            // putenv keeps pointers to the strings, which stay valid until execv copies the
            // environment.
            for (const auto& e : env)
                putenv(const_cast<char*>(e.c_str()));
            dup2(in[0], 0);
            const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv = {const_cast<char*>(VARLO_DECODE)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VARLO_DECODE, argv.data());
            _exit(127);
        }
        // The parent keeps only the write end, so closing stdin_ is what ends the child's input.
        close(in[0]);
        stdin_ = in[1];
    }
    // Closing the pipe first gives the decoder end of input; a child not already stopped through
    // Stop is then killed and reaped so it cannot outlive the test.
    ~Background() {
        if (stdin_ >= 0)
            close(stdin_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Write(const std::string& data) {
        for (size_t done = 0; done < data.size();) {
            const ssize_t n = write(stdin_, data.data() + done, data.size() - done);
            // Stops on the first failed or empty write, for example when the child has already
            // exited, instead of retrying.
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    std::string Out() const { return ReadFile(outPath_); }
    std::string Err() const { return ReadFile(errPath_); }
    // Waits (generously) until stderr holds `needle`.
    bool WaitForErr(const std::string& needle) const {
        // Up to 600 checks 50 ms apart, about 30 seconds, rereading the whole error file each
        // time.
        for (int i = 0; i < 600 && Err().find(needle) == std::string::npos; ++i)
            std::this_thread::sleep_for(50ms);
        return Err().find(needle) != std::string::npos;
    }
    bool WaitForOutLines(size_t n) const {
        for (int i = 0; i < 600 && Lines(Out()).size() < n; ++i)
            std::this_thread::sleep_for(50ms);
        return Lines(Out()).size() >= n;
    }
    // The exit status, or 128 + the signal.
    int Stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        // A normal exit returns its status; a death by signal returns 128 plus the signal number,
        // as a shell reports it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    fs::path outPath_;
    fs::path errPath_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool reaped_ = false;
};

// Connects to 127.0.0.1:`port` and reads until `needle` arrives or `timeout` passes.
std::string ReadFromServer(int port, const std::string& send, const std::string& needle,
                           std::chrono::milliseconds timeout) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string text;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // The send string is written once, unchecked, before reading starts.
        if (!send.empty())
            (void)!write(fd, send.data(), send.size());
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Reading stops when the needle appears, the deadline passes or the server closes; the 100
        // ms poll timeout makes the deadline be checked even while no data arrives.
        while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return text;
}

// Returns the number after the server's announcement on standard error, or 0 if the line has not
// appeared.
int PortFromErr(const std::string& err) {
    const std::string tag = "remote access on TCP port ";
    const size_t at = err.find(tag);
    return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + tag.size());
}

// A receiver pipeline with a squelch: audio, then silence with the pipe still open. The
// server answers meanwhile, and SIGTERM or SIGHUP (also after an odd byte) ends the run as a
// stop with the list saved.
TEST_F(Hardening, ASilentInputPipeHoldsUpNothingAndSignalsEndTheRunCleanly) {
    const std::string wav = ReadFile(sample);
    const std::string raw = wav.substr(44);  // 16-bit mono at 11025 Hz after the header
    const std::string password = (dir / "password").string();
    std::ofstream(password) << "let me in\n";
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string name = "signal" + std::to_string(signal);
        const std::string list = (dir / (name + ".kvx")).string();
        // Port 0 lets the system choose a free port, which the decoder announces on standard error
        // and PortFromErr reads back.
        Background d({"--time-base", "1700000000", "--serve", "0", "--password-file", password,
                      "--list", list, "--raw", "--raw-rate", "11025", "-"},
                     dir, name, env);
        ASSERT_TRUE(d.WaitForErr("remote access on TCP port ")) << d.Err();
        const int port = PortFromErr(d.Err());
        // Before any audio.
        EXPECT_NE(ReadFromServer(port, "", "Password: ", 10s).find("Password: "),
                  std::string::npos);
        // One extra byte follows the 16-bit audio, so half a sample is left over when the signal
        // arrives; the check for truncated below covers it.
        d.Write(raw + std::string(1, '\x01'));
        // Seven printed calls is the point the test waits for, while the input pipe stays open and
        // silent; the list must still hold all eight after the stop.
        ASSERT_TRUE(d.WaitForOutLines(7)) << d.Out() << d.Err();
        // During the silence after the audio.
        const std::string served = ReadFromServer(port, "let me in\r\n", "Password accepted.", 10s);
        EXPECT_NE(served.find("Password accepted."), std::string::npos) << served;
        // The signal must end the run with status 0, as a stop, not as a death by signal.
        EXPECT_EQ(d.Stop(signal), 0) << d.Err();
        EXPECT_EQ(d.Err().find("truncated"), std::string::npos) << d.Err();
        EXPECT_EQ(Lines(ReadFile(list)).size(), 8u);
    }
}

// A client that ends its sending direction right after its password (`nc -N`) gets the
// verdict and then every call, until it closes.
TEST_F(Hardening, AClientThatOnlyListensAfterItsPasswordGetsEveryCall) {
    const std::string raw = ReadFile(sample).substr(44);
    const std::string password = (dir / "password").string();
    std::ofstream(password) << "let me in\n";
    Background d({"--time-base", "1700000000", "--serve", "0", "--password-file", password, "--raw",
                  "--raw-rate", "11025", "-"},
                 dir, "listener", env);
    ASSERT_TRUE(d.WaitForErr("remote access on TCP port ")) << d.Err();
    // The connection is made by hand, not with ReadFromServer, because its sending side must be
    // shut down while reading goes on.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(PortFromErr(d.Err())));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string line = "let me in\r\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
    // Only the client's sending direction is closed; the server must keep writing to a peer that
    // has stopped sending.
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
    std::string text;
    // Lines after the verdict, and whether the server has closed.
    const auto readUntil = [&](size_t lines) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        const std::string accepted = "Password accepted.\r\n";
        for (;;) {
            // Lines are counted only after the verdict; without it the count starts at the end of
            // the text and stays 0. For example, the verdict followed by A\r\nB\r\n counts 2.
            const size_t at = text.find(accepted);
            size_t count = 0;
            for (size_t p = text.find("\r\n",
                                      at == std::string::npos ? text.size() : at + accepted.size());
                 p != std::string::npos; p = text.find("\r\n", p + 2)) {
                ++count;
            }
            // Returns once the verdict and enough lines are in, after 20 seconds, or when the
            // server closes or fails a read.
            if ((at != std::string::npos && count >= lines) ||
                std::chrono::steady_clock::now() > end)
                return count;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                return count;
            text.append(buf, static_cast<size_t>(n));
        }
    };
    // With a target of zero lines this returns as soon as the verdict has arrived.
    readUntil(0);
    ASSERT_NE(text.find("Password accepted."), std::string::npos) << text;
    // The audio is sent only after the client has stopped sending, so every call reaches a
    // half-closed connection.
    d.Write(raw);
    EXPECT_EQ(readUntil(8), 8u) << text;
    close(fd);
    EXPECT_EQ(d.Stop(SIGTERM), 0) << d.Err();
}

TEST_F(Hardening, AnEmptyStoredPasswordIsServedWithAWarning) {
    fs::create_directories(dir / "config" / "Quenmarsh");
    // The password key is present but empty, which is not the same as a missing password.
    std::ofstream(dir / "config" / "Quenmarsh" / "varlo.ini") << "[Settings]\npassword=\n";
    std::vector<std::string> e = env;
    e.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    e.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    // --raw - with no audio written keeps the decoder running on its open input pipe, so the
    // server can be probed until Stop.
    Background d({"--settings", "--serve", "0", "--raw", "-"}, dir, "open", e);
    ASSERT_TRUE(d.WaitForErr("remote access on TCP port ")) << d.Err();
    EXPECT_NE(d.Err().find("open to anyone"), std::string::npos) << d.Err();
    // The empty password keeps its meaning.
    const std::string served =
        ReadFromServer(PortFromErr(d.Err()), "\r\n", "Password accepted.", 10s);
    // An empty line as the password is accepted.
    EXPECT_NE(served.find("Password accepted."), std::string::npos) << served;
    EXPECT_EQ(d.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace varlo::test
