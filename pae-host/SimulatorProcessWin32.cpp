#include "pae-host/SimulatorProcess.h"

#include <stdexcept>

namespace RuDad::PaeHost {

// This build drives a supply named by its resource text only.
SimulatorProcess::SimulatorProcess(const std::string& program, const std::vector<std::string>&, const std::string&)
{
    throw std::runtime_error("this build does not start " + program + " by itself: start a supply and name it with "
                             "--supply RESOURCE");
}

SimulatorProcess::~SimulatorProcess() = default;

}  // namespace RuDad::PaeHost
