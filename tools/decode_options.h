// Options of varlo-decode and how they set up the engine. Parsing is separate from main()
// so the tests can check every rule.
#pragma once

#include <cstdint>
#include <string>

#include "codeword.h"

namespace varlo {

class CEngine;

struct DecodeOptions {
    std::string input;  // path or "-"
    bool raw = false;
    bool acCoupling = true;
    int rawRate = 22050;
    int rxbitrate = 3;  // 0 2400, 1 1200, 2 512, 3 automatic
    int type = 3;       // decoding mode
    int fct[4] = {3, 3, 3, 3};
    int skyper = 0;
    bool fir = false;
    bool errcor = false;
    int channels = 0;   // 1 or 2; 0 = as the input
    std::string table;  // character table file
    bool stopOnFormatError = false;
    uint32_t syncword = kDefaultSyncWord;
    bool json = false;
    bool crlf = false;
    bool stats = false;
    bool hasTimeBase = false;  // stamp calls from the input's own clock
    int64_t timeBase = 0;
};

enum class ParseResult { kOk, kHelp, kUsageError };

ParseResult ParseDecodeOptions(int argc, char** argv, DecodeOptions& options, std::string& error);

// Copies the options into the engine (rate mask, mode and function table, Skyper, filter,
// correction limit, channels, sync word) and loads the character table. False with `error`
// when the table cannot be read.
bool ApplyDecodeOptions(const DecodeOptions& options, CEngine& engine, std::string& error);

extern const char kDecodeUsage[];

}  // namespace varlo
