// The one object behind the exported entry points: one operation per export.
#pragma once

#include "calculator/PaeFormula.h"
#include "calculator/ResultCode.h"
#include "dcsupply/CDcSupply.h"

#include "Pae.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace RuDad::PowerAddedEfficiency {

class PowerAddedEfficiencyCalculator {
public:
    // The module's instance, created on first use (safe against concurrent first
    // calls) and destroyed when the module is unloaded.
    static PowerAddedEfficiencyCalculator& GetInstance();

    virtual ~PowerAddedEfficiencyCalculator() = default;

    ResultCode GetVersion(VersionRecord& pluginVersion) const;
    ResultCode GetSecondVersion(VersionRecord& secondVersion) const;

    ResultCode GetNumberOfTaskTypes(std::uint32_t& count) const;
    ResultCode GetTaskTypes(std::vector<std::string>& list) const;
    ResultCode GetDefaultParameterText(std::string& text) const;
    ResultCode GetUnit(const std::string& taskType, std::uint32_t& unit) const;
    ResultCode GetNumberOfHumanNames(const std::string& taskType, std::uint32_t& count) const;

    ResultCode GetRequirementFlag(const std::string& taskType, std::uint32_t& flag) const;
    ResultCode GetTraceRequirements(const std::string& pluginName, const std::string& taskType,
                                    std::uint32_t port, const std::string& parameterText,
                                    std::vector<std::string>& requirements) const;

    // One of the four interrupt slots, `slot` 1 to 4.
    ResultCode GetInterruptRequests(const std::string& taskType, std::uint32_t slot,
                                    std::uint32_t& request) const;
    // The texts are read, never kept: the parameter text is copied while it is
    // parsed, the device address into the supply.
    ResultCode InterruptCallback(std::string_view parameterText, std::string_view taskType,
                                 std::string_view deviceAddress, std::uint32_t stage, std::uint32_t kind,
                                 Complex& value);

    // `traceData` is read only when `traceDataCount` is 3. The texts are read,
    // never kept: what the calculation keeps of them it copies.
    ResultCode CalculateTrace(std::string_view taskType, std::string_view parameterText,
                              std::uint32_t traceDataCount, const TraceData* const* traceData,
                              Complex& result) const;

    const char* GetErrorInfo(std::uint32_t code) const;

private:
    CDcSupply dcSupply;
};

}  // namespace RuDad::PowerAddedEfficiency
