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

// Decimal numeric program data with an optional suffix, blanks allowed between them:
// "5", "-2.5e-3", "500 mV", "100MA".
struct NumericData {
  double value;
  std::string suffix;  // upper case; empty when there is none
};

// Parameter conversions; nullopt when the text is not of that data type.
std::optional<NumericData> toNumeric(std::string_view text);
std::optional<double> toNumber(std::string_view text);  // numeric data without a suffix
std::optional<bool> toBoolean(std::string_view text);

// The value in `unit` ("V", "A", "OHM") with its suffix applied: no suffix, the unit alone, or a
// multiplier before it ("MV", "KV", "UA"; "MA" is milliampere). nullopt when the suffix is not
// that unit. As SCPI has it, "MOHM" is megohm and "MAV" megavolt.
std::optional<double> valueInUnit(const NumericData& data, std::string_view unit);

// Character data "MINimum", "MAXimum" or "DEFault" in place of a number.
enum class NumericName { Minimum, Maximum, Default };
std::optional<NumericName> toNumericName(std::string_view text);

}  // namespace dcsim
