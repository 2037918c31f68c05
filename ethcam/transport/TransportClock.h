// Time as an input. Reassembly, resend and heartbeat logic ask a clock for
// the current time instead of reading it themselves, so that a test can
// replace the clock and make loss and time-out cases exact.
#pragma once

#include <chrono>
#include <cstdint>

class TransportClock {
public:
  virtual ~TransportClock() = default;
  // Milliseconds on a monotonic scale (only differences count).
  virtual uint32_t nowMs() = 0;

  // The process-wide monotonic clock.
  static TransportClock& monotonic();
};

class MonotonicTransportClock : public TransportClock {
public:
  uint32_t nowMs() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<uint32_t>(ms);
  }
};

inline TransportClock& TransportClock::monotonic() {
  static MonotonicTransportClock clock;
  return clock;
}

// A clock a test sets by hand.
class ManualTransportClock : public TransportClock {
public:
  explicit ManualTransportClock(uint32_t start = 1000) : mNow(start) {}
  uint32_t nowMs() override { return mNow; }
  void set(uint32_t ms) { mNow = ms; }
  void advance(uint32_t ms) { mNow += ms; }

private:
  uint32_t mNow;
};

// A time limit counted from the moment it is made: what is left of it.
// Differences are taken modulo 2^32, so a wrap of the clock is harmless.
class TransportDeadline {
public:
  TransportDeadline(TransportClock& clock, uint32_t limitMs)
      : mClock(&clock), mStart(clock.nowMs()), mLimit(limitMs) {}
  // Milliseconds left; 0 once the limit has passed.
  uint32_t leftMs() const {
    const uint32_t elapsed = mClock->nowMs() - mStart;
    return elapsed >= mLimit ? 0 : mLimit - elapsed;
  }

private:
  TransportClock* mClock;
  uint32_t mStart;
  uint32_t mLimit;
};
