// Interrupts of a DC trace through the module's export, over the VISA library
// to the simulated supply, beside a raw client making the same exchange with the
// same simulator: a socket client for TCPIP SOCKET, an RPC client for VXI-11.
#include "bench/AllocationCounter.h"
#include "bench/BenchEnvironment.h"
#include "bench/HostTrace.h"
#include "bench/RawScpiClient.h"
#include "bench/RawVxi11Client.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace RuDad::PaeBench {

namespace {

// The stage and kind of the two interrupts a DC trace asks for.
struct InterruptSlot {
    std::uint32_t stage;
    std::uint32_t kind;
};
constexpr InterruptSlot kSetUp{2, 1};
constexpr InterruptSlot kMeasurement{3, 2};

// The VXI-11 device of the second simulator; its port mapper finds it.
const std::string kVxi11Resource = "TCPIP0::127.0.0.1::inst0::INSTR";

using Clock = std::chrono::steady_clock;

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

// The median of the durations, which it reorders.
double MedianNs(std::vector<Clock::duration>& durations)
{
    const auto middle = durations.begin() + static_cast<std::ptrdiff_t>(durations.size() / 2);
    std::nth_element(durations.begin(), middle, durations.end());
    return std::chrono::duration<double, std::nano>(*middle).count();
}

// Each iteration makes one interrupt of a "current" trace with the default
// parameter text (output 1, 0 V) through the module, then the same exchange
// made by the yardstick, and times each on its own: both see the same load of
// the machine. The first interrupt, which opens the session, is neither timed
// nor counted. Reported: the medians of both, their ratio, and the allocations
// per interrupt (the yardstick allocates nothing). The iteration's time is the
// interrupt's.
template <typename Yardstick>
void InterruptAgainst(benchmark::State& state, const std::string& resource, InterruptSlot slot,
                      Yardstick&& yardstick)
{
    const HostTrace trace("current");
    std::array<double, 2> values{};
    std::uint32_t lastPoint = 0;
    const auto interrupt = Module().InterruptCallback;
    const auto call = [&] {
        return interrupt(&trace.Definition(), resource.c_str(), 1, 1, slot.stage, slot.kind, values.data(),
                         &lastPoint);
    };
    if (call() != 0) {
        state.SkipWithError("the interrupt failed");
        return;
    }
    std::vector<Clock::duration> throughModule;
    std::vector<Clock::duration> raw;
    throughModule.reserve(static_cast<std::size_t>(state.max_iterations));
    raw.reserve(static_cast<std::size_t>(state.max_iterations));
    const std::uint64_t before = AllocationCount();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const RuDadResultCode code = call();
        const Clock::time_point interrupted = Clock::now();
        yardstick();
        const Clock::time_point end = Clock::now();
        if (code != 0) {
            state.SkipWithError("the interrupt failed");
            break;
        }
        throughModule.push_back(interrupted - start);
        raw.push_back(end - interrupted);
        state.SetIterationTime(std::chrono::duration<double>(interrupted - start).count());
    }
    if (throughModule.empty()) {
        return;
    }
    const double allocations = static_cast<double>(AllocationCount() - before);
    const double moduleNs = MedianNs(throughModule);
    const double rawNs = MedianNs(raw);
    state.counters["allocs_per_call"] = allocations / static_cast<double>(throughModule.size());
    state.counters["module_ns"] = moduleNs;
    state.counters["raw_ns"] = rawNs;
    state.counters["ratio"] = moduleNs / rawNs;
}

// Against the raw socket client sending `lines` to the same simulator.
void InterruptAgainstRawClient(benchmark::State& state, InterruptSlot slot, std::span<const Line> lines)
{
    RawScpiClient client(Supply().Port());
    InterruptAgainst(state, Supply().Resource(), slot, [&] {
        for (const Line& line : lines) {
            client.Send(line.message);
            if (line.answered) {
                benchmark::DoNotOptimize(client.ReadLine().data());
            }
        }
    });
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

// The measurement over VXI-11 (TCPIP INSTR), against a client making the same
// device_write and device_read calls. Skipped when the VXI-11 service cannot
// start, as without port 111.
void Vxi11MeasurementInterrupt(benchmark::State& state)
{
    try {
        Vxi11Supply();  // started before the client asks its port mapper
        RawVxi11Client client;
        const OncRpc::Bytes select = client.WriteCall(kMeasurementLines[0].message);
        const OncRpc::Bytes query = client.WriteCall(kMeasurementLines[1].message);
        InterruptAgainst(state, kVxi11Resource, kMeasurement, [&] {
            client.Write(select);
            client.Write(query);
            benchmark::DoNotOptimize(client.Read().data());
        });
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(Vxi11MeasurementInterrupt)->UseManualTime();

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
