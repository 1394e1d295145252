// The waves table that `calc` reads: one sweep point a line, with the incident
// wave a, the output wave b and the DC power.
//
//   # comment lines and blank lines are skipped
//   point,a_re,a_im,b_re,b_im,dc_power
//   1,0.70710678118654757,0,...
//
// It takes what spreadsheets write: a UTF-8 byte-order mark, blanks around
// fields, quoted fields, the columns by name in any case and order, further
// columns ignored, and ";" as the separator with decimal commas.
#pragma once

#include <complex>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

struct WaveRow {
    std::uint32_t point;
    std::complex<double> a;
    std::complex<double> b;
    double dcPower;
};

extern const char* const kWavesHeader;

// Throws std::runtime_error naming the file, and the line of a malformed row;
// "-" is standard input. A file without a point is refused too.
std::vector<WaveRow> ReadWavesFile(const std::string& path);
// The same from a stream, `name` naming it in messages.
std::vector<WaveRow> ReadWaves(std::istream& in, const std::string& name);

// The header line and the rows, numbers with full precision.
void WriteWaves(std::ostream& out, const std::vector<WaveRow>& rows);

// A double with 17 significant digits, enough to read back the same value.
std::string FormatNumber(double value);

// A text field of a CSV row: quoted, or empty when the text is.
std::string CsvQuoted(const std::string& text);

}  // namespace RuDad::PaeHost
