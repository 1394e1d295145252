#include "calculator/TaskCatalogue.h"

#include <algorithm>
#include <array>
#include <string>

namespace RuDad::PowerAddedEfficiency {

namespace {

constexpr std::array<TaskEntry, 4> kCatalogue{{
    {TaskType::Pae, "pae", 0, 3},
    {TaskType::Power, "power", 7, 0},
    {TaskType::Voltage, "voltage", 6, 0},
    {TaskType::Current, "current", 16, 0},
}};

constexpr std::size_t LongestName()
{
    std::size_t longest = 0;
    for (const TaskEntry& entry : kCatalogue) {
        longest = std::max(longest, std::char_traits<char>::length(entry.name));
    }
    return longest;
}

}  // namespace

const char* const kDefaultParameterText = "dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50";

std::span<const TaskEntry> TaskCatalogue()
{
    return kCatalogue;
}

const TaskEntry* FindTaskType(std::string_view taskType, const LowerCase& lowerCase)
{
    // Lowering keeps the length, so a longer text names no task type.
    std::array<char, LongestName()> buffer;
    if (taskType.size() > buffer.size()) {
        return nullptr;
    }
    std::copy(taskType.begin(), taskType.end(), buffer.begin());
    lowerCase.Apply({buffer.data(), taskType.size()});
    const std::string_view lowered(buffer.data(), taskType.size());
    for (const TaskEntry& entry : kCatalogue) {
        if (lowered == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

bool IsDcSupplyTask(TaskType type)
{
    return type != TaskType::Pae;
}

}  // namespace RuDad::PowerAddedEfficiency
