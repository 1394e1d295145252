#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace dcsim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

struct SupplyConfig {
  int outputs = 3;
  double maxVoltage = 32.0;          // V, upper end of "VOLT"
  double maxCurrent = 10.0;          // A, upper end of "CURR"
  double defaultCurrentLimit = 5.0;  // A, after power-on and "*RST"
  double loadResistance = 100.0;     // ohms, the resistive load on every output at start
  std::chrono::milliseconds slew{0}; // time a voltage change takes to settle
};

// Electrical state of a multi-output supply: the selected output, each output's settings, its
// load and the ramp of a voltage change. Time is passed in, so the model needs no clock.
class SupplyModel {
 public:
  explicit SupplyModel(const SupplyConfig& config);

  int outputCount() const { return static_cast<int>(outputs_.size()); }
  const SupplyConfig& config() const { return config_; }

  // Output numbers are 1-based; callers check them with validOutput().
  bool validOutput(int output) const { return output >= 1 && output <= outputCount(); }
  void select(int output) { selected_ = output; }
  int selected() const { return selected_; }

  // Settings of the selected output.
  void setVoltage(double volts, TimePoint now);
  double voltageSetting() const { return current().setVoltage; }
  void setCurrentLimit(double amps) { current().currentLimit = amps; }
  double currentLimit() const { return current().currentLimit; }
  void setOutputOn(bool on) { current().on = on; }
  bool outputOn() const { return current().on; }
  void setOutputEnabled(bool enabled) { current().enabled = enabled; }
  bool outputEnabled() const { return current().enabled; }

  // Readings of the selected output at `now`.
  double measuredVoltage(TimePoint now) const;
  double measuredCurrent(TimePoint now) const;

  // The load of an output: a resistance, or a current that the load draws whatever the voltage.
  void setLoadResistance(int output, double ohms);
  void setLoadCurrent(int output, double amps);

  void setSlew(std::chrono::milliseconds slew) { config_.slew = slew; }

  // When every voltage change under way has settled (a time in the past when none is).
  TimePoint settledAt() const;

  // "*RST": settings back to power-on values at once; loads are the test bench's and stay.
  void reset();

 private:
  struct Output {
    double setVoltage = 0.0;
    double rampFrom = 0.0;
    TimePoint rampStart{};
    TimePoint rampEnd{};
    double currentLimit = 0.0;
    bool on = false;
    bool enabled = true;
    double loadResistance = 0.0;
    std::optional<double> loadCurrent;
  };
  struct Reading {
    double volts;
    double amps;
  };

  Output& current() { return outputs_[selected_ - 1]; }
  const Output& current() const { return outputs_[selected_ - 1]; }
  static double rampVoltage(const Output& output, TimePoint now);
  Reading read(TimePoint now) const;

  SupplyConfig config_;
  std::vector<Output> outputs_;
  int selected_ = 1;
};

}  // namespace dcsim
