// Lowering of texts with the character facet of the process's global locale
// (in the classic locale only A to Z change).
#pragma once

#include <locale>
#include <span>

namespace RuDad::PowerAddedEfficiency {

// Takes the global locale as it stands at construction. The copy of the locale
// keeps the facet alive for the object's life, whatever locale is set globally
// meanwhile; one object serves all the lowering of one operation.
class LowerCase {
public:
    LowerCase();

    // Lowers `text` in place, character by character.
    void Apply(std::span<char> text) const;

private:
    std::locale locale;
    const std::ctype<char>& facet;
};

}  // namespace RuDad::PowerAddedEfficiency
