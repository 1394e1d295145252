// The results of a drive-level sweep as text: the CSV file, the table on the
// console and the summary of figures.
#pragma once

#include "pae-host/SweepFigures.h"

#include <iosfwd>
#include <vector>

namespace RuDad::PaeHost {

extern const char* const kSweepCsvHeader;

// One line a point, numbers with full precision; the PAE as a plain ratio.
void WriteSweepCsv(std::ostream& out, const std::vector<SweepPoint>& points);

// Rounded for reading, the PAE in percent.
void PrintSweepTable(std::ostream& out, const std::vector<SweepPoint>& points);

void PrintFigures(std::ostream& out, const SweepFigures& figures);

}  // namespace RuDad::PaeHost
