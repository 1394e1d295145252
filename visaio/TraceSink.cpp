/*
 * Appends one line feed to each text, so successive texts stay on separate lines, then writes it
 * in trace builds. The other build keeps the same signature with an empty body.
 */
#include "visaio/TraceSink.h"

#if defined(PAE_TRACE_TO_STDERR)
#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#endif
#endif

namespace RuDad::PowerAddedEfficiency {

#if defined(PAE_TRACE_TO_STDERR)

void TraceSink(const std::string& text)
{
    const std::string line = text + "\n";
#if defined(_WIN32)
    OutputDebugStringA(line.c_str());
#else
    std::fputs(line.c_str(), stderr);
#endif
}

#else

void TraceSink(const std::string&)
{
    // Diagnostics are dropped in a normal build.
}

#endif

}  // namespace RuDad::PowerAddedEfficiency
