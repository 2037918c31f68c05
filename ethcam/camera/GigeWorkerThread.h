// Worker threads of the camera object and the system module, and the
// camera's heartbeat thread.
//
// A worker thread object wraps one POSIX thread that runs ThreadRoutine until
// the stop flag is raised.  The owner fills the object's fields, calls
// StartThread, and stops it with ShutdownThread or by destroying the object.
// Stopping joins the thread, so once ShutdownThread has returned the routine
// has ended and the thread has left the plug-in's code; the object (or the
// whole library) may go away right after.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "ethcam/transport/TransportClock.h"

class CGigeWorkerThread {
 public:
  CGigeWorkerThread();
  virtual ~CGigeWorkerThread();
  CGigeWorkerThread(const CGigeWorkerThread&) = delete;
  CGigeWorkerThread& operator=(const CGigeWorkerThread&) = delete;

  // True when the thread runs afterwards (also when it ran already); false
  // when the system refused to create it (reported on standard output).
  virtual bool StartThread();
  virtual void ThreadBegin() {}
  virtual void ThreadRoutine() = 0;
  virtual void ThreadEnd() {}

  // Raises the stop flag and joins the thread.  Called on the worker's own
  // thread it only raises the flag and answers false: a thread cannot wait
  // for its own end (the owner's next stop or start joins it then).
  bool ShutdownThread();
  void TerminateThread() {}

  bool isRunning() const { return mRunning.load(); }
  bool stopRequested() const { return mStop.load(); }

  static void* beginthread_routine(void* self);

 protected:
  // Joins a thread whose routine has ended; false when none was waiting.
  bool joinFinished();

  pthread_t mThread;
  bool mHaveThread = false;  // a thread was created and not yet joined
  std::atomic<bool> mStop{false};
  // Raised by StartThread before the thread is created (so a stop right after
  // a start waits for the routine), cleared by the thread when the routine
  // has returned.
  std::atomic<bool> mRunning{false};
};

class CGigeCamera;

// Keeps the camera's control privilege alive: a read of the control-channel
// privilege register, sent without acknowledge, at about a quarter of the
// device's heartbeat time-out.
class CHeartBeatThread : public CGigeWorkerThread {
 public:
  CHeartBeatThread();
  ~CHeartBeatThread() override;

  void ThreadRoutine() override;

  // The wait of one cycle: sleeps in 100 ms steps until more than a quarter of
  // the time-out (read anew before each step) has passed since start, or a
  // stop is requested.  Returns the milliseconds elapsed since start, measured
  // after the wait.  Public so the cadence can be checked with a test clock.
  uint32_t waitCycle(uint32_t start);
  // The heartbeat time-out the wait uses (the device record's, 3000 ms when
  // there is no camera).
  uint32_t heartbeatTimeout() const;

  // Time is an input: a test replaces the clock and the sleep.  Not owned.
  void setClock(TransportClock* clock) { mClock = clock ? clock : &TransportClock::monotonic(); }
  void setSleep(std::function<void(unsigned int)> sleep);

  CGigeCamera* mCamera = nullptr;
  // Time-out used without a camera (tests of the cadence).
  uint32_t mFallbackTimeout = 3000;

 private:
  TransportClock* mClock;
  std::function<void(unsigned int)> mSleep;
};
