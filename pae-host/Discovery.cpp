/*
 * Queries a loaded plug-in module through its exports and copies the answers into host-side
 * records: the catalogue of versions and task types, and, for each trace, its unit, requirement
 * texts and interrupt requests. Each query's result code is kept beside its answer, so a caller
 * can report failures while the remaining queries still run.
 */
#include "pae-host/Discovery.h"

#include "pae-host/HostRecords.h"

#include <algorithm>

namespace RuDad::PaeHost {

PluginCatalogue DiscoverCatalogue(const PaeModule& module)
{
    PluginCatalogue catalogue;
    catalogue.versionCode = module.GetVersion(&catalogue.pluginVersion, &catalogue.secondVersion);
    uint32_t count = 0;
    catalogue.taskTypesCode = module.GetNumberOfTaskTypes(&count);
    // The count from the previous call sizes the buffers; if that call leaves count at 0, no names
    // are asked for and the catalogue lists none.
    TextBuffers names(count);
    TextBuffers defaultText(1);
    const RuDadResultCode code = module.GetTaskTypes(count, names.Pointers(), defaultText.Pointers());
    // Keeping the larger code lets a nonzero code from either call show, with 0 for success.
    catalogue.taskTypesCode = std::max(catalogue.taskTypesCode, code);
    for (uint32_t i = 0; i < count; ++i) {
        catalogue.taskTypes.push_back(names.Text(i));
    }
    catalogue.defaultParameterText = defaultText.Text(0);
    return catalogue;
}

TraceAnswers AskAboutTrace(const PaeModule& module, const TraceDefinition& trace)
{
    TraceAnswers answers;
    answers.unitCode = module.GetUnit(&trace, &answers.unit);
    answers.humanNamesCode = module.GetNumberOfHumanNames(&trace, &answers.numberOfHumanNames);
    // As in the catalogue, the reported number sizes both the buffers and the loop that copies
    // them out.
    TextBuffers requirements(answers.numberOfHumanNames);
    answers.requirementsCode = module.GetTraceRequirements(&trace, &answers.requirementFlag,
                                                           answers.numberOfHumanNames, requirements.Pointers());
    for (uint32_t i = 0; i < answers.numberOfHumanNames; ++i) {
        answers.requirements.push_back(requirements.Text(i));
    }
    std::array<uint32_t, 4>& requests = answers.interruptRequests;
    answers.interruptsCode =
        module.GetInterruptRequests(&trace, &requests[0], &requests[1], &requests[2], &requests[3]);
    return answers;
}

}  // namespace RuDad::PaeHost
