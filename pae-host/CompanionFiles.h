// Where pae-host finds the files it works with: the plug-in module and the VISA
// library lie beside the program in the build tree, and in the library folder
// of an installation, which lies at a fixed place relative to the program's
// folder (lib/pae/ beside bin/), so an installed tree works wherever it is put.
#pragma once

#include <string>

namespace RuDad::PaeHost {

// The folder of the running program.
std::string ProgramDirectory(const char* argv0);

// fileName beside the program when it is there, else in the installation's
// library folder when it is there, else beside the program (the path that
// then fails to load, named in the error).
std::string FindCompanion(const std::string& programDirectory, const std::string& fileName);

}  // namespace RuDad::PaeHost
