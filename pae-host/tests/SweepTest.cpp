// pae-host sweep as a user runs it, against the simulated supply.
#include "pae-host/AmplifierModel.h"
#include "pae-host/SimulatorProcess.h"
#include "pae-host/SweepTable.h"
#include "pae-host/tests/RunHost.h"
#include "platform/Socket.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;

struct CsvRow {
    double driveDbm;
    double dcPower;
    double pae;
    int measurementCode;
    int calculationCode;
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
        const int fields = std::sscanf(line.c_str(), "%u,%lf,%*f,%*f,%*f,%lf,%lf,%d,%d", &point, &row.driveDbm,
                                       &row.dcPower, &row.pae, &row.measurementCode, &row.calculationCode);
        EXPECT_EQ(fields, 6) << line;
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
        EXPECT_EQ(rows[i].calculationCode, 0) << "point " << i + 1;
        EXPECT_LE(std::abs(rows[i].pae - expected.pae), 1e-9 * std::abs(expected.pae)) << "point " << i + 1;
    }
    EXPECT_EQ(rows.front().driveDbm, -10.0);
    EXPECT_EQ(rows.back().driveDbm, 25.0);

    EXPECT_THAT(run.out, HasSubstr("Small-signal gain:        12.00 dB\n"));
    EXPECT_THAT(run.out, HasSubstr("1 dB compression:         input 16.8"));
    EXPECT_THAT(run.out, HasSubstr("Failed points:            0\n"));
    EXPECT_THAT(run.err, HasSubstr("201 of 201 points"));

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

TEST(Sweep, NamedSupplyIsUsedWithItsOwnLoad)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {"--load-ohms", "20"});
    const std::string csv = TestFile("named.csv");
    const HostRun run = RunHost("sweep --points 3 --supply " + supply.Resource() + " --out " + Quoted(csv) +
                                " --svg " + Quoted(TestFile("named.svg")));
    ASSERT_TRUE(run.succeeded) << run.err;
    // 5 V across the simulator's 20 ohm load, whatever the drive.
    for (const CsvRow& row : ReadSweepCsv(csv)) {
        EXPECT_EQ(row.dcPower, 1.25);
    }
    EXPECT_THAT(run.err, HasSubstr("supply " + supply.Resource() + ","));
}

TEST(Sweep, EveryFailureIsReportedWithItsPointAndText)
{
    // Nothing listens at this local port.
    const HostRun run = RunHost("sweep --points 2 --supply TCPIP0::127.0.0.1::1::SOCKET --out " +
                                Quoted(TestFile("failed.csv")) + " --svg " + Quoted(TestFile("failed.svg")));
    EXPECT_FALSE(run.succeeded);
    const std::string lost = "result 6, External device connection was lost.\n";
    EXPECT_THAT(run.err, HasSubstr("set-up interrupt: " + lost));
    EXPECT_THAT(run.err, HasSubstr("point 1, measurement interrupt: " + lost));
    EXPECT_THAT(run.err, HasSubstr("point 2, measurement interrupt: " + lost));
    EXPECT_THAT(run.out, HasSubstr("Failed points:            2\n"));
}

// The simulated supply refuses a voltage beyond its 32 V: the set-up fails,
// and with it the sweep, although every point is measured.
TEST(Sweep, RefusedSetUpFailsTheSweep)
{
    const HostRun run =
        RunHost("sweep --points 2 --param " + Quoted("dc1port=1;u0=40;rport=2;recimp=50;srcimp=50") + " --out " +
                Quoted(TestFile("refused.csv")) + " --svg " + Quoted(TestFile("refused.svg")));
    EXPECT_FALSE(run.succeeded);
    const std::string lost = "result 6, External device connection was lost.\n";
    EXPECT_THAT(run.err, HasSubstr("set-up interrupt: " + lost));
    EXPECT_THAT(run.out, HasSubstr("Failed points:            0\n"));
    EXPECT_THAT(run.out, HasSubstr("Supply set-up:            failed, " + lost));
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
        execl(PAE_HOST_PATH, PAE_HOST_PATH, "sweep", "--points", "4000000", "--out", csv.c_str(), "--svg",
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
