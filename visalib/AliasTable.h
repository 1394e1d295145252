// The library's alias file: lines "NAME = VALUE", '#' starts a comment. The file
// is named by the environment variable LIBVISA_ALIAS_FILE and read afresh at each
// look-up, so edits take effect without restarting the client. A NAME that is a
// resource text of its own ("ASRL3") configures that resource; any other NAME
// stands for the resource text VALUE.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace RuDad::Visa {

class AliasTable {
public:
    static AliasTable Load();

    // The value for a name, compared without regard to case; empty when absent.
    std::string Lookup(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace RuDad::Visa
