#include "calculator/ValueConversion.h"

#include "calculator/InlineVector.h"
#include "platform/Platform.h"

#include <cerrno>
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

bool ReadWithRuntime(std::string_view value, double& number)
{
    const NulTerminated text(value);
    char* end = nullptr;
    errno = 0;
    number = Platform::ClassicStrtod(text.Text(), &end);
    return end != text.Text() && errno != ERANGE;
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
    if (ReadPlainInteger(value, number) || ReadWithRuntime(value, number)) {
        return number;
    }
    return std::nullopt;
}

}  // namespace RuDad::PowerAddedEfficiency
