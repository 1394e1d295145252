#include "visaio/CmdHistory.h"

#include "platform/Platform.h"
#include "visaio/TraceSink.h"

#include <iomanip>
#include <sstream>
#include <utility>

namespace RuDad::PowerAddedEfficiency {

CmdHistory::CmdHistoryEntry::CmdHistoryEntry(std::string text, std::int64_t counter)
    : text(std::move(text)), counter(counter)
{
}

std::string CmdHistory::CmdHistoryEntry::Format() const
{
    const Platform::TimeOfDay now = Platform::UtcTimeOfDay();
    std::ostringstream line;
    line << "PerfCnt = " << std::setfill('0') << std::internal << std::setw(20) << counter
         << " - Time (H::M::S:MS) = " << std::setw(2) << now.hours << ':' << std::setw(2) << now.minutes << ':'
         << std::setw(2) << now.seconds << ':' << std::setw(3) << now.milliseconds << " - " << text;
    return line.str();
}

void CmdHistory::Add(const std::string& text)
{
    entries.emplace_back(text, Platform::PerformanceCounter());
    if (entries.size() > kCapacity) {
        entries.pop_front();
    }
}

void CmdHistory::Add(const std::string& prefix, const std::string& text)
{
    Add(prefix + text);
}

void CmdHistory::Dump() const
{
    // The "%d" of the prefix is part of the line as it always was; the number follows it.
    for (std::size_t n = entries.size(); n >= 1; --n) {
        TraceSink("VI-command[%d]: " + std::to_string(n) + ";" + entries[n - 1].Format());
    }
}

}  // namespace RuDad::PowerAddedEfficiency
