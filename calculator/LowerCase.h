#pragma once

#include <string>

namespace RuDad::PowerAddedEfficiency {

// `text` lowered character by character with the character facet of the
// process's global locale (in the classic locale only A to Z change).
std::string ToLowerCase(std::string text);

}  // namespace RuDad::PowerAddedEfficiency
