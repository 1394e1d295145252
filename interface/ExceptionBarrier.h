// Keeps exceptions, allocation failure included, from crossing the module boundary.
#pragma once

#include "calculator/ResultCode.h"

namespace RuDad::PowerAddedEfficiency {

// The result of `operation`, or `onException` if it throws.
template <typename Operation>
ResultCode Guarded(ResultCode onException, Operation&& operation) noexcept
{
    try {
        return operation();
    } catch (...) {
        return onException;
    }
}

}  // namespace RuDad::PowerAddedEfficiency
