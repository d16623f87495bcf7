// Counts heap allocations of the whole benchmark process, so a benchmark can show that a
// loop allocates nothing.
#pragma once

#include <cstdint>

namespace varlo::bench {
uint64_t AllocationCount();
}
