// What the name of an IQ recording says about it, as the common recorders name their files:
//   SDR#      SDRSharp_20170122_193812Z_439987500Hz_IQ.wav
//   HDSDR     HDSDR_20160318_121518Z_439987kHz_RF.wav
//   SDR++     baseband_439987500Hz_12-34-56_14-12-2026.wav
//   gqrx      gqrx_20161220_130537_439987500_2400000_fc.raw
//   rtl_433   g001_433.92M_250k.cu8 (centre, then rate)
//   plain     anything_439.9875M_2.4M.cu8, or a token "2.4Msps"/"2400000sps" for the rate
// Pure; the reader compares it with the options and the file's own header.
#pragma once

#include <optional>
#include <string>

#include "iq_format.h"

namespace varlo {

struct IqNameHints {
    std::optional<double> center;  // Hz
    std::optional<double> rate;    // samples per second
    std::optional<IqFormat> format;
};

IqNameHints HintsFromFileName(const std::string& path);

}  // namespace varlo
