#include "calculator/LowerCase.h"

#include <atomic>
#include <locale>
#include <string>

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

// The tables of the named locales met. A locale made from a name has the
// facets of that name, so the name identifies its table; a locale without
// one may hold any facet, and its table is made afresh for each operation.
// Entries never change once published and live until the module unloads, so
// readers on any thread walk the list without a lock.
class NamedTables {
public:
    static NamedTables& Instance()
    {
        static NamedTables instance;
        return instance;
    }

    ~NamedTables()
    {
        for (const Entry* entry = head.load(); entry != nullptr;) {
            const Entry* next = entry->next;
            delete entry;
            entry = next;
        }
    }

    // The table of a named locale, or null when so many names were met that
    // no more are kept.
    const LowerCase::Table* Find(const std::locale& locale, const std::string& name)
    {
        const Entry* first = head.load(std::memory_order_acquire);
        std::size_t count = 0;
        for (const Entry* entry = first; entry != nullptr; entry = entry->next, ++count) {
            if (entry->name == name) {
                return &entry->table;
            }
        }
        if (count >= kMaxEntries) {
            return nullptr;
        }
        auto* entry = new Entry{name, {}, first};
        Fill(locale, entry->table);
        // Two threads meeting the same new name may both add it; either entry serves.
        while (!head.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                           std::memory_order_acquire)) {
        }
        return &entry->table;
    }

private:
    struct Entry {
        std::string name;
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
    if (global == std::locale::classic()) {
        table = &ClassicTable();
        return;
    }
    const std::string name = global.name();
    table = name != "*" ? NamedTables::Instance().Find(global, name) : nullptr;
    if (table == nullptr) {
        Fill(global, own);
        table = &own;
    }
}

}  // namespace RuDad::PowerAddedEfficiency
