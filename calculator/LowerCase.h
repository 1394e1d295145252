// Lowering of texts with the character facet of the process's global locale
// (in the classic locale only A to Z change).
#pragma once

#include <array>

namespace RuDad::PowerAddedEfficiency {

// Takes the global locale as it stands at construction; one object serves all
// the lowering of one operation, whatever locale is set globally meanwhile.
// The character facet lowers byte by byte, through its one-character call, so
// the object keeps its answer for every byte and lowering a character is one
// look-up. Making an object takes no lock.
class LowerCase {
public:
    struct Table {
        std::array<char, 256> lowered;
        // Whether each 7-bit character above the space other than a capital is
        // its own lowered form, as in the classic locale: a run of such
        // characters may then be copied as it stands.
        bool keepsPlainCharacters;
    };

    LowerCase();

    // The table may be the object's own, so an object stays where it was made.
    LowerCase(const LowerCase&) = delete;
    LowerCase& operator=(const LowerCase&) = delete;

    const Table& Lowering() const { return *table; }

private:
    // A table made for this object alone, once too many character facets were
    // met to keep them all; the others are made once and shared.
    Table own;
    const Table* table;
};

}  // namespace RuDad::PowerAddedEfficiency
