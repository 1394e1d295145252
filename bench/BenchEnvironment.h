// What the benchmarks share within one run: the module of this build, loaded
// once, and one simulated supply that every exchange talks to.
#pragma once

#include "pae-host/PaeModule.h"
#include "pae-host/SimulatorProcess.h"

namespace RuDad::PaeBench {

const PaeHost::PaeModule& Module();

// Started on first use, on a free loopback port.
const PaeHost::SimulatorProcess& Supply();
// A second one serving VXI-11 as well, started on first use; throws when it
// cannot start (its port mapper needs port 111).
const PaeHost::SimulatorProcess& Vxi11Supply();

}  // namespace RuDad::PaeBench
