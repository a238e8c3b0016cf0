// A benchmark's floor, measured in the same run: the cost of the least work
// its operation cannot do without (a virtual call, a lock, a file read, a
// parse, a pty round trip). Each benchmark reports, beside its time, the
// floor and the ratio of the two, and the goal where one is set.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace benchfloor {

using Clock = std::chrono::steady_clock;

inline double ElapsedNs(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Nanoseconds per call of op: the median over rounds of batch calls each.
// The machine is shared; the median leaves out the rounds another process
// disturbed.
template <class Op>
double MedianNs(Op&& op, int64_t batch, int rounds = 21)
{
    std::vector<double> perCall;
    perCall.reserve(static_cast<size_t>(rounds));
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < batch; ++i)
            op();
        perCall.push_back(ElapsedNs(start) / static_cast<double>(batch));
    }
    std::nth_element(perCall.begin(), perCall.begin() + rounds / 2, perCall.end());
    return perCall[static_cast<size_t>(rounds / 2)];
}

// A floor measured before and after the benchmark's own loop, so that both
// see the same state of the machine: the lower of the two medians.
template <class Op>
class Floor {
public:
    Floor(Op op, int64_t batch, int rounds = 21) : m_op(std::move(op)), m_nBatch(batch), m_nRounds(rounds)
    {
        m_dBeforeNs = MedianNs(m_op, m_nBatch, m_nRounds);
    }
    double FinishNs()
    {
        const double after = MedianNs(m_op, m_nBatch, m_nRounds);
        return std::min(m_dBeforeNs, after);
    }

private:
    Op m_op;
    int64_t m_nBatch;
    int m_nRounds;
    double m_dBeforeNs = 0;
};

template <class Op>
Floor<Op> MakeFloor(Op op, int64_t batch, int rounds = 21)
{
    return Floor<Op>(std::move(op), batch, rounds);
}

// Times the benchmark's loop body for the figure: Start before the loop,
// PerIterationNs after it (the loop's own pauses are not subtracted, so
// loops that pause time themselves use AddNs instead).
class Figure {
public:
    void Start() { m_start = Clock::now(); }
    void Stop() { m_dTotalNs += ElapsedNs(m_start); }
    void AddNs(double ns) { m_dTotalNs += ns; }
    double PerIterationNs(const benchmark::State& state) const
    {
        return state.iterations() > 0 ? m_dTotalNs / static_cast<double>(state.iterations()) : 0;
    }

private:
    Clock::time_point m_start;
    double m_dTotalNs = 0;
};

// A time in the time column's unit, and that unit's suffix.
inline double InUnit(double ns, benchmark::TimeUnit unit, const char** suffix)
{
    switch (unit) {
    case benchmark::kMicrosecond:
        *suffix = "_us";
        return ns / 1e3;
    case benchmark::kMillisecond:
        *suffix = "_ms";
        return ns / 1e6;
    case benchmark::kSecond:
        *suffix = "_s";
        return ns / 1e9;
    default:
        *suffix = "_ns";
        return ns;
    }
}

// The counters beside the time: the floor in the time column's unit, the
// ratio figure / floor and the goal (the largest ratio accepted; 0: none).
inline void Report(benchmark::State& state, double figureNs, double floorNs, double goal = 0,
                   benchmark::TimeUnit unit = benchmark::kNanosecond)
{
    const char* suffix = "";
    const double floor = InUnit(floorNs, unit, &suffix);
    state.counters[std::string("floor") + suffix] = benchmark::Counter(floor);
    state.counters["ratio"] = benchmark::Counter(floorNs > 0 ? figureNs / floorNs : 0);
    if (goal > 0)
        state.counters["goal"] = benchmark::Counter(goal);
}

// A second reference beside the floor, for a benchmark whose behaviour fixes
// work above the floor: what that work costs by itself (name_us) and the
// ratio of the figure to it (name_ratio). It does not replace the floor.
inline void ReportBeside(benchmark::State& state, const std::string& name, double figureNs, double ns,
                         benchmark::TimeUnit unit = benchmark::kNanosecond)
{
    const char* suffix = "";
    const double value = InUnit(ns, unit, &suffix);
    state.counters[name + suffix] = benchmark::Counter(value);
    state.counters[name + "_ratio"] = benchmark::Counter(ns > 0 ? figureNs / ns : 0);
}

} // namespace benchfloor
