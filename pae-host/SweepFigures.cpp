#include "pae-host/SweepFigures.h"

#include <algorithm>
#include <cmath>

namespace RuDad::PaeHost {

namespace {

struct Crossing {
    std::size_t after;  // the point before the crossing
    double fraction;    // of the way to the next point
};

// Where the gain first falls to `targetDb`, between two points; `coarse` when
// they are too far apart in gain to interpolate.
std::optional<Crossing> FindGain(const std::vector<SweepPoint>& points, double targetDb, bool& coarse)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double before = points[i - 1].GainDb();
        const double after = points[i].GainDb();
        if (before > targetDb && after <= targetDb) {
            const double drop = before - after;
            if (drop > kInterpolationDb) {
                coarse = true;
                return std::nullopt;
            }
            return Crossing{i - 1, (before - targetDb) / drop};
        }
    }
    return std::nullopt;
}

double Between(double from, double to, double fraction)
{
    return from + (to - from) * fraction;
}

// The levels at `crossing`, where the gain has fallen `byDb` below `gainDb`.
std::optional<PowerLevels> CompressionPoint(const std::vector<SweepPoint>& points,
                                            const std::optional<Crossing>& crossing, double gainDb, double byDb)
{
    if (!crossing) {
        return std::nullopt;
    }
    const double input =
        Between(points[crossing->after].inputDbm, points[crossing->after + 1].inputDbm, crossing->fraction);
    return PowerLevels{input, input + gainDb - byDb};
}

}  // namespace

SweepFigures ComputeFigures(const std::vector<SweepPoint>& sweep)
{
    std::vector<SweepPoint> points = sweep;
    std::stable_sort(points.begin(), points.end(),
                     [](const SweepPoint& a, const SweepPoint& b) { return a.driveDbm < b.driveDbm; });
    SweepFigures figures;
    figures.saturatedOutputDbm =
        std::max_element(points.begin(), points.end(), [](const SweepPoint& a, const SweepPoint& b) {
            return a.outputDbm < b.outputDbm;
        })->outputDbm;
    std::optional<std::size_t> peak;
    std::vector<std::size_t> trusted;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].Succeeded()) {
            ++figures.failedPoints;
        } else if (!points[i].check.empty()) {
            ++figures.flaggedPoints;
        } else {
            if (!peak || points[i].pae > points[trusted[*peak]].pae) {
                peak = trusted.size();
            }
            trusted.push_back(i);
        }
    }
    // A peak at either end of the trusted points may lie beyond the sweep.
    if (peak && *peak > 0 && *peak + 1 < trusted.size()) {
        const SweepPoint& best = points[trusted[*peak]];
        figures.peakPae = best.pae;
        figures.peakPaeLevels = PowerLevels{best.inputDbm, best.outputDbm};
    }

    if (points.size() < 2 || std::abs(points[1].GainDb() - points[0].GainDb()) >
                                 kFlatGainDbPerDb * (points[1].driveDbm - points[0].driveDbm)) {
        return figures;
    }
    const double gainDb = points.front().GainDb();
    figures.smallSignalGainDb = gainDb;
    bool& coarse = figures.compressionTooCoarse;
    const std::optional<Crossing> crossing = FindGain(points, gainDb - 1.0, coarse);
    figures.compression1Db = CompressionPoint(points, crossing, gainDb, 1.0);
    figures.compression3Db = CompressionPoint(points, FindGain(points, gainDb - 3.0, coarse), gainDb, 3.0);
    if (crossing && points[crossing->after].Trusted() && points[crossing->after + 1].Trusted()) {
        figures.paeAtCompression1Db =
            Between(points[crossing->after].pae, points[crossing->after + 1].pae, crossing->fraction);
    }
    return figures;
}

}  // namespace RuDad::PaeHost
