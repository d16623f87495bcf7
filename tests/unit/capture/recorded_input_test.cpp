// The recorded input through the whole capture path: files of any rate, width and channel
// count come out as the calls that were rendered into them; with real-time pacing a main
// thread that is held up loses periods, and every period is either demodulated or counted.
#include "recorded_input.h"

#include <sndfile.h>

#include <thread>

#include "capture_support.h"

namespace varlo::test {
namespace {

// Three calls shared by the tests below. The table expects kR only on source 2, and kB only where
// a file carries it on the left or on its only channel.
const Call kA{1200, 1234567, 0, 1, "0815 4711"};
const Call kB{2400, 99999, 2, 2, "Fast alpha"};
const Call kR{512, 4711, 2, 2, "Right at 512"};

// Writes `channels` (one vector each, padded to the longest) as a sound file.
void WriteSoundFile(const std::string& path, int format, int rate,
                    std::vector<std::vector<float>> channels) {
    // The frame count is the longest channel. The vector is zero-filled, so shorter channels end
    // in silence: channels of 10 and 7 samples give 10 frames, 20 floats, and the last 3
    // right-hand samples stay 0.
    size_t frames = 0;
    for (const auto& c : channels)
        frames = std::max(frames, c.size());
    std::vector<float> interleaved(frames * channels.size(), 0.0f);
    for (size_t c = 0; c < channels.size(); ++c) {
        for (size_t i = 0; i < channels[c].size(); ++i) {
            // Sample i of channel c lands at i * channelCount + c. For stereo, left samples take
            // the even slots and right samples the odd ones.
            interleaved[i * channels.size() + c] = channels[c][i];
        }
    }
    // The struct is zero-initialised, and only rate, channel count and format are set. For
    // writing, libsndfile needs exactly these three.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE in a void function returns from it on failure, so nothing is written.
    // sf_strerror(nullptr) reports the library's last error.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Counts are in frames, not samples. libsndfile converts the floats into whatever the format
    // asks for, e.g. unsigned 8-bit or 16-bit FLAC.
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

class RecordedInputTest : public ::testing::Test {
  protected:
    // Builds the input from the file, hands it to CSoundCapture as its capture system, and
    // switches capture on for device 0. A channels setting of 0 captures one channel and 1
    // captures two. On failure the input's own error text is shown.
    void Start(const std::string& path, RecordedInputOptions options, int channels) {
        input_ = std::make_unique<RecordedInput>(path, options);
        SetUpTypes(engine_);
        capture_ = std::make_unique<CSoundCapture>(engine_, *input_, queue_.Poster(),
                                                   [this](int id) { messages_.push_back(id); });
        capture_->InitialiseOnce(-1);
        ASSERT_TRUE(capture_->ApplyCapture(1, 0, channels)) << input_->LastError();
    }
    // Both conditions are needed: when the input reports that it has finished, completions it
    // posted may still wait in the queue.
    bool PumpToEnd() {
        return PumpUntil(queue_, *capture_,
                         [&] { return input_->Finished() && queue_.Pending() == 0; });
    }

    // Members are destroyed in reverse order, so capture_ goes before the input, queue and message
    // list it refers to. engine_ follows sink_ because it takes its address.
    TempDir dir_;
    Collector sink_;
    CEngine engine_{&sink_};
    CaptureCompletionQueue queue_;
    std::unique_ptr<RecordedInput> input_;
    std::vector<int> messages_;
    std::unique_ptr<CSoundCapture> capture_;
};

struct FileCase {
    const char* name;
    int format;
    int rate;
    std::vector<std::vector<Call>> fileChannels;  // calls per channel of the file
    int captureChannels;                          // the `channels` setting
    std::vector<Expected> expected;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordedFiles : public RecordedInputTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RecordedFiles, ComeOutAsTheCallsRenderedIntoThem) {
    const FileCase& c = GetParam();
    std::vector<std::vector<float>> channels;
    unsigned seed = 1;
    // No noise after the calls: the end-of-stream flush completes the last one.
    for (const auto& calls : c.fileChannels) {
        channels.push_back(RenderCalls(calls, c.rate, seed++, 0.0));
    }
    // The extension does not matter: the file's format comes from c.format through SF_INFO.
    const std::string path = dir_ / (std::string(c.name) + ".snd");
    WriteSoundFile(path, c.format, c.rate, channels);

    RecordedInputOptions options;
    // Without pacing the input waits for the main thread, so the counts below must match exactly.
    options.paced = false;
    Start(path, options, c.captureChannels);
    ASSERT_TRUE(PumpToEnd());

    ExpectExactly(sink_.records, c.expected);
    EXPECT_EQ(capture_->overrunCount, 0u);
    // Every period the input produced reached the demodulators; none were dropped or unfilled.
    EXPECT_EQ(static_cast<long>(capture_->demodulatedCount), input_->PeriodsProduced());
    EXPECT_TRUE(messages_.empty());
}

// The captureChannels value uses the apply setting: 1 means two channels (sources 1 and 2), 0
// means one. A mono file under setting 1 yields its call on both sources. A stereo file under
// setting 0 yields only the left call.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordedFiles,
    ::testing::Values(
        FileCase{"Float44100StereoOnTwoChannels",
                 SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                 44100,
                 {{kA}, {kR}},
                 1,
                 {{kA, 1}, {kR, 2}}},
        FileCase{"Pcm16At8000Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {{kA}}, 0, {{kA, 1}}},
        FileCase{"Flac22050Mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, {{kB}}, 0, {{kB, 1}}},
        FileCase{"Unsigned8At11025WithoutConversion",
                 SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                 11025,
                 {{kA, kB}},
                 0,
                 {{kA, 1}, {kB, 1}}},
        FileCase{"MonoFileFeedsBothChannels",
                 SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                 11025,
                 {{kA}},
                 1,
                 {{kA, 1}, {kA, 2}}},
        FileCase{"StereoFileOnOneChannelIsTheLeft",
                 SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                 16000,
                 {{kA}, {kR}},
                 0,
                 {{kA, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// All three calls sit one after another on a single channel, with no trailing noise. So all three
// decode on source 1, and the last one only at the end-of-stream flush.
void WriteLongRecording(const std::string& path) {
    WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025,
                   {RenderCalls({kA, kB, kR}, 11025, 1, 0.0)});
}

TEST_F(RecordedInputTest, PacedInputLosesWhatAHeldUpMainThreadCannotTakeAndCountsIt) {
    WriteLongRecording(dir_ / "calls.wav");
    RecordedInputOptions options;
    options.speed = 20;  // a buffer every 4.6 ms; the 32 buffers cover 150 ms
    Start(dir_ / "calls.wav", options, 0);
    // Four demodulated periods show the paced reader is running before the main thread stops
    // pumping.
    ASSERT_TRUE(PumpUntil(queue_, *capture_, [&] { return capture_->demodulatedCount >= 4; }));
    // 600 ms is four times the 150 ms that all buffers cover at this speed. The paced reader must
    // therefore find every buffer taken and lose periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the main thread is busy
    ASSERT_TRUE(PumpToEnd());

    EXPECT_GT(capture_->overrunCount, 0u);
    // Every period of the recording was either demodulated or counted as lost.
    EXPECT_EQ(static_cast<long>(capture_->demodulatedCount + capture_->overrunCount),
              input_->PeriodsProduced());
}

// Same recording and the same held-up main thread as above. Unpaced, the reader blocks instead of
// dropping, so no overrun appears and all three calls decode.
TEST_F(RecordedInputTest, UnpacedInputWaitsForTheMainThreadAndLosesNothing) {
    WriteLongRecording(dir_ / "calls.wav");
    RecordedInputOptions options;
    options.paced = false;
    Start(dir_ / "calls.wav", options, 0);
    ASSERT_TRUE(PumpUntil(queue_, *capture_, [&] { return capture_->demodulatedCount >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(PumpToEnd());

    EXPECT_EQ(capture_->overrunCount, 0u);
    EXPECT_EQ(static_cast<long>(capture_->demodulatedCount), input_->PeriodsProduced());
    ExpectExactly(sink_.records, {{kA, 1}, {kB, 1}, {kR, 1}});
}

// Sixteen bytes of text are not a sound file. The input still lists one device, named after the
// file, but opening it fails with the same message a refused open shows.
TEST_F(RecordedInputTest, UnreadableFileIsADeviceThatCannotBeOpened) {
    WriteBytes(dir_ / "noise.wav", "not a sound file", 16);
    RecordedInput input(dir_ / "noise.wav");
    CSoundCapture capture(engine_, input, queue_.Poster(),
                          [this](int id) { messages_.push_back(id); });
    EXPECT_EQ(capture.InitialiseOnce(-1), 0);
    EXPECT_EQ(capture.deviceNames[0], "noise.wav");
    EXPECT_FALSE(capture.ApplyCapture(1, 0, 0));
    EXPECT_EQ(messages_, std::vector<int>{33471});
    EXPECT_NE(input.LastError(), "");
    EXPECT_FALSE(engine_.capturing);
}

}  // namespace
}  // namespace varlo::test
