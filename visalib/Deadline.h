// The end of a time-out given in VISA milliseconds (VI_TMO_INFINITE waits forever).
#pragma once

#include "visa.h"

#include <chrono>
#include <limits>

namespace RuDad::Visa {

class Deadline {
public:
    explicit Deadline(ViUInt32 timeoutMs)
        : infinite_(timeoutMs == VI_TMO_INFINITE),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // Milliseconds left, never negative; -1 for no limit.
    int RemainingMs() const {
        if (infinite_) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
    }

    // The sooner of this deadline and one that ends ms from now.
    Deadline NoLaterThan(ViUInt32 ms) const {
        const Deadline nearer(ms);
        return !infinite_ && end_ < nearer.end_ ? *this : nearer;
    }

private:
    bool infinite_;
    std::chrono::steady_clock::time_point end_;
};

}  // namespace RuDad::Visa
