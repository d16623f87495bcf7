// Helpers of the capture tests: calls rendered to receiver audio at any rate, raw and 8-bit
// forms of it, a temporary folder, and checking decoded records against the calls sent.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capture_queue.h"
#include "collector.h"
#include "sound_capture.h"

namespace varlo::test {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varlo-capture-XXXXXX");
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Calls at `rate` Hz: a short lead-in, each call followed by a gap, then `noiseSeconds` of
// receiver noise so that the last synchronisation ends without an end-of-stream flush.
inline std::vector<float> RenderCalls(const std::vector<Call>& calls, int rate = 11025,
                                      unsigned seed = 1, double noiseSeconds = 0.5) {
    std::vector<float> audio(static_cast<size_t>(rate / 5), 0.0f);
    for (const Call& call : calls) {
        BasebandOptions o;
        o.sampleRate = rate;
        o.bitRate = call.bitRate;
        o.level = 0.4;
        RenderBaseband(CallBits(call), o, audio);
        audio.insert(audio.end(), static_cast<size_t>(rate / 4), 0.0f);
    }
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    for (int i = 0; i < static_cast<int>(rate * noiseSeconds); ++i) {
        audio.push_back(std::clamp(gauss(rng), -1.0f, 1.0f));
    }
    return audio;
}

inline std::vector<int16_t> Interleave(std::vector<int16_t> left, std::vector<int16_t> right) {
    const size_t n = std::max(left.size(), right.size());
    left.resize(n, 0);
    right.resize(n, 0);
    std::vector<int16_t> out(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

inline std::vector<uint8_t> ToUnsigned8(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        out[i] = static_cast<uint8_t>((pcm[i] >> 8) + 128);
    return out;
}

inline void WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Function bits 0..3 decode as Num, Beep, Alpha, Auto.
inline void SetUpTypes(CEngine& engine) {
    engine.fct[0] = 1;
    engine.fct[1] = 0;
    engine.fct[2] = 2;
    engine.fct[3] = 3;
}

struct Expected {
    Call call;
    uint32_t source;  // 1 = CH1, 2 = CH2
};

inline bool Matches(const CMsg& m, const Expected& e) {
    return m.address == e.call.address && m.function == e.call.function &&
           m.rateIndex == RateIndexFromBitRate(e.call.bitRate) &&
           m.msgType == static_cast<uint32_t>(e.call.type) && m.Source() == e.source &&
           m.text.substr(0, e.call.text.size()) == e.call.text;
}

// Every expected call exactly once, and nothing else.
inline void ExpectExactly(const std::vector<CMsg>& records, const std::vector<Expected>& calls) {
    EXPECT_EQ(records.size(), calls.size());
    for (const CMsg& m : records) {
        SCOPED_TRACE(::testing::Message()
                     << "record: address " << m.address << " function " << m.function << " rate "
                     << m.rateIndex << " type " << m.msgType << " source " << m.Source()
                     << " text \"" << m.text << "\"");
        bool known = false;
        for (const Expected& e : calls)
            known = known || Matches(m, e);
        EXPECT_TRUE(known);
    }
    for (const Expected& e : calls) {
        int found = 0;
        for (const CMsg& m : records)
            found += Matches(m, e) ? 1 : 0;
        EXPECT_EQ(found, 1) << "address " << e.call.address << " on source " << e.source;
    }
}

// Pumps completions into `capture` until `done` holds or `limit` passes without progress.
inline bool PumpUntil(CaptureCompletionQueue& queue, CSoundCapture& capture,
                      const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto handle = [&](int index, int bytes) { capture.OnCaptureBuffer(index, bytes); };
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (queue.Pump(handle, std::chrono::milliseconds(50)) > 0) {
            deadline = std::chrono::steady_clock::now() + limit;
        } else if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

}  // namespace varlo::test
