#include "pae-host/Commands.h"
#include "pae-host/Discovery.h"
#include "pae-host/ExampleSweep.h"
#include "pae-host/OutputFile.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace RuDad::PaeHost {

int RunGenerate(const CommandOptions& options, const HostContext& context)
{
    const std::uint32_t count = PointCount(options, kExamplePoints);
    const OutputFile out(options.Value("out", "-"), "--out");
    // The file is meant for this module's "pae" trace: one that does not offer it is named now, not at calc.
    const PaeModule module(options.Value("module", context.defaultModulePath));
    module.OnLoadDll();
    const PluginCatalogue catalogue = DiscoverCatalogue(module);
    module.OnUnloadDll();
    if (std::find(catalogue.taskTypes.begin(), catalogue.taskTypes.end(), "pae") == catalogue.taskTypes.end()) {
        throw std::runtime_error("the plug-in module " + module.Path() + " offers no \"pae\" trace");
    }
    std::ostringstream waves;
    WriteExampleWaves(waves, count);
    out.Write(waves.str(), context.out);
    return 0;
}

}  // namespace RuDad::PaeHost
