#include "pae-host/SweepFigures.h"

#include <algorithm>

namespace RuDad::PaeHost {

namespace {

struct Crossing {
    std::size_t after;  // the point before the crossing
    double fraction;    // of the way to the next point
};

// Where the gain first falls to `targetDb`, between two points.
std::optional<Crossing> FindGain(const std::vector<SweepPoint>& points, double targetDb)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double before = points[i - 1].GainDb();
        const double after = points[i].GainDb();
        if (before > targetDb && after <= targetDb) {
            return Crossing{i - 1, (before - targetDb) / (before - after)};
        }
    }
    return std::nullopt;
}

double Between(double from, double to, double fraction)
{
    return from + (to - from) * fraction;
}

std::optional<PowerLevels> CompressionPoint(const std::vector<SweepPoint>& points, double gainDb, double byDb)
{
    const std::optional<Crossing> crossing = FindGain(points, gainDb - byDb);
    if (!crossing) {
        return std::nullopt;
    }
    const double input =
        Between(points[crossing->after].inputDbm, points[crossing->after + 1].inputDbm, crossing->fraction);
    return PowerLevels{input, input + gainDb - byDb};
}

}  // namespace

SweepFigures ComputeFigures(const std::vector<SweepPoint>& points)
{
    SweepFigures figures;
    figures.smallSignalGainDb = points.front().GainDb();
    figures.compression1Db = CompressionPoint(points, figures.smallSignalGainDb, 1.0);
    figures.compression3Db = CompressionPoint(points, figures.smallSignalGainDb, 3.0);
    figures.saturatedOutputDbm =
        std::max_element(points.begin(), points.end(), [](const SweepPoint& a, const SweepPoint& b) {
            return a.outputDbm < b.outputDbm;
        })->outputDbm;
    for (const SweepPoint& point : points) {
        if (!point.Succeeded()) {
            ++figures.failedPoints;
        } else if (!figures.peakPae || point.pae > *figures.peakPae) {
            figures.peakPae = point.pae;
            figures.peakPaeLevels = PowerLevels{point.inputDbm, point.outputDbm};
        }
    }
    const std::optional<Crossing> crossing = FindGain(points, figures.smallSignalGainDb - 1.0);
    if (crossing && points[crossing->after].Succeeded() && points[crossing->after + 1].Succeeded()) {
        figures.paeAtCompression1Db =
            Between(points[crossing->after].pae, points[crossing->after + 1].pae, crossing->fraction);
    }
    return figures;
}

}  // namespace RuDad::PaeHost
