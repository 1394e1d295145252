// The options of one pae-host command: "--name value" (or "--name=value") pairs and "--help".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

// A command line that cannot be followed; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandOptions {
public:
    // `known` lists the option names the command takes with a value, `flags`
    // those it takes alone, without "--". Throws UsageError for any other
    // argument or for an option without its value.
    CommandOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& known,
                   const std::vector<std::string>& flags = {});

    bool HelpRequested() const { return help; }
    bool Flag(const std::string& name) const { return values.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    std::string Value(const std::string& name, const std::string& fallback) const;
    // Throws UsageError when the value is not an unsigned 32-bit decimal number.
    std::uint32_t Number(const std::string& name, std::uint32_t fallback) const;
    // Throws UsageError when the value is not a decimal number from `lowest` to `highest`.
    double Decimal(const std::string& name, double fallback, double lowest, double highest) const;

private:
    // The value converted whole, or fallback when the option is absent.
    template <typename Result>
    Result Parsed(const std::string& name, Result fallback, const char* kind) const;

    std::map<std::string, std::string> values;
    bool help = false;
};

}  // namespace RuDad::PaeHost
