/* VISA types, status codes, attributes and functions, typed for this project.
 * Fixed-width types keep one header right on both LP64 Linux and LLP64 Windows. */
#ifndef PAE_VISA_H
#define PAE_VISA_H

#include <stdint.h>

#if defined(_WIN32)
/* Every exported function and every *_t pointer type below carries this calling convention, so a
   client that binds at run time through a pointer gets the same convention as the exported
   definition. Outside Windows it expands to nothing. */
#define VI_FUNC __stdcall
#else
#define VI_FUNC
#endif

typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint8_t ViUInt8;
typedef int8_t ViInt8;
typedef unsigned char ViByte;
typedef char ViChar;
/* A 16-bit flag. The transport treats any value other than VI_FALSE as on, as in
   attributes.Value(VI_ATTR_SEND_END_EN) != VI_FALSE, so a stored 2 counts as true. */
typedef ViUInt16 ViBoolean;
/* Signed, so a single sign test separates errors from the non-negative success and warning codes
   below. */
typedef ViInt32 ViStatus;
/* Sessions, find lists and events all share this one 32-bit type. The compiler therefore cannot
   catch a find list passed where a session is expected, and viClose, which takes a ViObject,
   accepts any of them. */
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViObject ViFindList;
typedef ViObject ViEvent;
typedef ViUInt32 ViAttr;
/* viSetAttribute takes the value itself in this 64-bit type. The transport narrows what it reads
   back: VI_ATTR_TERMCHAR is cast to 8 bits and VI_ATTR_TMO_VALUE to ViUInt32. */
typedef ViUInt64 ViAttrState;
typedef ViUInt32 ViEventType;
typedef ViUInt32 ViEventFilter;
typedef ViUInt32 ViAccessMode;
typedef ViUInt32 ViJobId;
typedef ViUInt32 ViVersion;
typedef void* ViAddr;
/* ViBuf and ViPBuf are the same type. Only ViConstBuf, which viWrite takes, makes the bytes
   read-only. */
typedef ViByte* ViBuf;
typedef ViByte* ViPBuf;
typedef const ViByte* ViConstBuf;
typedef ViChar* ViString;
typedef ViChar* ViPString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViString ViKeyId;
typedef ViSession* ViPSession;
typedef ViObject* ViPObject;
typedef ViFindList* ViPFindList;
typedef ViEvent* ViPEvent;
typedef ViUInt32* ViPUInt32;
typedef ViUInt16* ViPUInt16;
typedef ViEventType* ViPEventType;
typedef ViAttr* ViPAttr;
typedef ViJobId* ViPJobId;
/* This is a plain void pointer, not a pointer to ViAttrState, matching viGetAttribute's void*
   parameter. The buffer the caller passes must fit the attribute's own type. */
typedef void* ViPAttrState;
/* The handler type that viInstallHandler and viUninstallHandler take. It has the same calling
   convention as the exports, so one function can serve both ways of binding. */
typedef ViStatus (VI_FUNC *ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event, ViAddr userHandle);

/* Completion, warning and error statuses. Errors are negative 32-bit values. */
#define VI_SUCCESS                       ((ViStatus)0)  /* 0x00000000 */
/* Success codes are positive, like the warnings that follow. A test for status < 0 sees them all
   as non-errors. */
#define VI_SUCCESS_EVENT_EN              ((ViStatus)1073676290)  /* 0x3FFF0002 */
#define VI_SUCCESS_EVENT_DIS             ((ViStatus)1073676291)  /* 0x3FFF0003 */
#define VI_SUCCESS_QUEUE_EMPTY           ((ViStatus)1073676292)  /* 0x3FFF0004 */
#define VI_SUCCESS_TERM_CHAR             ((ViStatus)1073676293)  /* 0x3FFF0005 */
#define VI_SUCCESS_MAX_CNT               ((ViStatus)1073676294)  /* 0x3FFF0006 */
#define VI_SUCCESS_DEV_NPRESENT          ((ViStatus)1073676413)  /* 0x3FFF007D */
#define VI_SUCCESS_TRIG_MAPPED           ((ViStatus)1073676414)  /* 0x3FFF007E */
#define VI_SUCCESS_QUEUE_NEMPTY          ((ViStatus)1073676416)  /* 0x3FFF0080 */
#define VI_SUCCESS_NCHAIN                ((ViStatus)1073676440)  /* 0x3FFF0098 */
#define VI_SUCCESS_NESTED_SHARED         ((ViStatus)1073676441)  /* 0x3FFF0099 */
#define VI_SUCCESS_NESTED_EXCLUSIVE      ((ViStatus)1073676442)  /* 0x3FFF009A */
#define VI_SUCCESS_SYNC                  ((ViStatus)1073676443)  /* 0x3FFF009B */
/* Warnings sit in the same positive range as the success codes, so the sign alone cannot tell a
   warning from a success. */
#define VI_WARN_QUEUE_OVERFLOW           ((ViStatus)1073676300)  /* 0x3FFF000C */
#define VI_WARN_CONFIG_NLOADED           ((ViStatus)1073676407)  /* 0x3FFF0077 */
#define VI_WARN_NULL_OBJECT              ((ViStatus)1073676418)  /* 0x3FFF0082 */
#define VI_WARN_NSUP_ATTR_STATE          ((ViStatus)1073676420)  /* 0x3FFF0084 */
#define VI_WARN_UNKNOWN_STATUS           ((ViStatus)1073676421)  /* 0x3FFF0085 */
#define VI_WARN_NSUP_BUF                 ((ViStatus)1073676424)  /* 0x3FFF0088 */
#define VI_WARN_EXT_FUNC_NIMPL           ((ViStatus)1073676457)  /* 0x3FFF00A9 */
#define VI_ERROR_SYSTEM_ERROR            ((ViStatus)-1073807360)  /* 0xBFFF0000 */
#define VI_ERROR_INV_OBJECT              ((ViStatus)-1073807346)  /* 0xBFFF000E */
/* Open returns this when create_link reports the device locked, and the device error kDeviceLocked
   maps here. Lock turns it into VI_ERROR_TMO. */
#define VI_ERROR_RSRC_LOCKED             ((ViStatus)-1073807345)  /* 0xBFFF000F */
#define VI_ERROR_INV_EXPR                ((ViStatus)-1073807344)  /* 0xBFFF0010 */
/* Returned for kDeviceNotAccessible and kInvalidAddress, for any other failed create_link, and
   when the port mapper answers port 0 or a value above 0xFFFF. */
#define VI_ERROR_RSRC_NFOUND             ((ViStatus)-1073807343)  /* 0xBFFF0011 */
#define VI_ERROR_INV_RSRC_NAME           ((ViStatus)-1073807342)  /* 0xBFFF0012 */
#define VI_ERROR_INV_ACC_MODE            ((ViStatus)-1073807341)  /* 0xBFFF0013 */
/* Returned for the device's kIoTimeout, for a lock still held at viLock's deadline, and by Receive
   when a read brings no data and no time remains. */
#define VI_ERROR_TMO                     ((ViStatus)-1073807339)  /* 0xBFFF0015 */
#define VI_ERROR_CLOSING_FAILED          ((ViStatus)-1073807338)  /* 0xBFFF0016 */
#define VI_ERROR_INV_DEGREE              ((ViStatus)-1073807333)  /* 0xBFFF001B */
#define VI_ERROR_INV_JOB_ID              ((ViStatus)-1073807332)  /* 0xBFFF001C */
#define VI_ERROR_NSUP_ATTR               ((ViStatus)-1073807331)  /* 0xBFFF001D */
#define VI_ERROR_NSUP_ATTR_STATE         ((ViStatus)-1073807330)  /* 0xBFFF001E */
#define VI_ERROR_ATTR_READONLY           ((ViStatus)-1073807329)  /* 0xBFFF001F */
#define VI_ERROR_INV_LOCK_TYPE           ((ViStatus)-1073807328)  /* 0xBFFF0020 */
#define VI_ERROR_INV_ACCESS_KEY          ((ViStatus)-1073807327)  /* 0xBFFF0021 */
#define VI_ERROR_INV_EVENT               ((ViStatus)-1073807322)  /* 0xBFFF0026 */
#define VI_ERROR_INV_MECH                ((ViStatus)-1073807321)  /* 0xBFFF0027 */
#define VI_ERROR_HNDLR_NINSTALLED        ((ViStatus)-1073807320)  /* 0xBFFF0028 */
#define VI_ERROR_INV_HNDLR_REF           ((ViStatus)-1073807319)  /* 0xBFFF0029 */
#define VI_ERROR_INV_CONTEXT             ((ViStatus)-1073807318)  /* 0xBFFF002A */
#define VI_ERROR_QUEUE_OVERFLOW          ((ViStatus)-1073807315)  /* 0xBFFF002D */
#define VI_ERROR_NENABLED                ((ViStatus)-1073807313)  /* 0xBFFF002F */
/* The status of the device error kAbort. */
#define VI_ERROR_ABORT                   ((ViStatus)-1073807312)  /* 0xBFFF0030 */
#define VI_ERROR_RAW_WR_PROT_VIOL        ((ViStatus)-1073807308)  /* 0xBFFF0034 */
#define VI_ERROR_RAW_RD_PROT_VIOL        ((ViStatus)-1073807307)  /* 0xBFFF0035 */
#define VI_ERROR_OUTP_PROT_VIOL          ((ViStatus)-1073807306)  /* 0xBFFF0036 */
#define VI_ERROR_INP_PROT_VIOL           ((ViStatus)-1073807305)  /* 0xBFFF0037 */
#define VI_ERROR_BERR                    ((ViStatus)-1073807304)  /* 0xBFFF0038 */
#define VI_ERROR_IN_PROGRESS             ((ViStatus)-1073807303)  /* 0xBFFF0039 */
#define VI_ERROR_INV_SETUP               ((ViStatus)-1073807302)  /* 0xBFFF003A */
#define VI_ERROR_QUEUE_ERROR             ((ViStatus)-1073807301)  /* 0xBFFF003B */
/* The status of the device error kOutOfResources. */
#define VI_ERROR_ALLOC                   ((ViStatus)-1073807300)  /* 0xBFFF003C */
#define VI_ERROR_INV_MASK                ((ViStatus)-1073807299)  /* 0xBFFF003D */
/* The fallback. It covers device error codes missing from the table, kSyntaxError, a reply that
   fails to decode, a rejected RPC call, an oversized reply record, and read data larger than the
   caller's buffer. */
#define VI_ERROR_IO                      ((ViStatus)-1073807298)  /* 0xBFFF003E */
#define VI_ERROR_INV_FMT                 ((ViStatus)-1073807297)  /* 0xBFFF003F */
#define VI_ERROR_NSUP_FMT                ((ViStatus)-1073807295)  /* 0xBFFF0041 */
#define VI_ERROR_LINE_IN_USE             ((ViStatus)-1073807294)  /* 0xBFFF0042 */
/* RemoteLocal answers this for every REN mode except VI_GPIB_REN_ASSERT_ADDRESS,
   VI_GPIB_REN_DEASSERT_GTL and VI_GPIB_REN_ADDRESS_GTL. */
#define VI_ERROR_NSUP_MODE               ((ViStatus)-1073807290)  /* 0xBFFF0046 */
#define VI_ERROR_SRQ_NOCCURRED           ((ViStatus)-1073807286)  /* 0xBFFF004A */
#define VI_ERROR_INV_SPACE               ((ViStatus)-1073807282)  /* 0xBFFF004E */
#define VI_ERROR_INV_OFFSET              ((ViStatus)-1073807279)  /* 0xBFFF0051 */
#define VI_ERROR_INV_WIDTH               ((ViStatus)-1073807278)  /* 0xBFFF0052 */
#define VI_ERROR_NSUP_OFFSET             ((ViStatus)-1073807276)  /* 0xBFFF0054 */
#define VI_ERROR_NSUP_VAR_WIDTH          ((ViStatus)-1073807275)  /* 0xBFFF0055 */
#define VI_ERROR_WINDOW_NMAPPED          ((ViStatus)-1073807273)  /* 0xBFFF0057 */
#define VI_ERROR_RESP_PENDING            ((ViStatus)-1073807271)  /* 0xBFFF0059 */
#define VI_ERROR_NLISTENERS              ((ViStatus)-1073807265)  /* 0xBFFF005F */
#define VI_ERROR_NCIC                    ((ViStatus)-1073807264)  /* 0xBFFF0060 */
#define VI_ERROR_NSYS_CNTLR              ((ViStatus)-1073807263)  /* 0xBFFF0061 */
/* Returned for a reply of ProcedureUnavailable, and for the three interrupt-channel device errors,
   which are not established, already established, and not supported. */
#define VI_ERROR_NSUP_OPER               ((ViStatus)-1073807257)  /* 0xBFFF0067 */
#define VI_ERROR_INTR_PENDING            ((ViStatus)-1073807256)  /* 0xBFFF0068 */
#define VI_ERROR_ASRL_PARITY             ((ViStatus)-1073807254)  /* 0xBFFF006A */
#define VI_ERROR_ASRL_FRAMING            ((ViStatus)-1073807253)  /* 0xBFFF006B */
#define VI_ERROR_ASRL_OVERRUN            ((ViStatus)-1073807252)  /* 0xBFFF006C */
#define VI_ERROR_TRIG_NMAPPED            ((ViStatus)-1073807250)  /* 0xBFFF006E */
#define VI_ERROR_NSUP_ALIGN_OFFSET       ((ViStatus)-1073807248)  /* 0xBFFF0070 */
#define VI_ERROR_USER_BUF                ((ViStatus)-1073807247)  /* 0xBFFF0071 */
#define VI_ERROR_RSRC_BUSY               ((ViStatus)-1073807246)  /* 0xBFFF0072 */
#define VI_ERROR_NSUP_WIDTH              ((ViStatus)-1073807242)  /* 0xBFFF0076 */
/* The status of the device error kParameterError. */
#define VI_ERROR_INV_PARAMETER           ((ViStatus)-1073807240)  /* 0xBFFF0078 */
#define VI_ERROR_INV_PROT                ((ViStatus)-1073807239)  /* 0xBFFF0079 */
#define VI_ERROR_INV_SIZE                ((ViStatus)-1073807237)  /* 0xBFFF007B */
#define VI_ERROR_WINDOW_MAPPED           ((ViStatus)-1073807232)  /* 0xBFFF0080 */
#define VI_ERROR_NIMPL_OPER              ((ViStatus)-1073807231)  /* 0xBFFF0081 */
#define VI_ERROR_INV_LENGTH              ((ViStatus)-1073807229)  /* 0xBFFF0083 */
#define VI_ERROR_INV_MODE                ((ViStatus)-1073807215)  /* 0xBFFF0091 */
/* The status of kNoLockHeld, which a device may answer to device_unlock. */
#define VI_ERROR_SESN_NLOCKED            ((ViStatus)-1073807204)  /* 0xBFFF009C */
#define VI_ERROR_MEM_NSHARED             ((ViStatus)-1073807203)  /* 0xBFFF009D */
#define VI_ERROR_LIBRARY_NFOUND          ((ViStatus)-1073807202)  /* 0xBFFF009E */
#define VI_ERROR_NSUP_INTR               ((ViStatus)-1073807201)  /* 0xBFFF009F */
#define VI_ERROR_INV_LINE                ((ViStatus)-1073807200)  /* 0xBFFF00A0 */
#define VI_ERROR_FILE_ACCESS             ((ViStatus)-1073807199)  /* 0xBFFF00A1 */
#define VI_ERROR_FILE_IO                 ((ViStatus)-1073807198)  /* 0xBFFF00A2 */
#define VI_ERROR_NSUP_LINE               ((ViStatus)-1073807197)  /* 0xBFFF00A3 */
#define VI_ERROR_NSUP_MECH               ((ViStatus)-1073807196)  /* 0xBFFF00A4 */
#define VI_ERROR_INTF_NUM_NCONFIG        ((ViStatus)-1073807195)  /* 0xBFFF00A5 */
/* Returned for kInvalidLink, and by every call on an RpcConnection once a failed send or receive,
   or an oversized record, has marked it lost. */
#define VI_ERROR_CONN_LOST               ((ViStatus)-1073807194)  /* 0xBFFF00A6 */
/* Has the same value as VI_ERROR_INV_OBJECT. A status equals both, and one switch cannot list both
   as case labels. */
#define VI_ERROR_INV_SESSION             ((ViStatus)-1073807346)  /* 0xBFFF000E */
#define VI_ERROR_LINE_NRESERVED          ((ViStatus)-1073807293)  /* 0xBFFF0043 */
#define VI_ERROR_MACHINE_NAVAIL          ((ViStatus)-1073807193)  /* 0xBFFF00A7 */
#define VI_ERROR_NPERMISSION             ((ViStatus)-1073807192)  /* 0xBFFF00A8 */

/* Attributes */
#define VI_ATTR_TMO_VALUE                ((ViAttr)0x3FFF001Au)
/* When this is not VI_FALSE, Receive sets kFlagTermCharSet on device_read, so the device ends the
   read at VI_ATTR_TERMCHAR. */
#define VI_ATTR_TERMCHAR_EN              ((ViAttr)0x3FFF0038u)
#define VI_ATTR_IO_PROT                  ((ViAttr)0x3FFF001Cu)
/* Only the low 8 bits reach the device, through the cast in Receive. For example, 0x10A is sent as
   0x0A. */
#define VI_ATTR_TERMCHAR                 ((ViAttr)0x3FFF0018u)
/* When this is not VI_FALSE, Write sets kFlagEnd on the last piece only. A 3000-byte write to a
   device whose maximum is 1024 sends three pieces, and only the 952-byte piece carries END. */
#define VI_ATTR_SEND_END_EN              ((ViAttr)0x3FFF0016u)
#define VI_ATTR_SUPPRESS_END_EN          ((ViAttr)0x3FFF0036u)
#define VI_ATTR_ASRL_BAUD                ((ViAttr)0x3FFF0021u)
#define VI_ATTR_ASRL_DATA_BITS           ((ViAttr)0x3FFF0022u)
#define VI_ATTR_ASRL_PARITY              ((ViAttr)0x3FFF0023u)
#define VI_ATTR_ASRL_STOP_BITS           ((ViAttr)0x3FFF0024u)
#define VI_ATTR_ASRL_FLOW_CNTRL          ((ViAttr)0x3FFF0025u)
#define VI_ATTR_ASRL_END_IN              ((ViAttr)0x3FFF00B3u)
#define VI_ATTR_ASRL_END_OUT             ((ViAttr)0x3FFF00B4u)
#define VI_ATTR_RSRC_NAME                ((ViAttr)0xBFFF0002u)
#define VI_ATTR_INTF_TYPE                ((ViAttr)0x3FFF0171u)
#define VI_ATTR_TCPIP_NODELAY            ((ViAttr)0x3FFF019Au)
#define VI_ATTR_TCPIP_KEEPALIVE          ((ViAttr)0x3FFF019Bu)
#define VI_ATTR_RSRC_CLASS               ((ViAttr)0xBFFF0001u)
#define VI_ATTR_RSRC_IMPL_VERSION        ((ViAttr)0x3FFF0003u)
#define VI_ATTR_RSRC_SPEC_VERSION        ((ViAttr)0x3FFF0170u)
#define VI_ATTR_RSRC_MANF_NAME           ((ViAttr)0xBFFF0174u)
#define VI_ATTR_INTF_NUM                 ((ViAttr)0x3FFF0176u)
/* Open sets this to the numeric address the core channel connected to, which is the address the
   port mapper answered from. */
#define VI_ATTR_TCPIP_ADDR               ((ViAttr)0xBFFF0195u)
/* Open stores the resource's first field here exactly as given, not the host that HostOfField
   derives from it. */
#define VI_ATTR_TCPIP_HOSTNAME           ((ViAttr)0xBFFF0196u)
#define VI_ATTR_TCPIP_PORT               ((ViAttr)0x3FFF0197u)
/* The resource's second field, for example "gpib0,5" for a device behind a gateway. It is passed
   unchanged to create_link. */
#define VI_ATTR_TCPIP_DEVICE_NAME        ((ViAttr)0xBFFF0199u)
#define VI_ATTR_MANF_ID                  ((ViAttr)0x3FFF00D9u)
#define VI_ATTR_MODEL_CODE               ((ViAttr)0x3FFF00DFu)
#define VI_ATTR_MANF_NAME                ((ViAttr)0xBFFF0072u)
#define VI_ATTR_MODEL_NAME               ((ViAttr)0xBFFF0077u)
#define VI_ATTR_4882_COMPLIANT           ((ViAttr)0x3FFF019Fu)
#define VI_ATTR_USB_SERIAL_NUM           ((ViAttr)0xBFFF01A0u)
#define VI_ATTR_USB_INTFC_NUM            ((ViAttr)0x3FFF01A1u)
#define VI_ATTR_USB_PROTOCOL             ((ViAttr)0x3FFF01A7u)
#define VI_ATTR_USB_MAX_INTR_SIZE        ((ViAttr)0x3FFF01AFu)
#define VI_ATTR_RSRC_LOCK_STATE          ((ViAttr)0x3FFF0004u)
#define VI_ATTR_TCPIP_HISLIP_OVERLAP_EN  ((ViAttr)0x3FFF0300u)
#define VI_ATTR_TCPIP_HISLIP_VERSION     ((ViAttr)0x3FFF0301u)
#define VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB ((ViAttr)0x3FFF0302u)
/* The transport declares this as a Boolean that defaults to VI_FALSE and ranges from 0 to 1 for
   TCPIP INSTR resources. */
#define VI_ATTR_TCPIP_IS_HISLIP          ((ViAttr)0x3FFF0303u)
#define VI_ATTR_MAX_QUEUE_LENGTH         ((ViAttr)0x3FFF0005u)
#define VI_ATTR_DMA_ALLOW_EN             ((ViAttr)0x3FFF001Eu)

/* Event types, mechanisms and the attributes of an event context. */
#define VI_EVENT_IO_COMPLETION           ((ViEventType)0x3FFF2009u)
/* The only event kInstrEvents lists for this transport. The interrupt server posts it once for
   each device_intr_srq call it receives. */
#define VI_EVENT_SERVICE_REQ             ((ViEventType)0x3FFF200Bu)
#define VI_EVENT_EXCEPTION               ((ViEventType)0xBFFF200Eu)
/* The mechanisms are distinct bits (1, 2 and 4), so viEnableEvent's mechanism can combine them.
   VI_ALL_MECH, 0xFFFF, covers all three. */
#define VI_QUEUE                         1
#define VI_HNDLR                         2
#define VI_SUSPEND_HNDLR                 4
#define VI_ANY_HNDLR                     0
#define VI_ATTR_JOB_ID                   ((ViAttr)0x3FFF4006u)
#define VI_ATTR_EVENT_TYPE               ((ViAttr)0x3FFF4010u)
#define VI_ATTR_STATUS                   ((ViAttr)0x3FFF4025u)
#define VI_ATTR_RET_COUNT_32             ((ViAttr)0x3FFF4026u)
#define VI_ATTR_BUFFER                   ((ViAttr)0x3FFF4027u)
#define VI_ATTR_RET_COUNT_64             ((ViAttr)0x3FFF4028u)
#define VI_ATTR_OPER_NAME                ((ViAttr)0xBFFF4042u)

/* Constant values */
#define VI_TRUE                          1
/* Attribute flags are compared against this value, never against VI_TRUE. */
#define VI_FALSE                         0
#define VI_NULL                          0
#define VI_PROT_NORMAL                   1
#define VI_PROT_4882_STRS                4
#define VI_ASRL_END_NONE                 0
#define VI_ASRL_END_LAST_BIT             1
#define VI_ASRL_END_TERMCHAR             2
#define VI_ASRL_END_BREAK                3
#define VI_INTF_GPIB                     1
#define VI_INTF_VXI                      2
#define VI_INTF_GPIB_VXI                 3
#define VI_INTF_ASRL                     4
#define VI_INTF_PXI                      5
#define VI_INTF_TCPIP                    6
#define VI_INTF_USB                      7
#define VI_TMO_IMMEDIATE                 0
/* The same all-ones value that TimeoutField writes into io_timeout and lock_timeout for a wait
   without end. */
#define VI_TMO_INFINITE                  0xFFFFFFFFu
/* The desc[] parameters of viFindRsrc and viFindNext carry no length, so callers size those arrays
   by this. */
#define VI_FIND_BUFLEN                   256
#define VI_ASRL_PAR_NONE                 0
#define VI_ASRL_PAR_ODD                  1
#define VI_ASRL_PAR_EVEN                 2
#define VI_ASRL_PAR_MARK                 3
#define VI_ASRL_PAR_SPACE                4
/* Stop bits are counted in tenths: 10 is one stop bit, 15 is one and a half, and 20 is two. */
#define VI_ASRL_STOP_ONE                 10
#define VI_ASRL_STOP_ONE5                15
#define VI_ASRL_STOP_TWO                 20
/* Each flow-control mode is a separate bit, which leaves room for modes to be combined. */
#define VI_ASRL_FLOW_NONE                0
#define VI_ASRL_FLOW_XON_XOFF            1
#define VI_ASRL_FLOW_RTS_CTS             2
#define VI_ASRL_FLOW_DTR_DSR             4
#define VI_NO_LOCK                       0
#define VI_EXCLUSIVE_LOCK                1
#define VI_SHARED_LOCK                   2
#define VI_LOAD_CONFIG                   4
#define VI_ALL_ENABLED_EVENTS            ((ViEventType)0x3FFF7FFFu)
#define VI_ALL_MECH                      0xFFFF
#define VI_TRIG_PROT_DEFAULT             0
/* Of these modes, RemoteLocal maps 3 to device_remote and maps 2 and 6 to device_local. No call
   sends local lockout, and the other modes are unsupported. */
#define VI_GPIB_REN_DEASSERT             0
#define VI_GPIB_REN_ASSERT               1
#define VI_GPIB_REN_DEASSERT_GTL         2
#define VI_GPIB_REN_ASSERT_ADDRESS       3
#define VI_GPIB_REN_ASSERT_LLO           4
#define VI_GPIB_REN_ASSERT_ADDRESS_LLO   5
#define VI_GPIB_REN_ADDRESS_GTL          6
/* Each buffer constant is its own bit, so the mask of viFlush or viSetBuf can name several buffers
   at once, for example VI_READ_BUF | VI_WRITE_BUF_DISCARD, which is 9. */
#define VI_READ_BUF                      1
#define VI_WRITE_BUF                     2
#define VI_READ_BUF_DISCARD              4
#define VI_WRITE_BUF_DISCARD             8
#define VI_IO_IN_BUF                     16
#define VI_IO_OUT_BUF                    32
#define VI_IO_IN_BUF_DISCARD             64
#define VI_IO_OUT_BUF_DISCARD            128
/* The serial names are aliases with the same bits as the general I/O buffers, so either spelling
   selects the same buffer. */
#define VI_ASRL_IN_BUF                   VI_IO_IN_BUF
#define VI_ASRL_OUT_BUF                  VI_IO_OUT_BUF

#if defined(VISA_BUILDING_LIBRARY)
#if defined(_WIN32)
/* Symbols are exported only when VISA_BUILDING_LIBRARY is defined. Client builds see an empty
   VI_EXPORT, so one header serves both sides. */
#define VI_EXPORT __declspec(dllexport)
#else
#define VI_EXPORT __attribute__((visibility("default")))
#endif
#else
#define VI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The sixteen functions the plug-in binds, and a pointer type for each for run-time binding. */
VI_EXPORT ViStatus VI_FUNC viOpenDefaultRM(ViPSession vi);
/* Results return through the pointer parameters. desc[] receives the first match, and viFindNext
   fills it again for each later match. */
VI_EXPORT ViStatus VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList findList, ViPUInt32 retCnt, ViChar desc[]);
VI_EXPORT ViStatus VI_FUNC viFindNext(ViFindList findList, ViChar desc[]);
VI_EXPORT ViStatus VI_FUNC viParseRsrcEx(ViSession sesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]);
/* openTimeout bounds the whole open. For TCPIP INSTR, that covers the port-mapper query, the core
   connection, create_link and setting up service requests. */
VI_EXPORT ViStatus VI_FUNC viOpen(ViSession sesn, ViConstRsrc rsrcName, ViAccessMode accessMode, ViUInt32 openTimeout, ViPSession vi);
VI_EXPORT ViStatus VI_FUNC viClose(ViObject vi);
/* count is 32-bit. The transport splits it into pieces no larger than the device's maximum receive
   size, which is never below 1024, and it reports the bytes the device accepted even when a piece
   fails. */
VI_EXPORT ViStatus VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPUInt32 retCount);
/* On this transport, a single device_read returns at most count bytes. A read with no data repeats
   until data arrives or the deadline runs out. */
VI_EXPORT ViStatus VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViPUInt32 retCount);
VI_EXPORT ViStatus VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter context);
VI_EXPORT ViStatus VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
VI_EXPORT ViStatus VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout, ViPEventType outEventType, ViPEvent outContext);
VI_EXPORT ViStatus VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
/* The status byte comes from device_readstb within VI_ATTR_TMO_VALUE, since the session core gives
   this call no deadline of its own. */
VI_EXPORT ViStatus VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status);
VI_EXPORT ViStatus VI_FUNC viGpibSendIFC(ViSession vi);
VI_EXPORT ViStatus VI_FUNC viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState attrState);
VI_EXPORT ViStatus VI_FUNC viGetAttribute(ViObject vi, ViAttr attribute, void* attrState);

/* The further functions a VISA client calls on message-based resources. */
VI_EXPORT ViStatus VI_FUNC viParseRsrc(ViSession sesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum);
VI_EXPORT ViStatus VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
VI_EXPORT ViStatus VI_FUNC viClear(ViSession vi);
VI_EXPORT ViStatus VI_FUNC viFlush(ViSession vi, ViUInt16 mask);
VI_EXPORT ViStatus VI_FUNC viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size);
VI_EXPORT ViStatus VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol);
/* The wait for another link's lock is bounded by timeout. A timeout of 0 sends no wait flag, so a
   lock that is held fails at once with VI_ERROR_TMO. */
VI_EXPORT ViStatus VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstString requestedKey, ViChar accessKey[]);
VI_EXPORT ViStatus VI_FUNC viUnlock(ViSession vi);
/* mode takes the VI_GPIB_REN_* values. On a LAN device, only the modes that make it remote or
   local have a call. */
VI_EXPORT ViStatus VI_FUNC viGpibControlREN(ViSession vi, ViUInt16 mode);
VI_EXPORT ViStatus VI_FUNC viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle);
VI_EXPORT ViStatus VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle);
VI_EXPORT ViStatus VI_FUNC viReadAsync(ViSession vi, ViPBuf buf, ViUInt32 count, ViPJobId jobId);
VI_EXPORT ViStatus VI_FUNC viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPJobId jobId);
VI_EXPORT ViStatus VI_FUNC viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId);

/* Each pointer type matches the declaration of the same name above, calling convention included.
   Code that binds the sixteen functions at run time can cast the symbol it looks up to these
   types. */
typedef ViStatus (VI_FUNC *viOpenDefaultRM_t)(ViPSession vi);
typedef ViStatus (VI_FUNC *viFindRsrc_t)(ViSession sesn, ViConstString expr, ViPFindList findList, ViPUInt32 retCnt, ViChar desc[]);
typedef ViStatus (VI_FUNC *viFindNext_t)(ViFindList findList, ViChar desc[]);
typedef ViStatus (VI_FUNC *viParseRsrcEx_t)(ViSession sesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]);
typedef ViStatus (VI_FUNC *viOpen_t)(ViSession sesn, ViConstRsrc rsrcName, ViAccessMode accessMode, ViUInt32 openTimeout, ViPSession vi);
typedef ViStatus (VI_FUNC *viClose_t)(ViObject vi);
typedef ViStatus (VI_FUNC *viWrite_t)(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPUInt32 retCount);
typedef ViStatus (VI_FUNC *viRead_t)(ViSession vi, ViPBuf buf, ViUInt32 count, ViPUInt32 retCount);
typedef ViStatus (VI_FUNC *viEnableEvent_t)(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter context);
typedef ViStatus (VI_FUNC *viDisableEvent_t)(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
typedef ViStatus (VI_FUNC *viWaitOnEvent_t)(ViSession vi, ViEventType inEventType, ViUInt32 timeout, ViPEventType outEventType, ViPEvent outContext);
typedef ViStatus (VI_FUNC *viDiscardEvents_t)(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
typedef ViStatus (VI_FUNC *viReadSTB_t)(ViSession vi, ViPUInt16 status);
typedef ViStatus (VI_FUNC *viGpibSendIFC_t)(ViSession vi);
typedef ViStatus (VI_FUNC *viSetAttribute_t)(ViObject vi, ViAttr attribute, ViAttrState attrState);
typedef ViStatus (VI_FUNC *viGetAttribute_t)(ViObject vi, ViAttr attribute, void* attrState);

#ifdef __cplusplus
}
#endif

#endif
