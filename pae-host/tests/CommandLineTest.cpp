#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;

TEST(CommandLine, EveryCommandHasHelp)
{
    for (const char* command : {"", "sweep ", "info ", "calc ", "generate "}) {
        const HostRun run = RunHost(std::string(command) + "--help");
        EXPECT_TRUE(run.succeeded) << command;
        EXPECT_THAT(run.out, HasSubstr("pae-host " + std::string(command))) << command;
    }
}

TEST(CommandLine, InfoUsesTheModuleBesideTheProgram)
{
    const HostRun run = RunHost("info --port 12 --param rport=3");
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.out, HasSubstr(std::string("Plug-in version:        ") + PAE_VERSION_TEXT));
    EXPECT_THAT(run.out, HasSubstr("Default parameter text: dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50"));
    EXPECT_THAT(run.out, HasSubstr("voltage    6     0             0 0 1 2     0"));
    EXPECT_THAT(run.out, HasSubstr("  1  cu(P12)Pae/Power/rport=3\n  2  a12d12\n  3  b3d12\n"));
}

struct FailureCase {
    const char* label;
    std::string arguments;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.label;
}

class CommandLineFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(CommandLineFailureTest, ExplainsAndFails)
{
    const HostRun run = RunHost(GetParam().arguments);
    EXPECT_FALSE(run.succeeded);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFailureTest,
    testing::Values(
        FailureCase{"missing file", "calc --in absent-waves.csv", "absent-waves.csv: cannot open"},
        FailureCase{"module does not load", "info --module absent-module.so",
                    "cannot load the plug-in module absent-module.so"},
        FailureCase{"calc without input", "calc", "calc needs --in"},
        FailureCase{"unknown option", "info --colour red", "unknown argument --colour"},
        FailureCase{"port not a number", "info --port one", "--port needs an unsigned number"},
        FailureCase{"unknown command", "measure", "unknown command measure"},
        FailureCase{"sweep of one point", "sweep --points 1", "at least 2 points"},
        FailureCase{"drive not a number", "sweep --start low", "--start needs a decimal number"}));

TEST(CommandLine, MalformedRowIsNamedByItsLine)
{
    const std::string waves = TestFile("malformed.csv");
    WriteFile(waves, "# two good rows, then one short of a field\npoint,a_re,a_im,b_re,b_im,dc_power\n"
                     "1,0.1,0,1,0,0.05\n2,0.1,0,1,0,0.05\n3,0.1,0,1,0\n");
    const HostRun run = RunHost("calc --in " + Quoted(waves));
    EXPECT_FALSE(run.succeeded);
    EXPECT_THAT(run.err, HasSubstr("malformed.csv:5: malformed row"));
    EXPECT_EQ(run.out, "");
}

TEST(CommandLine, CalcWritesEveryPointWithItsCode)
{
    const std::string waves = TestFile("worked.csv");
    WriteFile(waves, "point,a_re,a_im,b_re,b_im,dc_power\n1,0.1,0,1,0,0.05\n2,0.3,0.4,1.2,-1.6,-0.25\n"
                     "3,0.1,0,1,0,0\n");
    const std::string results = TestFile("worked-pae.csv");

    HostRun run = RunHost("calc --in " + Quoted(waves) + " --out " + Quoted(results));
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_EQ(ReadWholeFile(results), "point,pae,code,message\n1,0.39600000000000002,0,\n"
                                      "2,0.29999999999999999,0,\n3,0,0,\n");
    EXPECT_EQ(run.out, "points: 3\npeak PAE: 0.39600000000000002 at point 1\nfailures: 0\n");

    run = RunHost("calc --in " + Quoted(waves) + " --param \"recimp=50;srcimp=25\"");
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\n2,0.28000000000000003,0,\n"));
    EXPECT_THAT(run.err, HasSubstr("points: 3\n"));

    run = RunHost("calc --in " + Quoted(waves) + " --param recimp=50");
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\n1,0,2,\"Invalid input parameter: additional input text.\"\n"));
    EXPECT_THAT(run.err, HasSubstr("peak PAE: none\nfailures: 3\n"));
}

}  // namespace
}  // namespace RuDad::PaeHost
