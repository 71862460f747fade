#pragma once

// What a case's figure is, declared in the case itself: bench/ratios.py sets each case against its baseline
// in the metric the two declare, and fails the run on a case that declares none, a pair that declares two
// different ones, and a case with no baseline of its own (unless it declares that its figure stands alone).

#include <benchmark/benchmark.h>

#include <string>

namespace pelmora::bench {

enum class Metric {
    // Wall time: the run's real time (the manual time of a case that times itself).
    Time,
    // Processor time of the whole process: a case registered with MeasureProcessCPUTime(), or one that times
    // its own processor time by hand (UseManualTime()).
    Cpu,
    // The counters named beside it (comma-separated), in memory units: the case's first against the
    // baseline's first, and so on; its time is only how long the probe ran.
    Memory,
    // A figure with no baseline (a count, a bound it is held to, a size against its own input): printed,
    // never set against another case.
    Alone,
};

/// Declares the case's metric; call it once in the case, before or after its loop.
inline void declareMetric(benchmark::State& state, Metric metric, const std::string& counters = {})
{
    switch (metric) {
    case Metric::Time:
        state.SetLabel("metric:time");
        return;
    case Metric::Cpu:
        state.SetLabel("metric:cpu");
        return;
    case Metric::Memory:
        state.SetLabel("metric:memory=" + counters);
        return;
    case Metric::Alone:
        state.SetLabel("metric:alone");
        return;
    }
}

} // namespace pelmora::bench
