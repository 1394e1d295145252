/*
 * Checks ComputeFigures and PrintFigures on sweeps built straight from AmplifierModel, with no
 * program run. The model's powers are turned into dBm, and each figure is compared with what the
 * model's curve gives in closed form. Other tests take a model sweep and mark points as failed
 * (nonzero codes) or flagged (check text), shifting their values so that a figure drawn from them
 * would show. Those points must be left out, and a figure is withheld where they break its
 * bracket.
 */
#include "pae-host/AmplifierModel.h"
#include "pae-host/SweepFigures.h"
#include "pae-host/SweepTable.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace RuDad::PaeHost {
namespace {

double Dbm(double watts)
{
    // Watts to dBm: 1 W gives 10·log10(1000) = 30 dBm, and 1 mW gives 0 dBm.
    return 10.0 * std::log10(watts * 1000.0);
}

std::vector<SweepPoint> ModelSweep(double fromDbm, double toDbm, std::uint32_t count)
{
    const AmplifierModel model;
    std::vector<SweepPoint> points;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Evenly spaced drive including both ends: -10 to 25 dBm over 201 points steps 0.175 dB.
        // Every caller passes at least 2 points, and from and to may be equal for a sweep at one
        // level.
        const double drive = fromDbm + (toDbm - fromDbm) * i / (count - 1);
        const AmplifierPoint p = model.At(drive);
        // Points are numbered from 1; input and output power are stored in dBm, while DC power and
        // PAE are kept as the model gives them.
        points.push_back(
            SweepPoint{i + 1, drive, Dbm(p.inputPower), Dbm(p.outputPower), p.dcPower, p.pae, 0, 0, "", 5.0, 0, ""});
    }
    return points;
}

// Where the default model's gain has fallen by `dB`: with Rapp smoothness 2,
// G P_in / P_sat = sqrt(10^(dB/5) - 1).
double CompressionInputDbm(double dB)
{
    const AmplifierSettings settings;
    // For 1 dB: 10^0.2 - 1 = 0.585, whose square root 0.765 is -1.16 dB, so the input lies 1.16 dB
    // below the saturated output minus the gain.
    return settings.saturatedOutputDbm + 10.0 * std::log10(std::sqrt(std::pow(10.0, dB / 5.0) - 1.0)) -
           settings.gainDb;
}

TEST(SweepFigures, ModelAmplifierFiguresMatchItsCurve)
{
    const std::vector<SweepPoint> points = ModelSweep(-10.0, 25.0, 201);
    const SweepFigures figures = ComputeFigures(points);
    ASSERT_TRUE(figures.smallSignalGainDb);
    EXPECT_NEAR(*figures.smallSignalGainDb, 12.0, 1e-4);
    ASSERT_TRUE(figures.compression1Db && figures.compression3Db);
    EXPECT_NEAR(figures.compression1Db->inputDbm, CompressionInputDbm(1.0), 0.01);
    // At 1 dB compression the gain is 12 - 1 = 11 dB, and at 3 dB it is 9 dB, so the output is the
    // input plus that gain.
    EXPECT_NEAR(figures.compression1Db->outputDbm, figures.compression1Db->inputDbm + 11.0, 1e-3);
    EXPECT_NEAR(figures.compression3Db->inputDbm, CompressionInputDbm(3.0), 0.01);
    EXPECT_NEAR(figures.compression3Db->outputDbm, figures.compression3Db->inputDbm + 9.0, 1e-3);
    EXPECT_EQ(figures.saturatedOutputDbm, points.back().outputDbm);
    EXPECT_EQ(figures.validPoints, points.size());

    const auto peak = std::max_element(points.begin(), points.end(),
                                       [](const SweepPoint& a, const SweepPoint& b) { return a.pae < b.pae; });
    EXPECT_EQ(figures.peakPae, peak->pae);
    EXPECT_EQ(figures.peakPaeLevels.inputDbm, peak->inputDbm);
    ASSERT_TRUE(figures.paeAtCompression1Db);
    EXPECT_NEAR(*figures.paeAtCompression1Db, AmplifierModel().At(CompressionInputDbm(1.0)).pae, 1e-3);
    EXPECT_EQ(figures.failedPoints, 0u);
    EXPECT_FALSE(figures.compressionTooCoarse);

    // Swept down, the same figures.
    const SweepFigures down = ComputeFigures(std::vector<SweepPoint>(points.rbegin(), points.rend()));
    EXPECT_EQ(down.smallSignalGainDb, figures.smallSignalGainDb);
    EXPECT_EQ(down.compression1Db->inputDbm, figures.compression1Db->inputDbm);
    EXPECT_EQ(down.peakPae, figures.peakPae);
    EXPECT_EQ(down.paeAtCompression1Db, figures.paeAtCompression1Db);
}

TEST(SweepFigures, FailedPointsAndUnreachedCompression)
{
    std::vector<SweepPoint> points = ModelSweep(-10.0, 10.0, 21);
    // Both of the two highest drives fail, at 10 and 9 dBm, one in its measurement and one in its
    // calculation; 10 dBm is still below 1 dB compression.
    points.back().measurementCode = 6;
    points.back().pae = 0.0;
    points[19].calculationCode = 2;
    points[19].pae = 1.0;  // ignored: the point failed
    const SweepFigures figures = ComputeFigures(points);
    EXPECT_FALSE(figures.compression1Db);
    EXPECT_FALSE(figures.compression3Db);
    EXPECT_FALSE(figures.paeAtCompression1Db);
    EXPECT_FALSE(figures.compressionTooCoarse);
    // The PAE still rises at the last point that succeeded: its peak lies beyond the sweep.
    EXPECT_FALSE(figures.peakPae);
    EXPECT_EQ(figures.failedPoints, 2u);
}

TEST(SweepFigures, FlaggedPointsStayOutOfThePeak)
{
    std::vector<SweepPoint> points = ModelSweep(-10.0, 25.0, 201);
    const auto peak = std::max_element(points.begin(), points.end(),
                                       [](const SweepPoint& a, const SweepPoint& b) { return a.pae < b.pae; });
    peak->check = "supply at 3.9 V, not 5 V";
    // A PAE of 3.0 at a low drive would become the peak if flagged points counted.
    points[10].pae = 3.0;
    points[10].check = "PAE above 100 %";
    const SweepFigures figures = ComputeFigures(points);
    EXPECT_EQ(figures.flaggedPoints, 2u);
    EXPECT_EQ(figures.failedPoints, 0u);
    ASSERT_TRUE(figures.peakPae);
    EXPECT_LT(*figures.peakPae, peak->pae);
    // With the true peak flagged, the reported peak falls to the larger of its two unflagged
    // neighbours.
    EXPECT_EQ(*figures.peakPae, std::max((peak - 1)->pae, (peak + 1)->pae));
}

// Figures that the points do not bracket closely are not given.
TEST(SweepFigures, CoarseOrCompressedSweepsGiveNoFigures)
{
    // Two points bracket nothing, while eleven points 3.5 dB apart still give a gain and a peak
    // but bracket compression too loosely, which compressionTooCoarse reports.
    const SweepFigures two = ComputeFigures(ModelSweep(-10.0, 25.0, 2));
    EXPECT_FALSE(two.smallSignalGainDb);
    EXPECT_FALSE(two.compression1Db);
    EXPECT_FALSE(two.peakPae);

    const SweepFigures coarse = ComputeFigures(ModelSweep(-10.0, 25.0, 11));
    ASSERT_TRUE(coarse.smallSignalGainDb);
    EXPECT_FALSE(coarse.compression1Db);
    EXPECT_FALSE(coarse.compression3Db);
    EXPECT_TRUE(coarse.compressionTooCoarse);
    EXPECT_TRUE(coarse.peakPae);

    // Starting deep in compression, the lowest drive's gain is not the small-signal gain.
    const SweepFigures compressed = ComputeFigures(ModelSweep(18.0, 25.0, 101));
    EXPECT_FALSE(compressed.smallSignalGainDb);
    EXPECT_FALSE(compressed.compression1Db);
}

// The index of the first point at or below the 1 dB compressed gain.
std::size_t AboveCompression(const std::vector<SweepPoint>& points)
{
    std::size_t i = 0;
    // Walks up from the lowest drive until the gain is 1 dB below the first point's; the sweep
    // must reach that compression, as a model sweep to 25 dBm does.
    while (points[i].GainDb() > points.front().GainDb() - 1.0) {
        ++i;
    }
    return i;
}

// Flagged points are in no figure: not the saturated power, not the gain, not
// a crossing whose neighbour they are.
TEST(SweepFigures, FlaggedPointsStayOutOfEveryFigure)
{
    const std::vector<SweepPoint> model = ModelSweep(-10.0, 25.0, 201);
    struct Case {
        const char* label;
        std::size_t flagged;
    };
    const std::size_t crossing = AboveCompression(model);
    // The highest point, the lowest point, and the two points on either side of the 1 dB crossing.
    for (const Case& c : {Case{"highest output", model.size() - 1}, Case{"lowest drive", 0},
                          Case{"just above the 1 dB crossing", crossing},
                          Case{"just below the 1 dB crossing", crossing - 1}}) {
        std::vector<SweepPoint> points = model;
        points[c.flagged].check = "supply at 5.25 V, not 5 V";
        points[c.flagged].outputDbm += 3.0;  // a figure taken from it would show
        points[c.flagged].inputDbm -= 3.0;
        points[c.flagged].pae = 0.9;
        const SweepFigures figures = ComputeFigures(points);
        EXPECT_EQ(figures.flaggedPoints, 1u) << c.label;
        // A flagged point counts as neither valid nor failed: 201 points leave 200 valid.
        EXPECT_EQ(figures.validPoints, model.size() - 1) << c.label;
        EXPECT_NE(figures.saturatedOutputDbm, points[c.flagged].outputDbm) << c.label;
        ASSERT_TRUE(figures.smallSignalGainDb) << c.label;
        EXPECT_NEAR(*figures.smallSignalGainDb, 12.0, 1e-3) << c.label;
        EXPECT_NE(figures.peakPae, 0.9) << c.label;
        // Flagging either point that brackets the crossing withholds the 1 dB figure and the PAE
        // there, rather than bridging the gap to the next valid point.
        const bool atCrossing = c.flagged == crossing || c.flagged + 1 == crossing;
        EXPECT_EQ(figures.compression1Db.has_value(), !atCrossing) << c.label;
        EXPECT_EQ(figures.paeAtCompression1Db.has_value(), !atCrossing) << c.label;
    }
}

// With the PAE just above the crossing flagged, no PAE at compression is
// made up from it; the table says so.
TEST(SweepFigures, CompressionNextToAFlaggedPointIsNotReached)
{
    std::vector<SweepPoint> points = ModelSweep(-10.0, 25.0, 201);
    points[AboveCompression(points)].check = "PAE above 100 %";
    std::ostringstream text;
    PrintFigures(text, ComputeFigures(points));
    EXPECT_THAT(text.str(), testing::HasSubstr("PAE at 1 dB compression:  not reached in this sweep\n"));
}

TEST(SweepFigures, TooFewValidPointsGiveNoFigure)
{
    std::vector<SweepPoint> points = ModelSweep(-10.0, 25.0, 5);
    // Every point but the first fails its measurement, leaving one valid point: too few for any
    // figure, even the saturated output.
    for (std::size_t i = 1; i < points.size(); ++i) {
        points[i].measurementCode = 6;
    }
    const SweepFigures figures = ComputeFigures(points);
    EXPECT_EQ(figures.validPoints, 1u);
    EXPECT_FALSE(figures.saturatedOutputDbm);
    std::ostringstream text;
    PrintFigures(text, figures);
    for (const char* line : {"Small-signal gain:        not enough valid points\n",
                             "Saturated output power:   not enough valid points\n",
                             "Peak PAE:                 not enough valid points\n", "Failed points:            4\n"}) {
        EXPECT_THAT(text.str(), testing::HasSubstr(line));
    }
}

// At one drive level (CW) nothing is bracketed but the highest output.
TEST(SweepFigures, OneDriveLevelGivesOnlyTheSaturatedPower)
{
    // Four points all at 20 dBm give no drive spread, so there is no gain and no peak, but the
    // highest output is still a measured value.
    const std::vector<SweepPoint> points = ModelSweep(20.0, 20.0, 4);
    const SweepFigures figures = ComputeFigures(points);
    EXPECT_FALSE(figures.smallSignalGainDb);
    EXPECT_FALSE(figures.peakPae);
    EXPECT_EQ(figures.saturatedOutputDbm, points[0].outputDbm);
}

}  // namespace
}  // namespace RuDad::PaeHost
