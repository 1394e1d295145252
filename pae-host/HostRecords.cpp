/*
 * Fills the fixed-size text fields of a trace record, and provides zeroed text buffers with a
 * matching pointer array for exports that write text back.
 */
#include "pae-host/HostRecords.h"

#include <algorithm>
#include <cstring>

namespace RuDad::PaeHost {

namespace {

// Copies at most PAE_TEXT_BUFFER_SIZE - 1 characters and always writes the NUL, so the plug-in
// reads a terminated string.
void Fill(char (&field)[PAE_TEXT_BUFFER_SIZE], const std::string& text)
{
    const std::size_t length = std::min<std::size_t>(text.size(), PAE_TEXT_BUFFER_SIZE - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace

const char* const kPluginName = "Pae";

TraceDefinition MakeTraceDefinition(const std::string& pluginName, const std::string& parameterText,
                                    uint32_t port, const std::string& taskType)
{
    TraceDefinition trace{};
    Fill(trace.pluginName, pluginName);
    Fill(trace.parameterText, parameterText);
    trace.port = port;
    Fill(trace.taskType, taskType);
    return trace;
}

TextBuffers::TextBuffers(std::size_t count) : buffers(count), pointers(count)
{
    for (std::size_t i = 0; i < count; ++i) {
        buffers[i].fill('\0');
        // The pointers aim into arrays that the vector never resizes after construction. The zero
        // fill means an untouched buffer reads back as empty text.
        pointers[i] = buffers[i].data();
    }
}

}  // namespace RuDad::PaeHost
