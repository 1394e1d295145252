/*
 * Runs pae-host on the shipped example waves. The generate command must reproduce the example file
 * byte for byte. The calc command, given the plug-in module, must give each numbered point the PAE
 * that AmplifierModel gives at that point's example drive, with code 0, and must report no flagged
 * points and no failures.
 */
#include "pae-host/ExampleSweep.h"
#include "pae-host/WavesFile.h"
#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>

namespace RuDad::PaeHost {
namespace {

const std::string kExampleWaves = std::string(PAE_EXAMPLES_DIR) + "/amplifier-waves.csv";

TEST(Example, FileIsWhatTheGeneratorWrites)
{
    const std::string regenerated = TestFile("regenerated.csv");
    const HostRun run = RunHost("generate --out " + Quoted(regenerated));
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_EQ(ReadWholeFile(regenerated), ReadWholeFile(kExampleWaves));
}

TEST(Example, PluginEfficiencyMatchesTheModel)
{
    const std::string results = TestFile("example-pae.csv");
    const HostRun run = RunHost("calc --in " + Quoted(kExampleWaves) + " --out " + Quoted(results) +
                                " --module " + Quoted(PAE_MODULE_PATH));
    ASSERT_TRUE(run.succeeded) << "exit status " << run.exitCode << ": " << run.err;

    std::istringstream table(ReadWholeFile(results));
    std::string line;
    std::getline(table, line);
    ASSERT_EQ(line, "point,pae,code,message,check");
    const AmplifierModel model;
    std::uint32_t expectedPoint = 1;
    while (std::getline(table, line)) {
        std::uint32_t point = 0;
        double pae = 0.0;
        int code = -1;
        // The trailing comma ends the format after the code, so the message and check fields are
        // left unread; anything but three conversions stops the test at this row.
        ASSERT_EQ(std::sscanf(line.c_str(), "%u,%lf,%d,", &point, &pae, &code), 3) << line;
        ASSERT_EQ(point, expectedPoint);
        EXPECT_EQ(code, 0) << line;
        const double expected = model.At(ExampleDriveDbm(point)).pae;
        // Relative tolerance of 1e-12: an expected PAE of 0.4 allows 4e-13 either way, and an
        // expected 0 allows no difference at all.
        EXPECT_LE(std::abs(pae - expected), 1e-12 * std::abs(expected)) << "point " << point;
        ++expectedPoint;
    }
    // The counter ends one past the last row, so this holds only when the table has exactly
    // kExamplePoints rows numbered 1 upwards.
    EXPECT_EQ(expectedPoint, kExamplePoints + 1);
    EXPECT_THAT(run.out, testing::HasSubstr("points: 50\n"));
    EXPECT_THAT(run.out, testing::HasSubstr("flagged: 0\nfailures: 0\n"));
}

}  // namespace
}  // namespace RuDad::PaeHost
