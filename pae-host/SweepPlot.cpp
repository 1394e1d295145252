/*
 * Writes a drive-level sweep as one SVG document, with the drive along the bottom, a dBm axis on
 * the left and a PAE axis on the right, each widened by Axis to round tick steps. The table
 * kSeries drives both RangeOf and the polylines, so one value function decides both whether a
 * point is drawn and whether it stretches that curve's axis. A point whose value is empty is left
 * out of the polyline, which then joins its neighbours across the gap. The 1 dB compression point
 * and the PAE peak from a SweepFigures are drawn last, over the curves.
 */
#include "pae-host/SweepPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>

namespace RuDad::PaeHost {

namespace {

// The image size and the plot frame inside it, in SVG user units; y grows downward, so kTop is the
// frame's upper edge and kBottom its lower one.
constexpr double kWidth = 960;
constexpr double kHeight = 560;
constexpr double kLeft = 80;
constexpr double kRight = 880;
constexpr double kTop = 70;
constexpr double kBottom = 480;
// Axis divides the data span by this and rounds the step up, so the data take at most this many
// steps, plus up to one more at each end where floor and ceil round the limits outward.
constexpr int kTargetTicks = 8;

// One curve of the plot; an empty value leaves the point out of the curve and out of its axis
// range.
struct Series {
    const char* label;
    const char* colour;
    const char* dash;  // stroke-dasharray, empty for a solid line
    // True for a curve scaled on the PAE axis at the right, false for the dBm axis at the left.
    bool rightAxis;
    std::function<std::optional<double>(const SweepPoint&)> value;
};

// Watts to dBm through milliwatts: 0.5 W is 500 mW, giving 10 log10(500), about 27.0 dBm.
double DcPowerDbm(const SweepPoint& point)
{
    return 10.0 * std::log10(point.dcPower * 1000.0);
}

// Output power is drawn for every point, failed and flagged ones included, while DC power and PAE
// come only from Trusted points; PAE is turned from a ratio into percent.
const Series kSeries[] = {
    {"Output power (dBm)", "#1f5fa8", "", false, [](const SweepPoint& p) { return std::optional(p.outputDbm); }},
    {"DC power (dBm)", "#d9730d", "8 5", false,
     [](const SweepPoint& p) { return p.Trusted() ? std::optional(DcPowerDbm(p)) : std::nullopt; }},
    {"PAE (%)", "#2a9134", "", true,
     [](const SweepPoint& p) { return p.Trusted() ? std::optional(100.0 * p.pae) : std::nullopt; }},
};

// An axis range widened to round tick steps of 1, 2 or 5 times a power of ten.
struct Axis {
    double low;
    double high;
    double step;

    Axis(double from, double to)
    {
        // An empty or reversed range is widened by 1 on each side, so the step computed below is
        // never zero.
        if (!(to > from)) {
            from -= 1.0;
            to += 1.0;
        }
        const double raw = (to - from) / kTargetTicks;
        // The power of ten at or below the raw step.
        const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        // The raw step is rounded up to 1, 2, 5 or 10 times that power. Example: from 0 to 37
        // gives raw 4.625 and magnitude 1; 4.625 is above 2 but at most 5, so the step is 5, low
        // is 0 and high is 40.
        step = magnitude * (raw <= magnitude ? 1 : raw <= 2 * magnitude ? 2 : raw <= 5 * magnitude ? 5 : 10);
        low = std::floor(from / step) * step;
        high = std::ceil(to / step) * step;
    }

    // Linear map from low..high onto from..to; callers pass kBottom before kTop for y, so larger
    // values are drawn higher up.
    double Map(double value, double from, double to) const { return from + (value - low) / (high - low) * (to - from); }
};

std::string Number(const char* format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Escapes the characters that would break SVG text content or a double-quoted attribute value; '&'
// is escaped too, so any entity already in the text is shown literally.
std::string Escaped(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
        }
    }
    return result;
}

// Spans the values of every series on the chosen side over all points, so output power and DC
// power share the left axis.
Axis RangeOf(const std::vector<SweepPoint>& points, bool rightAxis)
{
    double low = HUGE_VAL;
    double high = -HUGE_VAL;
    for (const Series& series : kSeries) {
        for (const SweepPoint& point : points) {
            const std::optional<double> value = series.value(point);
            if (series.rightAxis == rightAxis && value) {
                low = std::min(low, *value);
                high = std::max(high, *value);
            }
        }
    }
    // With no value on that side, for instance no Trusted point for the PAE, low stays above high;
    // the range collapses to 0, which Axis widens to -1..1.
    if (low > high) {
        low = high = 0.0;
    }
    // The PAE axis always reaches down to zero, so PAE values from 20 to 45 % are drawn on an axis
    // from 0 upward.
    return Axis(rightAxis ? std::min(low, 0.0) : low, high);
}

// Writes one text element; the text is escaped, while extra goes into the tag unchanged and so
// must already be well-formed attributes.
void Text(std::ostream& out, double x, double y, const std::string& text, const char* anchor,
          const char* extra = "")
{
    out << "  <text x=\"" << Number("%.1f", x) << "\" y=\"" << Number("%.1f", y) << "\" text-anchor=\"" << anchor
        << "\"" << extra << ">" << Escaped(text) << "</text>\n";
}

}  // namespace

void WriteSweepSvg(std::ostream& out, const std::vector<SweepPoint>& points, const SweepFigures& figures,
                   const std::string& title)
{
    // The drive axis spans only the first and last points' drive levels, taken in either order, so
    // up-sweeps and down-sweeps get the same axis.
    const Axis drive(std::min(points.front().driveDbm, points.back().driveDbm),
                     std::max(points.front().driveDbm, points.back().driveDbm));
    const Axis left = RangeOf(points, false);
    const Axis right = RangeOf(points, true);
    const auto x = [&](double dbm) { return drive.Map(dbm, kLeft, kRight); };

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
        << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
        << "  <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    Text(out, kWidth / 2, 30, title, "middle", " font-size=\"17\"");

    // Grid and ticks: the drive below, dBm on the left, PAE on the right.
    for (double tick = drive.low; tick <= drive.high + drive.step / 2; tick += drive.step) {
        out << "  <line x1=\"" << Number("%.1f", x(tick)) << "\" y1=\"" << kTop << "\" x2=\""
            << Number("%.1f", x(tick)) << "\" y2=\"" << kBottom << "\" stroke=\"#e4e4e4\"/>\n";
        Text(out, x(tick), kBottom + 20, Number("%g", tick), "middle");
    }
    // As on the drive axis, comparing against high plus half a step keeps the last tick when
    // repeated additions of step land just above high.
    for (double tick = left.low; tick <= left.high + left.step / 2; tick += left.step) {
        const double y = left.Map(tick, kBottom, kTop);
        out << "  <line x1=\"" << kLeft << "\" y1=\"" << Number("%.1f", y) << "\" x2=\"" << kRight << "\" y2=\""
            << Number("%.1f", y) << "\" stroke=\"#e4e4e4\"/>\n";
        Text(out, kLeft - 8, y + 4, Number("%g", tick), "end");
    }
    // The horizontal grid follows the left axis alone, so the right axis gets only its labels.
    for (double tick = right.low; tick <= right.high + right.step / 2; tick += right.step) {
        Text(out, kRight + 8, right.Map(tick, kBottom, kTop) + 4, Number("%g", tick), "start");
    }
    out << "  <rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << kRight - kLeft << "\" height=\""
        << kBottom - kTop << "\" fill=\"none\" stroke=\"#444\"/>\n";
    Text(out, (kLeft + kRight) / 2, kBottom + 45, "Input drive (dBm)", "middle");
    // Rotating around the label's own anchor point turns it to read upward without moving it; the
    // right-hand label below is turned the other way.
    Text(out, 25, (kTop + kBottom) / 2, "Power (dBm)", "middle",
         (" transform=\"rotate(-90 25 " + Number("%.1f", (kTop + kBottom) / 2) + ")\"").c_str());
    Text(out, kWidth - 25, (kTop + kBottom) / 2, "PAE (%)", "middle",
         (" transform=\"rotate(90 " + Number("%.1f", kWidth - 25) + " " + Number("%.1f", (kTop + kBottom) / 2) +
          ")\"")
             .c_str());

    // The curves, each with its entry in the legend.
    double legendY = kTop + 20;
    // Each curve is one polyline through the points in the order given, not re-sorted by drive.
    for (const Series& series : kSeries) {
        const Axis& axis = series.rightAxis ? right : left;
        // An empty dash string starts with '\0', so no stroke-dasharray attribute is written and
        // the line is solid.
        out << "  <polyline fill=\"none\" stroke=\"" << series.colour << "\" stroke-width=\"2\""
            << (*series.dash ? std::string(" stroke-dasharray=\"") + series.dash + "\"" : std::string())
            << " points=\"";
        for (const SweepPoint& point : points) {
            if (const std::optional<double> value = series.value(point)) {
                out << Number("%.2f", x(point.driveDbm)) << ',' << Number("%.2f", axis.Map(*value, kBottom, kTop))
                    << ' ';
            }
        }
        out << "\"/>\n";
        // The legend swatch repeats the curve's colour and dash; entries stack downward, 20 units
        // apart, starting 20 below the frame's top.
        out << "  <line x1=\"" << kLeft + 15 << "\" y1=\"" << legendY - 4 << "\" x2=\"" << kLeft + 45 << "\" y2=\""
            << legendY - 4 << "\" stroke=\"" << series.colour << "\" stroke-width=\"2\""
            << (*series.dash ? std::string(" stroke-dasharray=\"") + series.dash + "\"" : std::string()) << "/>\n";
        Text(out, kLeft + 52, legendY, series.label, "start");
        legendY += 20;
    }

    // The 1 dB compression point and the peak of the PAE.
    if (figures.compression1Db) {
        const double at = x(figures.compression1Db->inputDbm);
        out << "  <line x1=\"" << Number("%.1f", at) << "\" y1=\"" << kTop << "\" x2=\"" << Number("%.1f", at)
            << "\" y2=\"" << kBottom << "\" stroke=\"#777\" stroke-dasharray=\"3 4\"/>\n";
        // The label on the side of the line with more room.
        const bool leftOfLine = at > (kLeft + kRight) / 2;
        // When the line is in the right half of the frame, the label ends 4 units to its left;
        // otherwise it starts 4 units to its right. With a midpoint of 480, a line at 600 gets a
        // label ending at 596.
        Text(out, leftOfLine ? at - 4 : at + 4, kBottom - 8,
             "P1dB: in " + Number("%.1f", figures.compression1Db->inputDbm) + " dBm, out " +
                 Number("%.1f", figures.compression1Db->outputDbm) + " dBm",
             leftOfLine ? "end" : "start", " fill=\"#555\"");
    }
    if (figures.peakPae) {
        // The figures hold only the peak's value, so its point is found again by exact equality of
        // pae among Trusted points; ComputeFigures takes that value unchanged from a point that
        // succeeded and was not flagged.
        const auto peak = std::find_if(points.begin(), points.end(), [&](const SweepPoint& p) {
            return p.Trusted() && p.pae == *figures.peakPae;
        });
        const double px = x(peak->driveDbm);
        // The marker is placed on the PAE axis in percent, the same scale the PAE curve uses.
        const double py = right.Map(100.0 * *figures.peakPae, kBottom, kTop);
        out << "  <circle cx=\"" << Number("%.1f", px) << "\" cy=\"" << Number("%.1f", py)
            << "\" r=\"4\" fill=\"#2a9134\"/>\n";
        Text(out, px, py - 10, "peak PAE " + Number("%.1f", 100.0 * *figures.peakPae) + " %", "middle",
             " fill=\"#2a9134\"");
    }
    out << "</svg>\n";
}

}  // namespace RuDad::PaeHost
