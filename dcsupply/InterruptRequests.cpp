#include "calculator/PowerAddedEfficiencyCalculator.h"
#include "calculator/TaskCatalogue.h"

#include <array>

namespace RuDad::PowerAddedEfficiency {

namespace {

// Slot 3 asks for the set-up interrupt (1), slot 4 for one measurement
// interrupt per point (2); "pae" takes its DC power from a "power" trace instead.
constexpr std::array<std::uint32_t, 4> kDcSupplyRequests{0, 0, 1, 2};

}  // namespace

ResultCode PowerAddedEfficiencyCalculator::GetInterruptRequests(const std::string& taskType, std::uint32_t slot,
                                                                std::uint32_t& request) const
{
    const TaskEntry* entry = FindTaskType(taskType);
    const bool requests = entry && IsDcSupplyTask(entry->type) && slot >= 1 && slot <= kDcSupplyRequests.size();
    request = requests ? kDcSupplyRequests[slot - 1] : 0;
    return entry ? ResultCode::Ok : ResultCode::InvalidTaskType;
}

}  // namespace RuDad::PowerAddedEfficiency
