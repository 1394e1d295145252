// The clock of a simulated-supply fuzz target: it moves only when told.
#pragma once

#include "TimerQueue.h"

// Runs what is still due (delayed replies, voltage ramps, reply pieces, read
// time-outs), a bounded number of steps, moving the clock to each.
inline void RunRemainingTimers(dcsim::TimerQueue& timers, dcsim::TimePoint& now)
{
    for (int step = 0; step < 64; ++step) {
        const auto due = timers.nextDue();
        if (!due) {
            break;
        }
        now = *due;
        timers.runDue();
    }
}
