// A long sweep through the module's exports against the simulated supply,
// with faults injected at random points from a seeded generator: replies
// delayed past the session time-out, dropped connections, replies cut short,
// garbage replies, and errors in the supply's error queue before a set-up.
//
// Each point's load current is set to a value of its own over a separate
// connection, so every clean point has one right answer and a late reply
// taken for a later point's answer would show as a wrong value. A faulty point
// must give 6 and 0 + 0i, a clean one 0 and its own value, and no interrupt
// may take longer than the time-outs allow.
#include "dcsupply-sim/tests/TcpClient.h"
#include "pae-host/CommandOptions.h"
#include "pae-host/HostRecords.h"
#include "pae-host/PaeModule.h"
#include "pae-host/SimulatorProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace RuDad::PaeHost;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

namespace {

constexpr std::uint32_t kSetUpStage = 2;
constexpr std::uint32_t kSetUpKind = 1;
constexpr std::uint32_t kMeasurementStage = 3;
constexpr std::uint32_t kMeasurementKind = 2;
constexpr RuDadResultCode kConnectionLost = 6;
constexpr double kSupplyVolts = 5.0;
constexpr const char* kParameterText = "dc1port=1;u0=5";

// The session time-out is 3000 ms and a measurement makes one read.
constexpr double kMeasurementBoundMs = 3000.0 + 500.0;
// A set-up makes five commands and a query, each read bounded by the time-out,
// and may let a changed voltage settle for 500 ms.
constexpr double kSetUpBoundMs = 6 * 3000.0 + 500.0 + 500.0;

enum class Fault { None, LateReply, Drop, Cut, Garbage, ErrorQueue };

const std::map<Fault, const char*> kFaultNames = {
    {Fault::LateReply, "reply delayed past the time-out"},
    {Fault::Drop, "connection dropped"},
    {Fault::Cut, "reply cut short, connection dropped"},
    {Fault::Garbage, "garbage reply"},
    {Fault::ErrorQueue, "error in the queue before a set-up"},
};

std::string Required(const CommandOptions& options, const std::string& name)
{
    const std::optional<std::string> value = options.Value(name);
    if (!value) {
        throw UsageError("--" + name + " is required");
    }
    return *value;
}

bool LosesConnection(Fault fault)
{
    return fault == Fault::LateReply || fault == Fault::Drop || fault == Fault::Cut;
}

struct Tally {
    int tried = 0;
    int asExpected = 0;
    double longestMs = 0.0;

    void Add(bool expected, double ms)
    {
        ++tried;
        asExpected += expected ? 1 : 0;
        longestMs = std::max(longestMs, ms);
    }
};

class Soak {
public:
    explicit Soak(const CommandOptions& options)
        : points(options.Number("points", 10000)),
          sweepPoints(options.Number("sweep-points", 50)),
          lateReplies(options.Number("late-replies", 10)),
          faultPercent(options.Number("fault-percent", 3)),
          setUpFaultPercent(options.Number("set-up-fault-percent", 20)),
          deadline(Clock::now() + std::chrono::seconds(options.Number("max-seconds", 300))),
          random(options.Number("seed", 1)),
          simulator(Required(options, "simulator"), {}),
          control(simulator.Port()),
          module(Required(options, "module"))
    {
        // Errors in the queue then also set the summary bit of the event status
        // register, which the status check after each command examines.
        Confirm("*ESE 60;*OPC?");
        PlanLateReplies();
    }

    bool Run()
    {
        const auto start = Clock::now();
        module.OnLoadDll();
        std::uint32_t index = 0;
        for (std::uint32_t sweep = 0; index < points; ++sweep) {
            if (Clock::now() > deadline) {
                std::printf("stopped: the soak ran out of time after %u points\n", index);
                return false;
            }
            // "current" and "power" traces take turns; the first sweep sets the supply up cleanly.
            const TraceDefinition trace =
                MakeTraceDefinition(kPluginName, kParameterText, 1, sweep % 2 == 0 ? "current" : "power");
            const std::uint32_t count = std::min(sweepPoints, points - index);
            std::vector<double> values(2 * count, -1.0);
            SetUp(trace, count, values,
                  sweep == 0 ? Fault::None : DrawFault(setUpFaultPercent, {Fault::ErrorQueue}));
            for (std::uint32_t point = 1; point <= count; ++point, ++index) {
                Measure(trace, point, count, values, index);
            }
        }
        module.OnUnloadDll();
        elapsedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        return Report();
    }

private:
    // The points whose reply comes too late: each costs a whole time-out, so there are few of them.
    void PlanLateReplies()
    {
        std::uniform_int_distribution<std::uint32_t> anyPoint(0, points - 1);
        while (latePoints.size() < std::min(lateReplies, points)) {
            latePoints.insert(anyPoint(random));
        }
    }

    // One of `faults` in `percent` of the draws, else none.
    Fault DrawFault(std::uint32_t percent, const std::vector<Fault>& faults)
    {
        if (std::uniform_int_distribution<std::uint32_t>(0, 99)(random) >= percent) {
            return Fault::None;
        }
        return faults[std::uniform_int_distribution<std::size_t>(0, faults.size() - 1)(random)];
    }

    void SetUp(const TraceDefinition& trace, std::uint32_t count, std::vector<double>& values, Fault fault)
    {
        if (fault == Fault::ErrorQueue) {
            static const char* const kErrors[] = {"-100", "-222", "-300", "-410"};
            Confirm(std::string("SIM:FAULT:ERR ") + kErrors[std::uniform_int_distribution<int>(0, 3)(random)] +
                    ";*OPC?");
        }
        std::uint32_t lastPoint = 0;
        const auto start = Clock::now();
        const RuDadResultCode code = module.InterruptCallback(&trace, Resource().c_str(), 1, count, kSetUpStage,
                                                              kSetUpKind, values.data(), &lastPoint);
        const double ms = Milliseconds(Clock::now() - start).count();
        const bool expected = fault == Fault::None ? code == 0 : code == kConnectionLost;
        (fault == Fault::None ? cleanSetUps : faultySetUps[fault]).Add(expected, ms);
        hangs += ms > kSetUpBoundMs ? 1 : 0;
        if (!expected) {
            std::printf("set-up before point %u: code %d\n", count, code);
        }
        if (fault == Fault::ErrorQueue) {
            // The set-up stops at the command whose check read the error, so the
            // event status bits of that error are still set and enabled into the
            // status byte: the next status check would report them again. Clear
            // them, as the measurement faults are cleared, so that each set-up
            // is judged on its own.
            Confirm("*CLS;*OPC?");
        }
    }

    void Measure(const TraceDefinition& trace, std::uint32_t point, std::uint32_t count, std::vector<double>& values,
                 std::uint32_t index)
    {
        // A current of its own for every point of the whole soak, well below the 5 A limit.
        const double amps = 1e-4 * (index + 1) + 1e-6;
        char load[96];
        std::snprintf(load, sizeof load, "SIM:LOAD:CURR 1,%.17g;*OPC?", amps);
        Confirm(load);
        const Fault fault =
            latePoints.count(index) ? Fault::LateReply : DrawFault(faultPercent, {Fault::Drop, Fault::Cut, Fault::Garbage});
        Arm(fault);

        std::uint32_t lastPoint = 0;
        const auto start = Clock::now();
        const RuDadResultCode code = module.InterruptCallback(&trace, Resource().c_str(), point, count,
                                                              kMeasurementStage, kMeasurementKind, values.data(),
                                                              &lastPoint);
        const double ms = Milliseconds(Clock::now() - start).count();
        const double real = values[2 * (point - 1)];
        const double imaginary = values[2 * (point - 1) + 1];
        const double right = std::string(trace.taskType) == "power" ? kSupplyVolts * amps : amps;
        const bool expected = lastPoint == point && imaginary == 0.0 &&
                              (fault == Fault::None ? code == 0 && real == right
                                                    : code == kConnectionLost && real == 0.0);
        (fault == Fault::None ? cleanPoints : faultyPoints[fault]).Add(expected, ms);
        hangs += ms > kMeasurementBoundMs ? 1 : 0;
        if (code == 0 && real != right) {
            ++wrongValues;
        }
        if (!expected) {
            std::printf("point %u (%s): code %d, value %.17g%+.17gi, right %.17g\n", index + 1, trace.taskType, code,
                        real, imaginary, right);
        }
        if (afterLostConnection && fault == Fault::None) {
            reconnected.Add(expected, ms);
        }
        afterLostConnection = LosesConnection(fault);
        if (fault != Fault::None) {
            // Whatever the plug-in did not take must not reach a later exchange.
            control.sendLine("SIM:FAULT:CLE");
        }
    }

    // The faults act on the supply as a whole. They are armed with commands that
    // have no reply, so that the next reply is the plug-in's; the simulator
    // serves this connection, the older one, first.
    void Arm(Fault fault)
    {
        switch (fault) {
        case Fault::LateReply:
            control.sendLine("SIM:FAULT:DEL " +
                             std::to_string(std::uniform_int_distribution<int>(3100, 3600)(random)) + ",1");
            break;
        case Fault::Drop:
            control.sendLine("SIM:FAULT:DROP 0");
            break;
        case Fault::Cut:
            control.sendLine("SIM:FAULT:CUT 1");
            break;
        case Fault::Garbage:
            control.sendLine("SIM:FAULT:GARB 1");
            break;
        default:
            break;
        }
    }

    void Confirm(const std::string& message)
    {
        const std::string reply = control.query(message);
        if (reply != "1") {
            throw std::runtime_error("the simulated supply answered \"" + reply + "\" to " + message);
        }
    }

    std::string Resource() const { return simulator.Resource(); }

    bool Report() const
    {
        int faultyTried = 0;
        int faultyExpected = 0;
        std::printf("fault soak: %u points in sweeps of %u (\"current\" and \"power\" in turn), %.1f s\n", points,
                    sweepPoints, elapsedSeconds);
        for (const auto& [fault, tally] : faultyPoints) {
            std::printf("  measurement, %s: %d, answered 6 with 0 + 0i: %d, longest %.1f ms\n", kFaultNames.at(fault),
                        tally.tried, tally.asExpected, tally.longestMs);
            faultyTried += tally.tried;
            faultyExpected += tally.asExpected;
        }
        for (const auto& [fault, tally] : faultySetUps) {
            std::printf("  set-up, %s: %d, answered 6: %d, longest %.1f ms\n", kFaultNames.at(fault), tally.tried,
                        tally.asExpected, tally.longestMs);
            faultyTried += tally.tried;
            faultyExpected += tally.asExpected;
        }
        std::printf("  clean points: %d, with their own value: %d, longest %.1f ms\n", cleanPoints.tried,
                    cleanPoints.asExpected, cleanPoints.longestMs);
        std::printf("  clean set-ups: %d, answered 0: %d, longest %.1f ms\n", cleanSetUps.tried,
                    cleanSetUps.asExpected, cleanSetUps.longestMs);
        std::printf("  points right after a lost connection: %d, reached the supply again: %d\n", reconnected.tried,
                    reconnected.asExpected);
        std::printf("  wrong values taken as right: %d, interrupts beyond their time-out bound: %d\n", wrongValues,
                    hangs);
        const bool passed = faultyExpected == faultyTried && cleanPoints.asExpected == cleanPoints.tried &&
                            cleanSetUps.asExpected == cleanSetUps.tried &&
                            reconnected.asExpected == reconnected.tried && wrongValues == 0 && hangs == 0;
        std::printf("fault soak: %s\n", passed ? "passed" : "FAILED");
        return passed;
    }

    const std::uint32_t points;
    const std::uint32_t sweepPoints;
    const std::uint32_t lateReplies;
    const std::uint32_t faultPercent;
    const std::uint32_t setUpFaultPercent;
    const Clock::time_point deadline;
    std::mt19937_64 random;
    SimulatorProcess simulator;
    dcsim::test::TcpClient control;
    PaeModule module;

    std::set<std::uint32_t> latePoints;
    std::map<Fault, Tally> faultyPoints;
    std::map<Fault, Tally> faultySetUps;
    Tally cleanPoints;
    Tally cleanSetUps;
    Tally reconnected;
    bool afterLostConnection = false;
    int wrongValues = 0;
    int hangs = 0;
    double elapsedSeconds = 0.0;
};

}  // namespace

int main(int argc, char** argv)
{
    try {
        const CommandOptions options(std::vector<std::string>(argv + 1, argv + argc),
                                     {"module", "simulator", "points", "sweep-points", "late-replies",
                                      "fault-percent", "set-up-fault-percent", "seed", "max-seconds"});
        Soak soak(options);
        return soak.Run() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fault-soak: %s\n", error.what());
        return 2;
    }
}
