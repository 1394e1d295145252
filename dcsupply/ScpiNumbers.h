// Numbers in the supply's SCPI texts: the voltage written into a setting
// command and the number read from the start of a reply.
#pragma once

#include <optional>
#include <string>

namespace RuDad::PowerAddedEfficiency {

// "%f": fixed notation with six decimals and a point, never an exponent, so
// large values print in full (1e300 gives all 301 digits).
std::string FormatVoltage(double volts);

// The number at the start of a reply ("+2.81000E-01\n" is 0.281): leading white
// space skipped, then an optional sign, digits, an optional point and fraction and
// an optional exponent; whatever follows is ignored. Empty when the reply does not
// begin with such a number or the number is outside the range of a double.
std::optional<double> ReadLeadingNumber(const std::string& reply);

}  // namespace RuDad::PowerAddedEfficiency
