/*
 * Evaluates the amplifier at one drive level using the header's formulas: converts the settings
 * from dB, dBm and degrees, applies the Rapp curve, builds the waves, then derives supply current,
 * DC power and PAE.
 */
#include "pae-host/AmplifierModel.h"

#include <cmath>
#include <numbers>

namespace RuDad::PaeHost {

namespace {

double DbmToWatts(double dbm)
{
    // For example, 30 dBm is 1 W and 18 dBm is about 0.0631 W.
    return 1e-3 * std::pow(10.0, dbm / 10.0);
}

double DegreesToRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

}  // namespace

AmplifierModel::AmplifierModel(const AmplifierSettings& amplifierSettings) : settings(amplifierSettings)
{
}

AmplifierPoint AmplifierModel::At(double driveDbm) const
{
    const double gain = std::pow(10.0, settings.gainDb / 10.0);
    const double saturated = DbmToWatts(settings.saturatedOutputDbm);
    const double s = settings.smoothness;

    AmplifierPoint point{};
    point.inputPower = DbmToWatts(driveDbm);
    const double linear = gain * point.inputPower;
    // With defaults and 18 dBm drive, linear = 15.85 × 0.0631 ≈ 1.0 W, equal to P_sat, so with s =
    // 2 the output is 1/√2 ≈ 0.707 W.
    point.outputPower = linear / std::pow(1.0 + std::pow(linear / saturated, s), 1.0 / s);

    const double compression = point.outputPower / saturated;
    const double phase = DegreesToRadians(settings.insertionPhaseDegrees + settings.amPmDegrees * compression);
    point.a = std::sqrt(point.inputPower * settings.impedance);
    point.b = std::polar(std::sqrt(point.outputPower * settings.impedance), phase);

    // Continuing the example, √0.707 ≈ 0.841 gives 0.08 + 0.27 × 0.841 ≈ 0.307 A, then 1.535 W DC
    // and PAE ≈ (0.707 − 0.063)/1.535 ≈ 0.42.
    point.supplyCurrent = settings.quiescentCurrent +
                          (settings.saturatedCurrent - settings.quiescentCurrent) * std::sqrt(compression);
    point.dcPower = settings.supplyVoltage * point.supplyCurrent;
    point.pae = (point.outputPower - point.inputPower) / point.dcPower;
    return point;
}

}  // namespace RuDad::PaeHost
