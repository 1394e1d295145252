// The checks that keep figures which cannot be right from being shown as right.
#pragma once

#include <string>

namespace RuDad::PaeHost {

// The share by which a measured supply voltage may differ from the set one
// before the DC power, the set voltage times the measured current, is in doubt
// (a supply in current limit or constant-current mode).
constexpr double kVoltageTolerance = 0.02;

// Why a point's DC power and PAE cannot be right (not numbers, no power drawn,
// more RF power added than DC power fed), or empty.
std::string Implausibility(double dcPower, double pae);

// Why the measured voltage puts the DC power in doubt, or empty.
std::string VoltageDeviation(double measuredVolts, double setVolts);

}  // namespace RuDad::PaeHost
