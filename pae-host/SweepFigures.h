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
    double dcVoltage = 0.0;  // volts, the "voltage" trace's value
    RuDadResultCode voltageCode = 0;
    std::string check;  // why the figures of a point that succeeded cannot be right, else empty

    double GainDb() const { return outputDbm - inputDbm; }
    bool Succeeded() const { return measurementCode == 0 && voltageCode == 0 && calculationCode == 0; }
    bool Trusted() const { return Succeeded() && check.empty(); }
};

struct PowerLevels {
    double inputDbm;
    double outputDbm;
};

struct SweepFigures {
    std::optional<double> smallSignalGainDb;    // at the lowest drive, when the gain there is flat
    std::optional<PowerLevels> compression1Db;  // where the gain has fallen by 1 dB
    std::optional<PowerLevels> compression3Db;
    std::size_t validPoints = 0;              // succeeded and not flagged: the figures' points
    std::optional<double> saturatedOutputDbm;  // the highest output power
    std::optional<double> peakPae;            // over the trusted points, when lower ones lie on both sides
    PowerLevels peakPaeLevels{};
    std::optional<double> paeAtCompression1Db;
    std::size_t failedPoints = 0;
    std::size_t flaggedPoints = 0;  // succeeded, but with figures that cannot be right
    bool compressionTooCoarse = false;  // a compression point passed between points too far apart
};

// The gain between the two lowest drive levels may change by this much per dB
// of drive for the lower one's to count as the small-signal gain.
constexpr double kFlatGainDbPerDb = 0.05;
// A compression point is interpolated between the two measured points around
// it only when their gains are at most this far apart.
constexpr double kInterpolationDb = 0.5;

// Below this many valid points no figure is given.
constexpr std::size_t kFewestValidPoints = 2;

// The figures a sweep's valid points bracket, taken in order of drive level (a
// down-sweep gives the same figures); the others stay empty. Failed and
// flagged points are left out of every figure, and a crossing with such a
// point between its two neighbours is not bracketed.
SweepFigures ComputeFigures(const std::vector<SweepPoint>& points);

}  // namespace RuDad::PaeHost
