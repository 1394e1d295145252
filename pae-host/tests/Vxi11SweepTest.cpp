// pae-host sweep against the simulated supply reached as a VXI-11 instrument.
#include "pae-host/AmplifierModel.h"
#include "pae-host/SimulatorProcess.h"
#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

#include <sstream>
#include <string>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;

// Known by its identity as over a socket: its load follows the model, so each
// point's DC power is the model amplifier's.
TEST(Vxi11Sweep, InstrResourceIsSweptLikeASocket)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {"--vxi11", "--load-ohms", "20"});
    const std::string resource = "TCPIP0::127.0.0.1::inst0::INSTR";
    const HostRun run = RunHost("sweep --points 3 --supply " + resource + " --out " + Quoted(TestFile("instr.csv")) +
                                " --svg " + Quoted(TestFile("instr.svg")));
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Failed points:            0"));
    EXPECT_THAT(run.err, HasSubstr("supply " + resource + ","));
    EXPECT_THAT(run.err, HasSubstr("its load follows the model amplifier"));
    std::istringstream table(ReadWholeFile(TestFile("instr.csv")));
    std::string line;
    std::getline(table, line);
    const AmplifierModel model;
    int points = 0;
    while (std::getline(table, line)) {
        double driveDbm = 0;
        double dcPower = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%*u,%lf,%*f,%*f,%*f,%lf", &driveDbm, &dcPower), 2) << line;
        EXPECT_NEAR(dcPower, model.At(driveDbm).dcPower, 1e-12) << line;
        ++points;
    }
    EXPECT_EQ(points, 3);
}

}  // namespace
}  // namespace RuDad::PaeHost
