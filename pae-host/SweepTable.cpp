#include "pae-host/SweepTable.h"

#include "pae-host/WavesFile.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace RuDad::PaeHost {

const char* const kSweepCsvHeader =
    "point,drive_dbm,input_power_dbm,output_power_dbm,gain_db,dc_power_w,pae,measurement_code,calculation_code,"
    "message";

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

std::string Percent(const std::optional<double>& pae)
{
    return pae ? Fixed("%.2f", 100.0 * *pae) + " %" : "none";
}

}  // namespace

void WriteSweepCsv(std::ostream& out, const std::vector<SweepPoint>& points)
{
    out << kSweepCsvHeader << '\n';
    for (const SweepPoint& p : points) {
        out << p.point << ',' << FormatNumber(p.driveDbm) << ',' << FormatNumber(p.inputDbm) << ','
            << FormatNumber(p.outputDbm) << ',' << FormatNumber(p.GainDb()) << ',' << FormatNumber(p.dcPower) << ','
            << FormatNumber(p.pae) << ',' << p.measurementCode << ',' << p.calculationCode << ','
            << (p.message.empty() ? "" : "\"" + p.message + "\"") << '\n';
    }
}

void PrintSweepTable(std::ostream& out, const std::vector<SweepPoint>& points)
{
    char line[160];
    std::snprintf(line, sizeof line, "%6s %10s %10s %10s %8s %9s %8s  %s\n", "point", "drive/dBm", "Pin/dBm",
                  "Pout/dBm", "gain/dB", "Pdc/W", "PAE/%", "result");
    out << line;
    for (const SweepPoint& p : points) {
        std::snprintf(line, sizeof line, "%6u %10.3f %10.3f %10.3f %8.3f %9.5f %8.3f  %s\n", p.point, p.driveDbm,
                      p.inputDbm, p.outputDbm, p.GainDb(), p.dcPower, 100.0 * p.pae,
                      p.Succeeded() ? "ok" : p.message.c_str());
        out << line;
    }
}

void PrintFigures(std::ostream& out, const SweepFigures& figures)
{
    const auto levels = [](const std::optional<PowerLevels>& point) {
        return point ? Levels(*point) : std::string("not reached in this sweep");
    };
    out << "Small-signal gain:        " << Fixed("%.2f", figures.smallSignalGainDb) << " dB\n"
        << "1 dB compression:         " << levels(figures.compression1Db) << '\n'
        << "3 dB compression:         " << levels(figures.compression3Db) << '\n'
        << "Saturated output power:   " << Fixed("%.2f", figures.saturatedOutputDbm) << " dBm (highest measured)\n"
        << "Peak PAE:                 " << Percent(figures.peakPae)
        << (figures.peakPae ? " at " + Levels(figures.peakPaeLevels) : std::string()) << '\n'
        << "PAE at 1 dB compression:  " << Percent(figures.paeAtCompression1Db) << '\n'
        << "Failed points:            " << figures.failedPoints << '\n';
}

}  // namespace RuDad::PaeHost
