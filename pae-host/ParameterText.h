// The host's side of a trace's additional input text: ";"-separated key=value
// pairs, keys without regard to case and blanks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

// The text with the first pair of `key` given `value`, or the pair appended.
std::string WithParameter(const std::string& text, const std::string& key, const std::string& value);

// The value of the first pair of `key`, blanks removed; empty when absent.
std::optional<std::string> ParameterValue(const std::string& text, const std::string& key);

// The keys the "pae" calculation reads, and those a sweep reads: the
// supply's set-up's besides.
extern const std::vector<std::string> kCalculationKeys;
extern const std::vector<std::string> kSweepKeys;

// For each of `keys` that the text lacks, what the plug-in would do without it
// ("u0 is missing: the supply would be set to 0 V").
std::vector<std::string> MissingKeys(const std::string& text, const std::vector<std::string>& keys);

}  // namespace RuDad::PaeHost
