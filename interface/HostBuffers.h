// Copies of the plug-in's answers into the host's 512-character text buffers.
#pragma once

#include "calculator/InlineVector.h"

#include "Pae.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace RuDad::PowerAddedEfficiency {

// At most 511 characters and a NUL; longer text is cut without error.
void CopyText(std::string_view text, char* buffer);

// The first `count` entries, entry i into buffers[i]. Entries beyond the list
// are not touched, nor are their buffers.
void CopyTextList(const std::vector<std::string>& list, std::uint32_t count, char* const* buffers);

// A NUL-terminated host text as an owned string.
std::string OwnedText(const char* text);

// A NUL-terminated host text copied for one call: in place when it fits a host
// buffer, so that the per-point exports need no allocation; on the heap beyond,
// since only the NUL ends a host text.
class HostText {
public:
    explicit HostText(const char* text);

    std::string_view View() const { return {chars.Data(), chars.Size()}; }
    // The copy itself, for an operation that may rewrite it.
    std::span<char> Chars() { return chars.Items(); }

private:
    InlineVector<char, PAE_TEXT_BUFFER_SIZE> chars;
};

}  // namespace RuDad::PowerAddedEfficiency
