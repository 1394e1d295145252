#pragma once

#include <complex>

namespace RuDad::PowerAddedEfficiency {

using Complex = std::complex<double>;

// hypot(re, im).
double Magnitude(Complex value);

// Whether the three quantities allow a calculation: both impedances and the
// magnitude of the DC power strictly positive (NaN fails every comparison).
bool CanCalculatePae(double receiverImpedance, double sourceImpedance, double dcMagnitude);

// (|b|^2 / Rrec - |a|^2 / Rsrc) / |c|, the divisions in this order. The squared
// magnitudes are taken as the magnitude of the complex square, with hypot.
double PowerAddedEfficiency(Complex a, Complex b, double dcMagnitude, double receiverImpedance,
                            double sourceImpedance);

}  // namespace RuDad::PowerAddedEfficiency
