// The records and text buffers a host lays out for the plug-in's entry points.
#pragma once

#include "Pae.h"

#include <array>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

// The host's name for the plug-in, recorded in each trace's pluginName.
extern const char* const kPluginName;

// Texts longer than a record field are cut to fit with their NUL.
TraceDefinition MakeTraceDefinition(const std::string& pluginName, const std::string& parameterText,
                                    uint32_t port, const std::string& taskType);

// A number of 512-character buffers and the array of pointers the exports take.
class TextBuffers {
public:
    explicit TextBuffers(std::size_t count);

    char** Pointers() { return pointers.data(); }
    std::string Text(std::size_t index) const { return buffers[index].data(); }

private:
    std::vector<std::array<char, PAE_TEXT_BUFFER_SIZE>> buffers;
    std::vector<char*> pointers;
};

}  // namespace RuDad::PaeHost
