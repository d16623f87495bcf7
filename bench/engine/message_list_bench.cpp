// AddMessage with the front cut on: the cost per call must not depend on the list length.
#include <benchmark/benchmark.h>

#include "message_list.h"

namespace varlo::bench {
namespace {

void BM_AddMessage_FullList(benchmark::State& state) {
    const int limit = static_cast<int>(state.range(0));
    CMessageList list;
    list.SetCut(1, limit);
    list.SetClock([] { return int64_t{1700000000}; });
    CMsg msg;
    msg.address = 1234567;
    msg.text = "A typical alpha message of some forty characters";
    for (int i = 0; i < limit; ++i) {
        CMsg m = msg;
        list.AddMessage(m);
    }
    for (auto _ : state) {
        CMsg m = msg;
        m.time = 0;
        list.AddMessage(m);
    }
    state.counters["records"] = static_cast<double>(list.Count());
}
BENCHMARK(BM_AddMessage_FullList)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace
}  // namespace varlo::bench
