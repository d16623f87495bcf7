// Calls of a scene found among those decoded: the same address and the text as sent (a
// decoder may add a character or two after it). Shared by the SDR benchmarks.
#pragma once

#include <vector>

#include "collector.h"

namespace varlo::bench {

inline int Matched(const std::vector<CMsg>& got, const std::vector<test::Call>& sent) {
    int n = 0;
    for (const test::Call& c : sent) {
        for (const CMsg& m : got) {
            if (m.address == c.address && m.text.compare(0, c.text.size(), c.text) == 0) {
                ++n;
                break;
            }
        }
    }
    return n;
}

}  // namespace varlo::bench
