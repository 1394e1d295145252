#include "interface/tests/HostSide.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace RuDad::PaeHost {
namespace {

constexpr int kThreads = 8;

// One point of a "pae" trace: all inputs scale with `point`, so that every call
// has its own answer.
RuDadResultCode CalculatePoint(const PaeModule& module, int point, double& pae)
{
    const TraceDefinition trace = MakeTraceDefinition("Pae", kDefaultText, 1, "pae");
    const double scale = 1.0 + point / 1000.0;
    HostInputs inputs({{"cu(P1)", {0.05 * scale, 0.01}}, {"a1d1", {0.1 * scale, -0.02}}, {"b2d1", {scale, 0.3}}});
    double result[2] = {};
    const RuDadResultCode code = module.CalculateTrace(&trace, nullptr, nullptr, 3, inputs.Pointers(), result);
    pae = result[0];
    return code;
}

TEST(Concurrency, CalculationsInParallelMatchSerialOnes)
{
    constexpr int kPoints = 2000;
    std::vector<double> serial(kPoints);
    for (int point = 0; point < kPoints; ++point) {
        ASSERT_EQ(CalculatePoint(Module(), point, serial[point]), 0);
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPoints; ++i) {
                const int point = (i + t * 251) % kPoints;
                double pae = 0.0;
                if (CalculatePoint(Module(), point, pae) != 0 || pae != serial[point]) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// Runs in a process of its own that has not loaded the module before: the
// threads all make their first call into it at the same moment.
[[noreturn]] void RaceIntoFirstCalls()
{
    const PaeModule module(PAE_MODULE_PATH);
    std::atomic<bool> start{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!start.load()) {
                std::this_thread::yield();
            }
            const TraceDefinition trace = MakeTraceDefinition("Pae", kDefaultText, 1, "Voltage");
            uint32_t answer = 0;
            double pae = 0.0;
            bool correct = false;
            switch (t % 4) {
            case 0:
                correct = module.GetUnit(&trace, &answer) == 0 && answer == 6;
                break;
            case 1:
                correct = module.GetNumberOfTaskTypes(&answer) == 0 && answer == 4;
                break;
            case 2:
                correct = module.OnLoadDll() == 0;
                break;
            default:
                correct = CalculatePoint(module, 0, pae) == 0 && pae > 0.0;
                break;
            }
            if (!correct) {
                std::fprintf(stderr, "thread %d got a wrong first answer\n", t);
                ++failures;
            }
        });
    }
    start = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::exit(failures.load() == 0 ? 0 : 1);
}

TEST(Concurrency, RacingFirstCallsInAFreshProcess)
{
    // Re-executes this program for the child, so the module is loaded afresh there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaceIntoFirstCalls(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace RuDad::PaeHost
