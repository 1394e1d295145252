#include "calculator/PowerAddedEfficiencyCalculator.h"

#include <gtest/gtest.h>

#include <string>

namespace RuDad::PowerAddedEfficiency {
namespace {

TEST(ResultCode, EveryCodeHasItsMessage)
{
    const std::pair<std::uint32_t, std::string> expected[] = {
        {0, "OK"},
        {1, "Invalid input parameter: task type."},
        {2, "Invalid input parameter: additional input text."},
        {3, "Invalid input parameter: number of trace data."},
        {4, "PAE calculation failed."},
        {5, "Device address is invalid."},
        {6, "External device connection was lost."},
        {7, "Unknown error."},
        {0x80000000u, "Unknown error."},
        {4294967295u, "Unknown error."},
    };
    const PowerAddedEfficiencyCalculator calculator;
    for (const auto& [code, message] : expected) {
        EXPECT_EQ(calculator.GetErrorInfo(code), message) << "code " << code;
    }
}

TEST(ResultCode, TableRowsMatchTheirCodes)
{
    for (std::uint32_t code = 0; code <= 6; ++code) {
        EXPECT_EQ(DescribeResult(code).code, static_cast<std::int32_t>(code));
    }
    EXPECT_STREQ(DescribeResult(4).name, "PaeCalculationFailed");
}

TEST(ResultCode, MergeKeepsTheLargerCode)
{
    EXPECT_EQ(Merge(ResultCode::InvalidNumberOfTraceData, ResultCode::InvalidTaskType),
              ResultCode::InvalidNumberOfTraceData);
    EXPECT_EQ(Merge(ResultCode::InvalidTaskType, ResultCode::InvalidNumberOfTraceData),
              ResultCode::InvalidNumberOfTraceData);
    EXPECT_EQ(Merge(ResultCode::Ok, ResultCode::Ok), ResultCode::Ok);
    EXPECT_EQ(Merge(static_cast<ResultCode>(-1), ResultCode::Ok), ResultCode::Ok);
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
