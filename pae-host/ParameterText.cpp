#include "pae-host/ParameterText.h"

#include <algorithm>
#include <cctype>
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
    for (std::string segment; std::getline(stream, segment, ';');) {
        segments.push_back(segment);
    }
    return segments;
}

bool HasKey(const std::string& segment, const std::string& key)
{
    const std::size_t equals = segment.find('=');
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

}  // namespace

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
        result += (result.empty() ? "" : ";") + (match ? key + "=" + value : segment);
        replaced = replaced || match;
    }
    return replaced ? result : result + (result.empty() ? "" : ";") + key + "=" + value;
}

std::optional<std::string> ParameterValue(const std::string& text, const std::string& key)
{
    for (const std::string& segment : Segments(text)) {
        if (HasKey(segment, key)) {
            return Normalised(segment.substr(segment.find('=') + 1));
        }
    }
    return std::nullopt;
}

}  // namespace RuDad::PaeHost
