/*
 * Checks the calculator's catalogue queries: the task type list, the default parameter text, both
 * versions, the per-task unit, human-name count and requirement flag, and the trace names built
 * for a port. Task types match as whole words, without regard to case. An unknown type returns
 * InvalidTaskType and still sets each numeric answer to zero.
 */
#include "calculator/PowerAddedEfficiencyCalculator.h"

#include <gtest/gtest.h>

#include <string>

namespace RuDad::PowerAddedEfficiency {
namespace {

TEST(Catalogue, NamesDefaultTextAndVersions)
{
    const PowerAddedEfficiencyCalculator calculator;
    std::uint32_t count = 0;
    EXPECT_EQ(calculator.GetNumberOfTaskTypes(count), ResultCode::Ok);
    EXPECT_EQ(count, 4u);

    // Seeded with a stale entry to show that GetTaskTypes replaces the vector's contents instead
    // of appending to them.
    std::vector<std::string> names{"left over"};
    EXPECT_EQ(calculator.GetTaskTypes(names), ResultCode::Ok);
    EXPECT_EQ(names, (std::vector<std::string>{"pae", "power", "voltage", "current"}));

    std::string text;
    EXPECT_EQ(calculator.GetDefaultParameterText(text), ResultCode::Ok);
    EXPECT_EQ(text, "dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50");
    // The 44 counts every character of the text and no terminator.
    EXPECT_EQ(text.size(), 44u);

    // Filled with 9s so that a field the call leaves unwritten fails the check.
    VersionRecord plugin{9, 9, 9};
    VersionRecord second{9, 9, 9};
    EXPECT_EQ(calculator.GetVersion(plugin), ResultCode::Ok);
    EXPECT_EQ(calculator.GetSecondVersion(second), ResultCode::Ok);
    // The project's version, as the build states it once.
    EXPECT_EQ(std::to_string(plugin.major) + '.' + std::to_string(plugin.minor) + '.' + std::to_string(plugin.patch),
              PAE_VERSION_TEXT);
    EXPECT_EQ((std::array{second.major, second.minor, second.patch}), (std::array{1u, 0u, 0u}));
}

struct TaskCase {
    const char* taskType;
    std::uint32_t unit;
    std::uint32_t humanNames;
    std::uint32_t requirementFlag;
    ResultCode code;
};

void PrintTo(const TaskCase& c, std::ostream* out)
{
    *out << '"' << c.taskType << '"';
}

class TaskAnswersTest : public testing::TestWithParam<TaskCase> {};

TEST_P(TaskAnswersTest, AnswersByTaskType)
{
    const TaskCase& c = GetParam();
    const PowerAddedEfficiencyCalculator calculator;
    // 99 marks an unwritten answer; the unknown-type rows expect 0, so these outputs are cleared
    // on failure too.
    std::uint32_t unit = 99;
    std::uint32_t humanNames = 99;
    std::uint32_t flag = 99;
    EXPECT_EQ(calculator.GetUnit(c.taskType, unit), c.code);
    EXPECT_EQ(calculator.GetNumberOfHumanNames(c.taskType, humanNames), c.code);
    EXPECT_EQ(calculator.GetRequirementFlag(c.taskType, flag), c.code);
    EXPECT_EQ(unit, c.unit);
    EXPECT_EQ(humanNames, c.humanNames);
    EXPECT_EQ(flag, c.requirementFlag);
}

INSTANTIATE_TEST_SUITE_P(
    TaskTypes, TaskAnswersTest,
    testing::Values(TaskCase{"pae", 0, 3, 1, ResultCode::Ok}, TaskCase{"PAE", 0, 3, 1, ResultCode::Ok},
                    TaskCase{"Pae", 0, 3, 1, ResultCode::Ok}, TaskCase{"power", 7, 0, 0, ResultCode::Ok},
                    TaskCase{"Voltage", 6, 0, 0, ResultCode::Ok}, TaskCase{"CURRENT", 16, 0, 0, ResultCode::Ok},
                    TaskCase{"volts", 0, 0, 0, ResultCode::InvalidTaskType},
                    TaskCase{" power", 0, 0, 0, ResultCode::InvalidTaskType},
                    TaskCase{"power ", 0, 0, 0, ResultCode::InvalidTaskType},
                    TaskCase{"powers", 0, 0, 0, ResultCode::InvalidTaskType},
                    TaskCase{"", 0, 0, 0, ResultCode::InvalidTaskType}));

struct RequirementsCase {
    const char* taskType;
    std::uint32_t port;
    const char* parameterText;
    std::vector<std::string> expected;
    ResultCode code;
};

void PrintTo(const RequirementsCase& c, std::ostream* out)
{
    *out << '"' << c.taskType << '"' << " port " << c.port << " " << c.parameterText;
}

class RequirementsTest : public testing::TestWithParam<RequirementsCase> {};

TEST_P(RequirementsTest, BuildsTheList)
{
    const RequirementsCase& c = GetParam();
    const PowerAddedEfficiencyCalculator calculator;
    // The stale entry must be gone in every row, including the empty lists for voltage and for an
    // unknown type.
    std::vector<std::string> list{"left over"};
    EXPECT_EQ(calculator.GetTraceRequirements("Pae", c.taskType, c.port, c.parameterText, list), c.code);
    EXPECT_EQ(list, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RequirementsTest,
    testing::Values(
        RequirementsCase{"pae",
                         1,
                         "dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50",
                         {"cu(P1)Pae/Power/dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50", "a1d1", "b2d1"},
                         ResultCode::Ok},
        RequirementsCase{"PAE", 12, "rport=3", {"cu(P12)Pae/Power/rport=3", "a12d12", "b3d12"}, ResultCode::Ok},
        RequirementsCase{"pae", 1, "RPort = 4", {"cu(P1)Pae/Power/RPort = 4", "a1d1", "b4d1"}, ResultCode::Ok},
        RequirementsCase{"pae", 0, "recimp=50", {"cu(P0)Pae/Power/recimp=50", "a0d0", "b1d0"}, ResultCode::Ok},
        RequirementsCase{"pae", 2, "rport=", {"cu(P2)Pae/Power/rport=", "a2d2", "bd2"}, ResultCode::Ok},
        RequirementsCase{"pae", 4294967295u, "rport=X", {"cu(P4294967295)Pae/Power/rport=X", "a4294967295d4294967295",
                                                        "bxd4294967295"}, ResultCode::Ok},
        RequirementsCase{"voltage", 1, "rport=2", {}, ResultCode::Ok},
        RequirementsCase{"watts", 1, "rport=2", {}, ResultCode::InvalidTaskType}));

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
