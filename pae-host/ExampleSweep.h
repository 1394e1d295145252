// The drive-level sweep of the example waves file: the default amplifier from
// -10 dBm in steps of 0.7 dB over 50 points, through
// compression past the peak of its efficiency.
#pragma once

#include "pae-host/AmplifierModel.h"
#include "pae-host/WavesFile.h"

#include <cstdint>
#include <iosfwd>

namespace RuDad::PaeHost {

constexpr std::uint32_t kExamplePoints = 50;

// Drive level of a 1-based sweep point.
double ExampleDriveDbm(std::uint32_t point);

// The example file: comment lines describing the model, then the waves table.
void WriteExampleWaves(std::ostream& out);

}  // namespace RuDad::PaeHost
