/* A transport library for the loading tests, generated from the function list:
 * every function returns its own code, -101 for the first function of the list,
 * -102 for the next, and so on; the erase yields to the caller twice. */
#include <string.h>

#include "varnel/vantrix32.h"

#define EXPORT VX_API

/* A library lacking a required function exports it under another name. */
#ifdef RECORDING_TRANSPORT_NO_CHK4METER_VARIANT
#define vb_Chk4Meter withheld_vb_Chk4Meter
#endif

static vx_yield_fn yield_hook = 0;
static void* yield_context = 0;
static vx_tick_fn tick_hook = 0;
static void* clock_context = 0;

static const char* const names[] = {
#define NAME(ret, name, ...) #name,
    VX_METER_FUNCTIONS(NAME)
#undef NAME
};

static int16_t code_of(const char* name) {
    int16_t code = -101;
    while (strcmp(names[-101 - code], name) != 0) --code;
    return code;
}

/* The long operation: lets the caller's messages run twice on the way. */
static void long_operation(METER_REC* rec) {
    rec->Percent_done = 50;
    if (yield_hook) yield_hook(yield_context);
    rec->Percent_done = 100;
    if (yield_hook) yield_hook(yield_context);
}

/* Notes the meter record among a function's arguments, and uses every argument. */
#define NOTE_REC(kind, type, name) rec_seen = _Generic((name), METER_REC * : (name), default : rec_seen);

#define DEFINE(ret, name, ...)                                                                  \
    EXPORT ret VX_CALL name(VX_C_PARAMS(__VA_ARGS__)) {                                         \
        METER_REC* rec_seen = 0;                                                                \
        VX_EACH(NOTE_REC, __VA_ARGS__)                                                          \
        if (rec_seen && strcmp(#name, "vb_Clear_Meter_Datalog") == 0) long_operation(rec_seen); \
        return code_of(#name);                                                                  \
    }
VX_METER_FUNCTIONS(DEFINE)

#ifndef RECORDING_TRANSPORT_NO_HOOKS_VARIANT
EXPORT void VX_CALL vx_set_yield_hook(vx_yield_fn hook, void* context) {
    yield_hook = hook;
    yield_context = context;
}

EXPORT void VX_CALL vx_set_clock_hook(vx_tick_fn tick_count, vx_sleep_fn sleep, void* context) {
    (void)sleep;
    tick_hook = tick_count;
    clock_context = context;
}
#endif

/* The caller's time as the library sees it (0 without a clock hook). */
EXPORT uint32_t library_now(void) { return tick_hook ? tick_hook(clock_context) : 0; }
