// What the supply's error queue and event status say, in words: before a sweep
// (errors another program left, which would fail a correct set-up) and after
// a set-up that failed (a refusal, or no answer at all).
#pragma once

#include "pae-host/SupplySession.h"

#include <cstdint>
#include <string>

namespace RuDad::PaeHost {

// Reads the error queue and the event status; when either holds something,
// clears both with "*CLS" and says what was found ("the supply had 2 errors
// queued from before: -222,...; cleared"), else returns an empty text.
// Throws SupplyError.
std::string ClearLeftoverErrors(SupplySession& session);

// Why the set-up of `output` to `volts` failed, as far as the supply tells:
// the errors it queued or its event status names (then cleared), `volts`
// outside the output's range, or no error at all, which leaves a step the
// supply did not answer within the plug-in's time-out of `plugInTimeoutMs`.
std::string ExplainSetUpFailure(SupplySession& session, std::uint32_t output, double volts,
                                std::uint32_t plugInTimeoutMs);

}  // namespace RuDad::PaeHost
