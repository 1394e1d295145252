#include "pae-host/ParameterText.h"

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

}  // namespace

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
