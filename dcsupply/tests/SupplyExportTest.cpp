// The DC supply through the plug-in's exports, against the simulated supply:
// what the supply receives, the values the host gets back, and the failures.
// Each test loads the module afresh, so its calculator starts with no
// connections and every set voltage 0.
#include "pae-host/HostRecords.h"
#include "pae-host/PaeModule.h"
#include "pae-host/SimulatedLoad.h"
#include "pae-host/SimulatorProcess.h"
#include "testsupport/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <locale>

namespace RuDad::PaeHost {
namespace {

using testing::ElementsAre;
using testing::Contains;
using testing::Not;

constexpr uint32_t kPoints = 8;
// A value no case here expects, so counting it shows how many entries the callback left untouched.
constexpr double kUnwritten = -7.0;
// Likewise for lastPoint: any write by the callback replaces it.
constexpr uint32_t kUnwrittenPoint = 0xA5A5A5A5u;

// A simulator that logs what it receives into a file of the running test's own.
class LoggedSimulator {
public:
    // "--verbose" is appended to the given options so that the simulator logs each message into
    // logPath, which Received and Connections then read.
    explicit LoggedSimulator(std::vector<std::string> options = {})
        : process(DCSUPPLY_SIM_PATH, WithVerbose(std::move(options)), logPath)
    {
    }

    std::string Resource() const { return process.Resource(); }
    std::uint16_t Port() const { return process.Port(); }

    struct Message {
        std::string connection;
        std::string text;
    };

    // Every message received so far, in order, with the connection it came on.
    std::vector<Message> Received() const
    {
        std::vector<Message> messages;
        std::ifstream file(logPath);
        for (std::string line; std::getline(file, line);) {
            // A received message is logged as "<connection> <- <text>". Lines without that arrow,
            // such as connection notices, are skipped.
            const std::size_t arrow = line.find(" <- ");
            if (arrow != std::string::npos) {
                // The text starts 4 characters after the arrow, the length of " <- ".
                messages.push_back(Message{line.substr(0, arrow), line.substr(arrow + 4)});
            }
        }
        return messages;
    }

    std::vector<std::string> ReceivedTexts() const
    {
        std::vector<std::string> texts;
        for (const Message& message : Received()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    std::size_t Connections() const
    {
        std::ifstream file(logPath);
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);) {
            // One line ending in " connected" is counted per accepted connection. The length check
            // keeps the compare's start inside the line.
            count += line.size() > 10 && line.compare(line.size() - 10, 10, " connected") == 0;
        }
        return count;
    }

private:
    static std::vector<std::string> WithVerbose(std::vector<std::string> options)
    {
        options.push_back("--verbose");
        return options;
    }

    // Removed once the simulator, declared after it, has ended.
    RuDad::Testing::ScratchFolder folder;
    // Initialised from folder, which works because folder is declared first. process comes last,
    // so it starts with the path ready and is destroyed before the folder.
    std::string logPath = folder.File("simulator.log");
    SimulatorProcess process;
};

struct Stored {
    RuDadResultCode code;
    std::vector<double> values;  // kPoints pairs, kUnwritten where nothing was stored
    uint32_t lastPoint;

    // Points are 1-based: point 5 reads values[8] and its imaginary part values[9].
    double Real(uint32_t point) const { return values[2 * (point - 1)]; }
    double Imag(uint32_t point) const { return values[2 * (point - 1) + 1]; }
};

class SupplyExportTest : public testing::Test {
protected:
    Stored Interrupt(const std::string& resource, const char* taskType, const char* parameterText,
                     uint32_t pointIndex, uint32_t stage, uint32_t kind)
    {
        const TraceDefinition trace = MakeTraceDefinition(kPluginName, parameterText, 1, taskType);
        // Every entry starts as kUnwritten and lastPoint as kUnwrittenPoint, so a test can tell
        // which ones the callback wrote.
        Stored stored{0, std::vector<double>(2 * kPoints, kUnwritten), kUnwrittenPoint};
        stored.code = module.InterruptCallback(&trace, resource.c_str(), pointIndex, kPoints, stage, kind,
                                               stored.values.data(), &stored.lastPoint);
        return stored;
    }

    RuDadResultCode SetUpSupply(const std::string& resource, const char* parameterText)
    {
        // Stage 2 with kind 1 is the call these tests use as the set-up, and it must report
        // lastPoint 0.
        const Stored stored = Interrupt(resource, "power", parameterText, 1, 2, 1);
        EXPECT_EQ(stored.lastPoint, 0u);
        return stored.code;
    }

    Stored Measure(const std::string& resource, const char* taskType, const char* parameterText, uint32_t point)
    {
        // Stage 3 with kind 2 is the call these tests use as a measurement at the given point.
        return Interrupt(resource, taskType, parameterText, point, 3, 2);
    }

    PaeModule module{PAE_MODULE_PATH};
};

bool IsStatusQuery(const std::string& text)
{
    return text == "*STB?" || text == "SYST:ERR?" || text == "*ESR?";
}

TEST_F(SupplyExportTest, SetUpReachesTheSupplyInOrderWithAStatusCheckAfterEachCommand)
{
    const LoggedSimulator supply;
    EXPECT_EQ(SetUpSupply(supply.Resource(), "dc1port=2;u0=12.5"), 0);

    const std::vector<std::string> received = supply.ReceivedTexts();
    std::vector<std::string> withoutStatus;
    std::copy_if(received.begin(), received.end(), std::back_inserter(withoutStatus),
                 [](const std::string& text) { return !IsStatusQuery(text); });
    EXPECT_THAT(withoutStatus, ElementsAre("INST:NSEL 2", "*OPC?", "VOLT?", "VOLT 12.500000", "*OPC?", "OUTP:SEL 1",
                                           "*OPC?", "OUTP 1", "*OPC?", "*WAI", "*OPC?"));
    // Every "*OPC?" must be directly followed by "*STB?", the start of that command's status
    // check.
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] == "*OPC?") {
            ASSERT_LT(i + 1, received.size());
            EXPECT_EQ(received[i + 1], "*STB?") << "after message " << i;
        }
    }
    EXPECT_EQ(received.back(), "*STB?");
}

TEST_F(SupplyExportTest, PowerIsTheSetVoltageTimesTheMeasuredCurrent)
{
    const LoggedSimulator supply;
    SimulatedLoad load(supply.Port());
    ASSERT_EQ(SetUpSupply(supply.Resource(), "dc1port=2;u0=12.5"), 0);
    // The simulated load draws 0.5 A on port 2, so power is 12.5 V × 0.5 A = 6.25 W.
    load.DrawCurrent(2, 0.5);

    const struct {
        const char* taskType;
        double value;
    } cases[] = {{"power", 6.25}, {"voltage", 12.5}, {"current", 0.5}};
    for (const auto& c : cases) {
        const Stored stored = Measure(supply.Resource(), c.taskType, "dc1port=2;u0=12.5", 5);
        EXPECT_EQ(stored.code, 0) << c.taskType;
        EXPECT_EQ(stored.Real(5), c.value) << c.taskType;
        EXPECT_EQ(stored.Imag(5), 0.0) << c.taskType;
        EXPECT_EQ(stored.lastPoint, 5u) << c.taskType;
        // Only the real and imaginary entries of point 5 are written, so 16 - 2 = 14 entries keep
        // kUnwritten.
        EXPECT_EQ(std::count(stored.values.begin(), stored.values.end(), kUnwritten), 2 * kPoints - 2)
            << c.taskType;
    }
    EXPECT_THAT(supply.ReceivedTexts(), Contains("MEAS:VOLT?"));
}

TEST_F(SupplyExportTest, PowerBeforeAnySetUpIsZero)
{
    const LoggedSimulator supply;
    // No set-up has run, so the set voltage is still 0 and the power is 0 × the measured current.
    // Only the output select and the current query reach the supply.
    const Stored stored = Measure(supply.Resource(), "power", "dc1port=1", 2);
    EXPECT_EQ(stored.code, 0);
    EXPECT_EQ(stored.Real(2), 0.0);
    EXPECT_EQ(stored.lastPoint, 2u);
    EXPECT_THAT(supply.ReceivedTexts(), ElementsAre("INST OUT1", "MEAS:CURR?"));
}

TEST_F(SupplyExportTest, SettlingWaitOnlyWhenTheVoltageChanges)
{
    using Clock = std::chrono::steady_clock;
    const LoggedSimulator supply;
    const auto timed = [&](const char* parameterText) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(SetUpSupply(supply.Resource(), parameterText), 0) << parameterText;
        return Clock::now() - start;
    };
    // The first call raises the voltage from 0, the second repeats it, and the third lowers it.
    const Clock::duration raised = timed("dc1port=1;u0=1.5");
    const Clock::duration unchanged = timed("dc1port=1;u0=1.5");
    const Clock::duration lowered = timed("dc1port=1;u0=0.5");
    EXPECT_GE(raised, std::chrono::milliseconds(500));
    EXPECT_GE(lowered, std::chrono::milliseconds(500));
    // The unchanged set-up must finish at least 250 ms faster than the quicker of the two changing
    // ones.
    EXPECT_LT(unchanged, std::min(raised, lowered) - std::chrono::milliseconds(250));
}

TEST_F(SupplyExportTest, EachResourceTextHasItsOwnConnection)
{
    const LoggedSimulator supply;
    // Two texts for the same instrument.
    const std::string first = supply.Resource();
    // The same simulator port on the loopback address, written as a different resource text.
    const std::string second = "TCPIP::127.0.0.1::" + std::to_string(supply.Port()) + "::SOCKET";
    // The order first, second, first shows whether a text that was seen before reuses its
    // connection: three measurements over two connections.
    for (const std::string& resource : {first, second, first}) {
        EXPECT_EQ(Measure(resource, "current", "dc1port=1", 1).code, 0) << resource;
    }
    std::vector<std::string> connections;
    for (const LoggedSimulator::Message& message : supply.Received()) {
        if (message.text == "MEAS:CURR?") {
            connections.push_back(message.connection);
        }
    }
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_NE(connections[0], connections[1]);
    EXPECT_EQ(connections[2], connections[0]);
    EXPECT_EQ(supply.Connections(), 2u);
}

TEST_F(SupplyExportTest, SetUpStopsAtTheFirstFailure)
{
    // The simulator never answers "*OPC?", so the set-up fails with 6 after its first command, and
    // VOLT? and VOLT never reach the supply.
    const LoggedSimulator supply({"--no-reply", "*OPC?"});
    EXPECT_EQ(SetUpSupply(supply.Resource(), "dc1port=1;u0=3"), 6);
    const std::vector<std::string> received = supply.ReceivedTexts();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], "INST:NSEL 1");
    EXPECT_EQ(received[1], "*OPC?");
    EXPECT_THAT(received, Not(Contains("VOLT?")));
    EXPECT_THAT(received, Not(Contains("VOLT 3.000000")));
}

// The supply refuses a voltage beyond its range with -222 in its error queue:
// the set-up fails, the set voltage stays the one last set, and the next
// set-up within range works as before.
TEST_F(SupplyExportTest, RefusedVoltageFailsTheSetUpAndKeepsTheSetVoltage)
{
    const LoggedSimulator supply;
    SimulatedLoad load(supply.Port());
    ASSERT_EQ(SetUpSupply(supply.Resource(), "dc1port=1;u0=10"), 0);
    load.DrawCurrent(1, 0.5);

    EXPECT_EQ(SetUpSupply(supply.Resource(), "dc1port=1;u0=40"), 6);
    const std::vector<std::string> received = supply.ReceivedTexts();
    const auto refused = std::find(received.begin(), received.end(), "VOLT 40.000000");
    ASSERT_NE(refused, received.end());
    // No command after the refused voltage turns the output on.
    EXPECT_THAT(std::vector<std::string>(refused, received.end()), Not(Contains("OUTP 1")));
    // The set voltage is still 10 V: power is 10 × 0.5 A = 5 W, and the voltage task reports 10 V,
    // not 40.
    EXPECT_EQ(Measure(supply.Resource(), "power", "dc1port=1;u0=40", 1).Real(1), 5.0);
    EXPECT_EQ(Measure(supply.Resource(), "voltage", "dc1port=1;u0=40", 1).Real(1), 10.0);

    EXPECT_EQ(SetUpSupply(supply.Resource(), "dc1port=1;u0=12"), 0);
    const Stored power = Measure(supply.Resource(), "power", "dc1port=1;u0=12", 2);
    EXPECT_EQ(power.code, 0);
    // The new set voltage gives 12 V × 0.5 A = 6 W.
    EXPECT_EQ(power.Real(2), 6.0);
}

// An entry waiting in the error queue is met by the status check of the
// set-up's first command: an instrument's own (positive) error fails the
// set-up, an event does not. Either way the entry is read and gone.
TEST_F(SupplyExportTest, QueueEntriesAreJudgedByTheirClass)
{
    const struct {
        const char* pushed;
        RuDadResultCode code;
    } cases[] = {{"123", 6}, {"-800", 0}, {"-500", 0}, {"-300", 6}};
    for (const auto& c : cases) {
        const LoggedSimulator supply({"--push-error", c.pushed});
        EXPECT_EQ(SetUpSupply(supply.Resource(), "dc1port=1;u0=2"), c.code) << c.pushed;
        // A second set-up against the same simulator passes in every case, showing that the entry
        // was read out of the queue.
        EXPECT_EQ(SetUpSupply(supply.Resource(), "dc1port=1;u0=2"), 0) << c.pushed;
    }
}

// A host number locale that groups digits and writes a decimal comma changes
// no command the supply receives.
class GroupingNumbers : public std::numpunct<char> {
protected:
    // A decimal comma with a dot grouping every three digits: an ostream under this facet would
    // write 1234.5 as "1.234,5".
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(SupplyExportTest, CommandsAreTheSameUnderEveryNumberLocale)
{
    const LoggedSimulator supply;
    // std::locale::global returns the locale it replaces. The facet, created with a zero reference
    // count, is owned by the new locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingNumbers));
    const RuDadResultCode code = SetUpSupply(supply.Resource(), "dc1port=3;u0=1234.5");
    // Restored before any check, so later tests run under the previous global locale.
    std::locale::global(previous);
    EXPECT_EQ(code, 6);  // beyond the supply's range
    // Under the grouping locale the commands still carry plain digits, a decimal point and six
    // decimals.
    EXPECT_THAT(supply.ReceivedTexts(), testing::IsSupersetOf({"INST:NSEL 3", "VOLT 1234.500000"}));
}

struct FailureCase {
    const char* label;
    std::vector<std::string> simulatorOptions;
    // Whether a follow-up measurement on the same simulator is expected to succeed. When false, it
    // is not tried.
    bool nextInterruptSucceeds;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.label;
}

class SupplyFailureTest : public SupplyExportTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SupplyFailureTest, FailedMeasurementStoresZeroAndAnswers6)
{
    const FailureCase& c = GetParam();
    const LoggedSimulator supply(c.simulatorOptions);
    // The failed measurement at point 3 must still store 0 + 0i there and report lastPoint 3, with
    // code 6.
    const Stored failed = Measure(supply.Resource(), "current", "dc1port=1", 3);
    EXPECT_EQ(failed.code, 6);
    EXPECT_EQ(failed.Real(3), 0.0);
    EXPECT_EQ(failed.Imag(3), 0.0);
    EXPECT_EQ(failed.lastPoint, 3u);
    if (c.nextInterruptSucceeds) {
        EXPECT_EQ(Measure(supply.Resource(), "current", "dc1port=1", 4).code, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupplyFailureTest,
    testing::Values(FailureCase{"reply held back past the time-out", {"--reply-delay-ms", "3500"}, false},
                    FailureCase{"dropped connection", {"--drop-after", "0"}, true},
                    FailureCase{"garbage reply", {"--garbage-reply", "1"}, true}));

bool Loaded(const char* file)
{
    // RTLD_NOLOAD returns a handle only for a library already loaded and never loads one. The
    // dlclose drops the reference that this dlopen added.
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// At unload the I/O object ends before the calculator; the connection that
// ends after it makes no VISA call, and the library is given back.
TEST(SupplyUnload, ModuleWithAnOpenConnectionUnloadsCleanly)
{
    // Declared outside the block so that the simulator outlives the module and its connection.
    const LoggedSimulator supply;
    {
        const PaeModule module(PAE_MODULE_PATH);
        const TraceDefinition trace = MakeTraceDefinition(kPluginName, "dc1port=1;u0=0", 1, "current");
        std::vector<double> values(2 * kPoints);
        uint32_t lastPoint = 0;
        // This call opens a connection, which is why the VISA library is loaded at the next line.
        ASSERT_EQ(module.InterruptCallback(&trace, supply.Resource().c_str(), 1, kPoints, 2, 1, values.data(),
                                           &lastPoint),
                  0);
        ASSERT_TRUE(Loaded("libvisa.so"));
        EXPECT_EQ(module.OnUnloadDll(), 0);
    }
    // Once the module is destroyed, neither the plug-in nor the VISA library may remain loaded.
    EXPECT_FALSE(Loaded(PAE_MODULE_PATH));
    EXPECT_FALSE(Loaded("libvisa.so"));
}

}  // namespace
}  // namespace RuDad::PaeHost
