// The pae-host commands. Each returns the process's exit code.
#pragma once

#include "pae-host/CommandOptions.h"

#include <iosfwd>
#include <string>

namespace RuDad::PaeHost {

struct HostContext {
    std::string programDirectory;   // where pae-host lies, the simulated supply beside it
    std::string defaultModulePath;  // the module beside pae-host or in the installation's library folder
    std::ostream& out;
    std::ostream& err;
};

int RunInfo(const CommandOptions& options, const HostContext& context);
int RunCalc(const CommandOptions& options, const HostContext& context);
int RunGenerate(const CommandOptions& options, const HostContext& context);
int RunSweep(const CommandOptions& options, const HostContext& context);

}  // namespace RuDad::PaeHost
