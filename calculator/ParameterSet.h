// The additional input text of a trace, parsed into key=value entries.
#pragma once

#include <map>
#include <string>

namespace RuDad::PowerAddedEfficiency {

class ParameterSet {
public:
    // Lowers the text, removes every blank, splits it at ";" and keeps the first
    // occurrence of each key. Never fails: malformed segments are skipped or
    // entered as they are.
    static ParameterSet Parse(const std::string& text);

    // The value of `key`; an absent key yields `fallback` and sets the
    // missing-key flag, which is never cleared.
    std::string Lookup(const std::string& key, const std::string& fallback = "0");

    bool IsKeyMissing() const { return missingKey; }
    const std::map<std::string, std::string>& Entries() const { return entries; }

private:
    std::map<std::string, std::string> entries;
    bool missingKey = false;
};

}  // namespace RuDad::PowerAddedEfficiency
