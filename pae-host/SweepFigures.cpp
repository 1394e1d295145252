#include "pae-host/SweepFigures.h"

#include <algorithm>
#include <cmath>

namespace RuDad::PaeHost {

namespace {

// A valid point and where it stands among all points, in order of drive.
struct Valid {
    const SweepPoint* point;
    std::size_t index;
};

struct Crossing {
    std::size_t after;  // the valid point before the crossing
    double fraction;    // of the way to the next one
};

// Where the gain first falls to `targetDb`, between two valid points that are
// neighbours in the sweep; `coarse` when they are too far apart in gain to
// interpolate.
std::optional<Crossing> FindGain(const std::vector<Valid>& points, double targetDb, bool& coarse)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double before = points[i - 1].point->GainDb();
        const double after = points[i].point->GainDb();
        if (before > targetDb && after <= targetDb) {
            if (points[i].index != points[i - 1].index + 1) {
                return std::nullopt;
            }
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
std::optional<PowerLevels> CompressionPoint(const std::vector<Valid>& points, const std::optional<Crossing>& crossing,
                                            double gainDb, double byDb)
{
    if (!crossing) {
        return std::nullopt;
    }
    const double input = Between(points[crossing->after].point->inputDbm, points[crossing->after + 1].point->inputDbm,
                                 crossing->fraction);
    return PowerLevels{input, input + gainDb - byDb};
}

}  // namespace

SweepFigures ComputeFigures(const std::vector<SweepPoint>& sweep)
{
    std::vector<SweepPoint> points = sweep;
    std::stable_sort(points.begin(), points.end(),
                     [](const SweepPoint& a, const SweepPoint& b) { return a.driveDbm < b.driveDbm; });
    SweepFigures figures;
    std::vector<Valid> valid;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].Succeeded()) {
            ++figures.failedPoints;
        } else if (!points[i].check.empty()) {
            ++figures.flaggedPoints;
        } else {
            valid.push_back(Valid{&points[i], i});
        }
    }
    figures.validPoints = valid.size();
    if (valid.size() < kFewestValidPoints) {
        return figures;
    }
    const auto byOutput = [](const Valid& a, const Valid& b) { return a.point->outputDbm < b.point->outputDbm; };
    figures.saturatedOutputDbm = std::max_element(valid.begin(), valid.end(), byOutput)->point->outputDbm;
    const auto byPae = [](const Valid& a, const Valid& b) { return a.point->pae < b.point->pae; };
    const auto peak = std::max_element(valid.begin(), valid.end(), byPae);
    // A peak at either end of the valid points may lie beyond the sweep.
    if (peak != valid.begin() && peak + 1 != valid.end()) {
        figures.peakPae = peak->point->pae;
        figures.peakPaeLevels = PowerLevels{peak->point->inputDbm, peak->point->outputDbm};
    }

    const SweepPoint& lowest = *valid[0].point;
    const SweepPoint& next = *valid[1].point;
    const double stepDb = next.driveDbm - lowest.driveDbm;
    if (!(stepDb > 0.0 && std::abs(next.GainDb() - lowest.GainDb()) <= kFlatGainDbPerDb * stepDb)) {
        return figures;
    }
    const double gainDb = lowest.GainDb();
    figures.smallSignalGainDb = gainDb;
    bool& coarse = figures.compressionTooCoarse;
    const std::optional<Crossing> crossing = FindGain(valid, gainDb - 1.0, coarse);
    figures.compression1Db = CompressionPoint(valid, crossing, gainDb, 1.0);
    figures.compression3Db = CompressionPoint(valid, FindGain(valid, gainDb - 3.0, coarse), gainDb, 3.0);
    if (crossing) {
        figures.paeAtCompression1Db =
            Between(valid[crossing->after].point->pae, valid[crossing->after + 1].point->pae, crossing->fraction);
    }
    return figures;
}

}  // namespace RuDad::PaeHost
