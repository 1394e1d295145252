/*
 * Writes a sweep's points as CSV and as a fixed-width console table, and its SweepFigures as a
 * labelled summary. The CSV keeps full precision through FormatNumber and CsvQuoted from the
 * waves-file code, while the table and the summary round with printf formats. Each empty figure is
 * explained by one of two texts, chosen by whether there were enough valid points at all.
 */
#include "pae-host/SweepTable.h"

#include "pae-host/WavesFile.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace RuDad::PaeHost {

// The order of these 13 names must match the order in which WriteSweepCsv writes its 13 fields.
const char* const kSweepCsvHeader =
    "point,drive_dbm,input_power_dbm,output_power_dbm,gain_db,dc_power_w,dc_voltage_v,pae,measurement_code,"
    "voltage_code,calculation_code,message,check";

namespace {

std::string Fixed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Levels(const PowerLevels& levels)
{
    return "input " + Fixed("%.2f", levels.inputDbm) + " dBm, output " + Fixed("%.2f", levels.outputDbm) + " dBm";
}

// Why a figure is empty: kNotReached when there were enough valid points but none bracketed it,
// kTooFew when there were fewer than kFewestValidPoints.
const char* const kNotReached = "not reached in this sweep";
const char* const kTooFew = "not enough valid points";

std::string Result(const SweepPoint& p)
{
    // Failure is tested before the check, the same order ComputeFigures uses when it counts failed
    // points before flagged ones.
    return !p.Succeeded() ? p.message : p.check.empty() ? "ok" : "flagged: " + p.check;
}

}  // namespace

void WriteSweepCsv(std::ostream& out, const std::vector<SweepPoint>& points)
{
    out << kSweepCsvHeader << '\n';
    for (const SweepPoint& p : points) {
        // The gain is derived as output minus input; the PAE stays a plain ratio here.
        out << p.point << ',' << FormatNumber(p.driveDbm) << ',' << FormatNumber(p.inputDbm) << ','
            << FormatNumber(p.outputDbm) << ',' << FormatNumber(p.GainDb()) << ',' << FormatNumber(p.dcPower) << ','
            << FormatNumber(p.dcVoltage) << ',' << FormatNumber(p.pae) << ',' << p.measurementCode << ','
            << p.voltageCode << ',' << p.calculationCode << ',' << CsvQuoted(p.message) << ',' << CsvQuoted(p.check) << '\n';
    }
}

void PrintSweepTable(std::ostream& out, const std::vector<SweepPoint>& points)
{
    // snprintf cuts any longer line at the buffer size, message included, instead of writing past
    // it.
    char line[640];
    std::snprintf(line, sizeof line, "%6s %10s %10s %10s %8s %9s %8s %8s  %s\n", "point", "drive/dBm", "Pin/dBm",
                  "Pout/dBm", "gain/dB", "Pdc/W", "Vdc/V", "PAE/%", "result");
    out << line;
    for (const SweepPoint& p : points) {
        // %6u takes the uint32_t point; the PAE is shown in percent, so a ratio of 0.423 appears
        // as 42.300.
        std::snprintf(line, sizeof line, "%6u %10.3f %10.3f %10.3f %8.3f %9.5f %8.4f %8.3f  %s\n", p.point, p.driveDbm,
                      p.inputDbm, p.outputDbm, p.GainDb(), p.dcPower, p.dcVoltage, 100.0 * p.pae, Result(p).c_str());
        out << line;
    }
}

void PrintFigures(std::ostream& out, const SweepFigures& figures)
{
    const bool enough = figures.validPoints >= kFewestValidPoints;
    const std::string missing = enough ? kNotReached : kTooFew;
    const auto levels = [&](const std::optional<PowerLevels>& point) { return point ? Levels(*point) : missing; };
    const auto percent = [&](const std::optional<double>& pae) {
        return pae ? Fixed("%.2f", 100.0 * *pae) + " %" : missing;
    };
    // The extra reason appears only when there were enough points, because only then can an empty
    // gain mean that the lowest two valid points' gain changed faster than kFlatGainDbPerDb per dB
    // of drive.
    out << "Small-signal gain:        "
        << (figures.smallSignalGainDb ? Fixed("%.2f", *figures.smallSignalGainDb) + " dB"
                                      : missing + (enough ? " (the gain is not flat at the lowest drive)" : ""))
        << '\n'
        << "1 dB compression:         " << levels(figures.compression1Db) << '\n'
        << "3 dB compression:         " << levels(figures.compression3Db) << '\n'
        << "Saturated output power:   "
        << (figures.saturatedOutputDbm ? Fixed("%.2f", *figures.saturatedOutputDbm) + " dBm (highest measured)"
                                       : missing)
        << '\n'
        << "Peak PAE:                 " << percent(figures.peakPae)
        << (figures.peakPae ? " at " + Levels(figures.peakPaeLevels) : std::string()) << '\n'
        << "PAE at 1 dB compression:  " << percent(figures.paeAtCompression1Db) << '\n'
        << (figures.compressionTooCoarse ? "                          (the gain falls by more than " +
                                               Fixed("%.1f", kInterpolationDb) +
                                               " dB between two points: more points resolve compression)\n"
                                         : std::string())
        << "Failed points:            " << figures.failedPoints << '\n'
        << "Flagged points:           " << figures.flaggedPoints
        << (figures.flaggedPoints ? " (figures that cannot be right; see the result column)" : "") << '\n';
}

}  // namespace RuDad::PaeHost
