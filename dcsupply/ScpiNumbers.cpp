#include "dcsupply/ScpiNumbers.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

namespace RuDad::PowerAddedEfficiency {

std::string FormatVoltage(double volts)
{
    // The text of "%f" in the classic locale: the supply always reads a point as
    // the decimal separator, whatever number locale the host process has set.
    // The largest double has 309 integer digits.
    std::array<char, 320> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), volts,
                                            std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(text.data(), end) : std::string();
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
