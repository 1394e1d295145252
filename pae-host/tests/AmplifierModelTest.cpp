/*
 * Checks the model amplifier's points against its own settings: that the waves a and b carry the
 * input and output powers at the model's impedance, that DC power is supply voltage times current,
 * and that gain and current move from their small-signal values to saturation.
 */
#include "pae-host/AmplifierModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace RuDad::PaeHost {
namespace {

TEST(AmplifierModel, WavesCarryTheModelPowers)
{
    const AmplifierSettings settings;
    const AmplifierModel model(settings);
    for (double drive : {-10.0, 5.0, 20.0}) {
        const AmplifierPoint point = model.At(drive);
        // The power of a wave is |a|² over the impedance; std::norm gives |a|², and the 1e-15
        // tolerance allows only rounding.
        EXPECT_NEAR(std::norm(point.a) / settings.impedance, point.inputPower, 1e-15) << drive;
        EXPECT_NEAR(std::norm(point.b) / settings.impedance, point.outputPower, 1e-15) << drive;
        EXPECT_DOUBLE_EQ(point.dcPower, settings.supplyVoltage * point.supplyCurrent);
    }
}

TEST(AmplifierModel, GainCompressesTowardsSaturation)
{
    const AmplifierModel model;
    const AmplifierPoint small = model.At(-30.0);
    EXPECT_NEAR(10.0 * std::log10(small.outputPower / small.inputPower), 12.0, 0.01);
    EXPECT_NEAR(small.supplyCurrent, 0.08, 0.01);

    const AmplifierPoint large = model.At(30.0);
    EXPECT_NEAR(large.outputPower, 1.0, 0.01);
    EXPECT_NEAR(large.supplyCurrent, 0.35, 0.01);
    // Higher drive at 30 dBm must give a lower PAE than at 20 dBm.
    EXPECT_LT(large.pae, model.At(20.0).pae);  // efficiency falls again past its peak
}

}  // namespace
}  // namespace RuDad::PaeHost
