/*
 * Runs the info command. It loads the module, prints its catalogue, then builds one trace per task
 * type from the chosen plug-in name, parameter text and port, and tabulates what the module
 * answers for each. Result codes print as 0 or as the code with the module's own message.
 * Requirement texts are gathered while the table is printed and listed after it. The module is
 * unloaded after the last query, and the command returns 0 whatever codes the module reports.
 */
#include "pae-host/Commands.h"
#include "pae-host/Discovery.h"
#include "pae-host/HostRecords.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace RuDad::PaeHost {

namespace {

std::string VersionText(const VersionRecord& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

struct UnitName {
    uint32_t code;
    const char* name;
};

// The host's unit codes that the task types report.
const UnitName kUnitNames[] = {{0, "none"}, {6, "V"}, {7, "W"}, {16, "A"}};

// For example, 7 prints "7 (W)" and 3 prints "3 (?)".
std::string UnitText(uint32_t code)
{
    for (const UnitName& unit : kUnitNames) {
        if (unit.code == code) {
            return std::to_string(code) + " (" + unit.name + ")";
        }
    }
    return std::to_string(code) + " (?)";
}

// "0" for success, else the code with the module's message.
std::string ResultText(const PaeModule& module, RuDadResultCode code)
{
    return code == 0 ? "0" : std::to_string(code) + " (" + module.ErrorText(code) + ")";
}

// The format must consume exactly five strings; snprintf cuts a row longer than 255 characters.
std::string Row(const char* format, const std::string& a, const std::string& b, const std::string& c,
                const std::string& d, const std::string& e)
{
    char line[256];
    std::snprintf(line, sizeof line, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
    return line;
}

}  // namespace

int RunInfo(const CommandOptions& options, const HostContext& context)
{
    const PaeModule module(options.Value("module", context.defaultModulePath));
    module.OnLoadDll();
    const PluginCatalogue catalogue = DiscoverCatalogue(module);
    const std::string pluginName = options.Value("plugin-name", kPluginName);
    // Without --param, the module's own default parameter text is used for every trace.
    const std::string parameterText = options.Value("param", catalogue.defaultParameterText);
    const uint32_t port = options.Number("port", 1);

    std::ostream& out = context.out;
    out << "Module:                 " << module.Path() << '\n'
        << "Plug-in version:        " << VersionText(catalogue.pluginVersion) << '\n'
        << "Second version:         " << VersionText(catalogue.secondVersion)
        << " (the second record of RuDadGetVersion, for the host; the plug-in's own version is the first)\n"
        << "Version result:         " << ResultText(module, catalogue.versionCode) << '\n'
        << "Task types:             " << catalogue.taskTypes.size() << '\n'
        << "Task types result:      " << ResultText(module, catalogue.taskTypesCode) << '\n'
        << "Default parameter text: " << catalogue.defaultParameterText << '\n'
        << '\n'
        << "Traces at port " << port << ", plug-in name \"" << pluginName << "\", parameter text \""
        << parameterText << "\":\n\n";

    // The widths fit the header words; a longer cell pushes the later columns right instead of
    // being cut.
    const char* format = "%-10s %-9s %-13s %-11s %s\n";
    out << Row(format, "Task type", "Unit", "Requirements", "Interrupts", "Result");
    std::vector<std::pair<std::string, TraceAnswers>> traces;
    for (const std::string& taskType : catalogue.taskTypes) {
        const TraceDefinition trace = MakeTraceDefinition(pluginName, parameterText, port, taskType);
        const TraceAnswers answers = AskAboutTrace(module, trace);
        const auto& r = answers.interruptRequests;
        // The largest of the four codes is shown, so with 0 for success any nonzero code from the
        // four queries appears in the row.
        const RuDadResultCode code = std::max({answers.unitCode, answers.humanNamesCode, answers.requirementsCode,
                                               answers.interruptsCode});
        out << Row(format, taskType, UnitText(answers.unit), std::to_string(answers.numberOfHumanNames),
                   std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
                       std::to_string(r[3]),
                   ResultText(module, code));
        traces.emplace_back(taskType, answers);
    }
    // Printed after the table so its rows stay together; task types with no requirement texts are
    // skipped.
    for (const auto& [taskType, answers] : traces) {
        if (answers.requirements.empty()) {
            continue;
        }
        out << "\nRequirement texts of \"" << taskType << "\" (flag " << answers.requirementFlag << "):\n";
        for (std::size_t i = 0; i < answers.requirements.size(); ++i) {
            out << "  " << i + 1 << "  " << answers.requirements[i] << '\n';
        }
    }
    module.OnUnloadDll();
    return 0;
}

}  // namespace RuDad::PaeHost
