// Ctrl-C (and a polite kill) during a long job: the signal only raises a flag,
// which the job looks at between its steps, so it can end cleanly.
#pragma once

namespace RuDad::PaeHost {

class StopRequest {
public:
    // Catches the signals while this object lives; the previous handling returns after it.
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    bool Raised() const;
};

}  // namespace RuDad::PaeHost
