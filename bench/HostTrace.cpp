/*
 * Builds a "pae" trace shaped the way the host lays it out. The constructor makes the trace
 * definition and names the three input records once. Inputs then overwrites only their values for
 * each point and hands back the same pointer array, so one HostTrace can feed any number of calls.
 */
#include "bench/HostTrace.h"

#include "pae-host/HostRecords.h"

#include <cstring>
#include <string>

namespace RuDad::PaeBench {

namespace {

void CopyName(char* buffer, const std::string& text)
{
    std::strncpy(buffer, text.c_str(), PAE_TEXT_BUFFER_SIZE - 1);
}

}  // namespace

HostTrace::HostTrace(const char* taskType, const char* parameterText)
    : definition(PaeHost::MakeTraceDefinition(PaeHost::kPluginName, parameterText, 1, taskType))
{
    // The requirement texts of port 1 with receiver port 2, in their order.
    CopyName(records[0].name, std::string("cu(P1)") + PaeHost::kPluginName + "/Power/" + parameterText);
    CopyName(records[1].name, "a1d1");
    CopyName(records[2].name, "b2d1");
    // The pointers are set once, because Inputs returns this same array on every call.
    for (std::size_t i = 0; i < records.size(); ++i) {
        pointers[i] = &records[i];
    }
}

TraceData** HostTrace::Inputs(const PointValues& point)
{
    // The order matters. dcPower goes to record 0, whose name starts with "cu", a goes to a1d1 and
    // b goes to b2d1, and the calculation tells the three inputs apart by these first letters c, a
    // and b.
    std::memcpy(records[0].value, point.dcPower.data(), sizeof records[0].value);
    std::memcpy(records[1].value, point.a.data(), sizeof records[1].value);
    std::memcpy(records[2].value, point.b.data(), sizeof records[2].value);
    return pointers.data();
}

}  // namespace RuDad::PaeBench
