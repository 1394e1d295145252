#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dcsim {

struct Parameter {
  std::string text;     // quotes removed from string data
  bool quoted = false;
};

// One program message unit: "<header>[?] [<param>{,<param>}]".
struct ProgramUnit {
  std::string header;   // without leading ":" and trailing "?"
  bool query = false;
  std::vector<Parameter> parameters;
  int syntaxError = 0;  // SCPI error code when the unit could not be tokenised
};

// Splits one program message (a line without its terminator) at ";" outside quoted strings
// and tokenises each unit. Empty units are skipped.
std::vector<ProgramUnit> parseProgramMessage(std::string_view message);

// A header in SCPI notation: upper case marks the short form, "[...]" an optional node,
// e.g. "MEASure[:SCALar]:CURRent[:DC]" or "*IDN".
class HeaderPattern {
 public:
  explicit HeaderPattern(std::string_view pattern);
  // Case-insensitive; each node given either in its short or its long form.
  bool matches(std::string_view header) const;
  const std::string& text() const { return text_; }

 private:
  struct Node {
    std::string shortForm;
    std::string longForm;
    bool optional;
  };
  bool matchFrom(const std::vector<std::string>& input, std::size_t in, std::size_t node) const;

  std::string text_;
  std::vector<Node> nodes_;
};

// Parameter conversions; nullopt when the text is not of that data type.
std::optional<double> toNumber(std::string_view text);
std::optional<bool> toBoolean(std::string_view text);

}  // namespace dcsim
