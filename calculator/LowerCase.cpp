#include "calculator/LowerCase.h"

namespace RuDad::PowerAddedEfficiency {

namespace {

// The classic locale never changes, so it and its facet are looked up once;
// that saves the facet search on every call while the host keeps the classic
// locale.
const std::ctype<char>& FacetOf(const std::locale& locale)
{
    static const std::locale classic = std::locale::classic();
    static const std::ctype<char>& classicFacet = std::use_facet<std::ctype<char>>(classic);
    return locale == classic ? classicFacet : std::use_facet<std::ctype<char>>(locale);
}

}  // namespace

LowerCase::LowerCase() : facet(FacetOf(locale))
{
}

void LowerCase::Apply(std::span<char> text) const
{
    if (!text.empty()) {
        facet.tolower(text.data(), text.data() + text.size());
    }
}

}  // namespace RuDad::PowerAddedEfficiency
