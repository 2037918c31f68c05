/*
 * Sleeps through usleep and reads two clocks: gettimeofday for wall time and CLOCK_MONOTONIC for
 * elapsed time, both in whole milliseconds.
 */
#include "framework/kuclock.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

int KU_Sleep(unsigned int ms) {
  // 32-bit product on purpose: a sleep is limited to 4294967 ms.
  unsigned int us = ms * 1000u;
  return usleep(us);
}

double KU_GetTime() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // The sub-second part is truncated; tv_usec 999999 adds 999 ms.
  int64_t ms = static_cast<int64_t>(tv.tv_sec) * 1000 + static_cast<int64_t>(tv.tv_usec) / 1000;
  return static_cast<double>(ms);
}

int64_t KU_GetMonotonicTime() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + static_cast<int64_t>(ts.tv_nsec) / 1000000;
}
