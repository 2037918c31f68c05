// Millisecond sleep and clocks.
//
// KU_GetTime is the wall clock: it follows changes of the system clock and is
// meant for times the system reports.  Elapsed times and time-outs use
// KU_GetMonotonicTime, which never jumps.
#ifndef KORVA_FRAMEWORK_KUCLOCK_H
#define KORVA_FRAMEWORK_KUCLOCK_H

#include <stdint.h>

// Suspends the calling thread for ms milliseconds; the usleep result.  The
// microsecond count is formed in 32 bits, so one call sleeps at most
// 4294967 ms; callers sleep a few milliseconds at a time.
int KU_Sleep(unsigned int ms);

// Milliseconds since 1970-01-01 00:00 UTC, whole milliseconds.
double KU_GetTime();

// Milliseconds on a monotonic clock with an arbitrary origin, for elapsed
// times and time-outs.
int64_t KU_GetMonotonicTime();

#endif  // KORVA_FRAMEWORK_KUCLOCK_H
