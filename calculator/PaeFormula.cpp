/*
 * Computes power-added efficiency from two complex waves, a DC magnitude and two impedances;
 * CanCalculatePae tests the three divisors the formula uses.
 */
#include "calculator/PaeFormula.h"

#include <cmath>

namespace RuDad::PowerAddedEfficiency {

namespace {

// Taking hypot of the square's two parts gives the squared magnitude: for 3+4i the square is
// -7+24i, whose hypot is 25.
double SquaredMagnitude(Complex wave)
{
    const double re = wave.real();
    const double im = wave.imag();
    return std::hypot(re * re - im * im, 2.0 * re * im);
}

}  // namespace

double Magnitude(Complex value)
{
    return std::hypot(value.real(), value.imag());
}

bool CanCalculatePae(double receiverImpedance, double sourceImpedance, double dcMagnitude)
{
    return receiverImpedance > 0.0 && sourceImpedance > 0.0 && dcMagnitude > 0.0;
}

double PowerAddedEfficiency(Complex a, Complex b, double dcMagnitude, double receiverImpedance,
                            double sourceImpedance)
{
    const double input = SquaredMagnitude(a);
    const double output = SquaredMagnitude(b);
    return (output / receiverImpedance - input / sourceImpedance) / dcMagnitude;
}

}  // namespace RuDad::PowerAddedEfficiency
