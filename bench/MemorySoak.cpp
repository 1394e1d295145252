// pae-memory-soak: loads the module, runs 1 000 000 calculations and 100 000
// measurement interrupts against the simulated supply, and prints the resident
// size after the warm-up, at the end and at its peak, in KiB.
#include "bench/BenchEnvironment.h"
#include "bench/HostTrace.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace RuDad::PaeBench;

constexpr int kRounds = 100000;
constexpr int kWarmUpRounds = 1000;
constexpr int kCalculationsPerRound = 10;

// A "Name:   1234 kB" line of a file of /proc/self: "Rss" of smaps_rollup now,
// counted page by page (status's VmRSS is kept per thread and may lag by
// dozens of pages), "VmHWM" of status at its peak.
long FieldKiB(const char* file, const std::string& name)
{
    std::ifstream status(file);
    std::string field;
    long value = 0;
    while (status >> field) {
        if (field == name + ":") {
            status >> value;
            return value;
        }
    }
    return -1;
}

}  // namespace

int main()
{
    const auto& module = Module();
    const std::string resource = Supply().Resource();
    HostTrace pae;
    const HostTrace current("current");
    TraceData** inputs = pae.Inputs(PointValues{{0.1, 0.02}, {1.0, -0.3}, {0.05, 0.0}});
    std::array<double, 2> result{};
    std::array<double, 2> values{};
    std::uint32_t lastPoint = 0;
    long afterWarmUp = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kCalculationsPerRound; ++i) {
            if (module.CalculateTrace(&pae.Definition(), nullptr, nullptr, 3, inputs, result.data()) != 0) {
                std::fprintf(stderr, "pae-memory-soak: the calculation failed\n");
                return 1;
            }
        }
        if (module.InterruptCallback(&current.Definition(), resource.c_str(), 1, 1, 3, 2, values.data(),
                                     &lastPoint) != 0) {
            std::fprintf(stderr, "pae-memory-soak: the measurement interrupt failed\n");
            return 1;
        }
        if (round + 1 == kWarmUpRounds) {
            afterWarmUp = FieldKiB("/proc/self/smaps_rollup", "Rss");
        }
    }
    // Read before anything is printed: the first output allocates standard output's buffer.
    const long atEnd = FieldKiB("/proc/self/smaps_rollup", "Rss");
    const long peak = FieldKiB("/proc/self/status", "VmHWM");
    std::printf("calculations=%d\nmeasurement_interrupts=%d\n", kRounds * kCalculationsPerRound, kRounds);
    std::printf("rss_after_warmup_kib=%ld\nrss_at_end_kib=%ld\npeak_rss_kib=%ld\n", afterWarmUp, atEnd, peak);
    return 0;
}
