// pae-host sweep against the simulated supply reached as a VXI-11 instrument.
#include "pae-host/SimulatorProcess.h"
#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;

TEST(Vxi11Sweep, InstrResourceIsSweptLikeASocket)
{
    const SimulatorProcess supply(DCSUPPLY_SIM_PATH, {"--vxi11", "--load-ohms", "20"});
    const std::string resource = "TCPIP0::127.0.0.1::inst0::INSTR";
    const HostRun run = RunHost("sweep --points 3 --supply " + resource + " --out " + Quoted(TestFile("instr.csv")) +
                                " --svg " + Quoted(TestFile("instr.svg")));
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Failed points:            0"));
    EXPECT_THAT(run.err, HasSubstr("supply " + resource + ","));
    // 5 V across the simulator's 20 ohm load, whatever the drive.
    EXPECT_THAT(ReadWholeFile(TestFile("instr.csv")), HasSubstr(",1.25,"));
}

}  // namespace
}  // namespace RuDad::PaeHost
