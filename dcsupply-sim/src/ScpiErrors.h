#pragma once

#include <cstdint>
#include <string_view>

namespace dcsim {

// SCPI error numbers this instrument reports; texts live in the table of ScpiErrors.cpp.
enum class ScpiError : int {
  None = 0,
  CommandError = -100,
  SyntaxError = -102,
  DataTypeError = -104,
  ParameterNotAllowed = -108,
  MissingParameter = -109,
  UndefinedHeader = -113,
  InvalidSuffix = -131,
  SuffixNotAllowed = -138,
  ExecutionError = -200,
  SettingsConflict = -221,
  DataOutOfRange = -222,
  TooMuchData = -223,
  IllegalParameterValue = -224,
  DeviceSpecificError = -300,
  QueueOverflow = -350,
  QueryError = -400,
  QueryInterrupted = -410,
};

// Text for a code; a code missing from the table gets the generic text of its class.
std::string_view errorText(int code);

// The standard event status register bit that an error of this code's class sets (0 for none).
std::uint8_t eventBitForError(int code);

}  // namespace dcsim
