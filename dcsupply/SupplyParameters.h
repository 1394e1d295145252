// The supply's settings in the additional input text: output "dc1port" and
// voltage "u0". A missing key reads as 0 and sets the set's missing-key flag.
#pragma once

#include <cstdint>
#include <optional>

namespace RuDad::PowerAddedEfficiency {

class ParameterSet;

// Empty when the value does not convert.
std::optional<std::int32_t> ReadOutputNumber(ParameterSet& parameters);
std::optional<double> ReadSupplyVoltage(ParameterSet& parameters);

// The outputs a trace may name: 1, 2 and 3.
bool IsSelectableOutput(std::int32_t output);

}  // namespace RuDad::PowerAddedEfficiency
