// One point of a drive-level sweep as the host measured it, and the figures an
// amplifier engineer reads first.
#pragma once

#include "Pae.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

struct SweepPoint {
    std::uint32_t point;
    double driveDbm;
    double inputDbm;   // |a|^2 / Z
    double outputDbm;  // |b|^2 / Z
    double dcPower;    // watts, the "power" trace's value
    double pae;        // plain ratio, the "pae" trace's value
    RuDadResultCode measurementCode;
    RuDadResultCode calculationCode;
    std::string message;  // the plug-in's text of a failure, else empty

    double GainDb() const { return outputDbm - inputDbm; }
    bool Succeeded() const { return measurementCode == 0 && calculationCode == 0; }
};

struct PowerLevels {
    double inputDbm;
    double outputDbm;
};

struct SweepFigures {
    double smallSignalGainDb = 0.0;          // at the lowest drive
    std::optional<PowerLevels> compression1Db;  // where the gain has fallen by 1 dB
    std::optional<PowerLevels> compression3Db;
    double saturatedOutputDbm = 0.0;          // the highest output power
    std::optional<double> peakPae;            // over the points that succeeded
    PowerLevels peakPaeLevels{};
    std::optional<double> paeAtCompression1Db;
    std::size_t failedPoints = 0;
};

// Compression points are interpolated linearly between the two points around
// them; the sweep must start in the amplifier's linear range. Needs one point.
SweepFigures ComputeFigures(const std::vector<SweepPoint>& points);

}  // namespace RuDad::PaeHost
