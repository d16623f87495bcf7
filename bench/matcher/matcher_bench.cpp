// The filter matcher on hostile texts: 100,000 characters that almost match patterns with
// repetitions. The time per search must grow linearly with the text, not with its square.
//   build/bench/matcher/matcher_bench
#include <benchmark/benchmark.h>

#include <string>

#include "reg_exp.h"

namespace {

void Search(benchmark::State& state, const char* pattern, char fill) {
    const std::string text(static_cast<size_t>(state.range(0)), fill);
    CRegExp re;
    re.Compile(pattern);
    for (auto _ : state)
        benchmark::DoNotOptimize(re.Search(text.c_str()));
    state.SetComplexityN(state.range(0));
}

void BM_StarThenMissingLetter(benchmark::State& state) {
    Search(state, "A*Z", 'A');
}
void BM_EightDotStars(benchmark::State& state) {
    Search(state, ".*.*.*.*.*.*.*.*Z", 'x');
}
void BM_SetStarsAndLiterals(benchmark::State& state) {
    Search(state, "[a-z]*x[a-z]+y*Q", 'x');
}

BENCHMARK(BM_StarThenMissingLetter)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_EightDotStars)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_SetStarsAndLiterals)->Range(1000, 100000)->Complexity();

}  // namespace
