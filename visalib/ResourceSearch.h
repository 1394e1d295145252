// viFindRsrc's search: the resources the configuration names, matched against
// a VISA search expression ("?*::INSTR", "ASRL[0-9]*::?*INSTR", "(ASRL|TCPIP)?*").
#pragma once

#include "visa.h"

#include <string>
#include <vector>

namespace RuDad::Visa {

// Fills matches in the order found; returns VI_ERROR_INV_EXPR for a malformed expression
// and VI_ERROR_NSUP_OPER for an attribute filter ("{...}"), which this library does not evaluate.
ViStatus FindResources(const std::string& expression, std::vector<std::string>& matches);

}  // namespace RuDad::Visa
