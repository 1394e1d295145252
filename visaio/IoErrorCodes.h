// I/O error codes of the instrument layer: the message of each code, and the
// conversion of a VISA status into a code.
#pragma once

#include "visa.h"

#include <cstdint>
#include <string>

namespace RuDad::PowerAddedEfficiency {

// The codes the layer itself decides on; the others come from ToErrorCode.
inline constexpr std::int32_t kIoSuccess = 0;
inline constexpr std::int32_t kIoMaxCount = 6;         // a reply filled the read buffer
inline constexpr std::int32_t kIoTimeout = 28;
inline constexpr std::int32_t kIoConnectionLost = 98;
// The instrument's own error classes, from its event status bits or its error queue.
inline constexpr std::int32_t kIoCommandError = 144;
inline constexpr std::int32_t kIoDeviceError = 145;
inline constexpr std::int32_t kIoExecutionError = 146;
inline constexpr std::int32_t kIoQueryError = 147;
inline constexpr std::int32_t kIoMessageAvailable = 149;  // text of a diagnostic line only
inline constexpr std::int32_t kIoInvalidPointer = 150;
inline constexpr std::int32_t kIoNotInitialized = 151;
inline constexpr std::int32_t kIoException = 152;
inline constexpr std::int32_t kIoListInterrupted = 157;  // never reported

// Message text of an I/O error code, placeholders left unfilled. Codes above the
// table (158 and beyond) read "unknown error".
std::string ErrorText(std::uint32_t code);

// I/O error code of a VISA status. The layer's own codes 99 to 104 and 152 pass
// through; every status without a row gives 158.
std::int32_t ToErrorCode(ViStatus status);

}  // namespace RuDad::PowerAddedEfficiency
