// Text in and out of a session, and the checks that every TCPIP INSTR transport
// (VXI-11, HiSLIP) passes against the simulated supply alike.
#pragma once

#include "visa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace VisaTest {

inline ViStatus WriteText(ViSession session, const std::string& text) {
    ViUInt32 count = 0;
    return viWrite(session, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count);
}

inline ViStatus ReadText(ViSession session, std::string& text, ViUInt32 capacity = 1024) {
    std::string buffer(capacity, '\0');
    ViUInt32 count = 0;
    const ViStatus status = viRead(session, reinterpret_cast<ViPBuf>(buffer.data()), capacity, &count);
    text = buffer.substr(0, count);
    return status;
}

// The simulator drops the connection at the next message: the loss shows at the
// write or the read after it, and at every call after that.
inline void ExpectDroppedConnectionLost(ViSession session) {
    ASSERT_EQ(WriteText(session, "SIM:FAULT:DROP 0\n"), VI_SUCCESS);
    std::string reply;
    const ViStatus written = WriteText(session, "*IDN?\n");
    const ViStatus read = written == VI_SUCCESS ? ReadText(session, reply) : written;
    EXPECT_EQ(read, VI_ERROR_CONN_LOST);
    EXPECT_EQ(WriteText(session, "*IDN?\n"), VI_ERROR_CONN_LOST);
}

// Queues service requests and has the supply ask for one when its operation completes.
inline void AskForServiceRequest(ViSession session) {
    ASSERT_EQ(viEnableEvent(session, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(WriteText(session, "*CLS;*ESE 1;*SRE 32;VOLT 1.5;*OPC\n"), VI_SUCCESS);
}

// The service request is queued within waitMs as an event of its own, and the
// status byte still shows the event summary that asked.
inline void ExpectServiceRequest(ViSession session, ViUInt32 waitMs) {
    ViEventType type = 0;
    ViEvent context = VI_NULL;
    ASSERT_EQ(viWaitOnEvent(session, VI_EVENT_SERVICE_REQ, waitMs, &type, &context), VI_SUCCESS);
    EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
    ViEventType contextType = 0;
    EXPECT_EQ(viGetAttribute(context, VI_ATTR_EVENT_TYPE, &contextType), VI_SUCCESS);
    EXPECT_EQ(contextType, VI_EVENT_SERVICE_REQ);
    EXPECT_EQ(viClose(context), VI_SUCCESS);
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(session, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 0x20, 0x20);
}

// A service request comes while nothing else is asked of the instrument.
inline void ExpectServiceRequestWhileIdle(ViSession session) {
    AskForServiceRequest(session);
    ExpectServiceRequest(session, 2500);
}

// A service request comes while a read waits for a reply that is not coming: it
// is delivered then, not after the read, and the read still ends as its own.
inline void ExpectServiceRequestWhileReadWaits(ViSession session) {
    AskForServiceRequest(session);
    ASSERT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
    ViStatus readStatus = VI_SUCCESS;
    std::thread reader([&] {
        std::string reply;
        readStatus = ReadText(session, reply);
    });
    ViEventType type = 0;
    ViEvent context = VI_NULL;
    EXPECT_EQ(viWaitOnEvent(session, VI_EVENT_SERVICE_REQ, 2500, &type, &context), VI_SUCCESS);
    reader.join();
    EXPECT_EQ(readStatus, VI_ERROR_TMO);
    EXPECT_EQ(viClose(context), VI_SUCCESS);
}

}  // namespace VisaTest
