#include "calculator/TaskCatalogue.h"

#include "calculator/LowerCase.h"

#include <array>

namespace RuDad::PowerAddedEfficiency {

namespace {

constexpr std::array<TaskEntry, 4> kCatalogue{{
    {TaskType::Pae, "pae", 0, 3},
    {TaskType::Power, "power", 7, 0},
    {TaskType::Voltage, "voltage", 6, 0},
    {TaskType::Current, "current", 16, 0},
}};

}  // namespace

const char* const kDefaultParameterText = "dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50";

std::span<const TaskEntry> TaskCatalogue()
{
    return kCatalogue;
}

const TaskEntry* FindTaskType(const std::string& taskType)
{
    const std::string lowered = ToLowerCase(taskType);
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
