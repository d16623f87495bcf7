// Global operator new replacement that counts calls.
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Process-wide total of calls to this operator new; relaxed ordering suffices because only the
// running count is read.
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request is raised to one byte, so new(0) yields a usable non-null pointer.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace varlo::bench {
uint64_t AllocationCount() {
    return g_allocations.load();
}
}  // namespace varlo::bench
