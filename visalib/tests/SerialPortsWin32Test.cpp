// Serial resources of the Windows build, under Wine: how ASRL resources map to
// COM ports and what opening one that is missing, or is no serial port, gives.
// Reads and writes on a COM port are exercised by the Windows build's sweep over COM1.
#include "visa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class SerialPortsWin32 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
    void TearDown() override {
        _putenv_s("LIBVISA_ASRL7", "");
        viClose(rm_);
    }

    // Every resource viFindRsrc and viFindNext give for the expression.
    std::vector<std::string> Found(const char* expression) {
        std::vector<std::string> names;
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        char name[VI_FIND_BUFLEN] = {};
        for (ViStatus status = viFindRsrc(rm_, expression, &list, &count, name); status == VI_SUCCESS;
             status = viFindNext(list, name)) {
            names.emplace_back(name);
        }
        viClose(list);
        return names;
    }

    ViSession rm_ = VI_NULL;
};

TEST_F(SerialPortsWin32, EnvironmentVariableConfiguresAPort) {
    ASSERT_EQ(_putenv_s("LIBVISA_ASRL7", "COM250"), 0);
    EXPECT_EQ(Found("ASRL?*"), std::vector<std::string>{"ASRL7::INSTR"});
}

TEST_F(SerialPortsWin32, MissingPortsAndOtherDevicesAreNotFound) {
    ASSERT_EQ(_putenv_s("LIBVISA_ASRL7", "COM250"), 0);
    // NUL opens, but it is no communications device.
    for (const char* resource : {"ASRL7::INSTR", "ASRL0::INSTR", "ASRL251::INSTR", "ASRLCOM252::INSTR",
                                 "ASRL\\\\.\\COM253::INSTR", "ASRLNUL::INSTR"}) {
        ViSession session = VI_NULL;
        EXPECT_EQ(viOpen(rm_, resource, VI_NULL, 100, &session), VI_ERROR_RSRC_NFOUND) << resource;
    }
}

}  // namespace
