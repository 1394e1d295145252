// What a host learns about the plug-in before any sweep: the catalogue once,
// then the answers for each trace it creates.
#pragma once

#include "pae-host/PaeModule.h"

#include <array>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

struct PluginCatalogue {
    VersionRecord pluginVersion{};
    VersionRecord secondVersion{};
    RuDadResultCode versionCode = 0;
    std::vector<std::string> taskTypes;
    std::string defaultParameterText;
    RuDadResultCode taskTypesCode = 0;
};

struct TraceAnswers {
    uint32_t unit = 0;
    RuDadResultCode unitCode = 0;
    uint32_t numberOfHumanNames = 0;
    RuDadResultCode humanNamesCode = 0;
    uint32_t requirementFlag = 0;
    std::vector<std::string> requirements;
    RuDadResultCode requirementsCode = 0;
    std::array<uint32_t, 4> interruptRequests{};
    RuDadResultCode interruptsCode = 0;
};

// Version, number of task types, their names and the default parameter text.
PluginCatalogue DiscoverCatalogue(const PaeModule& module);

// Unit, number of requirement texts, as many requirement texts, interrupt requests.
TraceAnswers AskAboutTrace(const PaeModule& module, const TraceDefinition& trace);

}  // namespace RuDad::PaeHost
