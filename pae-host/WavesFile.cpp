/*
 * Reads and writes the waves CSV: a header naming six columns in any order and case, then one row
 * a point with its two complex waves and its DC power. ReadWaves skips blank lines and '#' lines,
 * takes the first other line as the header through ParseHeader, and parses each later line with
 * ParseRow using that header's column positions and separator. Parse errors are raised as
 * std::invalid_argument and rethrown as std::runtime_error carrying the path and line number.
 * Writing always uses commas and kWavesHeader, with numbers at 17 significant digits.
 */
#include "pae-host/WavesFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>
#include <sstream>
#include <stdexcept>

namespace RuDad::PaeHost {

const char* const kWavesHeader = "point,a_re,a_im,b_re,b_im,dc_power";

namespace {

// Same six names as kWavesHeader, in the order ParseRow relies on: point first, then the five
// numbers that fill a, b and dcPower.
const char* const kColumnNames[] = {"point", "a_re", "a_im", "b_re", "b_im", "dc_power"};
constexpr std::size_t kColumns = 6;
// The most characters of a field that Shown quotes in a message.
constexpr std::size_t kShownCharacters = 40;
const std::string kByteOrderMark = "\xEF\xBB\xBF";

std::string Trimmed(const std::string& text)
{
    // Only spaces and tabs are stripped; an all-blank text becomes empty.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lowered(std::string text)
{
    for (char& c : text) {
        // The cast to unsigned char keeps bytes above 0x7F valid arguments for std::tolower.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A field for a message: quoted, cut, control characters escaped.
std::string Shown(const std::string& field)
{
    std::string text = "\"";
    for (std::size_t i = 0; i < field.size() && i < kShownCharacters; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // Quotes and backslashes are escaped as well, so the quoted text cannot be misread; a tab,
        // for example, appears as \x09.
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    text += "\"";
    if (field.size() > kShownCharacters) {
        text += " (cut from " + std::to_string(field.size()) + " characters)";
    }
    return text;
}

// A decimal number, tiny (subnormal) ones included; an overflow is not one.
bool ParseNumber(const std::string& field, double& value)
{
    // strtod on an empty text would consume nothing and still leave end at the terminator, so
    // empty is refused here.
    if (field.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(field.c_str(), &end);
    // strtod sets ERANGE both on overflow, returning HUGE_VAL, and on underflow, returning a value
    // no larger than DBL_MIN; only overflow is refused, so 1e-320 parses and 1e400 does not.
    const bool overflow = errno == ERANGE && std::abs(value) > DBL_MIN;
    // Any unparsed trailing text, as in "1.5V", fails the field.
    return !overflow && *end == '\0';
}

bool ParsePoint(const std::string& field, std::uint32_t& point)
{
    double value = 0.0;
    // A whole number from 1 to 4294967295: "3", "3.0" and "3e0" pass, while "0" and "3.5" do not.
    // The range is checked before the cast, so the cast never gets an out-of-range value.
    if (!ParseNumber(field, value) || value < 1.0 || value > 4294967295.0 || value != static_cast<std::uint32_t>(value)) {
        return false;
    }
    point = static_cast<std::uint32_t>(value);
    return true;
}

// The fields of a line, blanks around them and the quotes of a quoted field
// removed. A file whose header is separated by ";" writes numbers with a
// decimal comma, as spreadsheets do where the comma is the decimal separator.
std::vector<std::string> SplitFields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    std::string field;
    const auto add = [&](std::string text) {
        text = Trimmed(text);
        // The quotes come off only when they enclose the whole trimmed field; the inside is
        // trimmed again.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            text = Trimmed(text.substr(1, text.size() - 2));
        }
        if (separator == ';') {
            // In a semicolon-separated file "1,25" becomes "1.25" for strtod.
            std::replace(text.begin(), text.end(), ',', '.');
        }
        fields.push_back(text);
    };
    while (std::getline(stream, field, separator)) {
        add(field);
    }
    // getline yields nothing after a trailing separator, so "a,b," would give two fields; the
    // empty third one is added here. An empty line gives no fields.
    if (!line.empty() && line.back() == separator) {
        add(std::string());
    }
    return fields;
}

// The header's separator: ",", or ";" for a header without a comma.
char SeparatorOf(const std::string& header)
{
    // A header with any comma counts as comma-separated, even if it also holds semicolons.
    return header.find(',') == std::string::npos && header.find(';') != std::string::npos ? ';' : ',';
}

const char* SeparatorName(char separator)
{
    return separator == ';' ? "semicolon-separated" : "comma-separated";
}

// Where each needed column stands in the header, and how many it has.
struct Columns {
    // index[c] is the header position of kColumnNames[c]; count includes extra columns, which
    // every row must match as well.
    std::array<std::size_t, kColumns> index{};
    std::size_t count = 0;
    char separator = ',';
};

// Throws std::invalid_argument naming a needed column that is absent or twice.
Columns ParseHeader(const std::string& line)
{
    Columns columns;
    columns.separator = SeparatorOf(line);
    const std::vector<std::string> names = SplitFields(line, columns.separator);
    columns.count = names.size();
    // Names match case-insensitively after trimming and unquoting; other columns are allowed and
    // ignored.
    for (std::size_t c = 0; c < kColumns; ++c) {
        const auto found = std::find_if(names.begin(), names.end(),
                                        [&](const std::string& name) { return Lowered(name) == kColumnNames[c]; });
        if (found == names.end()) {
            throw std::invalid_argument(std::string("no column ") + kColumnNames[c]);
        }
        if (std::find_if(found + 1, names.end(), [&](const std::string& name) {
                return Lowered(name) == kColumnNames[c];
            }) != names.end()) {
            throw std::invalid_argument(std::string("the column ") + kColumnNames[c] + " appears twice");
        }
        columns.index[c] = static_cast<std::size_t>(found - names.begin());
    }
    return columns;
}

WaveRow ParseRow(const std::string& line, const Columns& columns)
{
    const std::vector<std::string> fields = SplitFields(line, columns.separator);
    // A row must have exactly as many fields as the header, unused columns included.
    if (fields.size() != columns.count) {
        throw std::invalid_argument("expected " + std::to_string(columns.count) + " " +
                                    SeparatorName(columns.separator) + " fields, as the header has, found " +
                                    std::to_string(fields.size()));
    }
    WaveRow row{};
    const std::string& point = fields[columns.index[0]];
    if (!ParsePoint(point, row.point)) {
        throw std::invalid_argument("the point " + Shown(point) + " is not a positive integer");
    }
    double numbers[kColumns - 1] = {};
    for (std::size_t c = 1; c < kColumns; ++c) {
        const std::string& field = fields[columns.index[c]];
        if (!ParseNumber(field, numbers[c - 1])) {
            throw std::invalid_argument("the field " + Shown(field) + " of " + kColumnNames[c] + " is not a number");
        }
    }
    row.a = {numbers[0], numbers[1]};
    row.b = {numbers[2], numbers[3]};
    row.dcPower = numbers[4];
    return row;
}

}  // namespace

std::vector<WaveRow> ReadWavesFile(const std::string& path)
{
    // "-" reads standard input instead of a file.
    if (path == "-") {
        return ReadWaves(std::cin, "standard input");
    }
    // errno is cleared so that a stale value is not reported; when the open fails without setting
    // it, the message says the reason is unknown.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        throw std::runtime_error(path + ": cannot open the waves file: " +
                                 (error != 0 ? std::system_category().message(error) : std::string("unknown reason")));
    }
    return ReadWaves(in, path);
}

std::vector<WaveRow> ReadWaves(std::istream& in, const std::string& path)
{
    std::vector<WaveRow> rows;
    std::optional<Columns> columns;
    std::string line;
    // number counts every physical line, skipped ones included, so messages give the line an
    // editor shows.
    for (unsigned number = 1; std::getline(in, line); ++number) {
        // The byte order mark is removed only at the start of the first line.
        if (number == 1 && line.rfind(kByteOrderMark, 0) == 0) {
            line.erase(0, kByteOrderMark.size());
        }
        // Files with CRLF endings leave a '\r' at the end of each line, since getline splits only
        // at '\n'.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string content = Trimmed(line);
        // Blank and comment lines are tested after trimming, so an indented '#' also marks a
        // comment.
        if (content.empty() || content.front() == '#') {
            continue;
        }
        const std::string where = path + ":" + std::to_string(number) + ": ";
        try {
            if (!columns) {
                columns = ParseHeader(content);
            } else {
                // The untrimmed line is passed on; SplitFields trims each field anyway.
                rows.push_back(ParseRow(line, *columns));
            }
        } catch (const std::invalid_argument& error) {
            // columns is set only when ParseHeader returns, so a failing header line still gets
            // the header message.
            throw std::runtime_error(where + (columns ? "malformed row: " : "expected the header " +
                                                                                std::string(kWavesHeader) +
                                                                                " (columns in any order): ") +
                                     error.what());
        }
    }
    if (!columns) {
        throw std::runtime_error(path + ": no header line " + kWavesHeader);
    }
    if (rows.empty()) {
        throw std::runtime_error(path + ": no points after the header");
    }
    return rows;
}

std::string CsvQuoted(const std::string& text)
{
    // Empty text stays an empty, unquoted field.
    return text.empty() ? text : "\"" + text + "\"";
}

std::string FormatNumber(double value)
{
    char text[32];
    // 17 significant digits are enough to read any double back to the same value.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void WriteWaves(std::ostream& out, const std::vector<WaveRow>& rows)
{
    out << kWavesHeader << '\n';
    for (const WaveRow& row : rows) {
        out << row.point << ',' << FormatNumber(row.a.real()) << ',' << FormatNumber(row.a.imag()) << ','
            << FormatNumber(row.b.real()) << ',' << FormatNumber(row.b.imag()) << ',' << FormatNumber(row.dcPower)
            << '\n';
    }
}

}  // namespace RuDad::PaeHost
