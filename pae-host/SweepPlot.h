// The plot of a drive-level sweep as an SVG image for a browser: output power
// and DC power (dBm, left axis) and PAE (percent, right axis) against the drive.
#pragma once

#include "pae-host/SweepFigures.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

// Needs two points at different drive levels.
void WriteSweepSvg(std::ostream& out, const std::vector<SweepPoint>& points, const SweepFigures& figures,
                   const std::string& title);

}  // namespace RuDad::PaeHost
