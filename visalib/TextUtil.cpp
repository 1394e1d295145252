/*
 * Small string helpers: upper-casing of a to z only, trimming of spaces, tabs and line ends,
 * case-insensitive comparison built on that upper-casing, and copying into a fixed C buffer.
 */
#include "TextUtil.h"

#include <algorithm>
#include <cstring>

namespace RuDad::Visa {

std::string ToUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return ToUpper(a) == ToUpper(b);
}

void CopyOut(const std::string& text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    // At most size - 1 characters are copied and a terminator always follows. For example,
    // "ABCDEF" into size 4 gives "ABC".
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace RuDad::Visa
