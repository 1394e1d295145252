// The name and meaning of each VISA status, for viStatusDesc.
#pragma once

#include "visa.h"

namespace RuDad::Visa {

struct StatusText {
    ViStatus status;
    const char* name;
    const char* meaning;
};

// The entry for a status, null when the status is not a VISA one.
const StatusText* FindStatusText(ViStatus status);

}  // namespace RuDad::Visa
