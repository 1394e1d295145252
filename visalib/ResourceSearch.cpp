/*
 * Resolves a VISA search expression by turning it into an ECMAScript regex that must match a whole
 * name, ignoring case. Names are gathered from the alias file, then from each transport's
 * configured list, skipping any already taken.
 */
#include "ResourceSearch.h"

#include "AliasTable.h"
#include "Transport.h"

#include <algorithm>
#include <regex>
#include <string_view>

namespace RuDad::Visa {
namespace {

// Characters that mean something to ECMAScript but nothing special to VISA.
constexpr std::string_view kLiteralOnly = ".^${}\\/";

std::string ToEcmaScript(const std::string& expression) {
    std::string pattern;
    for (const char c : expression) {
        // '?' is any single character, while '*', brackets, '|' and parentheses pass through, so
        // "?*" becomes ".*".
        if (c == '?') {
            pattern += '.';
        } else if (kLiteralOnly.find(c) != std::string_view::npos) {
            pattern += std::string("\\") + c;
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace

ViStatus FindResources(const std::string& expression, std::vector<std::string>& matches) {
    // An attribute filter is refused before any regex is built.
    if (expression.find('{') != std::string::npos) {
        return VI_ERROR_NSUP_OPER;
    }
    std::regex pattern;
    try {
        pattern = std::regex(ToEcmaScript(expression), std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error&) {
        return VI_ERROR_INV_EXPR;
    }
    const auto take = [&](const std::string& name) {
        // Keeps first-found order and drops exact repeats by a linear search.
        if (std::regex_match(name, pattern) && std::find(matches.begin(), matches.end(), name) == matches.end()) {
            matches.push_back(name);
        }
    };
    // The resources the alias file lists or names aliases for, of the classes served.
    for (const std::string& name : AliasTable::Load().ListedResources()) {
        // Alias names are kept only when they parse and some transport serves their interface and
        // class.
        if (const auto address = ParseResourceName(name); address && FindTransport(*address) != nullptr) {
            take(name);
        }
    }
    for (const TransportOps* transport : AllTransports()) {
        if (transport->configuredResources != nullptr) {
            for (const std::string& name : transport->configuredResources()) {
                take(name);
            }
        }
    }
    // An empty result is reported as an error even though the expression was valid.
    return matches.empty() ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS;
}

}  // namespace RuDad::Visa
