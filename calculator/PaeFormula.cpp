#include "calculator/PaeFormula.h"

#include <cmath>

namespace RuDad::PowerAddedEfficiency {

namespace {

double Magnitude(Complex value)
{
    return std::hypot(value.real(), value.imag());
}

double SquaredMagnitude(Complex wave)
{
    const double re = wave.real();
    const double im = wave.imag();
    return std::hypot(re * re - im * im, 2.0 * re * im);
}

}  // namespace

bool CanCalculatePae(double receiverImpedance, double sourceImpedance, Complex dcPower)
{
    return receiverImpedance > 0.0 && sourceImpedance > 0.0 && Magnitude(dcPower) > 0.0;
}

double PowerAddedEfficiency(Complex a, Complex b, Complex dcPower, double receiverImpedance,
                            double sourceImpedance)
{
    const double dc = Magnitude(dcPower);
    const double input = SquaredMagnitude(a);
    const double output = SquaredMagnitude(b);
    return (output / receiverImpedance - input / sourceImpedance) / dc;
}

}  // namespace RuDad::PowerAddedEfficiency
