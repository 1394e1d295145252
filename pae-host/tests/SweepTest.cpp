// pae-host sweep as a user runs it, against the simulated supply.
#include "pae-host/AmplifierModel.h"
#include "pae-host/SimulatorProcess.h"
#include "pae-host/SweepTable.h"
#include "pae-host/tests/RunHost.h"
#include "platform/Socket.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;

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
    EXPECT_THAT(run.err, HasSubstr("Results:                  -, plot "));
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

// A set-up the supply does not confirm stops the sweep before its first point.
TEST(Sweep, FailedSetUpStopsTheSweep)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {"--no-reply", "*OPC?"});
    const HostRun run = RunHost("sweep --points 5 --supply " + supply.Resource() + Files("no-set-up"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("stopped: the supply's set-up failed: result 6"));
    EXPECT_THAT(run.err, HasSubstr("after 0 of 5 points"));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("point 1")));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("outside the range")));
    EXPECT_FALSE(std::filesystem::exists(TestFile("no-set-up.csv")));
}

// The simulated supply refuses a voltage beyond its 32 V: the refusal in its
// error queue fails the set-up, the sweep stops before its first point, and
// the supply's own range says why.
TEST(Sweep, RefusedSetUpStopsTheSweep)
{
    const HostRun run = RunHost("sweep --points 2 --param " + Quoted("dc1port=1;u0=40;rport=2;recimp=50;srcimp=50") +
                                Files("refused"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("stopped: the supply's set-up failed: result 6, External device connection was lost."));
    EXPECT_THAT(run.err, HasSubstr("u0 = 40 V is outside the range of the supply's output 1, 0 to 32 V"));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("point 1")));
    EXPECT_FALSE(std::filesystem::exists(TestFile("refused.csv")));
}

std::uint16_t PortIn(const std::string& text)
{
    const std::string marker = "TCPIP0::127.0.0.1::";
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoul(text.substr(at + marker.size())));
}

TEST(Sweep, CtrlCStopsCleanlyWithoutFiles)
{
    const std::string csv = TestFile("stopped.csv");
    const std::string svg = TestFile("stopped.svg");
    int errorPipe[2];
    ASSERT_EQ(pipe(errorPipe), 0);
    const pid_t host = fork();
    if (host == 0) {
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[0]);
        close(errorPipe[1]);
        execl(PAE_HOST_PATH, PAE_HOST_PATH, "sweep", "--points", "100001", "--out", csv.c_str(), "--svg",
              svg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errorPipe[1]);
    // The first line names the supply; the sweep is under way once it is out.
    std::string firstLine;
    for (char c = 0; read(errorPipe[0], &c, 1) == 1 && c != '\n';) {
        firstLine += c;
    }
    kill(host, SIGINT);
    std::string rest;
    for (char c = 0; read(errorPipe[0], &c, 1) == 1;) {
        rest += c;
    }
    close(errorPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status)) << firstLine << '\n' << rest;
    EXPECT_EQ(WEXITSTATUS(status), 130) << rest;
    EXPECT_THAT(rest, HasSubstr("no file written"));
    EXPECT_THAT(rest, HasSubstr("supply output 1 switched off"));
    EXPECT_FALSE(std::filesystem::exists(csv));
    EXPECT_FALSE(std::filesystem::exists(svg));
    EXPECT_FALSE(std::filesystem::exists(csv + ".partial"));

    // The simulator it started has gone with it.
    const std::uint16_t port = PortIn(firstLine);
    ASSERT_NE(port, 0) << firstLine;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    std::string peer;
    EXPECT_EQ(Platform::ConnectTcp("127.0.0.1", port, 1000, socket, peer), Platform::SocketStatus::Refused);
    if (socket != Platform::kInvalidSocket) {
        Platform::CloseSocket(socket);
    }
}

}  // namespace
}  // namespace RuDad::PaeHost
