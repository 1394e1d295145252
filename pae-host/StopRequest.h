// Every way of being told to stop short of a kill: Ctrl-C, a closed terminal or
// remote session, a closed pipe, a polite kill (on Windows the console's
// control events). The first stop only raises a flag, which the job looks at
// between its steps so that it can end cleanly, and says "stopping..." at once.
// A second Ctrl-C, kill or hang-up while the job is still busy ends the program
// at once, after the urgent action (one attempt to switch the supply off).
// One implementation file per platform.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace RuDad::PaeHost {

// The first stop's signal number (or its console event's, as the POSIX build
// numbers them), 0 until one arrives; set by the platform's handler.
extern std::atomic<int> stopSignal;

class StopRequest {
public:
    // `urgent` runs on a thread of the stop's own, possibly while the job waits
    // on the supply; it must not rely on the job's objects being free. Catches
    // the stops while this object lives; the previous handling returns after it.
    explicit StopRequest(std::function<void()> urgent);
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    bool Raised() const;
    // The exit status the stop asks for: 128 + the signal's number.
    int ExitStatus() const;
    // The stop in words, for the last message ("Ctrl-C (SIGINT)").
    std::string Reason() const;
};

}  // namespace RuDad::PaeHost
