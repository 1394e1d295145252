#include "AliasTable.h"

#include "TextUtil.h"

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
        line = line.substr(0, line.find('#'));
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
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

std::string AliasTable::Lookup(const std::string& name) const {
    for (const auto& [key, value] : entries_) {
        if (EqualsIgnoringCase(key, name)) {
            return value;
        }
    }
    return {};
}

}  // namespace RuDad::Visa
