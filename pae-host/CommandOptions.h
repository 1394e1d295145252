// The options of one pae-host command: "--name value" pairs and "--help".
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
    // `known` lists the option names the command takes, without "--". Throws
    // UsageError for any other argument or for an option without its value.
    CommandOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& known);

    bool HelpRequested() const { return help; }
    std::optional<std::string> Value(const std::string& name) const;
    std::string Value(const std::string& name, const std::string& fallback) const;
    // Throws UsageError when the value is not an unsigned 32-bit decimal number.
    std::uint32_t Number(const std::string& name, std::uint32_t fallback) const;
    // Throws UsageError when the value is not a finite decimal number.
    double Decimal(const std::string& name, double fallback) const;

private:
    // The value converted whole, or fallback when the option is absent.
    template <typename Result>
    Result Parsed(const std::string& name, Result fallback, const char* kind) const;

    std::map<std::string, std::string> values;
    bool help = false;
};

}  // namespace RuDad::PaeHost
