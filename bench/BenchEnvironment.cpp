#include "bench/BenchEnvironment.h"

#include "pae-host/VisaLibrary.h"

namespace RuDad::PaeBench {

namespace {

// The VISA library of this build, unless the system's search finds one, kept
// loaded for as long as the module.
struct LoadedModule {
    PaeHost::VisaLibrary visa{PAE_VISA_DIRECTORY};
    PaeHost::PaeModule module{PAE_MODULE_PATH};
};

}  // namespace

const PaeHost::PaeModule& Module()
{
    static const LoadedModule loaded;
    return loaded.module;
}

const PaeHost::SimulatorProcess& Supply()
{
    static const PaeHost::SimulatorProcess supply(PAE_SIMULATOR_PATH, {});
    return supply;
}

const PaeHost::SimulatorProcess& Vxi11Supply()
{
    static const PaeHost::SimulatorProcess supply(PAE_SIMULATOR_PATH, {"--vxi11"});
    return supply;
}

}  // namespace RuDad::PaeBench
