/*
 * Runs the pae-host program with argument strings through RunHost and checks its exit status,
 * standard output, standard error and the files it writes. Input files are made with WriteFile
 * under TestFile names. Expected texts are fixed to the digit, because results are written with
 * full precision. A parameterised suite runs each refused command line and its expected message;
 * the other tests follow calc, generate and info through their successful paths, links and full
 * outputs.
 */
#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;
using testing::Not;

// Three rows: row 1 is a plausible point; row 2 has a negative DC power and row 3 a DC power of 0,
// so both must be flagged. Row 1 with 50 Ω at both ends: (1²/50 − 0.1²/50) / 0.05 = (0.02 −
// 0.0002) / 0.05 = 0.396, the PAE expected below.
const std::string kWorked = "point,a_re,a_im,b_re,b_im,dc_power\n1,0.1,0,1,0,0.05\n2,0.3,0.4,1.2,-1.6,-0.25\n"
                            "3,0.1,0,1,0,0\n";

TEST(CommandLine, EveryCommandHasHelp)
{
    // The empty entry tests the top-level help, whose text holds "pae-host " like every command's
    // help.
    for (const char* command : {"", "sweep ", "info ", "calc ", "generate "}) {
        const HostRun run = RunHost(std::string(command) + "--help");
        EXPECT_TRUE(run.succeeded) << command;
        EXPECT_THAT(run.out, HasSubstr("pae-host " + std::string(command))) << command;
    }
    // Each build's help says what it does without --supply.
    const HostRun sweep = RunHost("sweep --help");
#if defined(_WIN32)
    // This build's help must not also carry the text that belongs to the other kind of build.
    EXPECT_THAT(sweep.out, HasSubstr("This build does not start a simulated supply"));
    EXPECT_THAT(sweep.out, Not(HasSubstr("it starts the simulated supply")));
#else
    EXPECT_THAT(sweep.out, HasSubstr("Without --supply it starts the simulated supply"));
#endif
    const HostRun version = RunHost("--version");
    EXPECT_TRUE(version.succeeded);
    // The version text is fixed when the program is built, so the output must match it exactly.
    EXPECT_EQ(version.out, "pae-host " PAE_VERSION_TEXT "\n");
}

TEST(CommandLine, InfoUsesTheModuleBesideTheProgram)
{
    // Port 12 and rport=3 show up in the requirement texts printed for each trace, e.g.
    // "cu(P12)Pae/Power/rport=3" and "b3d12".
    const HostRun run = RunHost("info --port 12 --param rport=3");
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.out, HasSubstr(std::string("Plug-in version:        ") + PAE_VERSION_TEXT));
    EXPECT_THAT(run.out, HasSubstr("Second version:         1.0.0 (the second record"));
    EXPECT_THAT(run.out, HasSubstr("Default parameter text: dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50"));
    EXPECT_THAT(run.out, HasSubstr("voltage    6 (V)     0             0 0 1 2     0"));
    EXPECT_THAT(run.out, HasSubstr("pae        0 (none)  3"));
    EXPECT_THAT(run.out, HasSubstr("  1  cu(P12)Pae/Power/rport=3\n  2  a12d12\n  3  b3d12\n"));
}

TEST(CommandLine, ModuleByBareNameIsTheOneInTheCurrentFolder)
{
    const std::filesystem::path module(PAE_MODULE_PATH);
    // The module is named only by its file name and run from its own folder, as the test name
    // says, so it can be found only there.
    const HostRun run = RunHost("info --module " + Quoted(module.filename().string()), std::string(),
                                module.parent_path().string());
    ASSERT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.out, HasSubstr(std::string("Plug-in version:        ") + PAE_VERSION_TEXT));
}

// One refused command line: the name shown for the case, the arguments, the expected exit status
// (2 for usage, 1 for failure) and a part of the expected error text.
struct FailureCase {
    const char* label;
    std::string arguments;
    int exitCode;
    std::string message;
};

// Gives each case its label as its printed name in test output.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.label;
}

// Each case runs in a folder of its own, which holds the waves file "waves.csv".
class CommandLineFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(CommandLineFailureTest, ExplainsAndFails)
{
    WriteFile(TestFile("waves.csv"), kWorked);
    // The header line with its newline and no rows: calc must refuse it with "no points after the
    // header".
    WriteFile(TestFile("header.csv"), kWorked.substr(0, kWorked.find('\n') + 1));
    const HostRun run = RunHost(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    // A usage error points to the help instead of printing it.
    if (GetParam().exitCode == 2) {
        EXPECT_THAT(run.err, HasSubstr("\ntry pae-host "));
        EXPECT_THAT(run.err, Not(HasSubstr("--module PATH")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFailureTest,
    testing::Values(
        FailureCase{"missing file", "calc --in absent-waves.csv", 1, "absent-waves.csv: cannot open"},
#if !defined(_WIN32)
        FailureCase{"missing file's reason", "calc --in absent-waves.csv", 1,
                    "absent-waves.csv: cannot open the waves file: No such file or directory"},
#endif
        FailureCase{"value joined by =", "info --port=one", 2, "--port needs an unsigned number, not \"one\""},
        FailureCase{"flag with a value", "sweep --keep-going=yes", 2, "the option --keep-going takes no value"},
        FailureCase{"time-out of 0", "sweep --timeout 0", 2, "--timeout takes 1 to 600000 ms"},
        FailureCase{"module does not load", "info --module absent-module.so", 1,
                    "cannot load the plug-in module absent-module.so: "},
        FailureCase{"generate with a module that does not load", "generate --module absent-module.so", 1,
                    "cannot load the plug-in module absent-module.so: "},
        FailureCase{"calc without input", "calc", 2, "calc needs --in"},
        FailureCase{"unknown option", "info --colour red", 2, "unknown argument --colour"},
        FailureCase{"port not a number", "info --port one", 2, "--port needs an unsigned number"},
        FailureCase{"unknown command", "measure", 2, "unknown command measure"},
        FailureCase{"sweep of one point", "sweep --points 1", 2, "--points takes 2 to 100001"},
        FailureCase{"sweep of too many points", "sweep --points 4000000000", 2, "--points takes 2 to 100001"},
        FailureCase{"generate of too many points", "generate --points 100002", 2, "--points takes 2 to 100001"},
        FailureCase{"drive not a number", "sweep --start low", 2, "--start needs a decimal number"},
        FailureCase{"drive beyond a physical range", "sweep --stop 1e300", 2, "--stop takes -150 to 60"},
        FailureCase{"drive below a physical range", "sweep --start -200", 2, "--start takes -150 to 60"},
        FailureCase{"calc output is its input", "calc --in waves.csv --out ./waves.csv", 2,
                    "--out names the waves file"},
        FailureCase{"sweep files the same", "sweep --out same.csv --svg ./same.csv", 2,
                    "--out and --svg name the same file"},
        FailureCase{"output a folder", "calc --in waves.csv --out .", 1, "is a folder"},
#if !defined(_WIN32)
        FailureCase{"output a device", "generate --out /dev/null", 1, "/dev/null: is not a regular file"},
        FailureCase{"output a full device", "calc --in waves.csv --out /dev/full", 1,
                    "/dev/full: is not a regular file"},
#endif
        FailureCase{"sweep into a missing folder", "sweep --out no-such-folder/pae.csv", 1, "cannot write here: "},
        FailureCase{"sweep without u0", "sweep --param \"dc1port=1;rport=2;recimp=50;srcimp=50\"", 2,
                    "u0 is missing: the supply would be set to 0 V"},
        FailureCase{"sweep without impedances", "sweep --param \"dc1port=1;u0=5;rport=2\"", 2,
                    "recimp is missing"},
        // The plug-in refuses these, or misuses them; named before the supply is touched.
        FailureCase{"sweep of an output beyond 3", "sweep --param \"dc1port=4;u0=5;rport=2;recimp=50;srcimp=50\"", 2,
                    "dc1port=4: dc1port takes a supply output, a whole number 1 to 3"},
        FailureCase{"sweep of output 0", "sweep --param \"dc1port=0x;u0=5;rport=2;recimp=50;srcimp=50\"", 2,
                    "dc1port=0x: dc1port takes a supply output"},
        FailureCase{"sweep without a voltage", "sweep --param \"dc1port=1;u0=volts;rport=2;recimp=50;srcimp=50\"", 2,
                    "u0=volts: u0 takes the supply voltage in volts, a decimal number"},
        FailureCase{"sweep with a port that is no number", "sweep --param \"dc1port=1;u0=5;rport=b;recimp=50;srcimp=50\"",
                    2, "rport=b: rport takes the receiver port, a whole number 1 or more"},
        FailureCase{"sweep with no impedance", "sweep --param \"dc1port=1;u0=5;rport=2;recimp=50;srcimp=0\"", 2,
                    "srcimp=0: srcimp takes the source impedance in ohms, a decimal number above 0"},
        FailureCase{"calc with an impedance below 0", "calc --in waves.csv --param \"rport=2;recimp=-5;srcimp=50\"", 2,
                    "recimp=-5: recimp takes the receiver impedance in ohms, a decimal number above 0"},
        FailureCase{"calc of a waves file of no points", "calc --in header.csv", 1, "header.csv: no points after the header"}));

#if !defined(_WIN32)
// A full disk: every command that writes to standard output says so and fails.
TEST(CommandLine, FullStandardOutputFails)
{
    const std::string waves = TestFile("full-waves.csv");
    WriteFile(waves, kWorked);
    for (const std::string& arguments : {std::string("generate"), "calc --in " + Quoted(waves) + " --out -",
                                         std::string("info"), std::string("--version")}) {
        // Standard output goes to a device that refuses every write, so each command must fail
        // with status 1 and say so.
        const HostRun run = RunHost(arguments, "/dev/full");
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_THAT(run.err, HasSubstr("standard output: cannot write: No space left on device")) << arguments;
    }
}
#endif

TEST(CommandLine, MalformedRowIsNamedByItsLine)
{
    const std::string waves = TestFile("malformed.csv");
    WriteFile(waves, "# two good rows, then one short of a field\npoint,a_re,a_im,b_re,b_im,dc_power\n"
                     "1,0.1,0,1,0,0.05\n2,0.1,0,1,0,0.05\n3,0.1,0,1,0\n");
    const HostRun run = RunHost("calc --in " + Quoted(waves));
    EXPECT_FALSE(run.succeeded);
    EXPECT_THAT(run.err, HasSubstr("malformed.csv:5: malformed row"));
    // Nothing reaches standard output: no row is written once a row fails.
    EXPECT_EQ(run.out, "");
}

TEST(CommandLine, CalcWritesEveryPointWithItsCodeAndCheck)
{
    const std::string waves = TestFile("worked.csv");
    WriteFile(waves, kWorked);
    const std::string results = TestFile("worked-pae.csv");

    // A negative and a zero DC power cannot be right: flagged, exit status 1.
    HostRun run = RunHost("calc --in " + Quoted(waves) + " --out " + Quoted(results));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Row 2's negative and row 3's zero DC power still give a result with code 0; only the check
    // column marks them.
    EXPECT_EQ(ReadWholeFile(results), "point,pae,code,message,check\n1,0.39600000000000002,0,,\n"
                                      "2,0.29999999999999999,0,,\"DC power 0 or below\"\n"
                                      "3,0,0,,\"DC power 0 or below\"\n");
    EXPECT_EQ(run.out, "points: 3\npeak PAE: 0.39600000000000002 at point 1\nflagged: 2\nfailures: 0\n");

    // Both rows below are taken with srcimp=25 and recimp=50: row 1 gives (0.02 − 0.0004) / 0.05 =
    // 0.392, and row 2 with b = 10 gives (2 − 0.0004) / 0.05 = 39.992, above 100 % and so flagged.
    WriteFile(waves, "point,a_re,a_im,b_re,b_im,dc_power\n1,0.1,0,1,0,0.05\n2,0.1,0,10,0,0.05\n");
    run = RunHost("calc --in " + Quoted(waves) + " --out - --param \"rport=2;recimp=50;srcimp=25\"");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\n1,0.39199999999999996,0,,\n2,39.991999999999997,0,,\"PAE above 100 %\"\n"));
    // With --out -, the table takes standard output, so the summary goes to standard error.
    EXPECT_THAT(run.err, HasSubstr("points: 2\n"));

    WriteFile(waves, "point,a_re,a_im,b_re,b_im,dc_power\n1,0.1,0,1,0,0.05\n");
    run = RunHost("calc --in " + Quoted(waves));
    EXPECT_TRUE(run.succeeded) << run.err;
    // "-" is standard input.
    run = RunHost("calc --in - <" + Quoted(waves));
    EXPECT_TRUE(run.succeeded) << run.err;
    EXPECT_EQ(run.out, "point,pae,code,message,check\n1,0.39600000000000002,0,,\n");

    // Every point failed: exit status 1, and the missing key named first.
    run = RunHost("calc --in " + Quoted(waves) + " --param recimp=25");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("srcimp is missing: every PAE point would fail"));
    EXPECT_THAT(run.out, HasSubstr("\n1,0,2,\"Invalid input parameter: additional input text. (rport is missing: "
                                   "the output wave b would be taken at port 1; srcimp is missing: every PAE point "
                                   "would fail (no source impedance))\",\n"));
    EXPECT_THAT(run.err, HasSubstr("peak PAE: none\nflagged: 0\nfailures: 1\n"));
}

// A result file is written whole or not at all; a link is written through.
TEST(CommandLine, ResultFilesAreReplacedWholeThroughLinks)
{
    const std::string waves = TestFile("linked-waves.csv");
    WriteFile(waves, "point,a_re,a_im,b_re,b_im,dc_power\n1,0.1,0,1,0,0.05\n");
    const std::string target = TestFile("linked-target.csv");
    const std::string link = TestFile("linked.csv");
    WriteFile(target, "old\n");
    // Removes a link left by an earlier run, as create_symlink fails when the name is already
    // taken.
    std::filesystem::remove(link);
    std::error_code noLinks;
    std::filesystem::create_symlink(target, link, noLinks);
    // Some systems or accounts cannot make symbolic links; the test is skipped there, not failed.
    if (noLinks) {
        GTEST_SKIP() << "no symbolic links here: " << noLinks.message();
    }
    const HostRun run = RunHost("calc --in " + Quoted(waves) + " --out " + Quoted(link));
    ASSERT_TRUE(run.succeeded) << run.err;
    // The link stays a link and its target gets the new content, so the output is written through
    // the link, not over it.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(target), "point,pae,code,message,check\n1,0.39600000000000002,0,,\n");

    // The link's target is not a waves file's replacement either.
    const HostRun refused = RunHost("calc --in " + Quoted(waves) + " --out " + Quoted(link) + " --in " + Quoted(target));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("--out names the waves file"));
}

TEST(CommandLine, GenerateTakesPointsAndWritesWhole)
{
    const std::string waves = TestFile("generated.csv");
    HostRun run = RunHost("generate --points 3 --out " + Quoted(waves) + " --module " + Quoted(PAE_MODULE_PATH));
    ASSERT_TRUE(run.succeeded) << run.err;
    const std::string text = ReadWholeFile(waves);
    // Three points from −10 to 24.3 dBm give steps of (24.3 − (−10)) / 2 = 17.15 dB.
    EXPECT_THAT(text, HasSubstr("# Drive -10 dBm in steps of 17.15 dB, 3 points.\n"));
    EXPECT_THAT(text, HasSubstr("\n3,"));
    // Exactly three points are written: there is a row 3 and no row 4.
    EXPECT_THAT(text, Not(HasSubstr("\n4,")));
    run = RunHost("calc --in " + Quoted(waves));
    // The generated file must go through calc with no failed or flagged point.
    EXPECT_TRUE(run.succeeded) << run.err;
    EXPECT_THAT(run.err, HasSubstr("points: 3\n"));
}

}  // namespace
}  // namespace RuDad::PaeHost
