// The per-point calculation through the module's export, beside the bare
// formula on the same inputs, and sweeps of growing length.
#include "bench/AllocationCounter.h"
#include "bench/HostTrace.h"
#include "bench/BenchEnvironment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <locale>
#include <stdexcept>
#include <vector>

namespace RuDad::PaeBench {

namespace {

constexpr PointValues kPoint{{0.1, 0.02}, {1.0, -0.3}, {0.05, 0.0}};

void ReportAllocations(benchmark::State& state, std::uint64_t before, std::int64_t calls)
{
    state.counters["allocs_per_call"] =
        static_cast<double>(AllocationCount() - before) / static_cast<double>(calls);
}

void CalculateTraceExport(benchmark::State& state)
{
    HostTrace trace;
    TraceData** inputs = trace.Inputs(kPoint);
    double result[2] = {};
    const auto calculate = Module().CalculateTrace;
    const std::uint64_t before = AllocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(calculate(&trace.Definition(), nullptr, nullptr, 3, inputs, result));
        benchmark::DoNotOptimize(result);
    }
    ReportAllocations(state, before, state.iterations());
}
BENCHMARK(CalculateTraceExport);

// The same with the process's global locale other than the classic one, as a
// host may set it: the module then lowers with a table it keeps per locale.
void CalculateTraceExportInOtherLocale(benchmark::State& state)
{
    std::locale other;
    try {
        other = std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
        state.SkipWithError("the C.UTF-8 locale is not available");
        return;
    }
    const std::locale previous = std::locale::global(other);
    CalculateTraceExport(state);
    std::locale::global(previous);
}
BENCHMARK(CalculateTraceExportInOtherLocale);

// The formula alone, inline, on the values of the same input records.
void BareFormula(benchmark::State& state)
{
    HostTrace trace;
    TraceData* const* inputs = trace.Inputs(kPoint);
    double receiverImpedance = 50.0;
    double sourceImpedance = 50.0;
    double result = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inputs);
        benchmark::DoNotOptimize(receiverImpedance);
        benchmark::DoNotOptimize(sourceImpedance);
        const double* c = inputs[0]->value;
        const double* a = inputs[1]->value;
        const double* b = inputs[2]->value;
        const double dc = std::hypot(c[0], c[1]);
        const double input = std::hypot(a[0] * a[0] - a[1] * a[1], 2.0 * a[0] * a[1]);
        const double output = std::hypot(b[0] * b[0] - b[1] * b[1], 2.0 * b[0] * b[1]);
        result = receiverImpedance > 0.0 && sourceImpedance > 0.0 && dc > 0.0
                     ? (output / receiverImpedance - input / sourceImpedance) / dc
                     : 0.0;
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BareFormula);

// One call per point, each point with its own values written into the input
// records first, as a host fills them from its traces.
void Sweep(benchmark::State& state)
{
    const auto points = static_cast<std::size_t>(state.range(0));
    std::vector<PointValues> sweep(points);
    for (std::size_t i = 0; i < points; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(points);
        sweep[i] = PointValues{{0.1 + 0.01 * x, 0.02}, {1.0 + x, -0.3}, {0.05 + 0.01 * x, 0.0}};
    }
    HostTrace trace;
    std::vector<double> results(2 * points);
    const auto calculate = Module().CalculateTrace;
    const std::uint64_t before = AllocationCount();
    for (auto _ : state) {
        for (std::size_t i = 0; i < points; ++i) {
            calculate(&trace.Definition(), nullptr, nullptr, 3, trace.Inputs(sweep[i]), &results[2 * i]);
        }
        benchmark::DoNotOptimize(results.data());
    }
    // Counted before the counter of items, whose entry the benchmark library allocates.
    ReportAllocations(state, before, state.iterations() * static_cast<std::int64_t>(points));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points));
}
BENCHMARK(Sweep)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

}  // namespace RuDad::PaeBench
