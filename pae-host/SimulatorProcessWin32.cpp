/*
 * Windows build of the simulator process: its help texts say a supply must be named, and
 * construction always throws.
 */
#include "pae-host/SimulatorProcess.h"

#include <stdexcept>

namespace RuDad::PaeHost {

const char* const kWithoutSupplyHelp =
    "  This build does not start a simulated supply: name a running supply with --supply.\n";
const char* const kSupplyOptionHelp = "  --supply RESOURCE   the VISA resource of the DC supply (needed)\n";

// This build drives a supply named by its resource text only.
SimulatorProcess::SimulatorProcess(const std::string& program, const std::vector<std::string>&, const std::string&)
{
    throw std::runtime_error("this build does not start " + program + " by itself: start a supply and name it with "
                             "--supply RESOURCE");
}

// No object is ever built, so the destructor has nothing to stop.
SimulatorProcess::~SimulatorProcess() = default;

}  // namespace RuDad::PaeHost
