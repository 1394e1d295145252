/*
 * Parses and edits the ';'-separated key=value text that configures a trace, and checks it against
 * what the plug-in expects. Keys are compared after blanks are removed and case is lowered, and
 * values come back in the same normalised form, so "U0 = 5 V" yields key u0 and value "5v". Two
 * tables drive the checks: kKeyUses says what goes wrong when a key is absent, and kKeyRules says
 * how a present value must read. Both report in table order, limited to the keys the caller asks
 * about.
 */
#include "pae-host/ParameterText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace RuDad::PaeHost {

namespace {

std::string Normalised(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return result;
}

std::vector<std::string> Segments(const std::string& text)
{
    std::vector<std::string> segments;
    std::istringstream stream(text);
    // getline yields no entry for a trailing ';', so "a=1;" gives one segment, while ";a=1" gives
    // an empty first one.
    for (std::string segment; std::getline(stream, segment, ';');) {
        segments.push_back(segment);
    }
    return segments;
}

bool HasKey(const std::string& segment, const std::string& key)
{
    const std::size_t equals = segment.find('=');
    // The stored key is normalised but `key` is compared as given, so callers must pass keys in
    // lower case without blanks, as the tables do.
    return equals != std::string::npos && Normalised(segment.substr(0, equals)) == key;
}

struct KeyUse {
    const char* key;
    const char* withoutIt;
};

const KeyUse kKeyUses[] = {
    {"dc1port", "the supply output would be 0, which no supply has"},
    {"u0", "the supply would be set to 0 V"},
    {"rport", "the output wave b would be taken at port 1"},
    {"recimp", "every PAE point would fail (no receiver impedance)"},
    {"srcimp", "every PAE point would fail (no source impedance)"},
};

// The plug-in's readings of a value: a leading whole number (optional sign,
// digits), or a leading decimal number in any locale.
std::optional<long long> LeadingInteger(const std::string& value)
{
    char* end = nullptr;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    return end == value.c_str() ? std::nullopt : std::optional<long long>(number);
}

std::optional<double> LeadingDecimal(const std::string& value)
{
    // from_chars accepts no leading '+', so one is skipped by hand: "+50ohm" parses as 50, and the
    // rest is ignored.
    const char* first = value.data() + (value.rfind('+', 0) == 0 ? 1 : 0);
    double number = 0.0;
    const auto [end, error] = std::from_chars(first, value.data() + value.size(), number);
    // Infinity and NaN, which from_chars does parse, are refused by the isfinite test.
    return error == std::errc() && end != first && std::isfinite(number) ? std::optional<double>(number)
                                                                         : std::nullopt;
}

struct KeyRule {
    const char* key;
    const char* rule;
    bool (*accepts)(const std::string& value);
};

const KeyRule kKeyRules[] = {
    {"dc1port", "takes a supply output, a whole number 1 to 3",
     [](const std::string& value) {
         const std::optional<long long> output = LeadingInteger(value);
         return output && *output >= 1 && *output <= 3;
     }},
    {"u0", "takes the supply voltage in volts, a decimal number",
     [](const std::string& value) { return LeadingDecimal(value).has_value(); }},
    {"rport", "takes the receiver port, a whole number 1 or more",
     [](const std::string& value) {
         // Unlike the other keys, rport must be digits only, with at least one nonzero digit: "2"
         // and "02" pass, while "0", "+2" and "2x" fail.
         return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
                value.find_first_not_of('0') != std::string::npos;
     }},
    {"recimp", "takes the receiver impedance in ohms, a decimal number above 0",
     [](const std::string& value) { return LeadingDecimal(value).value_or(0.0) > 0.0; }},
    {"srcimp", "takes the source impedance in ohms, a decimal number above 0",
     [](const std::string& value) { return LeadingDecimal(value).value_or(0.0) > 0.0; }},
};

}  // namespace

std::vector<std::string> InvalidValues(const std::string& text, const std::vector<std::string>& keys)
{
    std::vector<std::string> messages;
    for (const KeyRule& rule : kKeyRules) {
        const std::optional<std::string> value = ParameterValue(text, rule.key);
        // A key that is absent is not reported here; MissingKeys covers that case.
        if (value && std::find(keys.begin(), keys.end(), rule.key) != keys.end() && !rule.accepts(*value)) {
            messages.push_back(std::string(rule.key) + "=" + *value + ": " + rule.key + " " + rule.rule);
        }
    }
    return messages;
}

std::string UnusableText(const std::string& text, const std::vector<std::string>& problems)
{
    if (problems.empty()) {
        return std::string();
    }
    std::string message = "the parameter text \"" + text + "\" cannot be used:";
    for (const std::string& problem : problems) {
        message += "\n  " + problem;
    }
    return message;
}

std::uint32_t SupplyOutput(const std::string& text)
{
    // An absent dc1port becomes the empty string, and an empty or non-numeric value reads as 0.
    return static_cast<std::uint32_t>(LeadingInteger(ParameterValue(text, "dc1port").value_or("")).value_or(0));
}

double SupplyVoltage(const std::string& text)
{
    return LeadingDecimal(ParameterValue(text, "u0").value_or("")).value_or(0.0);
}

const std::vector<std::string> kCalculationKeys = {"rport", "recimp", "srcimp"};
const std::vector<std::string> kSweepKeys = {"dc1port", "u0", "rport", "recimp", "srcimp"};

std::vector<std::string> MissingKeys(const std::string& text, const std::vector<std::string>& keys)
{
    std::vector<std::string> messages;
    for (const KeyUse& use : kKeyUses) {
        if (std::find(keys.begin(), keys.end(), use.key) != keys.end() && !ParameterValue(text, use.key)) {
            messages.push_back(std::string(use.key) + " is missing: " + use.withoutIt);
        }
    }
    return messages;
}

std::string WithParameter(const std::string& text, const std::string& key, const std::string& value)
{
    std::string result;
    bool replaced = false;
    for (const std::string& segment : Segments(text)) {
        const bool match = !replaced && HasKey(segment, key);
        // Only the first matching pair is rewritten, and later ones stay. For example,
        // "u0=5;rport=2" with u0 set to 3 gives "u0=3;rport=2". A separator is added only once the
        // result holds something.
        result += (result.empty() ? "" : ";") + (match ? key + "=" + value : segment);
        replaced = replaced || match;
    }
    // When no pair matched, the pair is appended: an empty text becomes "u0=3", and "rport=2"
    // becomes "rport=2;u0=3".
    return replaced ? result : result + (result.empty() ? "" : ";") + key + "=" + value;
}

std::optional<std::string> ParameterValue(const std::string& text, const std::string& key)
{
    for (const std::string& segment : Segments(text)) {
        if (HasKey(segment, key)) {
            // The value is everything after the segment's first '=', so "u0=5=6" gives "5=6".
            return Normalised(segment.substr(segment.find('=') + 1));
        }
    }
    return std::nullopt;
}

}  // namespace RuDad::PaeHost
