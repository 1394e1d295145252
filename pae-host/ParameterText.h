// The host's side of a trace's additional input text: ";"-separated key=value
// pairs, keys without regard to case and blanks.
#pragma once

#include <cstdint>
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

// For each of `keys` whose value the plug-in would refuse or misuse, the key,
// its value and the rule ("dc1port=4: dc1port takes a supply output, a whole
// number 1 to 3"). Values are read as the plug-in reads them: a leading number,
// whatever text follows it.
std::vector<std::string> InvalidValues(const std::string& text, const std::vector<std::string>& keys);

// The text and its problems, one a line, for a message; empty when there are none.
std::string UnusableText(const std::string& text, const std::vector<std::string>& problems);

// The supply output and voltage of a text that passed both checks above.
std::uint32_t SupplyOutput(const std::string& text);
double SupplyVoltage(const std::string& text);

}  // namespace RuDad::PaeHost
