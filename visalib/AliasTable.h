// The library's alias file: lines "NAME = VALUE", '#' starts a comment. The file
// is named by the environment variable LIBVISA_ALIAS_FILE and read afresh at each
// look-up, so edits take effect without restarting the client. A NAME that is a
// resource text of its own ("ASRL3") configures that resource; any other NAME
// stands for the resource text VALUE. A line that is a resource text alone lists
// that resource, as an alias's VALUE does, for viFindRsrc.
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
    // The alias of a resource, by its expanded text; empty when it has none.
    std::string AliasOf(const std::string& canonicalName) const;
    // The expanded texts of the resources the file lists or names an alias for, in its order.
    std::vector<std::string> ListedResources() const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::vector<std::string> listed_;
};

}  // namespace RuDad::Visa
