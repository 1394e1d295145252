#include "calculator/LowerCase.h"

#include <atomic>
#include <locale>

namespace RuDad::PowerAddedEfficiency {

namespace {

// Asks the facet one character at a time, as texts are lowered: a facet may
// override only the one-character call, and its range call then tells nothing.
void Fill(const std::locale& locale, LowerCase::Table& table)
{
    const auto& facet = std::use_facet<std::ctype<char>>(locale);
    std::array<char, 256>& lowered = table.lowered;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        lowered[i] = facet.tolower(static_cast<char>(i));
    }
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

// The tables of the character facets met, each with a copy of a locale that
// holds its facet: while the entry lives, no other facet can take that
// facet's address, so the address identifies the table. Entries never change
// once published and live until the module unloads, so readers on any
// thread walk the list without a lock.
class FacetTables {
public:
    static FacetTables& Instance()
    {
        static FacetTables instance;
        return instance;
    }

    ~FacetTables()
    {
        for (const Entry* entry = head.load(); entry != nullptr;) {
            const Entry* next = entry->next;
            delete entry;
            entry = next;
        }
    }

    // The table of the locale's character facet, or null when so many facets
    // were met that no more are kept.
    const LowerCase::Table* Find(const std::locale& locale)
    {
        const auto* facet = &std::use_facet<std::ctype<char>>(locale);
        const Entry* first = head.load(std::memory_order_acquire);
        std::size_t count = 0;
        for (const Entry* entry = first; entry != nullptr; entry = entry->next, ++count) {
            if (entry->facet == facet) {
                return &entry->table;
            }
        }
        if (count >= kMaxEntries) {
            return nullptr;
        }
        auto* entry = new Entry{locale, facet, {}, first};
        Fill(locale, entry->table);
        // Two threads meeting the same new facet may both add it; either entry serves.
        while (!head.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                           std::memory_order_acquire)) {
        }
        return &entry->table;
    }

private:
    struct Entry {
        std::locale locale;
        const std::ctype<char>* facet;
        LowerCase::Table table;
        const Entry* next;
    };

    // A host switches among a few locales at most.
    static constexpr std::size_t kMaxEntries = 16;

    std::atomic<const Entry*> head{nullptr};
};

}  // namespace

LowerCase::LowerCase()
{
    const std::locale global;
    table = global == std::locale::classic() ? &ClassicTable() : FacetTables::Instance().Find(global);
    if (table == nullptr) {
        Fill(global, own);
        table = &own;
    }
}

}  // namespace RuDad::PowerAddedEfficiency
