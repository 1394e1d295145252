/*
 * Maps result codes to their names and host messages through a table indexed by code, and merges
 * two codes by keeping the higher.
 */
#include "calculator/ResultCode.h"

#include <algorithm>
#include <array>

namespace RuDad::PowerAddedEfficiency {

namespace {

constexpr std::array<ResultDescription, 7> kResults{{
    {0, "Ok", "OK"},
    {1, "InvalidTaskType", "Invalid input parameter: task type."},
    {2, "InvalidAdditionalInputText", "Invalid input parameter: additional input text."},
    {3, "InvalidNumberOfTraceData", "Invalid input parameter: number of trace data."},
    {4, "PaeCalculationFailed", "PAE calculation failed."},
    {5, "InvalidDeviceAddress", "Device address is invalid."},
    {6, "ExternalDeviceConnectionLost", "External device connection was lost."},
}};

constexpr ResultDescription kUnknownResult{-1, "Unknown", "Unknown error."};

}  // namespace

const ResultDescription& DescribeResult(std::uint32_t code)
{
    // Rows sit at the index of their code, so the code indexes directly; a negative code passed in
    // arrives unsigned and large and falls to the Unknown row.
    return code < kResults.size() ? kResults[code] : kUnknownResult;
}

ResultCode Merge(ResultCode first, ResultCode second)
{
    return std::max(first, second);
}

}  // namespace RuDad::PowerAddedEfficiency
