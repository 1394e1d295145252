// The additional input text of a trace, parsed into key=value entries.
#pragma once

#include "calculator/InlineVector.h"
#include "calculator/LowerCase.h"

#include <span>
#include <string_view>

namespace RuDad::PowerAddedEfficiency {

class ParameterSet {
public:
    struct Entry {
        std::string_view key;
        std::string_view value;
    };

    // Lowers the text with `lowerCase`, removes every blank, splits it at ";"
    // and keeps the first occurrence of each key. Never fails: malformed
    // segments are skipped or entered as they are. The set works on its own
    // copy of the text, made while lowering.
    static ParameterSet Parse(std::string_view text, const LowerCase& lowerCase = LowerCase());

    // The entries refer to the set's own copy of the text, so a set stays
    // where it was parsed.
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    // The value of `key`; an absent key yields `fallback` and sets the
    // missing-key flag, which is never cleared. The value lives as long as the
    // set, or as `fallback`.
    std::string_view Lookup(std::string_view key, std::string_view fallback = "0");

    bool IsKeyMissing() const { return missingKey; }
    // An entry per segment, in text order; of the entries of one key only the
    // first counts.
    std::span<const Entry> Entries() const { return entries.Items(); }

private:
    ParameterSet(std::string_view text, const LowerCase& lowerCase);

    void Split(std::string_view compacted);

    // Room for a whole host text, and for the entries of any usual text.
    InlineVector<char, 512> copy;
    InlineVector<Entry, 16> entries;
    bool missingKey = false;
};

}  // namespace RuDad::PowerAddedEfficiency
