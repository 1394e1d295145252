/*
 * Answers the host's queries for the single calculator object: versions, the task catalogue and
 * its per-task answers, the default parameter text and the requirement texts of a trace. Each
 * task-specific query resolves the name through FindTaskType, which compares with the global
 * locale's lowering. When no entry matches, the query reports InvalidTaskType and leaves its
 * output zeroed or cleared. Codes become messages through DescribeResult.
 */
#include "calculator/PowerAddedEfficiencyCalculator.h"

#include "calculator/ParameterSet.h"
#include "calculator/TaskCatalogue.h"

namespace RuDad::PowerAddedEfficiency {

PowerAddedEfficiencyCalculator& PowerAddedEfficiencyCalculator::GetInstance()
{
    static PowerAddedEfficiencyCalculator instance;
    return instance;
}

ResultCode PowerAddedEfficiencyCalculator::GetVersion(VersionRecord& pluginVersion) const
{
    pluginVersion = VersionRecord{PAE_VERSION_MAJOR, PAE_VERSION_MINOR, PAE_VERSION_PATCH};
    return ResultCode::Ok;
}

ResultCode PowerAddedEfficiencyCalculator::GetSecondVersion(VersionRecord& secondVersion) const
{
    secondVersion = VersionRecord{1, 0, 0};
    return ResultCode::Ok;
}

ResultCode PowerAddedEfficiencyCalculator::GetNumberOfTaskTypes(std::uint32_t& count) const
{
    count = static_cast<std::uint32_t>(TaskCatalogue().size());
    return ResultCode::Ok;
}

ResultCode PowerAddedEfficiencyCalculator::GetTaskTypes(std::vector<std::string>& list) const
{
    list.clear();
    for (const TaskEntry& entry : TaskCatalogue()) {
        list.emplace_back(entry.name);
    }
    // The count of 4 ties the answer to the catalogue's size: a catalogue of another length still
    // fills the list but reports PaeCalculationFailed.
    return list.size() == 4 ? ResultCode::Ok : ResultCode::PaeCalculationFailed;
}

ResultCode PowerAddedEfficiencyCalculator::GetDefaultParameterText(std::string& text) const
{
    text = kDefaultParameterText;
    return ResultCode::Ok;
}

ResultCode PowerAddedEfficiencyCalculator::GetUnit(const std::string& taskType, std::uint32_t& unit) const
{
    const TaskEntry* entry = FindTaskType(taskType);
    unit = entry ? entry->unit : 0;
    return entry ? ResultCode::Ok : ResultCode::InvalidTaskType;
}

ResultCode PowerAddedEfficiencyCalculator::GetNumberOfHumanNames(const std::string& taskType,
                                                                 std::uint32_t& count) const
{
    const TaskEntry* entry = FindTaskType(taskType);
    count = entry ? entry->numberOfHumanNames : 0;
    return entry ? ResultCode::Ok : ResultCode::InvalidTaskType;
}

ResultCode PowerAddedEfficiencyCalculator::GetRequirementFlag(const std::string& taskType,
                                                              std::uint32_t& flag) const
{
    const TaskEntry* entry = FindTaskType(taskType);
    // The flag is 1 only for the PAE task, the one task whose trace requirements are non-empty.
    flag = entry && entry->type == TaskType::Pae ? 1 : 0;
    return entry ? ResultCode::Ok : ResultCode::InvalidTaskType;
}

ResultCode PowerAddedEfficiencyCalculator::GetTraceRequirements(const std::string& pluginName,
                                                                const std::string& taskType, std::uint32_t port,
                                                                const std::string& parameterText,
                                                                std::vector<std::string>& requirements) const
{
    const TaskEntry* entry = FindTaskType(taskType);
    const std::string portText = std::to_string(port);
    ParameterSet parameters = ParameterSet::Parse(parameterText);
    // Cleared before any return, so an unknown task or a DC supply task leaves the list empty.
    requirements.clear();
    if (!entry) {
        return ResultCode::InvalidTaskType;
    }
    if (entry->type != TaskType::Pae) {
        return ResultCode::Ok;
    }
    // The first letters "c", "a" and "b" are what the calculation keys its inputs by.
    requirements.push_back("cu(P" + portText + ")" + pluginName + "/Power/" + parameterText);
    requirements.push_back("a" + portText + "d" + portText);
    // For port 2, plug-in name "X" and parameter text "rport=3", the texts are
    // "cu(P2)X/Power/rport=3", "a2d2" and "b3d2". The first embeds the raw text, while rport is
    // read from the lowered, blank-free copy. Without rport, "b1d2" results.
    std::string receiverWave = "b";
    receiverWave.append(parameters.Lookup("rport", "1")).append("d").append(portText);
    requirements.push_back(std::move(receiverWave));
    return requirements.size() == 3 ? ResultCode::Ok : ResultCode::PaeCalculationFailed;
}

const char* PowerAddedEfficiencyCalculator::GetErrorInfo(std::uint32_t code) const
{
    // Codes outside 0 to 6 get the "Unknown error." message; the text lives in a constant table,
    // so the pointer outlasts the call.
    return DescribeResult(code).message;
}

}  // namespace RuDad::PowerAddedEfficiency
