#pragma once

#include <benchmark/benchmark.h>

namespace norvu::bench {

/// How every case of norvu_bench runs: nanoseconds of wall time, nine repetitions (interleaved with
/// the other cases' by bench_main.cpp), of which the table takes the median.
inline benchmark::internal::Benchmark* standardRuns(benchmark::internal::Benchmark* benchmark) {
    return benchmark->Unit(benchmark::kNanosecond)
        ->UseRealTime()
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
}

}  // namespace norvu::bench
