#include "pae-host/Commands.h"
#include "pae-host/ExampleSweep.h"

#include <fstream>
#include <stdexcept>

namespace RuDad::PaeHost {

int RunGenerate(const CommandOptions& options, const HostContext& context)
{
    const std::optional<std::string> outPath = options.Value("out");
    if (!outPath) {
        WriteExampleWaves(context.out);
        return 0;
    }
    std::ofstream file(*outPath);
    if (!file) {
        throw std::runtime_error(*outPath + ": cannot write the waves file");
    }
    WriteExampleWaves(file);
    return 0;
}

}  // namespace RuDad::PaeHost
