/* Pae: trace-calculation plug-in of the network analyzer.
 * The records that cross the module boundary and the twelve exported functions.
 * This is the header a host includes. Texts are single-byte and NUL-terminated;
 * every text handed back goes into a host buffer of PAE_TEXT_BUFFER_SIZE bytes. */
#ifndef PAE_PLUGIN_H
#define PAE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define RUDAD_CALL __stdcall
#if defined(PAE_BUILDING_MODULE)
#define RUDAD_EXPORT __declspec(dllexport)
#else
#define RUDAD_EXPORT __declspec(dllimport)
#endif
#else
#define RUDAD_CALL
#if defined(PAE_BUILDING_MODULE)
#define RUDAD_EXPORT __attribute__((visibility("default")))
#else
#define RUDAD_EXPORT
#endif
#endif

#define PAE_TEXT_BUFFER_SIZE 512

#ifdef __cplusplus
extern "C" {
#endif

/* The host's description of one trace. */
typedef struct TraceDefinition {
    char pluginName[PAE_TEXT_BUFFER_SIZE];    /* offset 0 */
    char parameterText[PAE_TEXT_BUFFER_SIZE]; /* offset 512 */
    uint32_t port;                            /* offset 1024: drive port */
    char taskType[PAE_TEXT_BUFFER_SIZE];      /* offset 1028: read up to its first NUL */
} TraceDefinition;

/* One input value of RuDadCalculateTrace: a requirement text and its complex value. */
typedef struct TraceData {
    char name[PAE_TEXT_BUFFER_SIZE]; /* offset 0 */
    double value[2];                 /* offset 512: real part, then imaginary part */
} TraceData;

/* Three numbers, most significant first. */
typedef struct VersionRecord {
    uint32_t major; /* offset 0 */
    uint32_t minor; /* offset 4 */
    uint32_t patch; /* offset 8 */
} VersionRecord;

typedef int32_t RuDadResultCode;

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadOnLoadDll(void);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadOnUnloadDll(void);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetVersion(VersionRecord* pluginVersion, VersionRecord* secondVersion);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetNumberOfTaskTypes(uint32_t* count);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetTaskTypes(uint32_t count, char** names, char** defaultParameterText);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetUnit(const TraceDefinition* trace, uint32_t* unit);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetNumberOfHumanNames(const TraceDefinition* trace, uint32_t* count);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetTraceRequirements(const TraceDefinition* trace, uint32_t* requirementFlag,
                                                                  uint32_t count, char** requirements);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetInterruptRequests(const TraceDefinition* trace, uint32_t* request1,
                                                                  uint32_t* request2, uint32_t* request3,
                                                                  uint32_t* request4);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadInterruptCallback(const TraceDefinition* trace, const char* deviceAddress,
                                                               uint32_t pointIndex, uint32_t pointCount, uint32_t stage,
                                                               uint32_t kind, double* values, uint32_t* lastPoint);
/* The second and third parameters are not read by the plug-in. */
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadCalculateTrace(const TraceDefinition* trace, void* unused1, void* unused2,
                                                            uint32_t traceDataCount, TraceData** traceData,
                                                            double* result);
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetErrorInfo(uint32_t code, char** errorText);

#ifdef __cplusplus
}

static_assert(offsetof(TraceDefinition, pluginName) == 0, "TraceDefinition layout");
static_assert(offsetof(TraceDefinition, parameterText) == 512, "TraceDefinition layout");
static_assert(offsetof(TraceDefinition, port) == 1024, "TraceDefinition layout");
static_assert(offsetof(TraceDefinition, taskType) == 1028, "TraceDefinition layout");
static_assert(sizeof(TraceDefinition) == 1540, "TraceDefinition layout");
static_assert(offsetof(TraceData, name) == 0, "TraceData layout");
static_assert(offsetof(TraceData, value) == 512, "TraceData layout");
static_assert(sizeof(TraceData) == 528, "TraceData layout");
static_assert(offsetof(VersionRecord, major) == 0 && offsetof(VersionRecord, minor) == 4 &&
                  offsetof(VersionRecord, patch) == 8 && sizeof(VersionRecord) == 12,
              "VersionRecord layout");
#endif

#endif
