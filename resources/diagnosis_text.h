// The diagnosis of the decoder health in words, English or German, from the resource texts.
// Plain C++; the window and varlo-decode call it on their thread.
#pragma once

#include <string>

#include "diagnosis.h"
#include "resource_texts.h"

namespace varlo::res {

// One line, such as "Preamble at 1200 bit/s, but no sync word: check the sync word setting".
std::string DiagnosisText(const Diagnosis& diagnosis, Language language);

// "searching", "synchronised", ... in the language.
const char* DecoderStateText(DecoderState state, Language language);

}  // namespace varlo::res
