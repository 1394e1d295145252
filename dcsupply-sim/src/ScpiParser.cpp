/*
 * Parses SCPI program messages into units, matches headers against command patterns, and converts
 * parameter text into numbers, suffixed values, MIN/MAX/DEF names and booleans.
 * parseProgramMessage splits at semicolons outside quotes and parseUnit splits each piece into
 * header, query mark and comma-separated parameters, recording a syntax error in the unit instead
 * of throwing. A HeaderPattern is built once from text such as "[SOURce:]VOLTage" into nodes with
 * short and long forms, and matches() compares an input header node by node, backtracking over
 * optional nodes.
 */
#include "ScpiParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "ScpiErrors.h"

namespace dcsim {
namespace {

// The cast to unsigned char keeps toupper defined for bytes above 127.
std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits at `separator` outside quoted strings; false when a quote is left open.
bool splitOutsideQuotes(std::string_view text, char separator, std::vector<std::string_view>& parts) {
  // The quote character currently open, 0 outside strings; the other quote character inside a
  // string is ordinary text.
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote reopens at once, so it needs no special case
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The text after the last separator is always added, so "" gives one empty part and "A;" gives
  // "A" and "".
  parts.push_back(text.substr(start));
  return quote == 0;
}

// Accepts "*" followed only by letters, or colon-separated nodes that each start with a letter and
// continue with letters, digits or underscores; "A::B", ":A" and "A:" are rejected.
bool validHeader(std::string_view header) {
  if (header.empty()) return false;
  if (header.front() == '*') {
    return header.size() > 1 && std::all_of(header.begin() + 1, header.end(),
                                            [](unsigned char c) { return std::isalpha(c); });
  }
  bool nodeStart = true;
  for (unsigned char c : header) {
    if (c == ':') {
      if (nodeStart) return false;
      nodeStart = true;
    } else if (nodeStart ? std::isalpha(c) : (std::isalnum(c) || c == '_')) {
      nodeStart = false;
    } else {
      return false;
    }
  }
  return !nodeStart;
}

std::optional<Parameter> parseParameter(std::string_view text) {
  text = trim(text);
  // Only text that opens and closes with the same quote is a string; inside it a doubled quote
  // stands for one, so 'it''s' gives it's.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    const char quote = text.front();
    Parameter parameter{{}, true};
    std::string_view body = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == quote) {
        if (i + 1 >= body.size() || body[i + 1] != quote) return std::nullopt;  // lone quote inside
        ++i;
      }
      parameter.text.push_back(body[i]);
    }
    return parameter;
  }
  // A quote elsewhere in unquoted text, as in 5"V, is a syntax error.
  if (text.find_first_of("\"'") != std::string_view::npos) return std::nullopt;
  return Parameter{std::string(text), false};
}

ProgramUnit parseUnit(std::string_view text) {
  ProgramUnit unit;
  // The header ends at the first space or tab: "VOLT 5, 6" gives header "VOLT" and parameters "5"
  // and "6".
  const std::size_t headerEnd = text.find_first_of(" \t");
  std::string_view header = text.substr(0, headerEnd);
  const std::string_view rest = headerEnd == std::string_view::npos ? std::string_view{} : trim(text.substr(headerEnd));
  // Only one leading colon is removed.
  if (!header.empty() && header.front() == ':') header.remove_prefix(1);
  if (!header.empty() && header.back() == '?') {
    unit.query = true;
    header.remove_suffix(1);
  }
  unit.header = std::string(header);
  // The header is kept even when invalid, and no parameters are read then.
  if (!validHeader(header)) {
    unit.syntaxError = static_cast<int>(ScpiError::SyntaxError);
    return unit;
  }
  if (rest.empty()) return unit;
  std::vector<std::string_view> pieces;
  // The result is unchecked: each piece handed here already has balanced quotes, and a valid
  // header contains none.
  splitOutsideQuotes(rest, ',', pieces);
  // Empty pieces, as in "VOLT 5,,6", become empty unquoted parameters, not errors.
  for (std::string_view piece : pieces) {
    std::optional<Parameter> parameter = parseParameter(piece);
    if (!parameter) {
      unit.syntaxError = static_cast<int>(ScpiError::SyntaxError);
      return unit;
    }
    unit.parameters.push_back(std::move(*parameter));
  }
  return unit;
}

}  // namespace

std::vector<ProgramUnit> parseProgramMessage(std::string_view message) {
  std::vector<ProgramUnit> units;
  std::vector<std::string_view> pieces;
  if (!splitOutsideQuotes(message, ';', pieces)) {
    // An open quote swallows the rest of the line: report it once for the whole message.
    ProgramUnit broken;
    broken.syntaxError = static_cast<int>(ScpiError::SyntaxError);
    units.push_back(std::move(broken));
    return units;
  }
  for (std::string_view piece : pieces) {
    piece = trim(piece);
    // Empty units, from "A;;B" or a trailing semicolon, are dropped.
    if (!piece.empty()) units.push_back(parseUnit(piece));
  }
  return units;
}

// Brackets mark optional nodes and the short form keeps every character that is not lowercase.
// Example: "[SOURce:]VOLTage[:LEVel]" yields SOURCE/SOUR optional, VOLTAGE/VOLT required and
// LEVEL/LEV optional.
HeaderPattern::HeaderPattern(std::string_view pattern) : text_(pattern) {
  int bracketDepth = 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '[' || c == ']' || c == ':') {
      // Depth counts nesting, so a node inside any open bracket is optional.
      bracketDepth += c == '[' ? 1 : c == ']' ? -1 : 0;
      ++i;
      continue;
    }
    const std::size_t end = std::min(pattern.find_first_of(":[]", i), pattern.size());
    const std::string_view name = pattern.substr(i, end - i);
    Node node{{}, upper(name), bracketDepth > 0};
    for (char letter : name) {
      if (!std::islower(static_cast<unsigned char>(letter))) node.shortForm.push_back(letter);
    }
    nodes_.push_back(std::move(node));
    i = end;
  }
}

bool HeaderPattern::matches(std::string_view header) const {
  std::vector<std::string> input;
  std::vector<std::string_view> pieces;
  // Input nodes are uppercased, so "sour:volt" matches; an in-between form such as "VOLTA" matches
  // neither form and fails.
  splitOutsideQuotes(header, ':', pieces);
  for (std::string_view piece : pieces) input.push_back(upper(piece));
  return matchFrom(input, 0, 0);
}

bool HeaderPattern::matchFrom(const std::vector<std::string>& input, std::size_t in, std::size_t node) const {
  // Success needs both the pattern nodes and the input nodes used up.
  if (node == nodes_.size()) return in == input.size();
  const Node& expected = nodes_[node];
  if (in < input.size() && (input[in] == expected.shortForm || input[in] == expected.longForm) &&
      matchFrom(input, in + 1, node + 1)) {
    return true;
  }
  // An optional node may also be skipped without using input: "VOLT" matches the pattern above by
  // skipping SOURCE and LEVEL.
  return expected.optional && matchFrom(input, in, node + 1);
}

std::optional<NumericData> toNumeric(std::string_view text) {
  // IEEE 488.2 decimal numeric program data: [+|-] digits [. digits] [E [+|-] digits], with at
  // least one mantissa digit. strtod alone would also take hex, "inf" and "nan".
  std::size_t at = 0;
  const auto digits = [&text, &at] {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at - start;
  };
  const auto sign = [&text, &at] {
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  };
  sign();
  // Digits on both sides of the point count, so ".5" and "5." are numbers while "." and "+" are
  // not.
  std::size_t mantissaDigits = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissaDigits += digits();
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    // An "E" without exponent digits after it begins a suffix ("EX" is a multiplier).
    const std::size_t mark = at++;
    sign();
    if (digits() == 0) at = mark;
  }
  const std::string number(text.substr(0, at));
  // Copied into a string because strtod needs a terminated buffer; only the validated prefix is
  // parsed.
  const double value = std::strtod(number.c_str(), nullptr);
  // An overflowing value such as "1E999" comes back infinite and is rejected.
  if (!std::isfinite(value)) return std::nullopt;
  // The suffix may follow after blanks and must be letters only: "5 mV" gives suffix "MV", "5V2"
  // is rejected.
  const std::string_view suffix = trim(text.substr(at));
  if (!std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalpha(c); })) return std::nullopt;
  return NumericData{value, upper(suffix)};
}

std::optional<double> toNumber(std::string_view text) {
  std::optional<NumericData> data = toNumeric(text);
  // Any suffix makes this fail; use toNumeric with valueInUnit for suffixed values.
  if (!data || !data->suffix.empty()) return std::nullopt;
  return data->value;
}

std::optional<double> valueInUnit(const NumericData& data, std::string_view unit) {
  // IEEE 488.2 suffix multipliers, as powers of ten.
  struct Multiplier {
    std::string_view mnemonic;
    int exponent;
  };
  // Compared against the uppercased suffix, so "M" is milli and "MA" mega: "5 MAV" with unit "V"
  // gives 5e6.
  static constexpr Multiplier kMultipliers[] = {{"EX", 18}, {"PE", 15}, {"T", 12}, {"G", 9},   {"MA", 6},   {"K", 3},
                                                {"M", -3},  {"U", -6},  {"N", -9}, {"P", -12}, {"F", -15}, {"A", -18}};
  // Units whose "M" means mega, not milli.
  static constexpr std::string_view kMegaUnits[] = {"MOHM", "MHZ"};
  // One rounding only: dividing by 1000 gives 0.1 for "100 MA", multiplying by 0.001 would not.
  const auto scaled = [&data](int exponent) {
    const double power = std::pow(10.0, std::abs(exponent));
    return exponent < 0 ? data.value / power : data.value * power;
  };
  const std::string_view suffix = data.suffix;
  // With an empty unit the checks below leave the whole suffix as the prefix, so "5K" gives 5000.
  if (suffix.empty() || suffix == unit) return data.value;
  if (std::find(std::begin(kMegaUnits), std::end(kMegaUnits), suffix) != std::end(kMegaUnits)) {
    // "MOHM" against unit "OHM" gives the value times 1e6; against any other unit it is rejected.
    return suffix.substr(1) == unit ? std::optional<double>(scaled(6)) : std::nullopt;
  }
  // The suffix must end with the unit and have a multiplier in front; "5 KA" with unit "V" is
  // rejected.
  if (suffix.size() <= unit.size() || suffix.substr(suffix.size() - unit.size()) != unit) return std::nullopt;
  const std::string_view prefix = suffix.substr(0, suffix.size() - unit.size());
  for (const Multiplier& multiplier : kMultipliers) {
    if (multiplier.mnemonic == prefix) return scaled(multiplier.exponent);
  }
  return std::nullopt;
}

std::optional<NumericName> toNumericName(std::string_view text) {
  // Built once; matching through HeaderPattern accepts "MIN" or "MINIMUM" in any case, but not
  // "MINI".
  static const std::pair<HeaderPattern, NumericName> kNames[] = {{HeaderPattern("MINimum"), NumericName::Minimum},
                                                                  {HeaderPattern("MAXimum"), NumericName::Maximum},
                                                                  {HeaderPattern("DEFault"), NumericName::Default}};
  for (const auto& [pattern, name] : kNames) {
    if (pattern.matches(text)) return name;
  }
  return std::nullopt;
}

std::optional<bool> toBoolean(std::string_view text) {
  const std::string word = upper(text);
  if (word == "ON") return true;
  if (word == "OFF") return false;
  // Numbers are rounded: "0.4" is false, "0.5" and "2" are true; a number with a suffix is
  // rejected.
  if (const std::optional<double> number = toNumber(text)) return std::lround(*number) != 0;
  return std::nullopt;
}

}  // namespace dcsim
