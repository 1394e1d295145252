// What the benchmarks share within one run: the module of this build, loaded
// once, and one simulated supply that every exchange talks to.
#pragma once

#include "pae-host/PaeModule.h"
#include "pae-host/SimulatorProcess.h"

namespace RuDad::PaeBench {

const PaeHost::PaeModule& Module();

// Started on first use, on a free loopback port.
const PaeHost::SimulatorProcess& Supply();

}  // namespace RuDad::PaeBench
