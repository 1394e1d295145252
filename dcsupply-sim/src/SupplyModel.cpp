/*
 * Simulates the outputs of a supply. setVoltage starts a linear ramp from the voltage showing at
 * that moment to the new setting. read() derives the selected output's voltage and current from
 * that ramp, the on and enabled flags, the current limit and the load. Loads survive reset();
 * settings do not.
 */
#include "SupplyModel.h"

#include <algorithm>

namespace dcsim {

SupplyModel::SupplyModel(const SupplyConfig& config)
    : config_(config), outputs_(static_cast<std::size_t>(std::max(1, config.outputs))) {
  for (Output& output : outputs_) output.loadResistance = config_.loadResistance;
  reset();
}

void SupplyModel::setVoltage(double volts, TimePoint now) {
  Output& output = current();
  // Starting from the voltage reached so far keeps a change made mid-ramp continuous.
  output.rampFrom = rampVoltage(output, now);
  output.setVoltage = volts;
  output.rampStart = now;
  output.rampEnd = now + config_.slew;
}

double SupplyModel::rampVoltage(const Output& output, TimePoint now) {
  // With zero slew, rampEnd equals the time of the change, so the setting applies at once and the
  // division below never sees a zero span.
  if (now >= output.rampEnd) return output.setVoltage;
  const double done = std::chrono::duration<double>(now - output.rampStart) /
                      std::chrono::duration<double>(output.rampEnd - output.rampStart);
  return output.rampFrom + (output.setVoltage - output.rampFrom) * done;
}

SupplyModel::Reading SupplyModel::read(TimePoint now) const {
  const Output& output = current();
  if (!output.on || !output.enabled) return {0.0, 0.0};
  const double volts = rampVoltage(output, now);
  const double limit = output.currentLimit;
  if (output.loadCurrent) {
    // A current-drawing load takes nothing without a voltage; beyond the limit the supply goes
    // into constant current and the voltage falls as it would across the equivalent resistance.
    if (volts <= 0.0) return {0.0, 0.0};
    const double wanted = *output.loadCurrent;
    if (wanted <= limit) return {volts, wanted};
    // Example: 10 V with a load wanting 4 A and a 2 A limit reads 10 * 2 / 4 = 5 V at 2 A.
    return {volts * limit / wanted, limit};
  }
  const double amps = volts / output.loadResistance;
  if (amps <= limit) return {volts, amps};
  // Example: 100 ohms at 20 V wants 0.2 A; with a 0.1 A limit the output reads 0.1 * 100 = 10 V.
  return {limit * output.loadResistance, limit};
}

double SupplyModel::measuredVoltage(TimePoint now) const { return read(now).volts; }

double SupplyModel::measuredCurrent(TimePoint now) const { return read(now).amps; }

void SupplyModel::setLoadResistance(int output, double ohms) {
  Output& target = outputs_[output - 1];
  target.loadResistance = ohms;
  target.loadCurrent.reset();
}

void SupplyModel::setLoadCurrent(int output, double amps) { outputs_[output - 1].loadCurrent = amps; }

TimePoint SupplyModel::settledAt() const {
  TimePoint latest{};
  for (const Output& output : outputs_) latest = std::max(latest, output.rampEnd);
  return latest;
}

void SupplyModel::reset() {
  for (Output& output : outputs_) {
    output.setVoltage = output.rampFrom = 0.0;
    output.rampStart = output.rampEnd = TimePoint{};
    output.currentLimit = config_.defaultCurrentLimit;
    output.on = false;
    output.enabled = true;
  }
  selected_ = 1;
}

}  // namespace dcsim
