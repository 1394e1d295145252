// The plug-in's result codes, their names and the messages the host shows.
#pragma once

#include <cstdint>

namespace RuDad::PowerAddedEfficiency {

// The numeric order matters: merging keeps the largest code, so a higher code
// outranks a lower one.
enum class ResultCode : std::int32_t {
    Ok = 0,
    InvalidTaskType = 1,
    InvalidAdditionalInputText = 2,
    InvalidNumberOfTraceData = 3,
    PaeCalculationFailed = 4,
    InvalidDeviceAddress = 5,
    ExternalDeviceConnectionLost = 6,
};

struct ResultDescription {
    std::int32_t code;
    const char* name;
    const char* message;
};

// The row of `code`; every value outside 0 to 6 gets the row of "Unknown error.".
const ResultDescription& DescribeResult(std::uint32_t code);

// The larger of two codes, compared as signed integers.
ResultCode Merge(ResultCode first, ResultCode second);

}  // namespace RuDad::PowerAddedEfficiency
