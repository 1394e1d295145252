#include "calculator/LowerCase.h"

#include <locale>
#include <mutex>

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
// keeps the classic locale pays no facet call and no lock at all.
const LowerCase::Table& ClassicTable()
{
    static const LowerCase::Table table = [] {
        LowerCase::Table classic;
        Fill(std::locale::classic(), classic);
        return classic;
    }();
    return table;
}

// The table of the last other locale met, with a copy of that locale: a host
// that keeps one such locale pays its facet calls once, and the copy keeps the
// locale's facets alive, so that no other locale is taken for it.
class OtherLocaleTable {
public:
    static OtherLocaleTable& Instance()
    {
        static OtherLocaleTable instance;
        return instance;
    }

    void CopyInto(const std::locale& global, LowerCase::Table& out)
    {
        const std::lock_guard lock(mutex);
        if (!(locale == global)) {
            Fill(global, table);
            locale = global;
        }
        out = table;
    }

private:
    std::mutex mutex;
    // The classic locale never gets here, so it stands for none met yet.
    std::locale locale = std::locale::classic();
    LowerCase::Table table{};
};

}  // namespace

LowerCase::LowerCase()
{
    const std::locale global;
    if (global == std::locale::classic()) {
        table = &ClassicTable();
    } else {
        OtherLocaleTable::Instance().CopyInto(global, own);
        table = &own;
    }
}

}  // namespace RuDad::PowerAddedEfficiency
