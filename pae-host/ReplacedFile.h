// A result file written whole or not at all: the text goes to a temporary file
// beside it, which then replaces the file in one rename.
#pragma once

#include <string>

namespace RuDad::PaeHost {

// Throws std::runtime_error naming the path; no temporary file is left behind.
void WriteReplacing(const std::string& path, const std::string& text);

}  // namespace RuDad::PaeHost
