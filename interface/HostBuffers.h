// Copies of the plug-in's answers into the host's 512-character text buffers.
#pragma once

#include "Pae.h"

#include <cstdint>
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
// The same text read in place, for an operation that copies what it keeps.
std::string_view HostText(const char* text);

}  // namespace RuDad::PowerAddedEfficiency
