#include "calculator/ValueConversion.h"

#include "calculator/InlineVector.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace RuDad::PowerAddedEfficiency {

namespace {

// The runtime's conversions read up to a NUL, which a value as a part of its
// text does not have; usual values are copied without an allocation.
class NulTerminated {
public:
    explicit NulTerminated(std::string_view value) : chars(std::span<const char>(value.data(), value.size()))
    {
        const char nul = '\0';
        chars.Append({&nul, 1});
    }

    const char* Text() const { return chars.Data(); }

private:
    InlineVector<char, 64> chars;
};

// A plain run of up to 15 digits is an integer that a double holds exactly,
// which is what the text-to-double conversion gives for it in every locale.
// The impedances are usually written so.
bool ReadPlainInteger(std::string_view value, double& number)
{
    constexpr std::size_t kExactDigits = 15;
    if (value.empty() || value.size() > kExactDigits) {
        return false;
    }
    std::int64_t integer = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return false;
        }
        integer = integer * 10 + (c - '0');
    }
    number = static_cast<double>(integer);
    return true;
}

// The end of the hexadecimal number that `first` begins with ("0x", hex
// digits with an optional point, an optional binary exponent), or null when it
// begins with none. from_chars is handed only that much: it would take a
// malformed exponent sign.
const char* HexadecimalEnd(const char* first, const char* end)
{
    const auto isHexDigit = [end](const char* at) {
        return at < end && std::isxdigit(static_cast<unsigned char>(*at));
    };
    const auto isDigit = [end](const char* at) { return at < end && *at >= '0' && *at <= '9'; };
    if (end - first < 3 || first[0] != '0' || (first[1] != 'x' && first[1] != 'X')) {
        return nullptr;
    }
    const char* at = first + 2;
    const char* const digits = at;
    while (isHexDigit(at)) {
        ++at;
    }
    bool anyDigit = at != digits;
    if (at < end && *at == '.') {
        const char* const fraction = ++at;
        while (isHexDigit(at)) {
            ++at;
        }
        anyDigit = anyDigit || at != fraction;
    }
    if (!anyDigit) {
        return nullptr;
    }
    if (at < end && (*at == 'p' || *at == 'P')) {
        const char* exponent = at + 1;
        if (exponent < end && (*exponent == '+' || *exponent == '-')) {
            ++exponent;
        }
        if (isDigit(exponent)) {
            at = exponent;
            while (isDigit(at)) {
                ++at;
            }
        }
    }
    return at;
}

// strtod's reading in the classic locale, made of from_chars, which no
// locale touches: with a sign of either kind (from_chars takes no plus), a
// hexadecimal number after "0x", and a range error also for a decimal number
// that only a subnormal double holds, as the C library reports it.
bool ReadAsClassicStrtod(std::string_view value, double& number)
{
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    const char* first = value.data();
    const char* const end = first + value.size();
    while (first != end && kWhiteSpace.find(*first) != std::string_view::npos) {
        ++first;
    }
    const bool negative = first != end && *first == '-';
    if (first != end && (*first == '+' || *first == '-')) {
        ++first;
    }
    if (first == end || *first == '+' || *first == '-') {
        return false;
    }
    const char* const hexEnd = HexadecimalEnd(first, end);
    const bool hex = hexEnd != nullptr;
    const std::from_chars_result read = hex ? std::from_chars(first + 2, hexEnd, number, std::chars_format::hex)
                                            : std::from_chars(first, end, number);
    if (read.ptr == first || read.ec == std::errc::result_out_of_range ||
        (!hex && std::fpclassify(number) == FP_SUBNORMAL)) {
        return false;
    }
    if (negative) {
        number = -number;
    }
    return true;
}

}  // namespace

std::optional<std::int32_t> ToInteger(std::string_view value)
{
    const NulTerminated text(value);
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.Text(), &end, 10);
    if (end == text.Text() || errno == ERANGE || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

// The number is made into an optional only once, at the end: built and
// copied along the way, the small aggregate costs a stalled load.
std::optional<double> ToDouble(std::string_view value)
{
    double number;
    if (ReadPlainInteger(value, number) || ReadAsClassicStrtod(value, number)) {
        return number;
    }
    return std::nullopt;
}

}  // namespace RuDad::PowerAddedEfficiency
