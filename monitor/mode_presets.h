// The receive mode presets (Quix, T-Mobil, Telmi, Auto): the message type, the function-bit
// table and the Skyper setting each one puts in force. The desktop program's mode buttons and
// varlo-decode's --mode share them. Header only; any thread.
#pragma once

#include "settings.h"

namespace varlo {

// Function-bit values.
enum { kFctBeep = 0, kFctNum = 1, kFctAlpha = 2, kFctAuto = 3 };

struct ModePreset {
    int type;
    int fct[4];
    int skyper;  // -1: unchanged
};

// In the order Quix, T-Mobil, Telmi, Auto (the index of varlo-decode's --mode).
inline constexpr ModePreset kModePresets[4] = {
    {0, {kFctNum, kFctAlpha, kFctNum, kFctAlpha}, 0},
    {1, {kFctNum, kFctBeep, kFctAlpha, kFctAlpha}, 1},
    {2, {kFctAlpha, kFctNum, kFctAlpha, kFctAlpha}, 0},
    {3, {kFctAuto, kFctAuto, kFctAuto, kFctAuto}, -1},
};

inline void ApplyModePreset(const ModePreset& m, Settings& s) {
    s.type = m.type;
    s.decoder.fct0 = m.fct[0];
    s.decoder.fct1 = m.fct[1];
    s.decoder.fct2 = m.fct[2];
    s.decoder.fct3 = m.fct[3];
    if (m.skyper >= 0)
        s.decoder.skyper = m.skyper;
}

// Whether the function bits are those of the preset (its button shows pressed).
inline bool ModeInForce(const ModePreset& m, const DecoderValues& d) {
    const int fct[4] = {d.fct0, d.fct1, d.fct2, d.fct3};
    for (int i = 0; i < 4; ++i) {
        if ((fct[i] & 3) != m.fct[i])
            return false;
    }
    return true;
}

}  // namespace varlo
