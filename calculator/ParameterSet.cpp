#include "calculator/ParameterSet.h"

#include "calculator/LowerCase.h"

#include <algorithm>
#include <sstream>

namespace RuDad::PowerAddedEfficiency {

namespace {

// The white-space characters of the classic locale, whatever locale the host set.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

ParameterSet ParameterSet::Parse(const std::string& text)
{
    ParameterSet set;
    std::string normalised = ToLowerCase(text);
    normalised.erase(std::remove_if(normalised.begin(), normalised.end(), IsBlank), normalised.end());

    std::istringstream segments(normalised);
    std::string segment;
    while (std::getline(segments, segment, ';')) {
        const std::size_t equals = segment.find('=');
        if (equals == 0) {
            continue;
        }
        if (equals == std::string::npos) {
            set.entries.emplace(segment, segment);
        } else {
            set.entries.emplace(segment.substr(0, equals), segment.substr(equals + 1));
        }
    }
    return set;
}

std::string ParameterSet::Lookup(const std::string& key, const std::string& fallback)
{
    const auto found = entries.find(key);
    if (found == entries.end()) {
        missingKey = true;
        return fallback;
    }
    return found->second;
}

}  // namespace RuDad::PowerAddedEfficiency
