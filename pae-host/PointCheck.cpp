/*
 * Flags point figures that cannot be right; each check returns a reason, or an empty string when
 * the figures pass.
 */
#include "pae-host/PointCheck.h"

#include <cmath>
#include <cstdio>

namespace RuDad::PaeHost {

std::string Implausibility(double dcPower, double pae)
{
    if (!std::isfinite(dcPower) || !std::isfinite(pae)) {
        return "not a number";
    }
    if (dcPower <= 0.0) {
        return "DC power 0 or below";
    }
    if (pae > 1.0) {
        return "PAE above 100 %";
    }
    return std::string();
}

std::string VoltageDeviation(double measuredVolts, double setVolts)
{
    if (!std::isfinite(measuredVolts)) {
        return "supply voltage not a number";
    }
    // The tolerance is relative to the set voltage: at 5 V, a reading of 4.85 V is 0.15 V off,
    // which is above the 0.1 V allowed, so it is reported.
    if (std::abs(measuredVolts - setVolts) <= kVoltageTolerance * std::abs(setVolts)) {
        return std::string();
    }
    char text[96];
    std::snprintf(text, sizeof text, "supply at %.3g V, not %.3g V", measuredVolts, setVolts);
    return text;
}

}  // namespace RuDad::PaeHost
