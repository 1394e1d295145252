#include "calculator/LowerCase.h"

#include <locale>

namespace RuDad::PowerAddedEfficiency {

namespace {

void Fill(const std::locale& locale, LowerCase::Table& table)
{
    std::array<char, 256>& lowered = table.lowered;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        lowered[i] = static_cast<char>(i);
    }
    std::use_facet<std::ctype<char>>(locale).tolower(lowered.data(), lowered.data() + lowered.size());
    table.keepsPlainCharacters = true;
    for (int c = '!'; c <= 0x7F; ++c) {
        if ((c < 'A' || c > 'Z') && lowered[c] != static_cast<char>(c)) {
            table.keepsPlainCharacters = false;
        }
    }
}

// The classic locale never changes, so its table is made once; a host that
// keeps the classic locale pays no facet call at all.
const LowerCase::Table& ClassicTable()
{
    static const LowerCase::Table table = [] {
        LowerCase::Table classic;
        Fill(std::locale::classic(), classic);
        return classic;
    }();
    return table;
}

}  // namespace

LowerCase::LowerCase()
{
    const std::locale global;
    if (global == std::locale::classic()) {
        table = &ClassicTable();
    } else {
        Fill(global, own);
        table = &own;
    }
}

}  // namespace RuDad::PowerAddedEfficiency
