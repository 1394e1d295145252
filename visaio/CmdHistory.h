// The last few exchanges with the instruments, for the diagnostic trace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace RuDad::PowerAddedEfficiency {

class CmdHistory {
public:
    class CmdHistoryEntry {
    public:
        CmdHistoryEntry() = default;
        CmdHistoryEntry(std::string text, std::int64_t counter);
        virtual ~CmdHistoryEntry() = default;

        // The entry as one line without a line end; the time of day is the
        // current UTC time, read when the line is made.
        std::string Format() const;

        const std::string& Text() const { return text; }
        std::int64_t Counter() const { return counter; }

    private:
        friend class CmdHistory;

        std::string text;
        std::int64_t counter = 0;  // raw performance-counter ticks when recorded
    };

    static constexpr std::size_t kCapacity = 6;

    // The entries oldest first, read in place.
    class EntryList {
    public:
        class Iterator {
        public:
            const CmdHistoryEntry& operator*() const { return (*list)[index]; }
            Iterator& operator++()
            {
                ++index;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return index != other.index; }

        private:
            friend class EntryList;
            Iterator(const EntryList* list, std::size_t index) : list(list), index(index) {}

            const EntryList* list;
            std::size_t index;
        };

        explicit EntryList(const CmdHistory& history) : history(history) {}

        std::size_t size() const { return history.count; }
        const CmdHistoryEntry& operator[](std::size_t n) const
        {
            return history.entries[(history.oldest + n) % kCapacity];
        }
        const CmdHistoryEntry& front() const { return (*this)[0]; }
        const CmdHistoryEntry& back() const { return (*this)[size() - 1]; }
        Iterator begin() const { return {this, 0}; }
        Iterator end() const { return {this, size()}; }

    private:
        const CmdHistory& history;
    };

    CmdHistory();
    virtual ~CmdHistory() = default;

    void Add(std::string_view text);
    void Add(std::string_view prefix, std::string_view text);
    // One trace line per entry, newest first.
    void Dump() const;

    EntryList Entries() const { return EntryList(*this); }

private:
    // A ring of entries, each made with room for the longest text an exchange
    // usually records when the history is, and overwritten in turn once the
    // ring is full: recording allocates nothing and moves no entry.
    std::array<CmdHistoryEntry, kCapacity> entries;
    std::size_t oldest = 0;
    std::size_t count = 0;  // entries recorded, at most kCapacity
};

}  // namespace RuDad::PowerAddedEfficiency
