/*
 * Builds the example waves file. It evaluates the default amplifier model at evenly spaced drive
 * levels and hands the rows to WriteWaves, after comment lines that print the model's settings.
 * ExampleDriveDbm maps a 1-based point to its drive level through the same step that the header
 * line reports.
 */
#include "pae-host/ExampleSweep.h"

#include <ostream>

namespace RuDad::PaeHost {

namespace {

constexpr double kStartDbm = -10.0;
constexpr double kStopDbm = 24.3;

// The span is divided into count - 1 gaps: for 50 points, 34.3 / 49 = 0.7 dB. A count of 1 divides
// by zero and a count of 0 wraps the unsigned subtraction, so count must be at least 2.
double Step(std::uint32_t count)
{
    return (kStopDbm - kStartDbm) / static_cast<double>(count - 1);
}

}  // namespace

double ExampleDriveDbm(std::uint32_t point, std::uint32_t count)
{
    // Point 1 gives -10 dBm and point count gives 24.3 dBm; for 50 points, point 2 is -9.3 dBm.
    return kStartDbm + Step(count) * static_cast<double>(point - 1);
}

void WriteExampleWaves(std::ostream& out, std::uint32_t count)
{
    const AmplifierSettings settings;
    out << "# Drive-level sweep of a model amplifier, written by `pae-host generate`.\n"
        << "# Drive " << kStartDbm << " dBm in steps of " << Step(count) << " dB, " << count << " points.\n"
        << "# Gain " << settings.gainDb << " dB, Rapp compression to "
        << settings.saturatedOutputDbm << " dBm (smoothness " << settings.smoothness
        << "), AM-PM " << settings.amPmDegrees << " deg at saturation.\n"
        << "# a = sqrt(P_in * Z), b = sqrt(P_out * Z) at its phase, Z = " << settings.impedance
        << " ohm: use recimp=srcimp=" << settings.impedance << ".\n"
        << "# DC power = " << settings.supplyVoltage << " V * (" << settings.quiescentCurrent
        << " A + " << (settings.saturatedCurrent - settings.quiescentCurrent)
        << " A * sqrt(P_out / P_sat)).\n";

    const AmplifierModel model(settings);
    std::vector<WaveRow> rows;
    // Points run from 1, matching ExampleDriveDbm and the point number written in each row.
    for (std::uint32_t point = 1; point <= count; ++point) {
        const AmplifierPoint amplifier = model.At(ExampleDriveDbm(point, count));
        rows.push_back(WaveRow{point, amplifier.a, amplifier.b, amplifier.dcPower});
    }
    WriteWaves(out, rows);
}

}  // namespace RuDad::PaeHost
