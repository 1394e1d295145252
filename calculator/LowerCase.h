// Lowering of texts with the character facet of the process's global locale
// (in the classic locale only A to Z change).
#pragma once

#include <array>

namespace RuDad::PowerAddedEfficiency {

// Takes the global locale as it stands at construction; one object serves all
// the lowering of one operation, whatever locale is set globally meanwhile.
// The character facet lowers byte by byte, so the object keeps its answer for
// every byte and lowering a character is one look-up.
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
    // A copy of the table of a locale other than the classic one; the
    // classic table is made once for the process and shared.
    Table own;
    const Table* table;
};

}  // namespace RuDad::PowerAddedEfficiency
