// The drive-level sweep of the example waves file: the default amplifier from
// -10 dBm to +24.3 dBm, by default over 50 points in steps of 0.7 dB, through
// compression past the peak of its efficiency.
#pragma once

#include "pae-host/AmplifierModel.h"
#include "pae-host/WavesFile.h"

#include <cstdint>
#include <iosfwd>

namespace RuDad::PaeHost {

constexpr std::uint32_t kExamplePoints = 50;

// Drive level of a 1-based point of a sweep of `count` points (at least 2).
double ExampleDriveDbm(std::uint32_t point, std::uint32_t count = kExamplePoints);

// The example file: comment lines describing the model, then the waves table.
void WriteExampleWaves(std::ostream& out, std::uint32_t count);

}  // namespace RuDad::PaeHost
