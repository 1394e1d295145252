// A simple power amplifier driven at one drive level: the waves at its input
// and output and the current it draws from its DC supply.
//
// Powers: the drive level P_in (dBm) is the incident power; the output power
// follows a Rapp compression curve
//     P_out = G * P_in / (1 + (G * P_in / P_sat)^s)^(1/s)
// with small-signal gain G, saturated output power P_sat and smoothness s.
// Waves: a = sqrt(P_in * Z) at phase 0 and b = sqrt(P_out * Z) at the insertion
// phase plus an AM-PM shift proportional to P_out / P_sat, so that |a|^2 / Z and
// |b|^2 / Z are the incident and delivered powers in watts.
// Supply: the current rises from the quiescent current to the saturated current
// with the output amplitude, I = I_q + (I_sat - I_q) * sqrt(P_out / P_sat), at a
// fixed supply voltage, P_dc = V * I.
// Efficiency: PAE = (P_out - P_in) / P_dc.
#pragma once

#include <complex>

namespace RuDad::PaeHost {

struct AmplifierSettings {
    double gainDb = 12.0;
    double saturatedOutputDbm = 30.0;
    double smoothness = 2.0;
    double insertionPhaseDegrees = -30.0;
    double amPmDegrees = 10.0;       // phase shift at saturation
    double impedance = 50.0;         // ohms, at input and output
    double supplyVoltage = 5.0;      // volts
    double quiescentCurrent = 0.08;  // amperes
    double saturatedCurrent = 0.35;  // amperes
};

struct AmplifierPoint {
    std::complex<double> a;  // incident wave at the input
    std::complex<double> b;  // wave delivered at the output
    double inputPower;       // watts
    double outputPower;      // watts
    double supplyCurrent;    // amperes
    double dcPower;          // watts
    double pae;              // plain ratio
};

class AmplifierModel {
public:
    explicit AmplifierModel(const AmplifierSettings& settings = AmplifierSettings());

    AmplifierPoint At(double driveDbm) const;

private:
    AmplifierSettings settings;
};

}  // namespace RuDad::PaeHost
