// The VISA library against the simulated DC supply, with the settings and
// exchanges the plug-in uses. The simulator program comes in DCSUPPLY_SIM.
#include "pae-host/SimulatorProcess.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Writes a command as the plug-in does and reads its reply the same way.
ViStatus Query(ViSession session, const std::string& command, std::string& reply) {
    // The plug-in's commands end with a line feed, so the query adds one.
    const std::string message = command + "\n";
    ViUInt32 count = 0;
    const ViStatus written = viWrite(session, reinterpret_cast<ViConstBuf>(message.data()),
                                     static_cast<ViUInt32>(message.size()), &count);
    if (written != VI_SUCCESS) {
        return written;
    }
    char buffer[1024] = {};
    // Reads at most 1023 bytes into the 1024-byte buffer.
    const ViStatus read = viRead(session, reinterpret_cast<ViPBuf>(buffer), 1023, &count);
    // The reply is cut to the byte count, so a failed read still shows what arrived.
    reply.assign(buffer, count);
    return read;
}

TEST(VisaAgainstSimulator, SessionOfThePlugInQueriesTheSupply) {
    const char* program = std::getenv("DCSUPPLY_SIM");
    ASSERT_NE(program, nullptr) << "set DCSUPPLY_SIM to the simulator program";
    const RuDad::PaeHost::SimulatorProcess simulator(program, {});
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    // The resource name comes from the running simulator.
    const std::string resource = simulator.Resource();
    ViSession session = VI_NULL;
    ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NULL, 100, &session), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    // 0x0A is the line feed, so each reply ends the read with VI_SUCCESS_TERM_CHAR.
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TERMCHAR, 0x0A), VI_SUCCESS);

    std::string reply;
    EXPECT_EQ(Query(session, "*IDN?", reply), VI_SUCCESS_TERM_CHAR);
    // The identity reply has four comma-separated fields, hence three commas.
    EXPECT_EQ(std::count(reply.begin(), reply.end(), ','), 3) << reply;
    EXPECT_EQ(Query(session, "MEAS:VOLT?", reply), VI_SUCCESS_TERM_CHAR);
    char* end = nullptr;
    // strtod consumes the leading number; what is left must be only the line feed, so the reply is
    // one number.
    std::strtod(reply.c_str(), &end);
    EXPECT_EQ(std::string(end), "\n") << reply;

    // Starts above a byte, so the later check proves the status byte was written and fits in eight
    // bits.
    ViUInt16 statusByte = 0xFFFF;
    EXPECT_EQ(viReadSTB(session, &statusByte), VI_SUCCESS);
    EXPECT_LE(statusByte, 0xFF);
    EXPECT_EQ(viClose(session), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

}  // namespace
