// The four task types the plug-in offers and their fixed answers.
#pragma once

#include "calculator/LowerCase.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace RuDad::PowerAddedEfficiency {

enum class TaskType { Pae, Power, Voltage, Current };

struct TaskEntry {
    TaskType type;
    const char* name;
    std::uint32_t unit;                 // the host's unit code
    std::uint32_t numberOfHumanNames;   // number of requirement texts
};

// The catalogue in the order the host receives the names.
std::span<const TaskEntry> TaskCatalogue();

// The entry whose name equals the lowered `taskType` as a whole (nothing is
// trimmed); null for a text outside the catalogue.
const TaskEntry* FindTaskType(std::string_view taskType, const LowerCase& lowerCase = LowerCase());

// "power", "voltage" and "current": the traces measured at the DC supply.
bool IsDcSupplyTask(TaskType type);

// The additional input text the host offers for a new trace.
extern const char* const kDefaultParameterText;

}  // namespace RuDad::PowerAddedEfficiency
