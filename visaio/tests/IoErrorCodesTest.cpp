/*
 * Pins the exact text of every error code row and the mapping from VISA statuses to codes. Codes
 * 143 to 150 and the VISA rows 2 to 98 are expected behind the same 27-character prefix. VISA rows
 * are the status name with "VI_" replaced by ": VISA_", padded with blanks to a fixed width, and
 * codes from 158 up read "unknown error". ToErrorCode is expected to give 0 for success, the row
 * code for each listed status, the value itself for a few own codes, and 158 for everything else.
 */
#include "visaio/IoErrorCodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace RuDad::PowerAddedEfficiency {
namespace {

// Its two %ls placeholders stay in the expected text, so ErrorText is expected to return them
// unfilled.
const std::string kPrefix = "ExtDev \"%ls\", command \"%ls\"";

struct ExpectedRow {
    std::uint32_t code;
    const char* rowText;
    // Checked against strlen, so a lost or extra trailing blank in the expectation itself is
    // caught.
    std::size_t length;  // of the row text, trailing blanks counted
};

// Every row outside the VISA range, as published for the code table.
const ExpectedRow kExpectedRows[] = {
    {0, "NO ERROR", 8},
    {1, "INVALID DEVICE", 14},
    {99, "ERR_DLL_NOT_LOADED    ", 22},
    {100, "ERR_FUNCTION_NOT_FOUND", 22},
    {101, "ERROR_PARSE_IDN_CMD_RESULTS_MANUFACTURER", 40},
    {102, "ERROR_PARSE_IDN_CMD_RESULTS_MODEL_NAME", 38},
    {103, "ERROR_PARSE_IDN_CMD_RESULTS_SERIAL_NUMBER", 41},
    {104, "ERROR_PARSE_IDN_CMD_RESULTS_FIRMWARE_VERSION", 44},
    {105, "ERR_MODEL_NAME_EMPTY   ", 23},
    {106, "ERR_SERIAL_NUMBER_EMPTY", 23},
    {107, "ERR_INTERFACE_TYPE_EMPTY", 24},
    {108, "ERR_ADDRESS_EMPTY", 17},
    {109, "ERR_RESOURCE_CLASS_EMPTY", 24},
    {110, "ERR_WRONG_ADDRESS", 17},
    {111, "ERR_WRONG_MODEL_NAME", 20},
    {112, "ERR_WRONG_INTERFACE_TYPE", 24},
    {113, "ERR_WRONG_DEVICE_TYPE", 21},
    {114, "ERR_WRONG_SERIAL_NUMBER", 23},
    {115, "ERR_WRONG_FIRMWARE_VERSION", 26},
    {116, "ERR_PARSE_RESOURCE_STR_FIRST_SEPARATOR", 38},
    {117, "ERR_PARSE_RESOURCE_STR_LAST_SEPARATOR ", 38},
    {118, "ERR_PARSE_RESOURCE_STR_ADDRESS        ", 38},
    {119, "DETERMINE_CONFIG_INI_NO_EXACT_MATCHING", 38},
    {120, "./RunTime/Release/Tarvelonix.dll not found ", 43},
    {121, "Invalid Math expression in POWERMEAS_CONVERSION parameter.", 58},
    {122, "Floating point exception in POWERMEAS_CONVERSION expression.", 60},
    {123, "Math expression parser exception!", 33},
    {124, "File: %ls - parameter \"%ls\" OPC not allowed in command string.", 62},
    {125, "File: %ls - parameter \"%ls\" string is empty.", 44},
    {126, "File: %ls - parameter \"%ls\" already initialized. There are multiple entries for the same key word.", 98},
    {127, "File: %ls - invalid parameter string: \"%ls\".", 44},
    {128, "File: %ls - invalid config parameter pointer for \"%ls\".", 55},
    {129, "File: %ls - unknown key word: \"%ls\".", 36},
    {130, "File: %ls - inappropriate line: \"%ls\".", 38},
    {131, "File: %ls - file open error.", 28},
    {132, "File: %ls - mandatory parameter \"%ls\" is not initialized.", 57},
    {133, "File: %ls - parameter \"%ls\" is not used and therefore has no effect.", 68},
    {134, "File: %ls - file open error: %ls.", 33},
    {135, "File: %ls - invalid configuration file: %ls.", 44},
    {136, "File: %ls - invalid parameters: %ls.", 36},
    {137, "File: %ls - empty parameter value: %ls.", 39},
    {138, "File: %ls - invalid parameter value: %ls.", 41},
    {139, "Error while scanning for switch matrices in the local area network: %ls.", 72},
    {140, "Error while using the Windows firewall API: %ls.", 48},
    {141, "File: %ls - inappropriate file content. No \"PXQ-\" found", 55},
    {142, "Matrix Command File has inconsistent channel commands!", 54},
    {143, ": %ls", 5},
    {144, ": command error", 15},
    {145, ": device dependent error", 24},
    {146, ": execution error", 17},
    {147, ": query error", 13},
    {148, ": STB5 error, STB = %u(0x%02x) - bit 5/ ESB is set", 50},
    {149, ": MAV set -> message: %ls", 25},
    {150, ": Internal error! Invalid pointer!", 34},
    {151, "VISA creation error!", 20},
    {152, "VISA exception!", 15},
    {153, "List mode not supported!", 24},
    {154, "Invalid parameters!", 19},
    {155, "Number of lists exceeds capability of external generator in List Mode (lists: %d, max %d)! Please Reduce number of channels.", 124},
    {156, "Number of meas points exceeds capability of external generator in List Mode (points: %d, max %d)! Please Reduce number of meas points.", 134},
    {157, "Define/Init external generator list was interrupted", 51},
    {158, "unknown error", 13},
};

// Rows 143 to 150 start with a colon and are expected behind the prefix; every other own row
// stands alone. For example, 144 gives the 27-character prefix plus ": command error", 42
// characters in all.
bool CarriesPrefix(std::uint32_t code)
{
    return code >= 143 && code <= 150;
}

TEST(ErrorText, OwnRowsMatchByteForByte)
{
    // Every padded length below is computed from this size.
    ASSERT_EQ(kPrefix.size(), 27u);
    for (const ExpectedRow& row : kExpectedRows) {
        SCOPED_TRACE(row.code);
        ASSERT_EQ(std::strlen(row.rowText), row.length);
        const std::string expected = (CarriesPrefix(row.code) ? kPrefix : std::string()) + row.rowText;
        EXPECT_EQ(ErrorText(row.code), expected);
    }
}

// Pairs a status with its spelled-out name, so the expected row text is built from the name rather
// than typed out.
struct VisaRow {
    ViStatus status;
    const char* name;
};
// The # operator gives the argument's text as written, not its value, because operands of # are
// not macro-expanded.
#define VISA_ROW(status) {status, #status}

// Codes 2 to 98 in code order, named as the VISA header names them.
const VisaRow kVisaRows[] = {
    VISA_ROW(VI_SUCCESS_EVENT_EN),  // 2
    VISA_ROW(VI_SUCCESS_EVENT_DIS),  // 3
    VISA_ROW(VI_SUCCESS_QUEUE_EMPTY),  // 4
    VISA_ROW(VI_SUCCESS_TERM_CHAR),  // 5
    VISA_ROW(VI_SUCCESS_MAX_CNT),  // 6
    VISA_ROW(VI_SUCCESS_DEV_NPRESENT),  // 7
    VISA_ROW(VI_SUCCESS_TRIG_MAPPED),  // 8
    VISA_ROW(VI_SUCCESS_QUEUE_NEMPTY),  // 9
    VISA_ROW(VI_SUCCESS_NCHAIN),  // 10
    VISA_ROW(VI_SUCCESS_NESTED_SHARED),  // 11
    VISA_ROW(VI_SUCCESS_NESTED_EXCLUSIVE),  // 12
    VISA_ROW(VI_SUCCESS_SYNC),  // 13
    VISA_ROW(VI_WARN_QUEUE_OVERFLOW),  // 14
    VISA_ROW(VI_WARN_CONFIG_NLOADED),  // 15
    VISA_ROW(VI_WARN_NULL_OBJECT),  // 16
    VISA_ROW(VI_WARN_NSUP_ATTR_STATE),  // 17
    VISA_ROW(VI_WARN_UNKNOWN_STATUS),  // 18
    VISA_ROW(VI_WARN_NSUP_BUF),  // 19
    VISA_ROW(VI_WARN_EXT_FUNC_NIMPL),  // 20
    VISA_ROW(VI_ERROR_SYSTEM_ERROR),  // 21
    VISA_ROW(VI_ERROR_INV_OBJECT),  // 22
    VISA_ROW(VI_ERROR_RSRC_LOCKED),  // 23
    VISA_ROW(VI_ERROR_INV_EXPR),  // 24
    VISA_ROW(VI_ERROR_RSRC_NFOUND),  // 25
    VISA_ROW(VI_ERROR_INV_RSRC_NAME),  // 26
    VISA_ROW(VI_ERROR_INV_ACC_MODE),  // 27
    VISA_ROW(VI_ERROR_TMO),  // 28
    VISA_ROW(VI_ERROR_CLOSING_FAILED),  // 29
    VISA_ROW(VI_ERROR_INV_DEGREE),  // 30
    VISA_ROW(VI_ERROR_INV_JOB_ID),  // 31
    VISA_ROW(VI_ERROR_NSUP_ATTR),  // 32
    VISA_ROW(VI_ERROR_NSUP_ATTR_STATE),  // 33
    VISA_ROW(VI_ERROR_ATTR_READONLY),  // 34
    VISA_ROW(VI_ERROR_INV_LOCK_TYPE),  // 35
    VISA_ROW(VI_ERROR_INV_ACCESS_KEY),  // 36
    VISA_ROW(VI_ERROR_INV_EVENT),  // 37
    VISA_ROW(VI_ERROR_INV_MECH),  // 38
    VISA_ROW(VI_ERROR_HNDLR_NINSTALLED),  // 39
    VISA_ROW(VI_ERROR_INV_HNDLR_REF),  // 40
    VISA_ROW(VI_ERROR_INV_CONTEXT),  // 41
    VISA_ROW(VI_ERROR_QUEUE_OVERFLOW),  // 42
    VISA_ROW(VI_ERROR_NENABLED),  // 43
    VISA_ROW(VI_ERROR_ABORT),  // 44
    VISA_ROW(VI_ERROR_RAW_WR_PROT_VIOL),  // 45
    VISA_ROW(VI_ERROR_RAW_RD_PROT_VIOL),  // 46
    VISA_ROW(VI_ERROR_OUTP_PROT_VIOL),  // 47
    VISA_ROW(VI_ERROR_INP_PROT_VIOL),  // 48
    VISA_ROW(VI_ERROR_BERR),  // 49
    VISA_ROW(VI_ERROR_IN_PROGRESS),  // 50
    VISA_ROW(VI_ERROR_INV_SETUP),  // 51
    VISA_ROW(VI_ERROR_QUEUE_ERROR),  // 52
    VISA_ROW(VI_ERROR_ALLOC),  // 53
    VISA_ROW(VI_ERROR_INV_MASK),  // 54
    VISA_ROW(VI_ERROR_IO),  // 55
    VISA_ROW(VI_ERROR_INV_FMT),  // 56
    VISA_ROW(VI_ERROR_NSUP_FMT),  // 57
    VISA_ROW(VI_ERROR_LINE_IN_USE),  // 58
    VISA_ROW(VI_ERROR_NSUP_MODE),  // 59
    VISA_ROW(VI_ERROR_SRQ_NOCCURRED),  // 60
    VISA_ROW(VI_ERROR_INV_SPACE),  // 61
    VISA_ROW(VI_ERROR_INV_OFFSET),  // 62
    VISA_ROW(VI_ERROR_INV_WIDTH),  // 63
    VISA_ROW(VI_ERROR_NSUP_OFFSET),  // 64
    VISA_ROW(VI_ERROR_NSUP_VAR_WIDTH),  // 65
    VISA_ROW(VI_ERROR_WINDOW_NMAPPED),  // 66
    VISA_ROW(VI_ERROR_RESP_PENDING),  // 67
    VISA_ROW(VI_ERROR_NLISTENERS),  // 68
    VISA_ROW(VI_ERROR_NCIC),  // 69
    VISA_ROW(VI_ERROR_NSYS_CNTLR),  // 70
    VISA_ROW(VI_ERROR_NSUP_OPER),  // 71
    VISA_ROW(VI_ERROR_INTR_PENDING),  // 72
    VISA_ROW(VI_ERROR_ASRL_PARITY),  // 73
    VISA_ROW(VI_ERROR_ASRL_FRAMING),  // 74
    VISA_ROW(VI_ERROR_ASRL_OVERRUN),  // 75
    VISA_ROW(VI_ERROR_TRIG_NMAPPED),  // 76
    VISA_ROW(VI_ERROR_NSUP_ALIGN_OFFSET),  // 77
    VISA_ROW(VI_ERROR_USER_BUF),  // 78
    VISA_ROW(VI_ERROR_RSRC_BUSY),  // 79
    VISA_ROW(VI_ERROR_NSUP_WIDTH),  // 80
    VISA_ROW(VI_ERROR_INV_PARAMETER),  // 81
    VISA_ROW(VI_ERROR_INV_PROT),  // 82
    VISA_ROW(VI_ERROR_INV_SIZE),  // 83
    VISA_ROW(VI_ERROR_WINDOW_MAPPED),  // 84
    VISA_ROW(VI_ERROR_NIMPL_OPER),  // 85
    VISA_ROW(VI_ERROR_INV_LENGTH),  // 86
    VISA_ROW(VI_ERROR_INV_MODE),  // 87
    VISA_ROW(VI_ERROR_SESN_NLOCKED),  // 88
    VISA_ROW(VI_ERROR_MEM_NSHARED),  // 89
    VISA_ROW(VI_ERROR_LIBRARY_NFOUND),  // 90
    VISA_ROW(VI_ERROR_NSUP_INTR),  // 91
    VISA_ROW(VI_ERROR_INV_LINE),  // 92
    VISA_ROW(VI_ERROR_FILE_ACCESS),  // 93
    VISA_ROW(VI_ERROR_FILE_IO),  // 94
    VISA_ROW(VI_ERROR_NSUP_LINE),  // 95
    VISA_ROW(VI_ERROR_NSUP_MECH),  // 96
    VISA_ROW(VI_ERROR_INTF_NUM_NCONFIG),  // 97
    VISA_ROW(VI_ERROR_CONN_LOST),  // 98
};
#undef VISA_ROW

TEST(ErrorText, VisaRowsArePrefixedAndPaddedStatusNames)
{
    // 2 to 98 inclusive is 97 codes, so a row's index plus 2 is its code.
    ASSERT_EQ(std::size(kVisaRows), 97u);
    for (std::size_t i = 0; i < std::size(kVisaRows); ++i) {
        const std::uint32_t code = static_cast<std::uint32_t>(i + 2);
        SCOPED_TRACE(code);
        // Success and warning rows, 2 to 20, are padded to 31 characters and error rows to 32. For
        // example, VI_ERROR_TMO (28) gives ": VISA_ERROR_TMO", which is 16 characters plus 16
        // blanks, and 59 with the prefix.
        const std::size_t rowWidth = code <= 20 ? 31 : 32;
        // Skips the leading "VI_" of the name and puts ": VISA_" in front.
        std::string expectedRow = std::string(": VISA_") + (kVisaRows[i].name + std::strlen("VI_"));
        // Without this bound, a name wider than its row would make the width minus the size wrap
        // around as an unsigned value.
        ASSERT_LE(expectedRow.size(), rowWidth);
        expectedRow.append(rowWidth - expectedRow.size(), ' ');
        EXPECT_EQ(ErrorText(code), kPrefix + expectedRow);
    }
}

TEST(ErrorText, PublishedExamples)
{
    EXPECT_EQ(ErrorText(28), kPrefix + ": VISA_ERROR_TMO" + std::string(16, ' '));
    EXPECT_EQ(ErrorText(28).size(), 59u);
    // Code 2 is ": VISA_SUCCESS_EVENT_EN", 23 characters padded to 31, so 58 with the prefix; code
    // 12's name fills exactly 31 and gets no blanks.
    EXPECT_EQ(ErrorText(2).size(), 58u);
    EXPECT_EQ(ErrorText(12), kPrefix + ": VISA_SUCCESS_NESTED_EXCLUSIVE");
    // Own rows keep their trailing blanks.
    EXPECT_EQ(ErrorText(99), "ERR_DLL_NOT_LOADED    ");
    // Row 143 keeps its %ls placeholder.
    EXPECT_EQ(ErrorText(143), kPrefix + ": %ls");
    // 158 is the "unknown error" row itself, and every higher code falls back to the same text
    // without a prefix; the last two values in the list are the same number.
    for (const std::uint32_t code : {158u, 159u, 1000u, UINT32_MAX, static_cast<std::uint32_t>(-1)}) {
        EXPECT_EQ(ErrorText(code), "unknown error") << code;
    }
}

TEST(ToErrorCode, EveryListedStatusByExactValue)
{
    // Success maps to 0, and each status in the table maps to its position plus 2.
    EXPECT_EQ(ToErrorCode(VI_SUCCESS), 0);
    for (std::size_t i = 0; i < std::size(kVisaRows); ++i) {
        EXPECT_EQ(ToErrorCode(kVisaRows[i].status), static_cast<std::int32_t>(i + 2)) << kVisaRows[i].name;
    }
}

TEST(ToErrorCode, OwnCodesPassAndEverythingElseIsUnknown)
{
    // Own codes 99, 100, 103, 104 and 152 pass through unchanged. Other plain numbers map to 158,
    // even row numbers such as 28 or 98, so a VISA row is reached only through its status value.
    // VI_ERROR_INV_SESSION has the same value as VI_ERROR_INV_OBJECT in the VISA header and so
    // maps to 22. Statuses without a row, and raw values equal to no listed status, give 158.
    const struct {
        ViStatus status;
        std::int32_t code;
    } cases[] = {
        {99, 99}, {100, 100}, {103, 103}, {104, 104}, {152, 152},
        {1, 158}, {28, 158}, {98, 158}, {105, 158}, {151, 158}, {153, 158}, {-1, 158}, {INT32_MIN, 158},
        {VI_ERROR_INV_SESSION, 22},
        {VI_ERROR_LINE_NRESERVED, 158},  // inside the error range, but without a row
        {VI_ERROR_MACHINE_NAVAIL, 158},
        {VI_ERROR_NPERMISSION, 158},
        {static_cast<ViStatus>(0xBFFF00B0u), 158},
        {static_cast<ViStatus>(0x3FFF00F0u), 158},
        {static_cast<ViStatus>(0x3FFF0001u), 158},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToErrorCode(c.status), c.code) << c.status;
    }
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
