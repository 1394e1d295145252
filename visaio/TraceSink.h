// The single exit of the I/O layer's diagnostic texts.
#pragma once

#include <string>

namespace RuDad::PowerAddedEfficiency {

// Takes one diagnostic text. Discarded unless the build routes the texts to
// standard error (debugger output on Windows) with PAE_TRACE_TO_STDERR.
void TraceSink(const std::string& text);

}  // namespace RuDad::PowerAddedEfficiency
