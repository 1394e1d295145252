// Counts the calls of the global operator new made anywhere in the process,
// the loaded module included (the program's definition takes their place).
#pragma once

#include <cstdint>

namespace RuDad::PaeBench {

std::uint64_t AllocationCount();

}  // namespace RuDad::PaeBench
