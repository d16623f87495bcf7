// The ALSA backend for real, without a sound card: each test writes an ALSA configuration of
// its own (alsa.conf plus capture PCMs that read raw files through the file plugin over a null
// slave) and points ALSA_CONFIG_PATH at it. Recordings are rendered calls; the file-backed
// PCM delivers as fast as buffers come back, so nothing is lost and results are exact.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "alsa_capture_device.h"
#include "capture_support.h"

namespace varlo::test {
namespace {

const Call kLeftA{1200, 1234567, 0, 1, "0815 4711"};
const Call kLeftB{2400, 99999, 2, 2, "Left at 2400"};
const Call kRight{512, 4711, 2, 2, "Right at 512"};

class AlsaCapture : public ::testing::Test {
  protected:
    void TearDown() override {
        unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
    }

    void UseConfig(const std::string& body) {
        const std::string path = dir_ / "asound.conf";
        std::ofstream(path) << "</usr/share/alsa/alsa.conf>\n" << body;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        snd_config_update_free_global();
    }

    // A capture PCM reading `infile`; `slave` may restrict what it accepts.
    static std::string FilePcm(const std::string& name, const std::string& infile,
                               const std::string& description,
                               const std::string& slave = "\"null\"") {
        std::ostringstream s;
        s << "pcm." << name << " {\n  type file\n  slave.pcm " << slave
          << "\n  file \"/dev/null\"\n  infile \"" << infile
          << "\"\n  format \"raw\"\n  hint { show on description \"" << description << "\" }\n}\n";
        return s.str();
    }

    // Accepts one channel only, so 16-bit stereo is not on offer.
    static std::string MonoOnlySlave() {
        return "{ type multi slaves.a { pcm \"null\" channels 1 } bindings.0 { slave a channel 0 } "
               "}";
    }

    // Left: two calls; right: one call, later. Returns the file's size in bytes.
    size_t WriteStereoRecording(const std::string& path) {
        auto left = ToPcm16(RenderCalls({kLeftA, kLeftB}, 11025, 1));
        std::vector<int16_t> right(11025, 0);
        const auto r = ToPcm16(RenderCalls({kRight}, 11025, 2));
        right.insert(right.end(), r.begin(), r.end());
        const auto pcm = Interleave(left, right);
        WriteBytes(path, pcm.data(), pcm.size() * 2);
        return pcm.size() * 2;
    }

    void MakeCapture() {
        SetUpTypes(engine_);
        CSoundCapture::Options o;
        o.closeSettle = std::chrono::milliseconds(0);
        capture_ = std::make_unique<CSoundCapture>(
            engine_, system_, queue_.Poster(), [this](int id) { messages_.push_back(id); }, o);
    }

    // Pumps until `bytes` more have been demodulated and 40 buffers beyond: past its end a
    // file-backed PCM goes on delivering silence, and a device reopened by mistake would have
    // replayed the file's first call by then.
    bool PumpBytes(size_t bytes, int beyond = 40) {
        const uint64_t target = capture_->demodulatedCount + (bytes + 2047) / 2048 + beyond;
        return PumpUntil(queue_, *capture_, [&] { return capture_->demodulatedCount >= target; });
    }

    TempDir dir_;
    Collector sink_;
    CEngine engine_{&sink_};
    CaptureCompletionQueue queue_;
    AlsaCaptureSystem system_;
    std::vector<int> messages_;
    std::unique_ptr<CSoundCapture> capture_;
};

TEST_F(AlsaCapture, ListsCapturePcmsDefaultFirstAtMostEightWithReadableNames) {
    std::string body = "pcm.!default { type null hint { show on description \"Test default\" } }\n";
    for (int i = 1; i <= 9; ++i) {
        body += "pcm.varlo_p" + std::to_string(i) + " { type null hint { show on description \"" +
                (i <= 2 ? std::string("Receiver") : "Input " + std::to_string(i)) + "\" } }\n";
    }
    body += "pcm.varlo_hidden { type null hint { show off description \"Hidden\" } }\n";
    body += "namehint.pcm { out \"varlo_out|Playback only|IOIDOutput\" }\n";
    UseConfig(body);

    const auto all = ListAlsaCaptureDevices(20);
    std::vector<std::string> names;
    for (const auto& d : all)
        names.push_back(d.pcm);
    const std::vector<std::string> expected = {"default",  "varlo_p1", "varlo_p2", "varlo_p3",
                                               "varlo_p4", "varlo_p5", "varlo_p6", "varlo_p7",
                                               "varlo_p8", "varlo_p9"};
    EXPECT_EQ(names, expected);  // no "null", nothing hidden, nothing playback-only
    EXPECT_EQ(all[0].description, "Test default");
    EXPECT_EQ(all[1].description, "Receiver (varlo_p1)");
    EXPECT_EQ(all[2].description, "Receiver (varlo_p2)");
    EXPECT_EQ(all[3].description, "Input 3");

    AlsaCaptureSystem system;
    ASSERT_EQ(system.DeviceCount(), 8);
    std::string name;
    ASSERT_TRUE(system.DeviceName(7, name));
    EXPECT_EQ(name, "Input 7");
    EXPECT_FALSE(system.DeviceName(8, name));
}

TEST_F(AlsaCapture, DecodesATwoChannelRecordingWithAllSixDecoders) {
    const size_t bytes = WriteStereoRecording(dir_ / "stereo.raw");
    UseConfig(FilePcm("varlo_rx", dir_ / "stereo.raw", "Receiver"));
    MakeCapture();
    testing::internal::CaptureStderr();
    ASSERT_EQ(capture_->InitialiseOnce(-1), 0);
    EXPECT_EQ(capture_->deviceNames[0], "Receiver");
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 1));
    EXPECT_EQ(engine_.eightBitSamples, 0);
    ASSERT_TRUE(PumpBytes(bytes));
    capture_->ShutDown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ExpectExactly(sink_.records, {{kLeftA, 1}, {kLeftB, 1}, {kRight, 2}});
    EXPECT_EQ(capture_->overrunCount, 0u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(AlsaCapture, DeviceWithoutSixteenBitStereoIsRecordedWithEightBitSamples) {
    const auto pcm = ToPcm16(RenderCalls({kLeftA}));
    const auto u8 = ToUnsigned8(pcm);
    WriteBytes(dir_ / "mono8.raw", u8.data(), u8.size());
    UseConfig(FilePcm("varlo_mono", dir_ / "mono8.raw", "Mono only", MonoOnlySlave()));
    MakeCapture();
    capture_->InitialiseOnce(0);
    uint32_t formats = 0;
    ASSERT_TRUE(system_.ReadFormats(0, formats));
    EXPECT_EQ(formats, kFormat11k16Mono);

    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 0));
    EXPECT_EQ(engine_.eightBitSamples, 1);
    ASSERT_TRUE(PumpBytes(u8.size()));
    ExpectExactly(sink_.records, {{kLeftA, 1}});

    // Two channels are refused by this device: the open fails and says so.
    EXPECT_FALSE(capture_->ApplyCapture(1, 0, 1));
    EXPECT_EQ(messages_, std::vector<int>{33471});
    EXPECT_NE(system_.LastError(), "");
}

TEST_F(AlsaCapture, ReapplyingTheSameSettingsKeepsTheStreamRunning) {
    const size_t bytes = WriteStereoRecording(dir_ / "stereo.raw");
    UseConfig(FilePcm("varlo_rx", dir_ / "stereo.raw", "Receiver"));
    MakeCapture();
    capture_->InitialiseOnce(0);
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 1));
    ASSERT_TRUE(PumpUntil(queue_, *capture_, [&] { return !sink_.records.empty(); }));

    // A reopen would start the file again and bring the first call a second time.
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 1));
    ASSERT_TRUE(PumpBytes(bytes));
    ExpectExactly(sink_.records, {{kLeftA, 1}, {kLeftB, 1}, {kRight, 2}});
    EXPECT_EQ(capture_->overrunCount, 0u);
}

TEST_F(AlsaCapture, ChangingChannelsReopensTheStreamInTheNewLayout) {
    // Left: one call; right: a call well after it, beyond what is in flight at the switch.
    const auto left = ToPcm16(RenderCalls({kLeftA}, 11025, 1));
    std::vector<int16_t> right(left.size() + 5 * 11025, 0);
    const auto r = ToPcm16(RenderCalls({kRight}, 11025, 2));
    right.insert(right.end(), r.begin(), r.end());
    const auto pcm = Interleave(left, right);
    WriteBytes(dir_ / "stereo.raw", pcm.data(), pcm.size() * 2);
    UseConfig(FilePcm("varlo_rx", dir_ / "stereo.raw", "Receiver"));
    MakeCapture();
    capture_->InitialiseOnce(0);

    // One channel: the left call goes by, read wrongly as one channel.
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 0));
    ASSERT_TRUE(PumpBytes(left.size() * 4, 0));
    sink_.records.clear();

    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 1));
    EXPECT_EQ(engine_.channels, 1);
    EXPECT_EQ(engine_.eightBitSamples, 0);
    ASSERT_TRUE(PumpBytes(pcm.size() * 2));
    // The file started again: the left call is there once more, now on its own channel.
    ExpectExactly(sink_.records, {{kLeftA, 1}, {kRight, 2}});
    EXPECT_EQ(capture_->overrunCount, 0u);
}

TEST_F(AlsaCapture, BuffersArrivingWhileAMessageLoopRunsInsideDemodulationAreOverruns) {
    const size_t bytes = WriteStereoRecording(dir_ / "stereo.raw");
    UseConfig(FilePcm("varlo_rx", dir_ / "stereo.raw", "Receiver"));
    struct Nesting : Collector {
        std::function<void()> nested;
        void UpdateAllViews() override {
            Collector::UpdateAllViews();
            if (nested)
                nested();
        }
    } sink;
    engine_.SetSink(&sink);
    MakeCapture();
    int nestedHandled = 0;
    uint64_t demodulatedBefore = 0;
    sink.nested = [&] {
        if (nestedHandled > 0)
            return;
        demodulatedBefore = capture_->demodulatedCount;
        // As a message box would: completions are handled inside the demodulation.
        nestedHandled = queue_.Pump([&](int i, int b) { capture_->OnCaptureBuffer(i, b); },
                                    std::chrono::seconds(5));
    };
    capture_->InitialiseOnce(0);
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 1));
    ASSERT_TRUE(PumpBytes(bytes));

    ASSERT_GE(nestedHandled, 1);
    EXPECT_EQ(capture_->overrunCount, static_cast<uint32_t>(nestedHandled));
    EXPECT_GT(capture_->demodulatedCount, demodulatedBefore);  // capture went on afterwards
    capture_->ShutDown();
    PumpUntil(queue_, *capture_, [&] { return queue_.Pending() == 0; });
    for (int i = 0; i < CSoundCapture::kBufferCount; ++i) {
        EXPECT_EQ(capture_->bufferInUse[i], 0) << "buffer " << i << " never came back";
    }
}

TEST_F(AlsaCapture, DeviceThatCannotBeOpenedShowsTheMessageAndCaptureGoesOnElsewhere) {
    const auto pcm = ToPcm16(RenderCalls({kLeftA}));
    WriteBytes(dir_ / "mono.raw", pcm.data(), pcm.size() * 2);
    UseConfig(FilePcm("varlo_rx", dir_ / "mono.raw", "Receiver") +
              "pcm.varlo_gone { type hw card 29 hint { show on description \"Unplugged\" } }\n");
    MakeCapture();
    testing::internal::CaptureStderr();
    capture_->InitialiseOnce(0);
    ASSERT_EQ(capture_->deviceNames[1], "Unplugged");
    EXPECT_FALSE(capture_->ApplyCapture(1, 1, 0));
    EXPECT_EQ(messages_, std::vector<int>{33471});
    EXPECT_FALSE(engine_.capturing);
    EXPECT_FALSE(capture_->IsOpen());
    EXPECT_NE(system_.LastError(), "");
    // The next apply, on a working device, captures as if nothing had happened.
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 0));
    ASSERT_TRUE(PumpBytes(pcm.size() * 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // alsa-lib's complaints caught
    ExpectExactly(sink_.records, {{kLeftA, 1}});
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(AlsaCapture, CaptureSwitchedOffAndOnAgainOpensTheDeviceAfresh) {
    const auto pcm = ToPcm16(RenderCalls({kLeftA}));
    WriteBytes(dir_ / "mono.raw", pcm.data(), pcm.size() * 2);
    UseConfig(FilePcm("varlo_rx", dir_ / "mono.raw", "Receiver"));
    MakeCapture();
    capture_->InitialiseOnce(0);
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 0));
    ASSERT_TRUE(PumpBytes(pcm.size() * 2));
    ASSERT_TRUE(capture_->ApplyCapture(0, 0, 0));
    EXPECT_FALSE(capture_->IsOpen());
    ASSERT_TRUE(capture_->ApplyCapture(1, 0, 0));
    ASSERT_TRUE(PumpBytes(pcm.size() * 2));
    // The file plays from its start on every open: the call arrives once per open.
    EXPECT_EQ(sink_.records.size(), 2u);
}

// Real kernel timing through snd-aloop: what is played into one end is captured at the other.
TEST_F(AlsaCapture, DecodesThroughTheKernelLoopbackWhenItIsLoaded) {
    std::ifstream cards("/proc/asound/cards");
    std::stringstream text;
    text << cards.rdbuf();
    if (text.str().find("Loopback") == std::string::npos) {
        GTEST_SKIP() << "snd-aloop is not loaded (no Loopback card in /proc/asound/cards); "
                        "the loopback path is covered only where `modprobe snd-aloop` works";
    }
    const auto pcm = ToPcm16(RenderCalls({kLeftA}));
    AlsaCaptureSystem loop(
        std::vector<CaptureDeviceInfo>{{"plughw:CARD=Loopback,DEV=1", "Loopback capture"}});
    SetUpTypes(engine_);
    CSoundCapture capture(engine_, loop, queue_.Poster(), nullptr);
    capture.InitialiseOnce(0);
    ASSERT_TRUE(capture.ApplyCapture(1, 0, 0)) << loop.LastError();
    std::thread player([&pcm] {
        snd_pcm_t* out = nullptr;
        if (snd_pcm_open(&out, "plughw:CARD=Loopback,DEV=0", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            return;
        }
        if (snd_pcm_set_params(out, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 11025,
                               1, 200000) == 0) {
            for (size_t pos = 0; pos < pcm.size();) {
                const auto n = snd_pcm_writei(out, pcm.data() + pos, pcm.size() - pos);
                if (n < 0 && snd_pcm_recover(out, static_cast<int>(n), 1) < 0)
                    break;
                if (n > 0)
                    pos += static_cast<size_t>(n);
            }
            snd_pcm_drain(out);
        }
        snd_pcm_close(out);
    });
    const bool decoded = PumpUntil(
        queue_, capture, [&] { return !sink_.records.empty(); }, std::chrono::seconds(10));
    player.join();
    capture.ShutDown();
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(Matches(sink_.records[0], {kLeftA, 1}));
}

}  // namespace
}  // namespace varlo::test
