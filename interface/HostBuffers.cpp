/*
 * Moves texts across the host boundary: CopyText and CopyTextList fill PAE_TEXT_BUFFER_SIZE-byte
 * host buffers with NUL-terminated copies, cut if too long; HostText and OwnedText read a host
 * text, a null pointer giving empty text.
 */
#include "interface/HostBuffers.h"

#include <algorithm>
#include <cstring>

namespace RuDad::PowerAddedEfficiency {

void CopyText(std::string_view text, char* buffer)
{
    // A 600-character text keeps 511 characters, with the NUL at index 511.
    const std::size_t length = std::min<std::size_t>(text.size(), PAE_TEXT_BUFFER_SIZE - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void CopyTextList(const std::vector<std::string>& list, std::uint32_t count, char* const* buffers)
{
    // Only the first min(count, list size) buffers are written.
    const std::size_t available = std::min<std::size_t>(count, list.size());
    for (std::size_t i = 0; i < available; ++i) {
        CopyText(list[i], buffers[i]);
    }
}

std::string OwnedText(const char* text)
{
    return std::string(HostText(text));
}

std::string_view HostText(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

}  // namespace RuDad::PowerAddedEfficiency
