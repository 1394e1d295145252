// Interrupts of a DC trace through the module's export, over the VISA library
// to the simulated supply, beside a raw socket client making the same exchange
// with the same simulator.
#include "bench/AllocationCounter.h"
#include "bench/BenchEnvironment.h"
#include "bench/HostTrace.h"
#include "bench/RawScpiClient.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <span>
#include <string_view>

namespace RuDad::PaeBench {

namespace {

// The stage and kind of the two interrupts a DC trace asks for.
struct InterruptSlot {
    std::uint32_t stage;
    std::uint32_t kind;
};
constexpr InterruptSlot kSetUp{2, 1};
constexpr InterruptSlot kMeasurement{3, 2};

struct Line {
    std::string_view message;
    bool answered;
};

// What the module sends for a measurement: the output selection, then the query.
constexpr std::array kMeasurementLines{Line{"INST OUT1\n", false}, Line{"MEAS:CURR?\n", true}};

// What the module sends at a set-up: each command followed by the completion
// query and the status-byte query, and the present voltage read in between.
constexpr std::array kSetUpLines{
    Line{"INST:NSEL 1\n", false}, Line{"*OPC?\n", true}, Line{"*STB?\n", true},
    Line{"VOLT?\n", true},
    Line{"VOLT 0.000000\n", false}, Line{"*OPC?\n", true}, Line{"*STB?\n", true},
    Line{"OUTP:SEL 1\n", false}, Line{"*OPC?\n", true}, Line{"*STB?\n", true},
    Line{"OUTP 1\n", false}, Line{"*OPC?\n", true}, Line{"*STB?\n", true},
    Line{"*WAI\n", false}, Line{"*OPC?\n", true}, Line{"*STB?\n", true},
};

// Each iteration makes one interrupt of a "current" trace with the default
// parameter text (output 1, 0 V) through the module, then the same exchange
// with the raw client, and times each on its own: both see the same load of
// the machine. The first interrupt, which opens the session, is not timed.
// The iteration's time is the interrupt's.
void InterruptAgainstRawClient(benchmark::State& state, InterruptSlot slot, std::span<const Line> lines)
{
    const HostTrace trace("current");
    const std::string resource = Supply().Resource();
    std::array<double, 2> values{};
    std::uint32_t lastPoint = 0;
    const auto interrupt = Module().InterruptCallback;
    const auto call = [&] {
        return interrupt(&trace.Definition(), resource.c_str(), 1, 1, slot.stage, slot.kind, values.data(),
                         &lastPoint);
    };
    RawScpiClient client(Supply().Port());
    if (call() != 0) {
        state.SkipWithError("the interrupt failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration throughModule{};
    Clock::duration raw{};
    const std::uint64_t before = AllocationCount();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const RuDadResultCode code = call();
        const Clock::time_point interrupted = Clock::now();
        for (const Line& line : lines) {
            client.Send(line.message);
            if (line.answered) {
                benchmark::DoNotOptimize(client.ReadLine().data());
            }
        }
        const Clock::time_point end = Clock::now();
        if (code != 0) {
            state.SkipWithError("the interrupt failed");
            break;
        }
        throughModule += interrupted - start;
        raw += end - interrupted;
        state.SetIterationTime(std::chrono::duration<double>(interrupted - start).count());
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["allocs_per_call"] = static_cast<double>(AllocationCount() - before) / iterations;
    state.counters["raw_ns"] = std::chrono::duration<double, std::nano>(raw).count() / iterations;
    state.counters["ratio"] = std::chrono::duration<double>(throughModule) / std::chrono::duration<double>(raw);
}

void MeasurementInterrupt(benchmark::State& state)
{
    InterruptAgainstRawClient(state, kMeasurement, kMeasurementLines);
}
BENCHMARK(MeasurementInterrupt)->UseManualTime();

// The voltage stays 0 V, so no set-up waits for the supply to settle.
void SetUpInterrupt(benchmark::State& state)
{
    InterruptAgainstRawClient(state, kSetUp, kSetUpLines);
}
BENCHMARK(SetUpInterrupt)->UseManualTime();

// The same measurement exchange made by pyvisa-py with the interpreter named by
// PAE_BENCH_PYTHON (left out when it is not set): one interpreter run per
// repetition, its mean time per exchange taken as the iteration's time.
void PyvisaMeasurement(benchmark::State& state)
{
    constexpr int kExchanges = 2000;
    const std::string command = std::string(std::getenv("PAE_BENCH_PYTHON")) + " " + PAE_PYVISA_SCRIPT + " " +
                                Supply().Resource() + " " + std::to_string(kExchanges);
    for (auto _ : state) {
        FILE* output = ::popen(command.c_str(), "r");
        double seconds = 0.0;
        const bool read = output && std::fscanf(output, "%lf", &seconds) == 1;
        if (output) {
            ::pclose(output);
        }
        if (!read) {
            state.SkipWithError("the pyvisa exchange failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

const bool pyvisaRegistered = std::getenv("PAE_BENCH_PYTHON") &&
                              benchmark::RegisterBenchmark("PyvisaMeasurement", PyvisaMeasurement)
                                  ->Iterations(1)
                                  ->UseManualTime();

}  // namespace

}  // namespace RuDad::PaeBench
