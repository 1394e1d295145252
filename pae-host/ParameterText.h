// The host's side of a trace's additional input text: ";"-separated key=value
// pairs, keys without regard to case and blanks.
#pragma once

#include <optional>
#include <string>

namespace RuDad::PaeHost {

// The text with the first pair of `key` given `value`, or the pair appended.
std::string WithParameter(const std::string& text, const std::string& key, const std::string& value);

// The value of the first pair of `key`, blanks removed; empty when absent.
std::optional<std::string> ParameterValue(const std::string& text, const std::string& key);

}  // namespace RuDad::PaeHost
