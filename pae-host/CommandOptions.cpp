/*
 * Parses one command's arguments once, in the constructor, into a map from option name to value
 * text. Flags are stored with an empty value, and --help or -h sets a separate boolean. The
 * accessors then only read that map. Value returns the raw text, while Number and Decimal go
 * through Parsed, which converts the whole text with std::from_chars and turns any malformed or
 * leftover character into a UsageError naming the option.
 */
#include "pae-host/CommandOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace RuDad::PaeHost {

namespace {

// Used only in Decimal's message; with %g a range of 0 and 0.5 prints as "0 to 0.5".
std::string FormatRange(double lowest, double highest)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g to %g", lowest, highest);
    return text;
}

}  // namespace

CommandOptions::CommandOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& known,
                               const std::vector<std::string>& flags)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            help = true;
            continue;
        }
        // "--name value" or "--name=value".
        const std::size_t equals = argument.find('=');
        const std::string option = argument.substr(0, equals);
        // An argument without the "--" prefix gets an empty name and is refused below as unknown.
        // A later repeat of an option replaces the earlier value in the map.
        const std::string name = option.rfind("--", 0) == 0 ? option.substr(2) : std::string();
        if (!name.empty() && std::find(flags.begin(), flags.end(), name) != flags.end()) {
            if (equals != std::string::npos) {
                throw UsageError("the option " + option + " takes no value");
            }
            values[name] = std::string();
            continue;
        }
        if (name.empty() || std::find(known.begin(), known.end(), name) == known.end()) {
            throw UsageError("unknown argument " + argument);
        }
        // Take "--port=3": option is "--port", name "port", value "3". "--port 3" instead takes
        // the next argument, which is then skipped, so it is never read as an option itself.
        if (equals != std::string::npos) {
            values[name] = argument.substr(equals + 1);
        } else if (i + 1 == arguments.size()) {
            throw UsageError("the option " + argument + " needs a value");
        } else {
            values[name] = arguments[++i];
        }
    }
}

std::optional<std::string> CommandOptions::Value(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::string CommandOptions::Value(const std::string& name, const std::string& fallback) const
{
    return Value(name).value_or(fallback);
}

std::uint32_t CommandOptions::Number(const std::string& name, std::uint32_t fallback) const
{
    return Parsed(name, fallback, "an unsigned number");
}

double CommandOptions::Decimal(const std::string& name, double fallback, double lowest, double highest) const
{
    const double number = Parsed(name, fallback, "a decimal number");
    // The negated test also refuses NaN, which from_chars accepts from "nan" and which fails both
    // comparisons.
    if (!(number >= lowest && number <= highest)) {
        throw UsageError("the option --" + name + " takes " + FormatRange(lowest, highest) + ", not " +
                         Value(name).value_or(""));
    }
    return number;
}

template <typename Result>
Result CommandOptions::Parsed(const std::string& name, Result fallback, const char* kind) const
{
    const std::optional<std::string> text = Value(name);
    if (!text) {
        return fallback;
    }
    Result number{};
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, number);
    // A value such as "12x" parses 12 but stops before the end and is refused. A value beyond the
    // type's range yields result_out_of_range, and for the unsigned type a leading minus sign
    // fails to parse.
    if (text->empty() || error != std::errc() || stop != end) {
        throw UsageError("the option --" + name + " needs " + kind + ", not \"" + *text + "\"");
    }
    return number;
}

}  // namespace RuDad::PaeHost
