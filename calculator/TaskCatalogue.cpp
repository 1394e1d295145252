#include "calculator/TaskCatalogue.h"

#include <algorithm>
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

// Each character of the text is compared in its lowered form; lowering keeps
// the length, so only a name of the text's length can match.
const TaskEntry* FindTaskType(std::string_view taskType, const LowerCase& lowerCase)
{
    const std::array<char, 256>& lowered = lowerCase.Lowering().lowered;
    const auto sameLowered = [&](char nameCharacter, char textCharacter) {
        return lowered[static_cast<unsigned char>(textCharacter)] == nameCharacter;
    };
    for (const TaskEntry& entry : kCatalogue) {
        const std::string_view name = entry.name;
        if (name.size() == taskType.size() && std::equal(name.begin(), name.end(), taskType.begin(), sameLowered)) {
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
