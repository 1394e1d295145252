#include "dcsupply/ScpiNumbers.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace RuDad::PowerAddedEfficiency {

std::string FormatVoltage(double volts)
{
    const int length = std::snprintf(nullptr, 0, "%f", volts);
    if (length <= 0) {
        return std::string();
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", volts);
    return text;
}

std::optional<double> ReadLeadingNumber(const std::string& reply)
{
    const char* begin = reply.c_str();
    const char* end = begin + reply.size();
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    while (begin != end && kWhiteSpace.find(*begin) != std::string_view::npos) {
        ++begin;
    }
    // from_chars takes a minus sign but no plus sign, and would also take
    // "inf" and "nan", which are no decimal numbers.
    const char* digits = begin;
    if (digits != end && (*digits == '+' || *digits == '-')) {
        ++digits;
    }
    if (digits == end || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.')) {
        return std::nullopt;
    }
    if (*begin == '+') {
        begin = digits;
    }
    double number = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
    if (error != std::errc() || stop == begin) {
        return std::nullopt;
    }
    return number;
}

}  // namespace RuDad::PowerAddedEfficiency
