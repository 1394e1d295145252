// Test builds link this in place of the layer's trace sink, so that the texts
// handed to the sink can be checked.
#pragma once

#include <string>
#include <vector>

namespace RuDad::PowerAddedEfficiency::Testing {

std::vector<std::string>& TracedTexts();

}  // namespace RuDad::PowerAddedEfficiency::Testing
