// Conversions of parameter values to numbers. A value that does not convert
// yields no number; the caller reports it as a faulty additional input text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace RuDad::PowerAddedEfficiency {

// Optional sign and decimal digits, stopping at the first other character
// ("2x" is 2). Empty when no digit is found or the number exceeds 32 bits.
std::optional<std::int32_t> ToInteger(std::string_view value);

// The runtime's text-to-double conversion as the classic locale has it,
// whatever number locale the host has set, stopping at the first character
// that does not belong to the number ("50ohm" is 50). Empty when nothing
// converts or the number is out of the range of a normal double.
std::optional<double> ToDouble(std::string_view value);

}  // namespace RuDad::PowerAddedEfficiency
