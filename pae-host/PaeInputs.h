// The three input records of a "pae" trace's calculation: the DC power trace
// and the waves a and b, each named by its requirement text.
#pragma once

#include "Pae.h"

#include <array>
#include <complex>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

class PaeInputs {
public:
    // Tells the three inputs apart by the host's trace syntax of the requirement
    // texts; throws std::runtime_error unless they name a DC power trace and the
    // waves a and b.
    explicit PaeInputs(const std::vector<std::string>& requirements);
    PaeInputs(const PaeInputs&) = delete;
    PaeInputs& operator=(const PaeInputs&) = delete;

    // Fills the records with one point's values, in the plug-in's order.
    void Set(std::complex<double> dcPower, std::complex<double> a, std::complex<double> b);

    std::uint32_t Count() const { return static_cast<std::uint32_t>(pointers.size()); }
    TraceData** Pointers() { return pointers.data(); }

private:
    std::vector<std::string> names;
    std::size_t dcPowerIndex = 0;
    std::size_t aIndex = 0;
    std::size_t bIndex = 0;
    std::array<TraceData, 3> records{};
    std::array<TraceData*, 3> pointers{};
};

}  // namespace RuDad::PaeHost
