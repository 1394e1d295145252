// The last few exchanges with the instruments, for the diagnostic trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace RuDad::PowerAddedEfficiency {

class CmdHistory {
public:
    class CmdHistoryEntry {
    public:
        CmdHistoryEntry(std::string text, std::int64_t counter);
        virtual ~CmdHistoryEntry() = default;

        // The entry as one line without a line end; the time of day is the
        // current UTC time, read when the line is made.
        std::string Format() const;

        const std::string& Text() const { return text; }
        std::int64_t Counter() const { return counter; }

    private:
        std::string text;
        std::int64_t counter;  // raw performance-counter ticks when recorded
    };

    static constexpr std::size_t kCapacity = 6;

    virtual ~CmdHistory() = default;

    void Add(const std::string& text);
    void Add(const std::string& prefix, const std::string& text);
    // One trace line per entry, newest first.
    void Dump() const;

    const std::deque<CmdHistoryEntry>& Entries() const { return entries; }

private:
    std::deque<CmdHistoryEntry> entries;  // oldest first
};

}  // namespace RuDad::PowerAddedEfficiency
