// The host's side of the boundary tests: the module loaded once per test
// program, and text buffers filled with a sentinel so that a test sees exactly
// what the module wrote.
#pragma once

#include "pae-host/HostRecords.h"
#include "pae-host/PaeModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

inline const PaeModule& Module()
{
    static const PaeModule module(PAE_MODULE_PATH);
    return module;
}

inline constexpr char kSentinel = '\x5A';
inline constexpr const char* kDefaultText = "dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50";

class SentinelBuffers {
public:
    explicit SentinelBuffers(std::size_t count) : buffers(count), pointers(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            buffers[i].fill(kSentinel);
            pointers[i] = buffers[i].data();
        }
    }

    char** Pointers() { return pointers.data(); }

    // Passes when buffer `index` holds `text`, its NUL right after it, and the
    // sentinel in every byte behind the NUL.
    testing::AssertionResult Holds(std::size_t index, const std::string& text) const
    {
        const auto& buffer = buffers[index];
        if (std::string(buffer.data(), text.size()) != text) {
            return testing::AssertionFailure() << "buffer " << index << " does not start with \"" << text << '"';
        }
        if (buffer[text.size()] != '\0') {
            return testing::AssertionFailure() << "buffer " << index << " has no NUL at " << text.size();
        }
        if (!std::all_of(buffer.begin() + text.size() + 1, buffer.end(), [](char c) { return c == kSentinel; })) {
            return testing::AssertionFailure() << "buffer " << index << " was written behind its NUL";
        }
        return testing::AssertionSuccess();
    }

    bool Untouched(std::size_t index) const
    {
        return std::all_of(buffers[index].begin(), buffers[index].end(), [](char c) { return c == kSentinel; });
    }

private:
    // Room beyond the host's 512 characters shows any write past the buffer.
    std::vector<std::array<char, PAE_TEXT_BUFFER_SIZE + 64>> buffers;
    std::vector<char*> pointers;
};

struct HostInput {
    const char* name;
    std::array<double, 2> value;
};

// TraceData records and the pointer array to them, as the host lays them.
class HostInputs {
public:
    explicit HostInputs(const std::vector<HostInput>& inputs) : records(inputs.size()), pointers(inputs.size())
    {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::strncpy(records[i].name, inputs[i].name, PAE_TEXT_BUFFER_SIZE - 1);
            records[i].value[0] = inputs[i].value[0];
            records[i].value[1] = inputs[i].value[1];
            pointers[i] = &records[i];
        }
    }
    HostInputs(const HostInputs&) = delete;
    HostInputs& operator=(const HostInputs&) = delete;

    uint32_t Count() const { return static_cast<uint32_t>(pointers.size()); }
    TraceData** Pointers() { return pointers.data(); }

private:
    std::vector<TraceData> records;
    std::vector<TraceData*> pointers;
};

}  // namespace RuDad::PaeHost
