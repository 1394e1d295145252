// The last few exchanges with the instruments, for the diagnostic trace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
        CmdHistoryEntry(const CmdHistoryEntry&) = default;
        CmdHistoryEntry& operator=(const CmdHistoryEntry&) = default;
        // Moved, never copied, when the history makes room: the text keeps its storage.
        CmdHistoryEntry(CmdHistoryEntry&&) noexcept = default;
        CmdHistoryEntry& operator=(CmdHistoryEntry&&) noexcept = default;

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

    CmdHistory();
    virtual ~CmdHistory() = default;

    void Add(std::string_view text);
    void Add(std::string_view prefix, std::string_view text);
    // One trace line per entry, newest first.
    void Dump() const;

    // Oldest first.
    std::span<const CmdHistoryEntry> Entries() const { return {entries.data(), count}; }

private:
    // Every entry is made, with room for the longest text an exchange usually
    // records, when the history is, and later entries reuse the storage of the
    // ones they replace: recording allocates nothing.
    std::array<CmdHistoryEntry, kCapacity> entries;
    std::size_t count = 0;  // entries recorded, at most kCapacity
};

}  // namespace RuDad::PowerAddedEfficiency
