// The host's side of the export fuzz targets: records and text buffers laid out
// as a host lays them, filled from the fuzzer's bytes. Each buffer is a heap
// block of its exact size, so that AddressSanitizer sees any write past it.
#pragma once

#include "Pae.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace RuDad::PaeFuzz {

// A NUL-terminated text field of `size` bytes.
inline void FillText(FuzzedDataProvider& data, char* field, std::size_t size)
{
    const std::string text = data.ConsumeRandomLengthString(size - 1);
    std::memcpy(field, text.c_str(), text.size() + 1);
}

// Mostly the four task names in any case, sometimes anything at all.
inline void FillTaskType(FuzzedDataProvider& data, char* field)
{
    static const char* const kNames[] = {"pae", "PAE", "power", "Voltage", "CURRENT", "current", ""};
    if (data.ConsumeBool()) {
        std::strcpy(field, data.PickValueInArray(kNames));
    } else {
        FillText(data, field, PAE_TEXT_BUFFER_SIZE);
    }
}

inline std::unique_ptr<TraceDefinition> MakeTrace(FuzzedDataProvider& data)
{
    auto trace = std::make_unique<TraceDefinition>();
    FillText(data, trace->pluginName, sizeof trace->pluginName);
    FillText(data, trace->parameterText, sizeof trace->parameterText);
    trace->port = data.ConsumeIntegral<uint32_t>();
    FillTaskType(data, trace->taskType);
    return trace;
}

// Host text buffers of PAE_TEXT_BUFFER_SIZE bytes and the pointer array to them.
class TextBuffers {
public:
    explicit TextBuffers(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            buffers.push_back(std::make_unique<char[]>(PAE_TEXT_BUFFER_SIZE));
            pointers.push_back(buffers.back().get());
        }
    }

    char** Pointers() { return pointers.data(); }

    // Every buffer holds a NUL within its bytes (a fresh one is all NUL).
    bool AllTerminated() const
    {
        for (const auto& buffer : buffers) {
            if (std::memchr(buffer.get(), '\0', PAE_TEXT_BUFFER_SIZE) == nullptr) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<char*> pointers;
};

// A broken promise of the plug-in: reported as a crash, so that the fuzzer keeps the input.
inline void Require(bool condition, const char* promise)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

inline bool IsResultCode(RuDadResultCode code)
{
    return code >= 0 && code <= 6;
}

}  // namespace RuDad::PaeFuzz
