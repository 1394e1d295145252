/*
 * Holds the simulated supply's SCPI command table and runs parsed program units against it. Each
 * unit's header is matched against the patterns in registration order, its parameter count is
 * checked, and its set or query handler runs through a Call that converts parameters and queues
 * errors in the status model. A command marked as waiting for operations hands back the supply's
 * settle time instead of running. Each execution ends by notifying the status listeners, and *OPC
 * polls the settle time through the timer queue until the operation-complete event can be set.
 */
#include "Instrument.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "ScpiErrors.h"

namespace dcsim {

namespace {

constexpr const char* kIdentity = "Pae Simulation,DC Supply Simulator,SIM0001,1.0";

int code(ScpiError error) { return static_cast<int>(error); }

std::string flag(bool value) { return value ? "1" : "0"; }

// "OUT2", "OUTP2", "OUTPUT2" or plain "2".
std::optional<double> outputNumber(std::string_view text) {
  // Longest prefix first: tried with "OUT" first, "OUTPUT2" would leave "PUT2" as the number. For
  // "outp2", "OUTPUT" is too long, "OUTP" matches case-insensitively, and "2" is parsed.
  for (std::string_view prefix : {"OUTPUT", "OUTP", "OUT"}) {
    // At least one character must follow the prefix, so a bare "OUT" is not split into a prefix
    // and an empty number.
    if (text.size() > prefix.size()) {
      std::string head(text.substr(0, prefix.size()));
      for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (head == prefix) return toNumber(text.substr(prefix.size()));
    }
  }
  return toNumber(text);
}

}  // namespace

// One unit being executed: typed access to its parameters, with errors queued on the way.
class Instrument::Call {
 public:
  // responsePending is carried only so that *STB? can report a pending response in its status
  // byte.
  Call(const ProgramUnit& unit, StatusModel& status, bool responsePending)
      : unit_(unit), status_(status), responsePending_(responsePending) {}

  bool responsePending() const { return responsePending_; }
  std::size_t count() const { return unit_.parameters.size(); }
  const Parameter& parameter(std::size_t index) const { return unit_.parameters[index]; }

  // A number in `range` (its suffix applied), or one of the names the range allows.
  std::optional<double> number(std::size_t index, const NumericRange& range) {
    // Checks run in order: quoted text, then a MIN/MAX/DEF name, then numeric syntax, then suffix,
    // then range. With range 0 to 30 "V": "35" gives DataOutOfRange, "ON" gives
    // IllegalParameterValue, "\"5\"" gives DataTypeError.
    const Parameter& given = parameter(index);
    if (given.quoted) return failWith(ScpiError::DataTypeError);
    if (const std::optional<NumericName> name = toNumericName(given.text)) return valueOf(*name, range);
    const std::optional<NumericData> data = toNumeric(given.text);
    if (!data) {
      // Unknown text starting with a letter is taken as character data the command does not know,
      // not as a wrong type.
      const bool characterData = !given.text.empty() && std::isalpha(static_cast<unsigned char>(given.text[0]));
      return failWith(characterData ? ScpiError::IllegalParameterValue : ScpiError::DataTypeError);
    }
    // A suffix is refused outright when the range has no unit; otherwise InvalidSuffix follows
    // when valueInUnit cannot convert it.
    if (!data->suffix.empty() && range.unit.empty()) return failWith(ScpiError::SuffixNotAllowed);
    const std::optional<double> value = valueInUnit(*data, range.unit);
    if (!value) return failWith(ScpiError::InvalidSuffix);
    return checkRange(index, value, range.min, range.max);
  }
  // The value that MINimum, MAXimum or DEFault names, the only arguments a setting's query takes.
  std::optional<double> named(std::size_t index, const NumericRange& range) {
    // A number is refused here: a setting's query only takes a name.
    const std::optional<NumericName> name = toNumericName(parameter(index).text);
    if (!name || parameter(index).quoted) return failWith(ScpiError::IllegalParameterValue);
    return valueOf(*name, range);
  }
  std::optional<long> integer(std::size_t index, long min, long max) {
    // The range is checked before rounding: in 0 to 255, "2.6" gives 3, while "255.6" is out of
    // range.
    return rounded(number(index, NumericRange{static_cast<double>(min), static_cast<double>(max)}));
  }
  std::optional<long> output(std::size_t index, int outputs) {
    // The text is parsed without the quote check of number(), so checkRange reports quoted or
    // unparseable text as DataTypeError; with two outputs, "OUT3" gives DataOutOfRange.
    return rounded(checkRange(index, outputNumber(parameter(index).text), 1, outputs));
  }
  std::optional<bool> boolean(std::size_t index) {
    std::optional<bool> value = toBoolean(parameter(index).text);
    if (!value) fail(ScpiError::DataTypeError);
    return value;
  }

  // Only queues the error; handlers go on and must test the empty optional themselves.
  void fail(ScpiError error) { status_.pushError(code(error)); }
  std::nullopt_t failWith(ScpiError error) {
    fail(error);
    return std::nullopt;
  }
  // A later call replaces an earlier reply; leaving it empty means the unit sends no response.
  void reply(std::string text) { reply_ = std::move(text); }
  std::optional<std::string>& result() { return reply_; }

 private:
  std::optional<double> valueOf(NumericName name, const NumericRange& range) {
    switch (name) {
      case NumericName::Minimum: return range.min;
      case NumericName::Maximum: return range.max;
      case NumericName::Default: break;
    }
    // DEFault is refused with IllegalParameterValue when the range gives no default value.
    return range.byDefault ? range.byDefault : failWith(ScpiError::IllegalParameterValue);
  }
  std::optional<double> checkRange(std::size_t index, std::optional<double> value, double min, double max) {
    // Covers the quoted case for output(), which never passes through number().
    if (!value || parameter(index).quoted) {
      fail(ScpiError::DataTypeError);
      return std::nullopt;
    }
    // Both bounds are inclusive.
    if (*value < min || *value > max) {
      fail(ScpiError::DataOutOfRange);
      return std::nullopt;
    }
    return value;
  }
  static std::optional<long> rounded(std::optional<double> value) {
    if (!value) return std::nullopt;
    // lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::lround(*value);
  }

  const ProgramUnit& unit_;
  StatusModel& status_;
  bool responsePending_;
  std::optional<std::string> reply_;
};

Instrument::Instrument(const InstrumentConfig& config, TimerQueue& timers)
    : timers_(timers), resolutionDigits_(config.resolutionDigits), supply_(config.supply) {
  // Registration order matters: findCommand returns the first matching pattern.
  addCommands();
  addSupplyCommands();
  addSimulationCommands();
}

void Instrument::add(std::string_view pattern, std::size_t minParameters, std::size_t maxParameters, Handler set,
                     Handler query, bool waitsForOperations) {
  // A null set or query handler leaves that form undefined, and run reports UndefinedHeader for
  // it. The parameter limits apply to the set form; the query form uses maxQueryParameters.
  commands_.push_back(Command{HeaderPattern(pattern), minParameters, maxParameters, std::move(set), std::move(query),
                              waitsForOperations});
}

void Instrument::addSetting(std::string_view pattern, const NumericRange& range, std::function<void(double)> set,
                            std::function<double()> get) {
  // The set form takes exactly one value; the query takes none for the current setting, or one
  // MIN/MAX/DEF name, as in "VOLT? MAX" returning the configured maximum voltage.
  add(pattern, 1, 1,
      [range, set = std::move(set)](Call& call) {
        if (auto value = call.number(0, range)) set(*value);
      },
      [this, range, get = std::move(get)](Call& call) {
        const std::optional<double> value = call.count() == 0 ? get() : call.named(0, range);
        if (value) call.reply(formatNumber(*value));
      });
  commands_.back().maxQueryParameters = 1;
}

std::optional<std::size_t> Instrument::findCommand(std::string_view header) const {
  // One leading colon and one trailing '?' are stripped, so set and query forms resolve to the
  // same index, which SIMulate:FAULT:NOREPly also stores.
  if (!header.empty() && header.front() == ':') header.remove_prefix(1);
  if (!header.empty() && header.back() == '?') header.remove_suffix(1);
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    if (commands_[i].pattern.matches(header)) return i;
  }
  return std::nullopt;
}

UnitOutcome Instrument::execute(const ProgramUnit& unit, bool responsePending) {
  UnitOutcome outcome = run(unit, responsePending);
  // Listeners hear of every unit, rejected ones included, since a queued error changes the status
  // too.
  notifyStatus();
  return outcome;
}

UnitOutcome Instrument::run(const ProgramUnit& unit, bool responsePending) {
  // Each rejection queues exactly one error and returns an empty outcome: no reply and no wait.
  if (unit.syntaxError) {
    status_.pushError(unit.syntaxError);
    return {};
  }
  const std::optional<std::size_t> index = findCommand(unit.header);
  const Command* command = index ? &commands_[*index] : nullptr;
  const Handler* handler = command ? (unit.query ? &command->query : &command->set) : nullptr;
  if (!handler || !*handler) {
    status_.pushError(code(ScpiError::UndefinedHeader));
    return {};
  }
  const std::size_t given = unit.parameters.size();
  const std::size_t allowed = unit.query ? command->maxQueryParameters : command->maxParameters;
  const std::size_t needed = unit.query ? 0 : command->minParameters;
  // Too many parameters is checked first; "*ESE 1,2" gives ParameterNotAllowed and "*ESE" alone
  // gives MissingParameter.
  if (given > allowed || given < needed) {
    status_.pushError(code(given > allowed ? ScpiError::ParameterNotAllowed : ScpiError::MissingParameter));
    return {};
  }
  // No error here: the unit is not run, and the outcome carries the time the supply settles.
  if (command->waitsForOperations && timers_.now() < supply_.settledAt()) {
    return UnitOutcome{std::nullopt, supply_.settledAt()};
  }
  Call call(unit, status_, responsePending);
  (*handler)(call);
  // The handler has already run, so its side effects, such as *ESR? clearing events or
  // SYSTem:ERRor? taking an error, remain while the reply is dropped.
  if (unit.query && faults_.silences(*index)) return {};
  return UnitOutcome{std::move(call.result()), std::nullopt};
}

std::string Instrument::formatNumber(double value) const {
  // With resolution digits set, the number gets that many significant digits and an explicit sign:
  // 5 digits turns 12.3 into "+1.2300E+01".
  if (resolutionDigits_ > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.*E", resolutionDigits_ - 1, value);
    return text;
  }
  // Shortest text that reads back as the same double.
  char text[64];
  // Without them, 12.3 comes out as "12.3".
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

void Instrument::watchOperationComplete() {
  // Timers scheduled earlier may fire after *RST or *CLS disarmed the watch; they stop here.
  if (!operationCompleteArmed_) return;
  const TimePoint settled = supply_.settledAt();
  if (timers_.now() < settled) {
    // A later voltage change can move the end, so look again when this one is due.
    timers_.at(settled, [this] { watchOperationComplete(); });
    return;
  }
  // The watch is disarmed before the event is set, so later timer firings do nothing.
  operationCompleteArmed_ = false;
  status_.setEvents(StatusModel::kOperationComplete);
  notifyStatus();
}

void Instrument::notifyStatus() const {
  // Listeners such as the HiSLIP server use this to check for service requests.
  for (const auto& listener : statusListeners_) listener();
}

void Instrument::addCommands() {
  const auto eventMask = [](Call& call, auto&& store) {
    // Masks go through integer(), so "12.6" stores 13 and anything outside 0 to 255 is refused.
    if (auto mask = call.integer(0, 0, 255)) store(static_cast<std::uint8_t>(*mask));
  };
  add("*IDN", 0, 0, nullptr, [](Call& call) { call.reply(kIdentity); });
  add("*RST", 0, 0, [this](Call&) {
    supply_.reset();
    operationCompleteArmed_ = false;
  }, nullptr);
  add("*CLS", 0, 0, [this](Call&) {
    status_.clear();
    operationCompleteArmed_ = false;
  }, nullptr);
  add("*OPC", 0, 0, [this](Call&) {
    // Being marked as waiting for operations, this runs only once run lets it through after the
    // supply settles, so it usually sets the event at once; *OPC? likewise answers "1" only then.
    operationCompleteArmed_ = true;
    watchOperationComplete();
  }, [](Call& call) { call.reply("1"); }, true);
  // Does nothing itself; the waiting flag is what holds the unit back until the supply settles.
  add("*WAI", 0, 0, [](Call&) {}, nullptr, true);
  // The supply has no trigger system to arm: a trigger is taken and does nothing.
  add("*TRG", 0, 0, [](Call&) {}, nullptr);
  add("*ESE", 1, 1, [this, eventMask](Call& call) { eventMask(call, [this](std::uint8_t m) { status_.setEventEnable(m); }); },
      [this](Call& call) { call.reply(std::to_string(status_.eventEnable())); });
  add("*SRE", 1, 1, [this, eventMask](Call& call) { eventMask(call, [this](std::uint8_t m) { status_.setServiceEnable(m); }); },
      [this](Call& call) { call.reply(std::to_string(status_.serviceEnable())); });
  // Reading clears the event register, so a second *ESR? returns 0 unless new events arrived.
  add("*ESR", 0, 0, nullptr, [this](Call& call) { call.reply(std::to_string(status_.readAndClearEvents())); });
  add("*STB", 0, 0, nullptr,
      [this](Call& call) { call.reply(std::to_string(status_.statusByte(call.responsePending()))); });
  add("*TST", 0, 0, nullptr, [](Call& call) { call.reply("0"); });
  // Each query takes one queued error.
  add("SYSTem:ERRor[:NEXT]", 0, 0, nullptr, [this](Call& call) { call.reply(status_.popError()); });
  add("SYSTem:VERSion", 0, 0, nullptr, [](Call& call) { call.reply("1999.0"); });
}

void Instrument::addSupplyCommands() {
  // Shared by both INSTrument forms, so each accepts "OUT2" or "2".
  const auto select = [this](Call& call) {
    if (auto output = call.output(0, supply_.outputCount())) supply_.select(static_cast<int>(*output));
  };
  add("INSTrument[:SELect]", 1, 1, select,
      [this](Call& call) { call.reply("OUT" + std::to_string(supply_.selected())); });
  add("INSTrument:NSELect", 1, 1, select, [this](Call& call) { call.reply(std::to_string(supply_.selected())); });
  const SupplyConfig& config = supply_.config();
  // DEFault voltage is 0 V; DEFault current is the configured default limit.
  addSetting("[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]", NumericRange{0.0, config.maxVoltage, "V", 0.0},
             [this](double volts) { supply_.setVoltage(volts, timers_.now()); },
             [this] { return supply_.voltageSetting(); });
  addSetting("[SOURce:]CURRent[:LEVel][:IMMediate][:AMPLitude]",
             NumericRange{0.0, config.maxCurrent, "A", config.defaultCurrentLimit},
             [this](double amps) { supply_.setCurrentLimit(amps); }, [this] { return supply_.currentLimit(); });
  add("OUTPut[:STATe]", 1, 1,
      [this](Call& call) {
        if (auto on = call.boolean(0)) supply_.setOutputOn(*on);
      },
      [this](Call& call) { call.reply(flag(supply_.outputOn())); });
  add("OUTPut:SELect", 1, 1,
      [this](Call& call) {
        if (auto enabled = call.boolean(0)) supply_.setOutputEnabled(*enabled);
      },
      [this](Call& call) { call.reply(flag(supply_.outputEnabled())); });
  // Measurements depend on the current time, so they follow the supply while it slews.
  add("MEASure[:SCALar]:VOLTage[:DC]", 0, 0, nullptr,
      [this](Call& call) { call.reply(formatNumber(supply_.measuredVoltage(timers_.now()))); });
  add("MEASure[:SCALar]:CURRent[:DC]", 0, 0, nullptr,
      [this](Call& call) { call.reply(formatNumber(supply_.measuredCurrent(timers_.now()))); });
}

void Instrument::addSimulationCommands() {
  constexpr double kMaxLoad = 1e9;
  constexpr long kMaxCount = 1000000000L;
  add("SIMulate:LOAD:CURRent", 2, 2, [this](Call& call) {
    const auto output = call.output(0, supply_.outputCount());
    // When the output is invalid, the second parameter is not examined, so only one error is
    // queued.
    const auto amps = output ? call.number(1, NumericRange{0.0, kMaxLoad, "A"}) : std::nullopt;
    if (amps) supply_.setLoadCurrent(static_cast<int>(*output), *amps);
  }, nullptr);
  add("SIMulate:LOAD:RESistance", 2, 2, [this](Call& call) {
    const auto output = call.output(0, supply_.outputCount());
    // The lower bound keeps zero resistance out.
    const auto ohms = output ? call.number(1, NumericRange{1e-6, kMaxLoad, "OHM"}) : std::nullopt;
    if (ohms) supply_.setLoadResistance(static_cast<int>(*output), *ohms);
  }, nullptr);
  add("SIMulate:SLEW", 1, 1, [this](Call& call) {
    if (auto ms = call.integer(0, 0, kMaxCount)) supply_.setSlew(std::chrono::milliseconds(*ms));
  }, [this](Call& call) { call.reply(std::to_string(supply_.config().slew.count())); });
  add("SIMulate:REMote", 0, 0, nullptr, [this](Call& call) { call.reply(flag(remote_)); });
  add("SIMulate:FAULT:DELay", 1, 2, [this](Call& call) {
    const auto ms = call.integer(0, 0, kMaxCount);
    // A second parameter that is given but invalid leaves the fault unchanged: "200,3" delays the
    // next three replies by 200 ms, "200" alone delays every reply.
    const auto count = ms && call.count() > 1 ? call.integer(1, 1, kMaxCount) : std::nullopt;
    if (ms && (count || call.count() == 1)) faults_.setReplyDelay(std::chrono::milliseconds(*ms), count);
  }, nullptr);
  add("SIMulate:FAULT:NOREPly", 1, 1, [this](Call& call) {
    // The parameter is taken as raw text, not a number: empty text clears the silencing, and other
    // text is resolved like a header, so "MEAS:VOLT?" silences that query.
    const std::string& header = call.parameter(0).text;
    if (header.empty()) {
      faults_.setSilenced(std::nullopt);
    } else if (auto command = findCommand(header)) {
      faults_.setSilenced(command);
    } else {
      call.fail(ScpiError::IllegalParameterValue);
    }
  }, nullptr);
  add("SIMulate:FAULT:DROP", 1, 1, [this](Call& call) {
    // dropAfter adds one, so 0 drops the connection that receives the next message.
    if (auto messages = call.integer(0, 0, kMaxCount)) faults_.dropAfter(*messages);
  }, nullptr);
  add("SIMulate:FAULT:CUT", 1, 1, [this](Call& call) {
    if (auto nth = call.integer(0, 1, kMaxCount)) faults_.cutReply(*nth);
  }, nullptr);
  add("SIMulate:FAULT:GARBage", 1, 1, [this](Call& call) {
    if (auto nth = call.integer(0, 1, kMaxCount)) faults_.garbleReply(*nth);
  }, nullptr);
  add("SIMulate:FAULT:SPLit", 1, 1, [this](Call& call) {
    // 0 sends replies whole again.
    if (auto bytes = call.integer(0, 0, kMaxCount)) faults_.splitReplies(static_cast<std::size_t>(*bytes));
  }, nullptr);
  add("SIMulate:FAULT:ERRor", 1, 2, [this](Call& call) {
    if (auto error = call.integer(0, -32768, 32767)) {
      // Queues any code in the 16-bit range, with the optional second parameter as its text.
      status_.pushError(static_cast<int>(*error), call.count() > 1 ? call.parameter(1).text : std::string{});
    }
  }, nullptr);
  // Resets every fault, including the silenced command and any reply delay.
  add("SIMulate:FAULT:CLEar", 0, 0, [this](Call&) { faults_.clear(); }, nullptr);
}

}  // namespace dcsim
