// The pae-host commands. Each returns the process's exit code.
#pragma once

#include "pae-host/CommandOptions.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace RuDad::PaeHost {

// The most points a sweep or a generated waves file has, as on an analyzer:
// every point is held for the table, the files and the figures.
constexpr std::uint32_t kMaxPoints = 100001;

// The --points option, 2 to kMaxPoints; throws UsageError otherwise.
inline std::uint32_t PointCount(const CommandOptions& options, std::uint32_t fallback)
{
    const std::uint32_t count = options.Number("points", fallback);
    if (count < 2 || count > kMaxPoints) {
        throw UsageError("--points takes 2 to " + std::to_string(kMaxPoints) + " points");
    }
    return count;
}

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
