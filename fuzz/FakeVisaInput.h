// The VISA double for one fuzz input.
#pragma once

#include "FakeVisa.h"

namespace RuDad::PaeFuzz {

// Reset when the input starts, so that the double answers only what this input
// scripts, and again when it ends, so that the input leaves nothing allocated
// behind: libFuzzer takes memory that outlives an input for a possible leak
// and then scans the whole heap after every input.
class FakeVisaInput : public PowerAddedEfficiency::Testing::FakeVisa {
public:
    ~FakeVisaInput()
    {
        static const auto reset = reinterpret_cast<fake_reset_t>(
            Platform::FindSymbol(Platform::LoadSharedLibrary("libvisa.so"), "fake_reset"));
        reset();
    }
};

}  // namespace RuDad::PaeFuzz
