/*
 * Turns the I/O layer's numeric error codes into message texts, and VISA statuses into those
 * codes, using two tables indexed by their offset from the first code. Codes 0 and 1 have texts of
 * their own. Codes 2 to 98 mirror the VISA status rows. Codes 99 to 158 are the layer's own texts,
 * and 158 also covers every code past the table. ErrorText puts the device-and-command prefix in
 * front of the VISA rows and the instrument rows 143 to 150, and leaves every placeholder
 * unfilled. ToErrorCode finds a status's row and returns its position plus 2, so both functions
 * share one numbering.
 */
#include "visaio/IoErrorCodes.h"

#include <iterator>

namespace RuDad::PowerAddedEfficiency {

namespace {

// Put in front of the rows that concern one instrument and one command; the
// placeholders stand for the device and the command and stay unfilled.
constexpr const char* kErrorPrefix = "ExtDev \"%ls\", command \"%ls\"";

// One status with its printable name; the row's position in kVisaStatusRows plus kFirstVisaCode is
// the code both functions use for it.
struct VisaStatusRow {
    ViStatus status;
    const char* name;  // the VISA name without its leading "VI_"
};

// Codes 2 to 98, in code order. Matched by exact value: the error statuses are
// not contiguous (0xBFFF0043 has no row, for one).
constexpr VisaStatusRow kVisaStatusRows[] = {
    {VI_SUCCESS_EVENT_EN, "SUCCESS_EVENT_EN"},  // 2
    {VI_SUCCESS_EVENT_DIS, "SUCCESS_EVENT_DIS"},  // 3
    {VI_SUCCESS_QUEUE_EMPTY, "SUCCESS_QUEUE_EMPTY"},  // 4
    {VI_SUCCESS_TERM_CHAR, "SUCCESS_TERM_CHAR"},  // 5
    {VI_SUCCESS_MAX_CNT, "SUCCESS_MAX_CNT"},  // 6
    {VI_SUCCESS_DEV_NPRESENT, "SUCCESS_DEV_NPRESENT"},  // 7
    {VI_SUCCESS_TRIG_MAPPED, "SUCCESS_TRIG_MAPPED"},  // 8
    {VI_SUCCESS_QUEUE_NEMPTY, "SUCCESS_QUEUE_NEMPTY"},  // 9
    {VI_SUCCESS_NCHAIN, "SUCCESS_NCHAIN"},  // 10
    {VI_SUCCESS_NESTED_SHARED, "SUCCESS_NESTED_SHARED"},  // 11
    {VI_SUCCESS_NESTED_EXCLUSIVE, "SUCCESS_NESTED_EXCLUSIVE"},  // 12
    {VI_SUCCESS_SYNC, "SUCCESS_SYNC"},  // 13
    {VI_WARN_QUEUE_OVERFLOW, "WARN_QUEUE_OVERFLOW"},  // 14
    {VI_WARN_CONFIG_NLOADED, "WARN_CONFIG_NLOADED"},  // 15
    {VI_WARN_NULL_OBJECT, "WARN_NULL_OBJECT"},  // 16
    {VI_WARN_NSUP_ATTR_STATE, "WARN_NSUP_ATTR_STATE"},  // 17
    {VI_WARN_UNKNOWN_STATUS, "WARN_UNKNOWN_STATUS"},  // 18
    {VI_WARN_NSUP_BUF, "WARN_NSUP_BUF"},  // 19
    {VI_WARN_EXT_FUNC_NIMPL, "WARN_EXT_FUNC_NIMPL"},  // 20
    {VI_ERROR_SYSTEM_ERROR, "ERROR_SYSTEM_ERROR"},  // 21
    {VI_ERROR_INV_OBJECT, "ERROR_INV_OBJECT"},  // 22
    {VI_ERROR_RSRC_LOCKED, "ERROR_RSRC_LOCKED"},  // 23
    {VI_ERROR_INV_EXPR, "ERROR_INV_EXPR"},  // 24
    {VI_ERROR_RSRC_NFOUND, "ERROR_RSRC_NFOUND"},  // 25
    {VI_ERROR_INV_RSRC_NAME, "ERROR_INV_RSRC_NAME"},  // 26
    {VI_ERROR_INV_ACC_MODE, "ERROR_INV_ACC_MODE"},  // 27
    {VI_ERROR_TMO, "ERROR_TMO"},  // 28
    {VI_ERROR_CLOSING_FAILED, "ERROR_CLOSING_FAILED"},  // 29
    {VI_ERROR_INV_DEGREE, "ERROR_INV_DEGREE"},  // 30
    {VI_ERROR_INV_JOB_ID, "ERROR_INV_JOB_ID"},  // 31
    {VI_ERROR_NSUP_ATTR, "ERROR_NSUP_ATTR"},  // 32
    {VI_ERROR_NSUP_ATTR_STATE, "ERROR_NSUP_ATTR_STATE"},  // 33
    {VI_ERROR_ATTR_READONLY, "ERROR_ATTR_READONLY"},  // 34
    {VI_ERROR_INV_LOCK_TYPE, "ERROR_INV_LOCK_TYPE"},  // 35
    {VI_ERROR_INV_ACCESS_KEY, "ERROR_INV_ACCESS_KEY"},  // 36
    {VI_ERROR_INV_EVENT, "ERROR_INV_EVENT"},  // 37
    {VI_ERROR_INV_MECH, "ERROR_INV_MECH"},  // 38
    {VI_ERROR_HNDLR_NINSTALLED, "ERROR_HNDLR_NINSTALLED"},  // 39
    {VI_ERROR_INV_HNDLR_REF, "ERROR_INV_HNDLR_REF"},  // 40
    {VI_ERROR_INV_CONTEXT, "ERROR_INV_CONTEXT"},  // 41
    {VI_ERROR_QUEUE_OVERFLOW, "ERROR_QUEUE_OVERFLOW"},  // 42
    {VI_ERROR_NENABLED, "ERROR_NENABLED"},  // 43
    {VI_ERROR_ABORT, "ERROR_ABORT"},  // 44
    {VI_ERROR_RAW_WR_PROT_VIOL, "ERROR_RAW_WR_PROT_VIOL"},  // 45
    {VI_ERROR_RAW_RD_PROT_VIOL, "ERROR_RAW_RD_PROT_VIOL"},  // 46
    {VI_ERROR_OUTP_PROT_VIOL, "ERROR_OUTP_PROT_VIOL"},  // 47
    {VI_ERROR_INP_PROT_VIOL, "ERROR_INP_PROT_VIOL"},  // 48
    {VI_ERROR_BERR, "ERROR_BERR"},  // 49
    {VI_ERROR_IN_PROGRESS, "ERROR_IN_PROGRESS"},  // 50
    {VI_ERROR_INV_SETUP, "ERROR_INV_SETUP"},  // 51
    {VI_ERROR_QUEUE_ERROR, "ERROR_QUEUE_ERROR"},  // 52
    {VI_ERROR_ALLOC, "ERROR_ALLOC"},  // 53
    {VI_ERROR_INV_MASK, "ERROR_INV_MASK"},  // 54
    {VI_ERROR_IO, "ERROR_IO"},  // 55
    {VI_ERROR_INV_FMT, "ERROR_INV_FMT"},  // 56
    {VI_ERROR_NSUP_FMT, "ERROR_NSUP_FMT"},  // 57
    {VI_ERROR_LINE_IN_USE, "ERROR_LINE_IN_USE"},  // 58
    {VI_ERROR_NSUP_MODE, "ERROR_NSUP_MODE"},  // 59
    {VI_ERROR_SRQ_NOCCURRED, "ERROR_SRQ_NOCCURRED"},  // 60
    {VI_ERROR_INV_SPACE, "ERROR_INV_SPACE"},  // 61
    {VI_ERROR_INV_OFFSET, "ERROR_INV_OFFSET"},  // 62
    {VI_ERROR_INV_WIDTH, "ERROR_INV_WIDTH"},  // 63
    {VI_ERROR_NSUP_OFFSET, "ERROR_NSUP_OFFSET"},  // 64
    {VI_ERROR_NSUP_VAR_WIDTH, "ERROR_NSUP_VAR_WIDTH"},  // 65
    {VI_ERROR_WINDOW_NMAPPED, "ERROR_WINDOW_NMAPPED"},  // 66
    {VI_ERROR_RESP_PENDING, "ERROR_RESP_PENDING"},  // 67
    {VI_ERROR_NLISTENERS, "ERROR_NLISTENERS"},  // 68
    {VI_ERROR_NCIC, "ERROR_NCIC"},  // 69
    {VI_ERROR_NSYS_CNTLR, "ERROR_NSYS_CNTLR"},  // 70
    {VI_ERROR_NSUP_OPER, "ERROR_NSUP_OPER"},  // 71
    {VI_ERROR_INTR_PENDING, "ERROR_INTR_PENDING"},  // 72
    {VI_ERROR_ASRL_PARITY, "ERROR_ASRL_PARITY"},  // 73
    {VI_ERROR_ASRL_FRAMING, "ERROR_ASRL_FRAMING"},  // 74
    {VI_ERROR_ASRL_OVERRUN, "ERROR_ASRL_OVERRUN"},  // 75
    {VI_ERROR_TRIG_NMAPPED, "ERROR_TRIG_NMAPPED"},  // 76
    {VI_ERROR_NSUP_ALIGN_OFFSET, "ERROR_NSUP_ALIGN_OFFSET"},  // 77
    {VI_ERROR_USER_BUF, "ERROR_USER_BUF"},  // 78
    {VI_ERROR_RSRC_BUSY, "ERROR_RSRC_BUSY"},  // 79
    {VI_ERROR_NSUP_WIDTH, "ERROR_NSUP_WIDTH"},  // 80
    {VI_ERROR_INV_PARAMETER, "ERROR_INV_PARAMETER"},  // 81
    {VI_ERROR_INV_PROT, "ERROR_INV_PROT"},  // 82
    {VI_ERROR_INV_SIZE, "ERROR_INV_SIZE"},  // 83
    {VI_ERROR_WINDOW_MAPPED, "ERROR_WINDOW_MAPPED"},  // 84
    {VI_ERROR_NIMPL_OPER, "ERROR_NIMPL_OPER"},  // 85
    {VI_ERROR_INV_LENGTH, "ERROR_INV_LENGTH"},  // 86
    {VI_ERROR_INV_MODE, "ERROR_INV_MODE"},  // 87
    {VI_ERROR_SESN_NLOCKED, "ERROR_SESN_NLOCKED"},  // 88
    {VI_ERROR_MEM_NSHARED, "ERROR_MEM_NSHARED"},  // 89
    {VI_ERROR_LIBRARY_NFOUND, "ERROR_LIBRARY_NFOUND"},  // 90
    {VI_ERROR_NSUP_INTR, "ERROR_NSUP_INTR"},  // 91
    {VI_ERROR_INV_LINE, "ERROR_INV_LINE"},  // 92
    {VI_ERROR_FILE_ACCESS, "ERROR_FILE_ACCESS"},  // 93
    {VI_ERROR_FILE_IO, "ERROR_FILE_IO"},  // 94
    {VI_ERROR_NSUP_LINE, "ERROR_NSUP_LINE"},  // 95
    {VI_ERROR_NSUP_MECH, "ERROR_NSUP_MECH"},  // 96
    {VI_ERROR_INTF_NUM_NCONFIG, "ERROR_INTF_NUM_NCONFIG"},  // 97
    {VI_ERROR_CONN_LOST, "ERROR_CONN_LOST"},  // 98
};

// Code of kVisaStatusRows[0]; a code's row index is the code minus this value.
constexpr std::uint32_t kFirstVisaCode = 2;
// Codes below this are success or warning rows and get the narrower width.
constexpr std::uint32_t kFirstVisaErrorCode = 21;
// Total length, blanks included, that VisaRowText pads a completion row to; ":
// VISA_SUCCESS_NESTED_EXCLUSIVE" fills the 31 exactly, so no completion name is cut.
constexpr std::size_t kVisaCompletionRowWidth = 31;
// Error rows get one more character; the longest, ": VISA_ERROR_NSUP_ALIGN_OFFSET", is 30 long and
// gains two blanks.
constexpr std::size_t kVisaErrorRowWidth = 32;

// Texts of codes 0 and 1, indexed directly by code and given no prefix.
constexpr const char* kGeneralRows[] = {
    "NO ERROR",        // 0
    "INVALID DEVICE",  // 1
};

// Codes 99 to 158. Trailing blanks belong to the texts.
constexpr const char* kLayerRows[] = {
    "ERR_DLL_NOT_LOADED    ",  // 99
    "ERR_FUNCTION_NOT_FOUND",  // 100
    "ERROR_PARSE_IDN_CMD_RESULTS_MANUFACTURER",  // 101
    "ERROR_PARSE_IDN_CMD_RESULTS_MODEL_NAME",  // 102
    "ERROR_PARSE_IDN_CMD_RESULTS_SERIAL_NUMBER",  // 103
    "ERROR_PARSE_IDN_CMD_RESULTS_FIRMWARE_VERSION",  // 104
    "ERR_MODEL_NAME_EMPTY   ",  // 105
    "ERR_SERIAL_NUMBER_EMPTY",  // 106
    "ERR_INTERFACE_TYPE_EMPTY",  // 107
    "ERR_ADDRESS_EMPTY",  // 108
    "ERR_RESOURCE_CLASS_EMPTY",  // 109
    "ERR_WRONG_ADDRESS",  // 110
    "ERR_WRONG_MODEL_NAME",  // 111
    "ERR_WRONG_INTERFACE_TYPE",  // 112
    "ERR_WRONG_DEVICE_TYPE",  // 113
    "ERR_WRONG_SERIAL_NUMBER",  // 114
    "ERR_WRONG_FIRMWARE_VERSION",  // 115
    "ERR_PARSE_RESOURCE_STR_FIRST_SEPARATOR",  // 116
    "ERR_PARSE_RESOURCE_STR_LAST_SEPARATOR ",  // 117
    "ERR_PARSE_RESOURCE_STR_ADDRESS        ",  // 118
    "DETERMINE_CONFIG_INI_NO_EXACT_MATCHING",  // 119
    "./RunTime/Release/Tarvelonix.dll not found ",  // 120
    "Invalid Math expression in POWERMEAS_CONVERSION parameter.",  // 121
    "Floating point exception in POWERMEAS_CONVERSION expression.",  // 122
    "Math expression parser exception!",  // 123
    "File: %ls - parameter \"%ls\" OPC not allowed in command string.",  // 124
    "File: %ls - parameter \"%ls\" string is empty.",  // 125
    "File: %ls - parameter \"%ls\" already initialized. There are multiple entries for the same key word.",  // 126
    "File: %ls - invalid parameter string: \"%ls\".",  // 127
    "File: %ls - invalid config parameter pointer for \"%ls\".",  // 128
    "File: %ls - unknown key word: \"%ls\".",  // 129
    "File: %ls - inappropriate line: \"%ls\".",  // 130
    "File: %ls - file open error.",  // 131
    "File: %ls - mandatory parameter \"%ls\" is not initialized.",  // 132
    "File: %ls - parameter \"%ls\" is not used and therefore has no effect.",  // 133
    "File: %ls - file open error: %ls.",  // 134
    "File: %ls - invalid configuration file: %ls.",  // 135
    "File: %ls - invalid parameters: %ls.",  // 136
    "File: %ls - empty parameter value: %ls.",  // 137
    "File: %ls - invalid parameter value: %ls.",  // 138
    "Error while scanning for switch matrices in the local area network: %ls.",  // 139
    "Error while using the Windows firewall API: %ls.",  // 140
    "File: %ls - inappropriate file content. No \"PXQ-\" found",  // 141
    "Matrix Command File has inconsistent channel commands!",  // 142
    ": %ls",  // 143
    ": command error",  // 144
    ": device dependent error",  // 145
    ": execution error",  // 146
    ": query error",  // 147
    ": STB5 error, STB = %u(0x%02x) - bit 5/ ESB is set",  // 148
    ": MAV set -> message: %ls",  // 149
    ": Internal error! Invalid pointer!",  // 150
    "VISA creation error!",  // 151
    "VISA exception!",  // 152
    "List mode not supported!",  // 153
    "Invalid parameters!",  // 154
    "Number of lists exceeds capability of external generator in List Mode (lists: %d, max %d)! Please Reduce number of channels.",  // 155
    "Number of meas points exceeds capability of external generator in List Mode (points: %d, max %d)! Please Reduce number of meas points.",  // 156
    "Define/Init external generator list was interrupted",  // 157
    "unknown error",  // 158
};

// Code of kLayerRows[0], which is also the first code after the VISA rows.
constexpr std::uint32_t kFirstLayerCode = 99;
// Codes 143 to 150 inclusive are the rows beginning with ": ", and ErrorText puts kErrorPrefix in
// front of them.
constexpr std::uint32_t kFirstInstrumentCode = 143;
constexpr std::uint32_t kLastInstrumentCode = 150;
// Last row of kLayerRows; any code at or above it reads as this row.
constexpr std::uint32_t kUnknownErrorCode = 158;

// Fails the build unless there is exactly one VISA row for each code from 2 to 98, 97 rows, which
// keeps code minus kFirstVisaCode in range for every code below 99.
static_assert(std::size(kVisaStatusRows) == kFirstLayerCode - kFirstVisaCode);
// Likewise requires 60 layer rows for codes 99 to 158 inclusive, so code minus kFirstLayerCode
// stays in range wherever ErrorText indexes with it.
static_assert(std::size(kLayerRows) == kUnknownErrorCode - kFirstLayerCode + 1);

// Builds the VISA part of the message for a code from 2 to 98; the caller adds the prefix.
std::string VisaRowText(std::uint32_t code)
{
    // Code 14 (WARN_QUEUE_OVERFLOW) gets 31 characters, code 28 (ERROR_TMO) gets 32.
    const std::size_t width = code < kFirstVisaErrorCode ? kVisaCompletionRowWidth : kVisaErrorRowWidth;
    // Code 28 picks row 26, VI_ERROR_TMO, which gives ": VISA_ERROR_TMO", 16 characters.
    std::string row = std::string(": VISA_") + kVisaStatusRows[code - kFirstVisaCode].name;
    // Pads on the right with blanks, so ": VISA_ERROR_TMO" gains 16 of them; resize would also cut
    // a longer text, but no row is that long.
    row.resize(width, ' ');
    return row;
}

}  // namespace

// Tests the ranges from low to high, so each later test can rely on the bounds already ruled out.
std::string ErrorText(std::uint32_t code)
{
    // 0 and 1 index kGeneralRows directly.
    if (code < kFirstVisaCode) {
        return kGeneralRows[code];
    }
    // Codes 2 to 98; for example, 28 gives the prefix, then ": VISA_ERROR_TMO", then 16 blanks.
    if (code < kFirstLayerCode) {
        return kErrorPrefix + VisaRowText(code);
    }
    // Any code from 158 up, including values far past the table, reads "unknown error" instead of
    // indexing out of range.
    if (code >= kUnknownErrorCode) {
        return kLayerRows[kUnknownErrorCode - kFirstLayerCode];
    }
    // Codes 99 to 157 index directly; 120 gives row 21.
    const char* row = kLayerRows[code - kFirstLayerCode];
    // The instrument rows begin with ": ", so 144 reads ExtDev "%ls", command "%ls": command
    // error.
    if (code >= kFirstInstrumentCode && code <= kLastInstrumentCode) {
        return kErrorPrefix + std::string(row);
    }
    // Every other layer row, such as the "File: %ls" texts, is returned without the prefix,
    // keeping its own placeholders and trailing blanks.
    return row;
}

// Converts by exact value; VI_SUCCESS has no row, so it is handled first.
std::int32_t ToErrorCode(ViStatus status)
{
    if (status == VI_SUCCESS) {
        return 0;
    }
    // Linear scan over the 97 rows, returning at the first row whose status matches.
    for (std::size_t i = 0; i < std::size(kVisaStatusRows); ++i) {
        if (kVisaStatusRows[i].status == status) {
            // Row position i maps back to code i + 2, the inverse of ErrorText's indexing;
            // VI_ERROR_TMO at index 26 gives 28.
            return static_cast<std::int32_t>(kFirstVisaCode + i);
        }
    }
    // Codes of the layer itself that a lower step returns in place of a status.
    const bool passesThrough = (status >= 99 && status <= 104) || status == 152;
    // The layer's own codes 99 to 104 and 152 come back unchanged; any other status without a row,
    // including a VISA status absent from the table, gives 158.
    return passesThrough ? status : static_cast<std::int32_t>(kUnknownErrorCode);
}

}  // namespace RuDad::PowerAddedEfficiency
