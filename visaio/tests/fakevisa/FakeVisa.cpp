// A scriptable stand-in for the VISA library: it records every call with its
// arguments and answers from the script the test sets up. Reads never wait: an
// instrument with nothing to say times out at once.
#include "FakeVisaControl.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One queued answer: status is what the call returns, and value is the handle or status byte,
// depending on the function.
struct Scripted {
    ViStatus status;
    ViUInt32 value;
};

struct State {
    std::mutex mutex;
    // Keyed by function name; each queue is used first in, first out.
    std::map<std::string, std::deque<Scripted>> scripts;
    // Kept in the order added; the first rule that matches a message wins and is then removed.
    std::vector<std::pair<std::string, std::string>> writeRules;
    std::map<ViSession, std::string> pendingOutput;  // per open instrument session
    std::vector<std::string> calls;
    // Handles given out by viOpen without a script count up from here.
    ViSession nextSession = 101;
    // The session that fake_deliver writes into. It is 0 until a viOpen hands out a non-zero
    // handle.
    ViSession lastOpened = 0;
};

// A function-local static, built on first use, so the exported functions can run before or after
// any other static.
State& TheState()
{
    static State state;
    return state;
}

constexpr ViSession kResourceManager = 1;

// Turns line feeds and carriage returns into "\n" and "\r" so each recorded call stays on one
// line, as in "viWrite(101,OUTP 1\n,7)".
std::string Escaped(const char* bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            text += "\\n";
        } else if (bytes[i] == '\r') {
            text += "\\r";
        } else {
            text += bytes[i];
        }
    }
    return text;
}

std::string AttributeName(ViAttr attribute)
{
    switch (attribute) {
    case VI_ATTR_TMO_VALUE:
        return "TMO_VALUE";
    case VI_ATTR_TERMCHAR_EN:
        return "TERMCHAR_EN";
    case VI_ATTR_IO_PROT:
        return "IO_PROT";
    case VI_ATTR_TERMCHAR:
        return "TERMCHAR";
    // Attributes without a name appear as 0x and eight hex digits; the 16-byte buffer holds those
    // ten characters and the terminator.
    default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(attribute));
        return hex;
    }
    }
}

// Records the call and takes its script entry, if any. Called with the lock held.
bool Record(State& s, const std::string& function, const std::string& arguments, Scripted* scripted)
{
    // The call is recorded even when a script then decides the result.
    s.calls.push_back(function + "(" + arguments + ")");
    auto found = s.scripts.find(function);
    if (found == s.scripts.end() || found->second.empty()) {
        return false;
    }
    *scripted = found->second.front();
    found->second.pop_front();
    return true;
}

// Writes the values separated by commas: Arguments(101, "ASRL1::INSTR", 0) gives
// "101,ASRL1::INSTR,0", and no values give "".
template <typename... Values>
std::string Arguments(const Values&... values)
{
    std::ostringstream text;
    const char* separator = "";
    ((text << separator << values, separator = ","), ...);
    return text.str();
}

// Used by calls with nothing to answer. It records the call and returns the scripted status, or
// VI_SUCCESS, leaving every output argument untouched.
ViStatus Plain(const std::string& function, const std::string& arguments)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    Scripted scripted{};
    return Record(s, function, arguments, &scripted) ? scripted.status : VI_SUCCESS;
}

}  // namespace

extern "C" {

// Puts the handle counter back to 101, so handles repeat from one test to the next.
void fake_reset(void)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.scripts.clear();
    s.writeRules.clear();
    s.pendingOutput.clear();
    s.calls.clear();
    s.nextSession = 101;
    s.lastOpened = 0;
}

void fake_script(const char* function, ViStatus status, ViUInt32 value)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.scripts[function].push_back(Scripted{status, value});
}

void fake_on_write(const char* message, const char* reply)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.writeRules.emplace_back(message, reply);
}

// With no session opened since reset, the text goes to key 0 and only a read on session 0 sees it.
void fake_deliver(const char* text)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.pendingOutput[s.lastOpened] += text;
}

size_t fake_call_count(void)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.calls.size();
}

// An out-of-range index gives an empty text rather than failing.
const char* fake_call(size_t index)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    return index < s.calls.size() ? s.calls[index].c_str() : "";
}

// A script replaces the default handle 1 with its own value; a value of 0 leaves *vi as the caller
// had it.
VI_EXPORT ViStatus VI_FUNC viOpenDefaultRM(ViPSession vi)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    Scripted scripted{VI_SUCCESS, kResourceManager};
    Record(s, "viOpenDefaultRM", "", &scripted);
    if (scripted.value != 0) {
        *vi = scripted.value;
    }
    return scripted.status;
}

VI_EXPORT ViStatus VI_FUNC viOpen(ViSession sesn, ViConstRsrc rsrcName, ViAccessMode accessMode,
                                  ViUInt32 openTimeout, ViPSession vi)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    Scripted scripted{VI_SUCCESS, 0};
    // Unscripted opens get the next counter handle. A scripted open uses the script's value, even
    // with a failure status.
    if (!Record(s, "viOpen", Arguments(sesn, rsrcName, accessMode, openTimeout), &scripted)) {
        scripted.value = s.nextSession++;
    }
    // Opening clears any output left under this handle, so a reused handle starts silent.
    if (scripted.value != 0) {
        *vi = scripted.value;
        s.lastOpened = scripted.value;
        s.pendingOutput[scripted.value].clear();
    }
    return scripted.status;
}

VI_EXPORT ViStatus VI_FUNC viClose(ViObject vi)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    Scripted scripted{VI_SUCCESS, 0};
    Record(s, "viClose", Arguments(vi), &scripted);
    s.pendingOutput.erase(vi);  // whatever the instrument still had to say is gone
    return scripted.status;
}

VI_EXPORT ViStatus VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPUInt32 retCount)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    const char* bytes = reinterpret_cast<const char*>(buf);
    Scripted scripted{};
    // A scripted write returns its status before retCount is set and before any rule is consumed,
    // so the instrument never sees it.
    if (Record(s, "viWrite", Arguments(vi, Escaped(bytes, count), count), &scripted)) {
        return scripted.status;
    }
    *retCount = count;
    // One trailing line feed is cut before matching, so "VOLT?\n" matches a rule for "VOLT?".
    std::string message(bytes, count);
    if (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    for (auto rule = s.writeRules.begin(); rule != s.writeRules.end(); ++rule) {
        if (rule->first == message) {
            s.pendingOutput[vi] += rule->second;
            // Returning right after erase keeps the loop from using the invalidated iterator.
            s.writeRules.erase(rule);
            return VI_SUCCESS;
        }
    }
    // Reached only when no rule matched, so a rule for "*OPC?" overrides this answer.
    if (message == "*OPC?") {
        s.pendingOutput[vi] += "1\n";
    }
    return VI_SUCCESS;
}

VI_EXPORT ViStatus VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViPUInt32 retCount)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    *retCount = 0;
    Scripted scripted{};
    // A scripted read returns its status with nothing copied and retCount left at 0.
    if (Record(s, "viRead", Arguments(vi, count), &scripted)) {
        return scripted.status;
    }
    std::string& pending = s.pendingOutput[vi];
    // An empty output answers at once with a time-out; reads never wait.
    if (pending.empty()) {
        return VI_ERROR_TMO;
    }
    // A read ends after the terminator, when the count is filled, or with the data.
    size_t length = pending.size() < count ? pending.size() : count;
    // Traces: pending "1\n2\n" with count 1024 gives "1\n" and TERM_CHAR. Pending "abcdef" with
    // count 3 gives "abc" and MAX_CNT. Pending "abc\n" with count 3 also gives "abc" and MAX_CNT,
    // because the line feed at index 3 is not below the count.
    const size_t lineFeed = pending.find('\n');
    ViStatus status = length == count ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
    if (lineFeed != std::string::npos && lineFeed < count) {
        length = lineFeed + 1;
        status = VI_SUCCESS_TERM_CHAR;
    }
    pending.copy(reinterpret_cast<char*>(buf), length);
    // What was read leaves the pending output, so the next read continues where this one stopped.
    pending.erase(0, length);
    *retCount = static_cast<ViUInt32>(length);
    return status;
}

VI_EXPORT ViStatus VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.mutex);
    Scripted scripted{VI_SUCCESS, 0};
    // Without a script, the status byte is 0.
    Record(s, "viReadSTB", Arguments(vi), &scripted);
    *status = static_cast<ViUInt16>(scripted.value);
    return scripted.status;
}

VI_EXPORT ViStatus VI_FUNC viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState attrState)
{
    return Plain("viSetAttribute", Arguments(vi, AttributeName(attribute), attrState));
}

VI_EXPORT ViStatus VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList, ViPUInt32, ViChar[])
{
    return Plain("viFindRsrc", Arguments(sesn, expr));
}

VI_EXPORT ViStatus VI_FUNC viFindNext(ViFindList findList, ViChar[])
{
    return Plain("viFindNext", Arguments(findList));
}

VI_EXPORT ViStatus VI_FUNC viParseRsrcEx(ViSession sesn, ViConstRsrc rsrcName, ViPUInt16, ViPUInt16, ViChar[],
                                         ViChar[], ViChar[])
{
    return Plain("viParseRsrcEx", Arguments(sesn, rsrcName));
}

VI_EXPORT ViStatus VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                         ViEventFilter context)
{
    return Plain("viEnableEvent", Arguments(vi, eventType, mechanism, context));
}

VI_EXPORT ViStatus VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism)
{
    return Plain("viDisableEvent", Arguments(vi, eventType, mechanism));
}

VI_EXPORT ViStatus VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout, ViPEventType,
                                         ViPEvent)
{
    return Plain("viWaitOnEvent", Arguments(vi, inEventType, timeout));
}

VI_EXPORT ViStatus VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism)
{
    return Plain("viDiscardEvents", Arguments(vi, eventType, mechanism));
}

#if !defined(FAKE_WITHOUT_GPIB_SEND_IFC)
// Left out when FAKE_WITHOUT_GPIB_SEND_IFC is defined, so a build can run without this export.
VI_EXPORT ViStatus VI_FUNC viGpibSendIFC(ViSession vi)
{
    return Plain("viGpibSendIFC", Arguments(vi));
}
#endif

// Only records the call; the output buffer is never written.
VI_EXPORT ViStatus VI_FUNC viGetAttribute(ViObject vi, ViAttr attribute, void*)
{
    return Plain("viGetAttribute", Arguments(vi, AttributeName(attribute)));
}

}  // extern "C"
