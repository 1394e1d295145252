/*
 * Checks the exports through the host-side module wrapper: version and task-type catalogue,
 * copying name lists into the host's text buffers within their count, per-task answers for unit,
 * human names, requirement flag and interrupt requests, cutting long texts, calculation results
 * and codes, error messages and calls after unload. Numeric outputs start at a sentinel so a
 * written zero differs from an untouched field, and texts land in SentinelBuffers so bytes past a
 * NUL or in buffers beyond the count show up.
 */
#include "interface/tests/HostSide.h"

#include <cstring>
#include <string>

namespace RuDad::PaeHost {
namespace {

// Starting value of each numeric output; a test expecting zero fails if the export left the field
// as it was.
constexpr uint32_t kUnwritten = 0xA5A5A5A5u;

TEST(Exports, VersionAndCatalogue)
{
    const PaeModule& module = Module();
    EXPECT_EQ(module.OnLoadDll(), 0);

    VersionRecord plugin{kUnwritten, kUnwritten, kUnwritten};
    VersionRecord second{kUnwritten, kUnwritten, kUnwritten};
    EXPECT_EQ(module.GetVersion(&plugin, &second), 0);
    // The project's version, as the build states it once.
    EXPECT_EQ(std::to_string(plugin.major) + '.' + std::to_string(plugin.minor) + '.' + std::to_string(plugin.patch),
              PAE_VERSION_TEXT);
    // The second record is expected to read 1.0.0.
    EXPECT_EQ((std::array{second.major, second.minor, second.patch}), (std::array{1u, 0u, 0u}));

    uint32_t count = kUnwritten;
    EXPECT_EQ(module.GetNumberOfTaskTypes(&count), 0);
    EXPECT_EQ(count, 4u);
}

class TaskTypesExportTest : public testing::TestWithParam<uint32_t> {};

TEST_P(TaskTypesExportTest, CopiesTheFirstNamesAndTheDefaultText)
{
    const uint32_t count = GetParam();
    const std::vector<std::string> catalogue{"pae", "power", "voltage", "current"};
    // Eight buffers against counts of up to 7, so every buffer the module must leave alone can be
    // checked.
    SentinelBuffers names(8);
    SentinelBuffers defaultText(1);
    EXPECT_EQ(Module().GetTaskTypes(count, names.Pointers(), defaultText.Pointers()), 0);
    for (std::size_t i = 0; i < 8; ++i) {
        // Only the first min(count, 4) buffers get names: with count 7 buffers 0 to 3 hold the
        // four names and 4 to 7 keep the sentinel; with count 0 none is written.
        if (i < std::min<std::size_t>(count, catalogue.size())) {
            EXPECT_TRUE(names.Holds(i, catalogue[i]));
        } else {
            EXPECT_TRUE(names.Untouched(i)) << "buffer " << i;
        }
    }
    // The default parameter text is copied whatever the count, even 0.
    EXPECT_TRUE(defaultText.Holds(0, kDefaultText));
}

INSTANTIATE_TEST_SUITE_P(Counts, TaskTypesExportTest, testing::Values(0u, 2u, 4u, 7u));

// Expected answers for one task type; a rejected task expects every output as zero next to code 1.
struct TraceCase {
    const char* taskType;
    uint32_t unit;
    uint32_t humanNames;
    uint32_t requirementFlag;
    std::array<uint32_t, 4> requests;
    RuDadResultCode code;
};

// Lets test output name a case by its task type.
void PrintTo(const TraceCase& c, std::ostream* out)
{
    *out << '"' << c.taskType << '"';
}

class TraceAnswersExportTest : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceAnswersExportTest, WritesEveryOutput)
{
    const TraceCase& c = GetParam();
    const PaeModule& module = Module();
    const TraceDefinition trace = MakeTraceDefinition("Pae", kDefaultText, 1, c.taskType);

    uint32_t unit = kUnwritten;
    uint32_t humanNames = kUnwritten;
    uint32_t flag = kUnwritten;
    std::array<uint32_t, 4> requests;
    requests.fill(kUnwritten);
    EXPECT_EQ(module.GetUnit(&trace, &unit), c.code);
    EXPECT_EQ(module.GetNumberOfHumanNames(&trace, &humanNames), c.code);
    // Count 0 and a null list: the flag is still written and no list entry is.
    EXPECT_EQ(module.GetTraceRequirements(&trace, &flag, 0, nullptr), c.code);
    EXPECT_EQ(module.GetInterruptRequests(&trace, &requests[0], &requests[1], &requests[2], &requests[3]), c.code);
    EXPECT_EQ(unit, c.unit);
    EXPECT_EQ(humanNames, c.humanNames);
    EXPECT_EQ(flag, c.requirementFlag);
    EXPECT_EQ(requests, c.requests);
}

// Case does not matter, so "PAE" and "CURRENT" are accepted, but otherwise the name must match
// exactly: a trailing space or an empty name gives code 1.
INSTANTIATE_TEST_SUITE_P(TaskTypes, TraceAnswersExportTest,
                         testing::Values(TraceCase{"pae", 0, 3, 1, {0, 0, 0, 0}, 0},
                                         TraceCase{"PAE", 0, 3, 1, {0, 0, 0, 0}, 0},
                                         TraceCase{"Power", 7, 0, 0, {0, 0, 1, 2}, 0},
                                         TraceCase{"voltage", 6, 0, 0, {0, 0, 1, 2}, 0},
                                         TraceCase{"CURRENT", 16, 0, 0, {0, 0, 1, 2}, 0},
                                         TraceCase{"volts", 0, 0, 0, {0, 0, 0, 0}, 1},
                                         TraceCase{"pae ", 0, 0, 0, {0, 0, 0, 0}, 1},
                                         TraceCase{"", 0, 0, 0, {0, 0, 0, 0}, 1}));

class RequirementsExportTest : public testing::TestWithParam<uint32_t> {};

TEST_P(RequirementsExportTest, CopiesAtMostTheAvailableEntries)
{
    const uint32_t count = GetParam();
    // Port 12 shows up as P12 and d12, and plugin name and parameter text end the first entry.
    const std::vector<std::string> expected{"cu(P12)Pae/Power/RPort = 4", "a12d12", "b4d12"};
    const TraceDefinition trace = MakeTraceDefinition("Pae", "RPort = 4", 12, "pae");
    SentinelBuffers buffers(6);
    uint32_t flag = kUnwritten;
    EXPECT_EQ(Module().GetTraceRequirements(&trace, &flag, count, buffers.Pointers()), 0);
    EXPECT_EQ(flag, 1u);
    for (std::size_t i = 0; i < 6; ++i) {
        if (i < std::min<std::size_t>(count, expected.size())) {
            EXPECT_TRUE(buffers.Holds(i, expected[i]));
        } else {
            EXPECT_TRUE(buffers.Untouched(i)) << "buffer " << i;
        }
    }
}

// Counts around the three entries; with 5 only buffers 0 to 2 are written.
INSTANTIATE_TEST_SUITE_P(Counts, RequirementsExportTest, testing::Values(0u, 2u, 3u, 5u));

TEST(Exports, LongRequirementIsCutAt511Characters)
{
    const std::string pluginName(500, 'P');
    const TraceDefinition trace = MakeTraceDefinition(pluginName, kDefaultText, 1, "pae");
    // cu(P1), the 500-character plugin name, /Power/ and the parameter text run past the 511
    // characters a buffer holds before its NUL.
    const std::string full = "cu(P1)" + pluginName + "/Power/" + kDefaultText;
    ASSERT_GT(full.size(), 511u);
    SentinelBuffers buffers(3);
    uint32_t flag = 0;
    EXPECT_EQ(Module().GetTraceRequirements(&trace, &flag, 3, buffers.Pointers()), 0);
    // The first entry keeps its first 511 characters and a NUL; the next entry is still copied
    // whole.
    EXPECT_TRUE(buffers.Holds(0, full.substr(0, 511)));
    EXPECT_TRUE(buffers.Holds(1, "a1d1"));
}

TEST(Exports, TaskTypeIsReadUpToItsNul)
{
    TraceDefinition trace = MakeTraceDefinition("Pae", kDefaultText, 1, "voltage");
    // Writes 15 bytes, "voltage", its NUL and trailing bytes; getting voltage's unit 6 shows
    // nothing after the NUL is read.
    std::memcpy(trace.taskType, "voltage\0garbage", 15);
    uint32_t unit = 0;
    EXPECT_EQ(Module().GetUnit(&trace, &unit), 0);
    EXPECT_EQ(unit, 6u);
}

struct CalculationCase {
    const char* label;
    const char* taskType;
    const char* parameterText;
    std::vector<HostInput> inputs;
    RuDadResultCode code;
    std::array<double, 2> result;
};

void PrintTo(const CalculationCase& c, std::ostream* out)
{
    *out << c.label;
}

class CalculateTraceExportTest : public testing::TestWithParam<CalculationCase> {};

TEST_P(CalculateTraceExportTest, WritesTheResultWhateverTheCode)
{
    const CalculationCase& c = GetParam();
    const TraceDefinition trace = MakeTraceDefinition("Pae", c.parameterText, 1, c.taskType);
    HostInputs inputs(c.inputs);
    // The result's third double shows that nothing is written beyond the pair.
    double result[3] = {-7.0, -7.0, -7.0};
    // Passed for the two untyped pointers, which the export does not read.
    int ignored = 0;
    EXPECT_EQ(Module().CalculateTrace(&trace, &ignored, &ignored, inputs.Count(), inputs.Pointers(), result), c.code);
    EXPECT_EQ(result[0], c.result[0]);
    EXPECT_EQ(result[1], c.result[1]);
    EXPECT_EQ(result[2], -7.0);
}

// Failing cases cover codes 1 to 4: unknown task, missing or unconvertible impedance in the
// parameter text, two inputs instead of three, and a non-pae task; the second example lists its
// inputs in another order than the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalculateTraceExportTest,
    testing::Values(
        CalculationCase{"first worked example",
                        "pae",
                        kDefaultText,
                        {{"cu(P1)Pae/Power/x", {0.05, 0.0}}, {"a1d1", {0.1, 0.0}}, {"b2d1", {1.0, 0.0}}},
                        0,
                        {0.396, 0.0}},
        CalculationCase{"second worked example",
                        "Pae",
                        "recimp=50;srcimp=25",
                        {{"b2d1", {1.2, -1.6}}, {"a1d1", {0.3, 0.4}}, {"cu(P1)Pae/Power/x", {-0.25, 0.0}}},
                        0,
                        {0.28, 0.0}},
        CalculationCase{"unknown task", "volts", kDefaultText, {{"c", {1, 0}}, {"a", {1, 0}}, {"b", {1, 0}}}, 1,
                        {0.0, 0.0}},
        CalculationCase{"missing srcimp", "pae", "recimp=50", {{"c", {1, 0}}, {"a", {1, 0}}, {"b", {1, 0}}}, 2,
                        {0.0, 0.0}},
        CalculationCase{"unconvertible recimp", "pae", "recimp=abc;srcimp=50",
                        {{"c", {1, 0}}, {"a", {1, 0}}, {"b", {1, 0}}}, 2, {0.0, 0.0}},
        CalculationCase{"two inputs", "pae", kDefaultText, {{"c", {1, 0}}, {"a", {1, 0}}}, 3, {0.0, 0.0}},
        CalculationCase{"power trace", "power", kDefaultText, {{"c", {1, 0}}, {"a", {1, 0}}, {"b", {1, 0}}}, 4,
                        {0.0, 0.0}}));

TEST(Exports, ErrorInfoCopiesTheMessage)
{
    // Codes 0 to 6 have their own messages; 7 and the largest 32-bit code both get "Unknown
    // error.".
    const std::pair<uint32_t, std::string> expected[] = {
        {0, "OK"},
        {1, "Invalid input parameter: task type."},
        {2, "Invalid input parameter: additional input text."},
        {3, "Invalid input parameter: number of trace data."},
        {4, "PAE calculation failed."},
        {5, "Device address is invalid."},
        {6, "External device connection was lost."},
        {7, "Unknown error."},
        {4294967295u, "Unknown error."},
    };
    for (const auto& [code, message] : expected) {
        SentinelBuffers text(1);
        EXPECT_EQ(Module().GetErrorInfo(code, text.Pointers()), 0);
        EXPECT_TRUE(text.Holds(0, message)) << "code " << code;
    }
}

TEST(Exports, CalculatorOutlivesUnload)
{
    const PaeModule& module = Module();
    // Unload leaves the calculator in place, so the module still answers afterwards.
    EXPECT_EQ(module.OnUnloadDll(), 0);
    uint32_t count = 0;
    EXPECT_EQ(module.GetNumberOfTaskTypes(&count), 0);
    EXPECT_EQ(count, 4u);
    // Loaded again because every test in the program shares this module object.
    EXPECT_EQ(module.OnLoadDll(), 0);
}

}  // namespace
}  // namespace RuDad::PaeHost
