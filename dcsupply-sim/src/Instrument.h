#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceLock.h"
#include "FaultInjector.h"
#include "ScpiParser.h"
#include "StatusModel.h"
#include "SupplyModel.h"
#include "TimerQueue.h"

namespace dcsim {

struct InstrumentConfig {
  SupplyConfig supply;
  int resolutionDigits = 0;  // significant digits of readings; 0 = full double precision
};

// What a numeric parameter accepts: numbers from `min` to `max` with a suffix of `unit` (none
// when empty), MINimum and MAXimum, and DEFault when there is a default.
struct NumericRange {
  double min;
  double max;
  std::string_view unit = {};
  std::optional<double> byDefault = std::nullopt;
};

// What became of one program message unit.
struct UnitOutcome {
  std::optional<std::string> reply;
  std::optional<TimePoint> retryAt;  // not run yet: it waits for pending operations until then
};

// The instrument state all clients share (supply, status model, faults) and the command set
// that acts on it. Each call of execute() runs one unit to its end.
class Instrument {
 public:
  Instrument(const InstrumentConfig& config, TimerQueue& timers);

  // `responsePending`: the asking client has output waiting (MAV in its status byte).
  UnitOutcome execute(const ProgramUnit& unit, bool responsePending);

  // Index of the command a header names, as the no-reply fault takes it.
  std::optional<std::size_t> findCommand(std::string_view header) const;

  StatusModel& status() { return status_; }
  SupplyModel& supply() { return supply_; }
  FaultInjector& faults() { return faults_; }
  // The lock that the ports which offer locking share.
  DeviceLock& deviceLock() { return deviceLock_; }
  // Remote (front panel locked, "RMT" shown) or local, as a VXI-11 client last asked.
  void setRemote(bool remote) { remote_ = remote; }
  // The hook through which listeners learn that the shared status may have changed (a
  // unit ran, "*OPC" completed): each then looks whether a status-byte bit that "*SRE"
  // enables has become true for one of its clients, and requests service there.
  void addStatusListener(std::function<void()> listener) { statusListeners_.push_back(std::move(listener)); }

  // A reading or setting as replies carry it.
  std::string formatNumber(double value) const;

 private:
  class Call;
  using Handler = std::function<void(Call&)>;
  struct Command {
    HeaderPattern pattern;
    std::size_t minParameters;
    std::size_t maxParameters;
    Handler set;
    Handler query;
    bool waitsForOperations;
    std::size_t maxQueryParameters = 0;
  };

  UnitOutcome run(const ProgramUnit& unit, bool responsePending);
  void addCommands();
  void addSupplyCommands();
  void addSimulationCommands();
  void add(std::string_view pattern, std::size_t minParameters, std::size_t maxParameters, Handler set,
           Handler query, bool waitsForOperations = false);
  // A numeric setting of the selected output: "<header> <value>", "<header>?" and
  // "<header>? MIN|MAX|DEF".
  void addSetting(std::string_view pattern, const NumericRange& range, std::function<void(double)> set,
                  std::function<double()> get);
  // "*OPC": sets the operation-complete event once every pending operation has ended.
  void watchOperationComplete();

  TimerQueue& timers_;
  int resolutionDigits_;
  StatusModel status_;
  SupplyModel supply_;
  FaultInjector faults_;
  DeviceLock deviceLock_;
  std::vector<Command> commands_;
  bool operationCompleteArmed_ = false;
  bool remote_ = false;
  std::vector<std::function<void()>> statusListeners_;

  void notifyStatus() const;
};

}  // namespace dcsim
