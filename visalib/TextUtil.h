// Small text helpers shared by the resource-name, alias and attribute code.
#pragma once

#include <string>

namespace RuDad::Visa {

// ASCII only: resource texts are ASCII, and the process locale must not change their meaning.
std::string ToUpper(std::string text);
std::string Trim(const std::string& text);
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

// Copies text into a caller's buffer of the given size, cut to fit, NUL-terminated.
void CopyOut(const std::string& text, char* buffer, std::size_t size);

}  // namespace RuDad::Visa
