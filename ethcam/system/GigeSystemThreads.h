// The system's two worker threads: the plug-and-play thread reports cameras
// that come onto the network or leave it, the action thread hands on action
// commands that other devices send to this host.  Both call the host's
// callback on their own thread, outside every plug-in lock.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ethcam/camera/GigeWorkerThread.h"
#include "host/korva_types.h"

class CGigeSystem;
class EvisionCamera;

// Copies a serial number field of a discovery acknowledge (16 bytes, not
// necessarily NUL-terminated) into the callback record: at most 31
// characters, always ended by a NUL.  A null text gives the empty text.
void GigeCopySerialNumber(char (&out)[32], const char* text, int fieldWidth);

class CPnPThread : public CGigeWorkerThread {
 public:
  CPnPThread();
  ~CPnPThread() override;

  void ThreadRoutine() override;
  // Stops the thread and waits for its routine to end; false (nothing
  // waited for) when called on the thread itself.
  bool ShutdownThread();
  // True on the thread's own thread (from inside its callback).
  bool onOwnThread() const;

  KORVA_Pnp mPnp{};
  int (*mCallback)(void*, KORVA_Pnp*) = nullptr;
  void* mUserData = nullptr;
  CGigeSystem* mSystem = nullptr;

  // One wait of the detection cycle: sleeps in 150 ms steps until a clock
  // reading taken before a step shows at least period ms since the start,
  // so it lasts from period + 150 to just under period + 300 ms.  False when
  // a stop ended it.  Public so the cadence can be checked with a test clock.
  bool waitPeriod(uint32_t period);

  // Time is an input: a test replaces the clock and the sleep.  Not owned.
  void setClock(TransportClock* clock) { mClock = clock ? clock : &TransportClock::monotonic(); }
  std::function<void(unsigned int)> mSleep;

 private:
  void report(uint32_t event, EvisionCamera* device);
  void cycleWithDetection(std::vector<EvisionCamera*>& devices, std::vector<int>& answers, uint32_t period);
  void cycleWithoutDetection(uint32_t threshold);

  TransportClock* mClock;
};

class CActionThread : public CGigeWorkerThread {
 public:
  CActionThread();
  ~CActionThread() override;

  void ThreadRoutine() override;
  bool ShutdownThread();
  bool onOwnThread() const;

  KORVA_Action mAction{};
  int (*mCallback)(void*, KORVA_Action*) = nullptr;
  void* mUserData = nullptr;
  CGigeSystem* mSystem = nullptr;
};
