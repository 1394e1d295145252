/*
 * Checks the result-code table and Merge. Rows 0 to 6 carry their own codes, and any other code
 * reads "Unknown error.". Merge returns the numerically larger code, so a negative code merged
 * with Ok yields Ok.
 */
#include "calculator/ResultCode.h"

#include <gtest/gtest.h>

namespace RuDad::PowerAddedEfficiency {
namespace {

// The messages themselves are checked where the host reads them, through the module.
TEST(ResultCode, TableRowsMatchTheirCodes)
{
    for (std::uint32_t code = 0; code <= 6; ++code) {
        EXPECT_EQ(DescribeResult(code).code, static_cast<std::int32_t>(code));
    }
    EXPECT_STREQ(DescribeResult(4).name, "PaeCalculationFailed");
    EXPECT_STREQ(DescribeResult(7).message, "Unknown error.");
    // The largest unsigned code also falls outside the table.
    EXPECT_STREQ(DescribeResult(4294967295u).message, "Unknown error.");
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
