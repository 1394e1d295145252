/*
 * Reads the alias file into name-value pairs and bare listed lines, then answers from them. Lookup
 * maps a name to its value, AliasOf maps a resource back to its alias, and ListedResources gathers
 * the resources to list. Pairs keep file order and duplicates, so the first match wins.
 */
#include "AliasTable.h"

#include "ResourceName.h"
#include "TextUtil.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace RuDad::Visa {

AliasTable AliasTable::Load() {
    AliasTable table;
    const char* fileName = std::getenv("LIBVISA_ALIAS_FILE");
    if (fileName == nullptr || *fileName == '\0') {
        return table;
    }
    std::ifstream file(fileName);
    std::string line;
    while (std::getline(file, line)) {
        // Everything from the first '#' is cut before the line is split, and only the first '='
        // divides name from value. A pair with an empty side is dropped.
        line = line.substr(0, line.find('#'));
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            if (std::string listed = Trim(line); !listed.empty()) {
                table.listed_.push_back(std::move(listed));
            }
            continue;
        }
        std::string name = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        if (!name.empty() && !value.empty()) {
            table.entries_.emplace_back(std::move(name), std::move(value));
        }
    }
    return table;
}

std::string AliasTable::AliasOf(const std::string& canonicalName) const {
    for (const auto& [key, value] : entries_) {
        const auto address = ParseResourceName(value);
        // Keys that parse as resource texts configure resources rather than naming aliases, so
        // they are skipped. Expanded texts are compared without regard to case.
        if (address && !ParseResourceName(key) && EqualsIgnoringCase(address->canonicalName, canonicalName)) {
            return key;
        }
    }
    return {};
}

std::vector<std::string> AliasTable::ListedResources() const {
    std::vector<std::string> names;
    const auto add = [&](const std::string& text) {
        const auto address = ParseResourceName(text);
        if (address && std::find(names.begin(), names.end(), address->canonicalName) == names.end()) {
            names.push_back(address->canonicalName);
        }
    };
    // Alias values come first, in file order, then bare lines. Each resource is kept once by its
    // expanded text, and texts that do not parse are skipped.
    for (const auto& [key, value] : entries_) {
        if (!ParseResourceName(key)) {
            add(value);
        }
    }
    for (const std::string& text : listed_) {
        add(text);
    }
    return names;
}

std::string AliasTable::Lookup(const std::string& name) const {
    for (const auto& [key, value] : entries_) {
        if (EqualsIgnoringCase(key, name)) {
            return value;
        }
    }
    return {};
}

}  // namespace RuDad::Visa
