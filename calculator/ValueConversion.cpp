#include "calculator/ValueConversion.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace RuDad::PowerAddedEfficiency {

std::optional<std::int32_t> ToInteger(const std::string& value)
{
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

std::optional<double> ToDouble(const std::string& value)
{
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE) {
        return std::nullopt;
    }
    return number;
}

}  // namespace RuDad::PowerAddedEfficiency
