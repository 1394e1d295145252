/*
 * Maps SCPI error codes to their text and to the standard event status bit of their class.
 * errorText looks a code up in kErrors and, failing that, uses the generic text of the class
 * kClasses assigns, while eventBitForError consults kClasses alone.
 */
#include "ScpiErrors.h"

#include <algorithm>
#include <array>

#include "StatusModel.h"

namespace dcsim {
namespace {

struct ErrorEntry {
  ScpiError error;
  std::string_view text;
};

// Lookups take the first entry whose code matches, so each code appears once; every generic class
// error must be present for errorText's fallback.
constexpr std::array kErrors{
    ErrorEntry{ScpiError::None, "No error"},
    ErrorEntry{ScpiError::CommandError, "Command error"},
    ErrorEntry{ScpiError::SyntaxError, "Syntax error"},
    ErrorEntry{ScpiError::DataTypeError, "Data type error"},
    ErrorEntry{ScpiError::ParameterNotAllowed, "Parameter not allowed"},
    ErrorEntry{ScpiError::MissingParameter, "Missing parameter"},
    ErrorEntry{ScpiError::UndefinedHeader, "Undefined header"},
    ErrorEntry{ScpiError::InvalidSuffix, "Invalid suffix"},
    ErrorEntry{ScpiError::SuffixNotAllowed, "Suffix not allowed"},
    ErrorEntry{ScpiError::ExecutionError, "Execution error"},
    ErrorEntry{ScpiError::SettingsConflict, "Settings conflict"},
    ErrorEntry{ScpiError::DataOutOfRange, "Data out of range"},
    ErrorEntry{ScpiError::TooMuchData, "Too much data"},
    ErrorEntry{ScpiError::IllegalParameterValue, "Illegal parameter value"},
    ErrorEntry{ScpiError::DeviceSpecificError, "Device-specific error"},
    ErrorEntry{ScpiError::QueueOverflow, "Queue overflow"},
    ErrorEntry{ScpiError::QueryError, "Query error"},
    ErrorEntry{ScpiError::QueryInterrupted, "Query INTERRUPTED"},
};

// IEEE 488.2 error classes: code range and the event status bit each sets.
struct ErrorClass {
  int lowest;
  int highest;
  ScpiError generic;
  std::uint8_t eventBit;
};

// Ranges do not overlap; 0, -1 to -99 and codes below -499 fall in no class. Example: -230 is not
// in kErrors, lands in -299..-200, and reads "Execution error" with the execution error bit.
constexpr std::array kClasses{
    ErrorClass{-199, -100, ScpiError::CommandError, StatusModel::kCommandError},
    ErrorClass{-299, -200, ScpiError::ExecutionError, StatusModel::kExecutionError},
    ErrorClass{-399, -300, ScpiError::DeviceSpecificError, StatusModel::kDeviceError},
    ErrorClass{-499, -400, ScpiError::QueryError, StatusModel::kQueryError},
    // Positive numbers are the instrument's own device-dependent errors.
    ErrorClass{1, 0x7fffffff, ScpiError::DeviceSpecificError, StatusModel::kDeviceError},
};

const ErrorEntry* findEntry(int code) {
  auto it = std::find_if(kErrors.begin(), kErrors.end(),
                         [code](const ErrorEntry& e) { return static_cast<int>(e.error) == code; });
  return it == kErrors.end() ? nullptr : &*it;
}

const ErrorClass* findClass(int code) {
  auto it = std::find_if(kClasses.begin(), kClasses.end(),
                         [code](const ErrorClass& c) { return code >= c.lowest && code <= c.highest; });
  return it == kClasses.end() ? nullptr : &*it;
}

}  // namespace

std::string_view errorText(int code) {
  if (const ErrorEntry* entry = findEntry(code)) return entry->text;
  const ErrorClass* errorClass = findClass(code);
  // A code in no class, such as -50, reads "Device-specific error"; the last lookup cannot fail
  // since all generic errors are in kErrors.
  return findEntry(static_cast<int>(errorClass ? errorClass->generic : ScpiError::DeviceSpecificError))->text;
}

std::uint8_t eventBitForError(int code) {
  const ErrorClass* errorClass = findClass(code);
  // So 0 ("No error") sets no event bit.
  return errorClass ? errorClass->eventBit : 0;
}

}  // namespace dcsim
