// Text in and out of a session, and the checks that every TCPIP INSTR transport
// (VXI-11, HiSLIP) passes against the simulated supply alike.
#pragma once

#include "visa.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace VisaTest
