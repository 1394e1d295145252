// A "pae" trace laid out as the host lays it: the trace record with the default
// parameter text and the three input records the requirements name.
#pragma once

#include "Pae.h"

#include <array>

namespace RuDad::PaeBench {

inline constexpr const char* kDefaultParameterText = "dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50";

struct PointValues {
    std::array<double, 2> a;
    std::array<double, 2> b;
    std::array<double, 2> dcPower;
};

class HostTrace {
public:
    // `taskType` and `parameterText` as the host's trace record holds them.
    explicit HostTrace(const char* taskType = "pae", const char* parameterText = kDefaultParameterText);

    const TraceDefinition& Definition() const { return definition; }

    // The input records of the "pae" trace, filled with one point's values.
    TraceData** Inputs(const PointValues& point);

private:
    TraceDefinition definition;
    std::array<TraceData, 3> records{};
    std::array<TraceData*, 3> pointers{};
};

}  // namespace RuDad::PaeBench
