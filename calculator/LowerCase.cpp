#include "calculator/LowerCase.h"

#include <locale>

namespace RuDad::PowerAddedEfficiency {

std::string ToLowerCase(std::string text)
{
    if (!text.empty()) {
        std::use_facet<std::ctype<char>>(std::locale()).tolower(text.data(), text.data() + text.size());
    }
    return text;
}

}  // namespace RuDad::PowerAddedEfficiency
