// pae-host sweep as a user runs it, against the simulated supply.
#include "pae-host/AmplifierModel.h"
#include "pae-host/SimulatorProcess.h"
#include "pae-host/SweepTable.h"
#include "pae-host/tests/RewritingProxy.h"
#include "pae-host/tests/RunHost.h"
#include "platform/Socket.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;
using testing::Not;

struct CsvRow {
    double driveDbm;
    double dcPower;
    double dcVoltage;
    double pae;
    int measurementCode;
    int voltageCode;
    int calculationCode;
    std::string check;
};

std::vector<CsvRow> ReadSweepCsv(const std::string& path)
{
    std::istringstream table(ReadWholeFile(path));
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line, kSweepCsvHeader);
    std::vector<CsvRow> rows;
    while (std::getline(table, line)) {
        CsvRow row{};
        unsigned point = 0;
        const int fields =
            std::sscanf(line.c_str(), "%u,%lf,%*f,%*f,%*f,%lf,%lf,%lf,%d,%d,%d", &point, &row.driveDbm, &row.dcPower,
                        &row.dcVoltage, &row.pae, &row.measurementCode, &row.voltageCode, &row.calculationCode);
        EXPECT_EQ(fields, 8) << line;
        // The check is the last field, quoted when not empty.
        row.check = line.back() == '"' ? line.substr(line.rfind(",\"") + 1) : std::string();
        EXPECT_EQ(point, rows.size() + 1) << line;
        rows.push_back(row);
    }
    return rows;
}

TEST(Sweep, EmbeddedSupplyGivesTheModelsPaeAtEveryPoint)
{
    const std::string csv = TestFile("sweep.csv");
    const std::string svg = TestFile("sweep.svg");
    const HostRun run = RunHost("sweep --out " + Quoted(csv) + " --svg " + Quoted(svg));
    ASSERT_TRUE(run.succeeded) << run.err;

    const std::vector<CsvRow> rows = ReadSweepCsv(csv);
    ASSERT_EQ(rows.size(), 201u);
    const AmplifierModel model;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AmplifierPoint expected = model.At(rows[i].driveDbm);
        EXPECT_EQ(rows[i].measurementCode, 0) << "point " << i + 1;
        EXPECT_EQ(rows[i].voltageCode, 0) << "point " << i + 1;
        EXPECT_EQ(rows[i].calculationCode, 0) << "point " << i + 1;
        EXPECT_EQ(rows[i].dcVoltage, 5.0) << "point " << i + 1;
        EXPECT_EQ(rows[i].check, "") << "point " << i + 1;
        EXPECT_LE(std::abs(rows[i].pae - expected.pae), 1e-9 * std::abs(expected.pae)) << "point " << i + 1;
    }
    EXPECT_EQ(rows.front().driveDbm, -10.0);
    EXPECT_EQ(rows.back().driveDbm, 25.0);

    EXPECT_THAT(run.out, HasSubstr("Small-signal gain:        12.00 dB\n"));
    EXPECT_THAT(run.out, HasSubstr("1 dB compression:         input 16.8"));
    EXPECT_THAT(run.out, HasSubstr("Failed points:            0\nFlagged points:           0\n"));
    EXPECT_THAT(run.err, HasSubstr("201 of 201 points"));
    EXPECT_THAT(run.err, HasSubstr("supply identity: Pae Simulation,DC Supply Simulator,"));
    EXPECT_THAT(run.err, HasSubstr("VISA library /"));
    EXPECT_THAT(run.err, HasSubstr("supply output 1 switched off"));

    const std::string plot = ReadWholeFile(svg);
    EXPECT_EQ(plot.rfind("<?xml", 0), 0u);
    EXPECT_THAT(plot, HasSubstr("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_EQ(plot.substr(plot.size() - 7), "</svg>\n");
    std::size_t curves = 0;
    for (std::size_t at = plot.find("<polyline"); at != std::string::npos; at = plot.find("<polyline", at + 1)) {
        ++curves;
    }
    EXPECT_EQ(curves, 3u);
    EXPECT_FALSE(std::filesystem::exists(csv + ".partial"));
}

// One exchange with the simulator over a connection of the test's own.
std::string Ask(std::uint16_t port, const std::string& message)
{
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    std::string peer;
    EXPECT_EQ(Platform::ConnectTcp("127.0.0.1", port, 3000, socket, peer), Platform::SocketStatus::Ok);
    const std::string line = message + "\n";
    std::size_t sent = 0;
    Platform::SendAll(socket, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), 3000, sent);
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
        std::uint8_t buffer[256];
        std::size_t count = 0;
        if (Platform::ReceiveSome(socket, buffer, sizeof buffer, 3000, count) != Platform::SocketStatus::Ok) {
            break;
        }
        reply.append(reinterpret_cast<const char*>(buffer), count);
    }
    Platform::CloseSocket(socket);
    return reply.substr(0, reply.find('\n'));
}

std::string Files(const std::string& name)
{
    return " --out " + Quoted(TestFile(name + ".csv")) + " --svg " + Quoted(TestFile(name + ".svg"));
}

// A simulator started by hand: pae-host knows it by its identity and has its
// load follow the model, so the figures are the model's; the output is off at the end.
TEST(Sweep, NamedSimulatorFollowsTheModelAndEndsSwitchedOff)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {"--load-ohms", "20"});
    const std::string csv = TestFile("named.csv");
    HostRun run = RunHost("sweep --points 5 --start 25 --stop -10 --supply " + supply.Resource() + Files("named"));
    ASSERT_TRUE(run.succeeded) << run.err;
    const std::vector<CsvRow> rows = ReadSweepCsv(csv);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.front().driveDbm, 25.0);
    EXPECT_EQ(rows.back().driveDbm, -10.0);
    const AmplifierModel model;
    for (const CsvRow& row : rows) {
        EXPECT_NEAR(row.dcPower, model.At(row.driveDbm).dcPower, 1e-12);
    }
    EXPECT_THAT(run.err, HasSubstr("supply " + supply.Resource() + ","));
    EXPECT_THAT(run.err, HasSubstr("its load follows the model amplifier"));
    EXPECT_EQ(Ask(supply.Port(), "INST:NSEL 1;OUTP?"), "0");

    // The points on standard output, alone; the table and figures go to standard error.
    run = RunHost("sweep --points 2 --leave-on --supply " + supply.Resource() + " --out - --svg " +
                  Quoted(TestFile("left-on.svg")));
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_EQ(run.out.rfind(std::string(kSweepCsvHeader) + "\n1,-10,", 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3);
    EXPECT_THAT(run.err, HasSubstr("Results:                  standard output, plot "));
    EXPECT_THAT(run.err, HasSubstr("supply output 1 left on (--leave-on)"));
    EXPECT_EQ(Ask(supply.Port(), "INST:NSEL 1;OUTP?"), "1");
}

// A supply in current limit: its voltage falls, so the power u0 times the
// current and the PAE from it are too high. Those points are flagged.
TEST(Sweep, SupplyInCurrentLimitFlagsItsPoints)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {});
    ASSERT_EQ(Ask(supply.Port(), "INST:NSEL 1;CURR 0.2;*OPC?"), "1");
    const std::string csv = TestFile("limited.csv");
    const HostRun run = RunHost("sweep --points 51 --supply " + supply.Resource() + Files("limited"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const AmplifierModel model;
    std::size_t flagged = 0;
    for (const CsvRow& row : ReadSweepCsv(csv)) {
        const bool limited = model.At(row.driveDbm).supplyCurrent > 0.2 * 1.02;
        EXPECT_EQ(row.check.rfind("\"supply at ", 0) == 0, limited) << row.driveDbm << ": " << row.check;
        flagged += limited ? 1 : 0;
    }
    EXPECT_GT(flagged, 0u);
    EXPECT_THAT(run.out, HasSubstr("Flagged points:           " + std::to_string(flagged) + " "));
    EXPECT_THAT(run.out, HasSubstr("Failed points:            0\n"));
    // The peak lies among the flagged points: no peak is claimed.
    EXPECT_THAT(run.out, HasSubstr("Peak PAE:                 not reached in this sweep\n"));
}

struct SupplyFaultCase {
    const char* label;
    std::vector<std::string> simulatorOptions;  // empty: no simulator, the resource as given
    std::string resource;                       // "PORT" stands for the simulator's port
    std::string message;
};

void PrintTo(const SupplyFaultCase& c, std::ostream* out)
{
    *out << c.label;
}

class SupplyFaultTest : public testing::TestWithParam<SupplyFaultCase> {};

// A supply that cannot serve the sweep stops it before the first point, in words.
TEST_P(SupplyFaultTest, StopsBeforeTheSweepWithTheReason)
{
    std::unique_ptr<SimulatorProcess> supply;
    std::string resource = GetParam().resource;
    if (!GetParam().simulatorOptions.empty()) {
        supply = std::make_unique<SimulatorProcess>(DCSUPPLY_SIM_PATH, GetParam().simulatorOptions);
        resource.replace(resource.find("PORT"), 4, std::to_string(supply->Port()));
    }
    const HostRun run = RunHost("sweep --points 3 --supply " + Quoted(resource) + Files("fault"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("VISA library /"));
    EXPECT_THAT(run.err, HasSubstr("cannot use the supply: "));
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("point 1")));
    EXPECT_FALSE(std::filesystem::exists(TestFile("fault.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupplyFaultTest,
    testing::Values(
        // Nothing listens at this local port.
        SupplyFaultCase{"closed port", {}, "TCPIP0::127.0.0.1::1::SOCKET", "connection refused by 127.0.0.1 port 1"},
        SupplyFaultCase{"not a resource text", {}, "127.0.0.1:5025", "\"127.0.0.1:5025\" is not a valid VISA resource"},
        SupplyFaultCase{"forgotten ::SOCKET", {"--outputs", "3"}, "TCPIP0::127.0.0.1::PORT",
                        "opens no INSTR resource at TCPIP0::127.0.0.1::"},
        SupplyFaultCase{"a class not served", {}, "GPIB0::5::INSTR", "opens no INSTR resource at GPIB0::5::INSTR"},
        SupplyFaultCase{"no answer", {"--no-reply", "*IDN?"}, "TCPIP0::127.0.0.1::PORT::SOCKET",
                        "did not answer *IDN? within 3 s"}));

// A supply that stops answering stops the sweep after 3 points, and its output is switched off.
TEST(Sweep, SupplyThatStopsAnsweringStopsTheSweep)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {"--no-reply", "MEAS:CURR?"});
    HostRun run = RunHost("sweep --points 50 --supply " + supply.Resource() + Files("silent"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("point 3, power measurement: result 6"));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("point 4")));
    EXPECT_THAT(run.err, HasSubstr("stopped: 3 points in a row without the supply's answer"));
    EXPECT_THAT(run.err, HasSubstr("no file written"));
    EXPECT_FALSE(std::filesystem::exists(TestFile("silent.csv")));
    EXPECT_EQ(Ask(supply.Port(), "INST:NSEL 1;OUTP?"), "0");

    run = RunHost("sweep --points 4 --keep-going --supply " + supply.Resource() + Files("silent-kept"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("point 4, power measurement: result 6"));
    EXPECT_THAT(run.out, HasSubstr("Failed points:            4\n"));
    EXPECT_TRUE(std::filesystem::exists(TestFile("silent-kept.csv")));
}

struct SetUpFailureCase {
    const char* label;
    std::vector<std::string> simulatorOptions;
    std::string u0;
    std::string message;  // why, as the supply tells
    std::string otherMessage;  // what the other kind of failure says, which this one must not
};

void PrintTo(const SetUpFailureCase& c, std::ostream* out)
{
    *out << c.label;
}

class SetUpFailureTest : public testing::TestWithParam<SetUpFailureCase> {};

// A failed set-up stops the sweep before its first point; a supply that
// refuses it and one that does not answer read differently.
TEST_P(SetUpFailureTest, StopsTheSweepAndSaysWhy)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, GetParam().simulatorOptions);
    const HostRun run = RunHost("sweep --points 5 --supply " + supply.Resource() + " --param " +
                                Quoted("dc1port=1;u0=" + GetParam().u0 + ";rport=2;recimp=50;srcimp=50") +
                                Files("set-up"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("stopped: the supply's set-up failed: result 6"));
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_THAT(run.err, Not(HasSubstr(GetParam().otherMessage)));
    EXPECT_THAT(run.err, HasSubstr("after 0 of 5 points"));
    EXPECT_THAT(run.err, Not(HasSubstr("point 1")));
    EXPECT_THAT(run.err, HasSubstr("supply output 1 switched off"));
    EXPECT_FALSE(std::filesystem::exists(TestFile("set-up.csv")));
    // The refusal was read and cleared: the next program finds the queue empty.
    EXPECT_EQ(Ask(supply.Port(), "SYST:ERR?").rfind("0,", 0), 0u);
}

const std::string kRefused = "the supply refused it";
const std::string kUnanswered = "the supply reports no error: a step of the set-up was not answered within the "
                                "plug-in's time-out of 3 s";

INSTANTIATE_TEST_SUITE_P(
    Cases, SetUpFailureTest,
    testing::Values(
        // Beyond the simulated supply's 32 V: the error queue and the range say why.
        SetUpFailureCase{"voltage refused", {}, "40",
                         kRefused + " (event status 16: an execution error (-200 to -299, such as a value out of "
                                    "range)); u0 = 40 V is outside the range of its output 1, 0 to 32 V",
                         kUnanswered},
        SetUpFailureCase{"no confirmation", {"--no-reply", "*OPC?"}, "5", kUnanswered, kRefused},
        SetUpFailureCase{"a voltage that settles slower than the time-out", {"--slew-ms", "6000"}, "5", kUnanswered,
                         kRefused}));

// Errors another program left in the queue do not fail a correct sweep: they
// are named and cleared first.
TEST(Sweep, ErrorsQueuedFromBeforeAreNamedAndCleared)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {});
    ASSERT_EQ(Ask(supply.Port(), "INST:NSEL 1;VOLT 40;VOLT 50;*OPC?"), "1");
    const HostRun run = RunHost("sweep --points 3 --supply " + supply.Resource() + Files("leftover"));
    EXPECT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.err, HasSubstr("the supply had 2 errors queued from before: -222,\"Data out of range\"; "
                                   "-222,\"Data out of range\"; event status 16 from before: an execution error"));
    EXPECT_THAT(run.err, HasSubstr("cleared with *CLS"));
    EXPECT_EQ(Ask(supply.Port(), "SYST:ERR?").rfind("0,", 0), 0u);
}

struct DeviationCase {
    const char* label;
    std::string u0;
    std::string check;
};

void PrintTo(const DeviationCase& c, std::ostream* out)
{
    *out << c.label;
}

class VoltageDeviationTest : public testing::TestWithParam<DeviationCase> {};

// A supply that answers with one digit reads 6 V for 5.6 V and 5 V for 5.4 V:
// more than 2 % off u0 either way, so every point is flagged.
TEST_P(VoltageDeviationTest, FlagsEveryPoint)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {"--resolution", "1"});
    const std::string csv = TestFile("deviation.csv");
    const HostRun run = RunHost("sweep --points 5 --supply " + supply.Resource() + " --param " +
                                Quoted("dc1port=1;u0=" + GetParam().u0 + ";rport=2;recimp=50;srcimp=50") +
                                Files("deviation"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<CsvRow> rows = ReadSweepCsv(csv);
    ASSERT_EQ(rows.size(), 5u);
    for (const CsvRow& row : rows) {
        EXPECT_EQ(row.check, "\"" + GetParam().check + "\"");
    }
    EXPECT_THAT(run.out, HasSubstr("Flagged points:           5 "));
}

INSTANTIATE_TEST_SUITE_P(Cases, VoltageDeviationTest,
                         testing::Values(DeviationCase{"high", "5.6", "supply at 6 V, not 5.6 V"},
                                         DeviationCase{"low", "5.4", "supply at 5 V, not 5.4 V"}));

// Failures apart from each other do not stop the sweep: the 2nd, 4th and 6th
// current readings come back as garbage, and the other points are measured.
TEST(Sweep, FailuresNotInARowDoNotStopTheSweep)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {});
    std::atomic<int> readings{0};
    const RewritingProxy proxy(supply.Port(), [&](const std::string& question, const std::string& answer) {
        if (question != "MEAS:CURR?") {
            return answer;
        }
        const int reading = ++readings;
        return reading == 2 || reading == 4 || reading == 6 ? std::string("garbage") : answer;
    });
    const std::string csv = TestFile("apart.csv");
    const HostRun run = RunHost("sweep --points 10 --supply " + proxy.Resource() + Files("apart"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("stopped")));
    EXPECT_THAT(run.out, HasSubstr("Failed points:            3\n"));
    const std::vector<CsvRow> rows = ReadSweepCsv(csv);
    ASSERT_EQ(rows.size(), 10u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].measurementCode, i == 1 || i == 3 || i == 5 ? 6 : 0) << "point " << i + 1;
    }
}

struct SwitchOffCase {
    const char* label;
    std::vector<std::string> simulatorOptions;
    std::string dc1port;
    std::string before;       // sent to the supply before the sweep, or empty
    std::string question;     // a question whose answer the supply gets wrong, or empty
    std::string wrongAnswer;
    std::string warning;      // the last line on standard error
    std::string outputAfter;  // "INST:NSEL n;OUTP?" asked of the supply afterwards
    std::string stateAfter;
};

void PrintTo(const SwitchOffCase& c, std::ostream* out)
{
    *out << c.label;
}

class SwitchOffTest : public testing::TestWithParam<SwitchOffCase> {};

// pae-host calls an output off only once the supply confirmed it selected and
// off; otherwise the warning is the last word and the exit status 1.
TEST_P(SwitchOffTest, ConfirmsOrWarnsLast)
{
    const SwitchOffCase& c = GetParam();
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, c.simulatorOptions);
    if (!c.before.empty()) {
        ASSERT_EQ(Ask(supply.Port(), c.before), "1");
    }
    const RewritingProxy proxy(supply.Port(), [&](const std::string& question, const std::string& answer) {
        return !c.question.empty() && question.find(c.question) != std::string::npos ? c.wrongAnswer : answer;
    });
    const HostRun run = RunHost("sweep --points 3 --supply " + proxy.Resource() + " --param " +
                                Quoted("dc1port=" + c.dc1port + ";u0=5;rport=2;recimp=50;srcimp=50") +
                                Files("switch-off"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string lastLine = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_THAT(lastLine, HasSubstr("warning: could not switch supply output " + c.dc1port + " off: ")) << run.err;
    EXPECT_THAT(lastLine, HasSubstr(c.warning)) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("switched off")));
    EXPECT_EQ(Ask(supply.Port(), c.outputAfter), c.stateAfter);
    EXPECT_EQ(Ask(supply.Port(), "SYST:ERR?").rfind("0,", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchOffTest,
    testing::Values(
        SwitchOffCase{"off not confirmed", {}, "1", "", "OUTP 0;OUTP?", "1",
                      "did not confirm its output 1 off (answered \"1\")", "INST:NSEL 1;OUTP?", "0"},
        SwitchOffCase{"selection not confirmed", {}, "1", "", "INST:NSEL?", "2",
                      "did not select its output 1 (INST:NSEL? answered \"2\"", "INST:NSEL 1;OUTP?", "1"},
        // Output 3 of a supply with two: the set-up fails, and output 2, on
        // and selected before, is left alone.
        SwitchOffCase{"an output the supply lacks", {"--outputs", "2"}, "3", "INST:NSEL 2;VOLT 3;OUTP 1;*OPC?", "", "",
                      "did not select its output 3 (INST:NSEL? answered \"2\", its error queue \"-222,",
                      "INST:NSEL 2;OUTP?", "1"}));

// pae-host's own question that times out gets its answer late; the session is
// dropped, so that answer is never taken for the next question's.
TEST(Sweep, LateAnswerIsNeverTakenForAnother)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {});
    std::atomic<int> loads{0};
    const RewritingProxy proxy(supply.Port(), [&](const std::string& question, const std::string& answer) {
        if (question.rfind("SIMulate:LOAD", 0) == 0 && ++loads == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        return answer;
    });
    const HostRun run = RunHost("sweep --points 6 --keep-going --timeout 500 --supply " + proxy.Resource() +
                                Files("late"));
    EXPECT_THAT(run.err, HasSubstr("point 3, simulator load: " + proxy.Resource() + " did not answer"));
    EXPECT_THAT(run.err, HasSubstr("within 0.5 s"));
    EXPECT_THAT(run.err, Not(HasSubstr("point 4, simulator load")));
    EXPECT_THAT(run.err, HasSubstr("supply output 1 switched off\n"));
    EXPECT_EQ(Ask(supply.Port(), "INST:NSEL 1;OUTP?"), "0");
}

std::uint16_t PortIn(const std::string& text)
{
    const std::string marker = "TCPIP0::127.0.0.1::";
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoul(text.substr(at + marker.size())));
}

// pae-host started in the background with its standard error on a pipe.
class BackgroundHost {
public:
    explicit BackgroundHost(const std::vector<std::string>& arguments)
    {
        int errorPipe[2];
        EXPECT_EQ(pipe(errorPipe), 0);
        std::vector<std::string> command = {PAE_HOST_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::string out = TestFile("stdout.txt");
        process = fork();
        if (process == 0) {
            dup2(errorPipe[1], STDERR_FILENO);
            const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, STDOUT_FILENO);
            close(errorPipe[0]);
            close(errorPipe[1]);
            std::vector<char*> argv;
            for (std::string& argument : command) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            execv(PAE_HOST_PATH, argv.data());
            _exit(127);
        }
        close(errorPipe[1]);
        errors = errorPipe[0];
    }

    ~BackgroundHost()
    {
        if (errors >= 0) {
            close(errors);
        }
        if (process > 0) {
            kill(process, SIGKILL);
            waitpid(process, nullptr, 0);
        }
    }

    // Reads standard error up to the end of the first line holding `text`, or to its end.
    std::string ReadThrough(const std::string& text)
    {
        std::string read;
        for (char c = 0; read.find(text) == std::string::npos || read.back() != '\n';) {
            if (::read(errors, &c, 1) != 1) {
                break;
            }
            read += c;
        }
        return read;
    }

    // Closes pae-host's standard error, as a pager that quits does.
    void CloseErrors()
    {
        close(errors);
        errors = -1;
    }

    void Signal(int signal) { kill(process, signal); }

    // The exit status, or 128 + n for a signal that ended the process.
    int Wait()
    {
        int status = 0;
        EXPECT_EQ(waitpid(process, &status, 0), process);
        process = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status) + 1000;
    }

    pid_t process = -1;
    int errors = -1;
};

struct StopCase {
    const char* label;
    int signal;  // 0: standard error closed
    int status;
    std::string reason;
    bool keepPartial;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.label;
}

class StopTest : public testing::TestWithParam<StopCase> {};

// Every way of being stopped short of a kill ends with the output off, the
// reason named and the signal's exit status.
TEST_P(StopTest, SwitchesTheOutputOffAndSaysWhy)
{
    const StopCase& c = GetParam();
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {});
    const std::string csv = TestFile("stopped.csv");
    const std::string svg = TestFile("stopped.svg");
    std::vector<std::string> arguments = {"sweep", "--points", "100001", "--supply", supply.Resource(), "--out", csv,
                                          "--svg", svg};
    if (c.keepPartial) {
        arguments.push_back("--keep-partial");
    }
    BackgroundHost host(arguments);
    host.ReadThrough("supply identity");
    if (c.signal == 0) {
        host.CloseErrors();
    } else {
        host.ReadThrough("of 100001 points");
        host.Signal(c.signal);
    }
    const std::string rest = c.signal == 0 ? std::string() : host.ReadThrough("no such line");
    EXPECT_EQ(host.Wait(), c.status) << rest;
    EXPECT_EQ(Ask(supply.Port(), "INST:NSEL 1;OUTP?"), "0");
    if (c.signal != 0) {
        EXPECT_THAT(rest, HasSubstr("stopping..."));
        EXPECT_THAT(rest, HasSubstr("supply output 1 switched off"));
        EXPECT_THAT(rest, HasSubstr("stopped: " + c.reason + ", after "));
    }
    EXPECT_FALSE(std::filesystem::exists(csv + ".partial"));
    if (!c.keepPartial) {
        EXPECT_FALSE(std::filesystem::exists(csv));
        EXPECT_FALSE(std::filesystem::exists(svg));
        return;
    }
    // The points measured, marked as incomplete.
    EXPECT_THAT(rest, HasSubstr("marked incomplete (--keep-partial)"));
    const std::string points = ReadWholeFile(csv);
    EXPECT_EQ(points.rfind("# incomplete: ", 0), 0u) << points.substr(0, 200);
    EXPECT_THAT(points.substr(0, points.find('\n')), HasSubstr(" of 100001 points, stopped by " + c.reason));
    EXPECT_THAT(ReadWholeFile(svg), HasSubstr("(incomplete: "));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTest,
    testing::Values(StopCase{"Ctrl-C", SIGINT, 130, "Ctrl-C (SIGINT)", false},
                    StopCase{"Ctrl-C keeping the points", SIGINT, 130, "Ctrl-C (SIGINT)", true},
                    StopCase{"hang-up", SIGHUP, 129, "a hang-up of the terminal or session (SIGHUP)", false},
                    StopCase{"quit", SIGQUIT, 131, "a quit request (SIGQUIT)", false},
                    StopCase{"kill", SIGTERM, 143, "a request to end (SIGTERM)", false},
                    StopCase{"closed pipe", 0, 141, "", false}));

// The simulator started here goes with pae-host.
TEST(Sweep, CtrlCStopsTheSimulatorStartedHere)
{
    BackgroundHost host({"sweep", "--points", "100001", "--out", TestFile("own.csv"), "--svg", TestFile("own.svg")});
    const std::string firstLine = host.ReadThrough("points from");
    host.ReadThrough("supply identity");
    host.Signal(SIGINT);
    const std::string rest = host.ReadThrough("no such line");
    EXPECT_EQ(host.Wait(), 130) << rest;
    EXPECT_THAT(rest, HasSubstr("supply output 1 switched off"));
    const std::uint16_t port = PortIn(firstLine);
    ASSERT_NE(port, 0) << firstLine;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    std::string peer;
    EXPECT_EQ(Platform::ConnectTcp("127.0.0.1", port, 1000, socket, peer), Platform::SocketStatus::Refused);
    if (socket != Platform::kInvalidSocket) {
        Platform::CloseSocket(socket);
    }
}

struct SecondStopCase {
    const char* label;
    bool stallEverything;  // else only the sweep's own current readings
    bool leaveOn;
    std::string message;
    std::string outputAfter;  // "OUTP?" of output 1 once all is over
};

void PrintTo(const SecondStopCase& c, std::ostream* out)
{
    *out << c.label;
}

class SecondStopTest : public testing::TestWithParam<SecondStopCase> {};

// A second Ctrl-C while the sweep waits on the supply ends at once, after one
// attempt to switch the output off over a session of its own.
TEST_P(SecondStopTest, EndsAtOnce)
{
    const SecondStopCase& c = GetParam();
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {});
    std::atomic<bool> stalling{false};
    const RewritingProxy proxy(supply.Port(), [&](const std::string& question, const std::string& answer) {
        if (stalling && (c.stallEverything || question == "MEAS:CURR?")) {
            std::this_thread::sleep_for(std::chrono::seconds(4));
        }
        return answer;
    });
    std::vector<std::string> arguments = {"sweep", "--points", "5000", "--timeout", "500", "--supply",
                                          proxy.Resource(), "--out", TestFile("second.csv"), "--svg",
                                          TestFile("second.svg")};
    if (c.leaveOn) {
        arguments.push_back("--leave-on");
    }
    BackgroundHost host(arguments);
    host.ReadThrough("500 of 5000 points");
    stalling = true;
    host.Signal(SIGINT);
    host.ReadThrough("stopping...");
    host.Signal(SIGINT);
    const std::string rest = host.ReadThrough("no such line");
    EXPECT_EQ(host.Wait(), 130) << rest;
    EXPECT_THAT(rest, HasSubstr("second stop: ending at once"));
    EXPECT_THAT(rest, HasSubstr(c.message));
    EXPECT_EQ(Ask(supply.Port(), "INST:NSEL 1;OUTP?"), c.outputAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondStopTest,
    testing::Values(SecondStopCase{"switched off", false, false, "supply output 1 switched off", "0"},
                    SecondStopCase{"left on", false, true, "supply output 1 left on (--leave-on)", "1"},
                    // The stalled supply answers the second session neither: do it by hand.
                    SecondStopCase{"a supply that answers nothing", true, false,
                                   "warning: could not switch supply output 1 off: ", "1"}));

}  // namespace
}  // namespace RuDad::PaeHost
