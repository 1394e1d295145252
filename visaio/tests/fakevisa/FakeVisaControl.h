/* Control interface of the scriptable VISA test double. Tests find these
 * functions with dlsym in the same libvisa.so that the I/O layer loads. */
#ifndef FAKE_VISA_CONTROL_H
#define FAKE_VISA_CONTROL_H

#include "visa.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every script, rule, pending reply and recorded call. */
void fake_reset(void);
/* The next call of `function` returns `status`. For viOpenDefaultRM and viOpen,
 * a non-zero `value` is handed out as the handle (also with a failure); for
 * viReadSTB it is the status byte. A scripted viRead delivers nothing and a
 * scripted viWrite reaches no instrument. Scripts of one function queue up. */
void fake_script(const char* function, ViStatus status, ViUInt32 value);
/* When the instrument next receives `message` (its line feed removed), it puts
 * `reply` into the session's output; an empty reply keeps it silent. Without a
 * rule, "*OPC?" is answered with "1\n" and everything else with nothing. */
void fake_on_write(const char* message, const char* reply);
/* Puts `text` into the output of the most recently opened session. */
void fake_deliver(const char* text);
/* The recorded calls, one line each, such as "viWrite(101,OUTP 1\n,7)". */
size_t fake_call_count(void);
const char* fake_call(size_t index);

typedef void (*fake_reset_t)(void);
typedef void (*fake_script_t)(const char*, ViStatus, ViUInt32);
typedef void (*fake_on_write_t)(const char*, const char*);
typedef void (*fake_deliver_t)(const char*);
typedef size_t (*fake_call_count_t)(void);
typedef const char* (*fake_call_t)(size_t);

#ifdef __cplusplus
}
#endif

#endif
