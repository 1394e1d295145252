#include "visaio/CmdHistory.h"

#include "platform/Platform.h"
#include "visaio/TraceSink.h"

#include <array>
#include <charconv>
#include <utility>

namespace RuDad::PowerAddedEfficiency {

namespace {

// A read's longest reply (1023 characters) with its "Read: " prefix, and room
// to spare for a command.
constexpr std::size_t kTextRoom = 1040;

// The number in decimal, padded with "0" after its sign to `width`
// characters. Written without a stream, so the host's number locale puts no
// separators into it.
void AppendZeroPadded(std::string& line, std::int64_t value, std::size_t width)
{
    std::array<char, 24> digits{};
    const char* first = digits.data();
    const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    if (value < 0) {
        line += '-';
        ++first;
        --width;
    }
    const auto count = static_cast<std::size_t>(end - first);
    if (count < width) {
        line.append(width - count, '0');
    }
    line.append(first, end);
}

}  // namespace

CmdHistory::CmdHistoryEntry::CmdHistoryEntry(std::string text, std::int64_t counter)
    : text(std::move(text)), counter(counter)
{
}

std::string CmdHistory::CmdHistoryEntry::Format() const
{
    const Platform::TimeOfDay now = Platform::UtcTimeOfDay();
    std::string line = "PerfCnt = ";
    AppendZeroPadded(line, counter, 20);
    line += " - Time (H::M::S:MS) = ";
    AppendZeroPadded(line, now.hours, 2);
    line += ':';
    AppendZeroPadded(line, now.minutes, 2);
    line += ':';
    AppendZeroPadded(line, now.seconds, 2);
    line += ':';
    AppendZeroPadded(line, now.milliseconds, 3);
    line += " - ";
    line += text;
    return line;
}

CmdHistory::CmdHistory()
{
    for (CmdHistoryEntry& entry : entries) {
        entry.text.reserve(kTextRoom);
    }
}

void CmdHistory::Add(std::string_view text)
{
    Add(std::string_view(), text);
}

void CmdHistory::Add(std::string_view prefix, std::string_view text)
{
    // When the ring is full the oldest entry becomes the newest.
    CmdHistoryEntry& newest = entries[(oldest + count) % kCapacity];
    if (count < kCapacity) {
        ++count;
    } else {
        oldest = (oldest + 1) % kCapacity;
    }
    newest.text.assign(prefix).append(text);
    newest.counter = Platform::PerformanceCounter();
}

void CmdHistory::Dump() const
{
    // The "%d" of the prefix is part of the line as it always was; the number follows it.
    for (std::size_t n = count; n >= 1; --n) {
        TraceSink("VI-command[%d]: " + std::to_string(n) + ";" + Entries()[n - 1].Format());
    }
}

}  // namespace RuDad::PowerAddedEfficiency
