// Options of varlo-encode: one or more calls, each with its bit rate, address, function
// bits and content, and how the audio is rendered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli_args.h"
#include "codeword.h"
#include "iq_encode.h"

namespace varlo {

struct EncodeCall {
    uint32_t bitRate = 1200;
    uint32_t address = 0;
    bool haveAddress = false;
    uint32_t function = 0;
    int type = -1;     // 0 beep, 1 numeric, 2 alpha; -1 = not given
    std::string text;  // Windows-1252 bytes
};

struct EncodeOptions {
    std::vector<EncodeCall> calls;
    std::string output;
    int txdelay = 20;
    bool invert = false;
    bool viaDriver = false;  // through the serial driver's transmit side (DTR rendered)
    int sampleRate = 11025;
    double level = 0.5;
    double noise = 0;  // standard deviation of added white noise, 0..1
    double gap = 0.5;  // seconds of silence before, between and after calls
    uint32_t syncword = kDefaultSyncWord;
    unsigned seed = 1;
    IqEncodeOptions iq;  // --iq OUT: an IQ recording instead of audio
};

ParseResult ParseEncodeOptions(int argc, char** argv, EncodeOptions& options, std::string& error);

extern const char kEncodeUsage[];

}  // namespace varlo
