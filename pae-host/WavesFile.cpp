#include "pae-host/WavesFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace RuDad::PaeHost {

const char* const kWavesHeader = "point,a_re,a_im,b_re,b_im,dc_power";

namespace {

constexpr std::size_t kColumns = 6;

bool ParseNumber(const std::string& field, double& value)
{
    if (field.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(field.c_str(), &end);
    return errno != ERANGE && *end == '\0';
}

bool ParsePoint(const std::string& field, std::uint32_t& point)
{
    double value = 0.0;
    if (!ParseNumber(field, value) || value < 1.0 || value > 4294967295.0 || value != static_cast<std::uint32_t>(value)) {
        return false;
    }
    point = static_cast<std::uint32_t>(value);
    return true;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

WaveRow ParseRow(const std::string& line)
{
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != kColumns) {
        throw std::invalid_argument("expected " + std::to_string(kColumns) + " comma-separated fields, found " +
                                    std::to_string(fields.size()));
    }
    WaveRow row{};
    if (!ParsePoint(fields[0], row.point)) {
        throw std::invalid_argument("the point \"" + fields[0] + "\" is not a positive integer");
    }
    double numbers[kColumns - 1] = {};
    for (std::size_t i = 1; i < kColumns; ++i) {
        if (!ParseNumber(fields[i], numbers[i - 1])) {
            throw std::invalid_argument("the field \"" + fields[i] + "\" is not a number");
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
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(path + ": cannot open the waves file");
    }
    std::vector<WaveRow> rows;
    bool headerSeen = false;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (!headerSeen) {
            if (line != kWavesHeader) {
                throw std::runtime_error(where + "expected the header " + kWavesHeader);
            }
            headerSeen = true;
            continue;
        }
        try {
            rows.push_back(ParseRow(line));
        } catch (const std::invalid_argument& error) {
            throw std::runtime_error(where + "malformed row: " + error.what());
        }
    }
    if (!headerSeen) {
        throw std::runtime_error(path + ": no header line " + kWavesHeader);
    }
    return rows;
}

std::string FormatNumber(double value)
{
    char text[32];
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
