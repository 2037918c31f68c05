#include "ethcam/camera/GigeWorkerThread.h"

#include <cstdio>
#include <cstring>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/EvisionCamera.h"
#include "framework/kuclock.h"

CGigeWorkerThread::CGigeWorkerThread() : mThread() {}

CGigeWorkerThread::~CGigeWorkerThread() { ShutdownThread(); }

bool CGigeWorkerThread::joinFinished() {
  if (!mHaveThread || mRunning.load()) return false;
  pthread_join(mThread, nullptr);
  mHaveThread = false;
  return true;
}

bool CGigeWorkerThread::StartThread() {
  if (mRunning.load()) return true;
  // A routine that ended after a stop from its own thread is joined here, so
  // no thread is ever left behind unjoined.
  joinFinished();
  mStop = false;
  mRunning = true;
  int rc = pthread_create(&mThread, nullptr, &CGigeWorkerThread::beginthread_routine, this);
  if (rc != 0) {
    mRunning = false;
    std::printf("ERROR: Creating WorkerThread failed with error: %s --> exit\n", std::strerror(rc));
    std::fflush(stdout);
    return false;
  }
  mHaveThread = true;
  return true;
}

namespace {
// The worker whose routine runs on this thread: known from the routine's
// first instruction on, unlike the handle, which pthread_create stores only
// after the routine may already have run.
thread_local const CGigeWorkerThread* tWorker = nullptr;
}  // namespace

void* CGigeWorkerThread::beginthread_routine(void* self) {
  auto* t = static_cast<CGigeWorkerThread*>(self);
  tWorker = t;
  t->ThreadBegin();
  t->ThreadRoutine();
  t->ThreadEnd();
  // Nothing of the object is touched after this; the owner joins the thread.
  t->mRunning = false;
  return nullptr;
}

bool CGigeWorkerThread::ShutdownThread() {
  mStop = true;
  // A stop from the routine itself cannot wait for its end.
  if (tWorker == this) return false;
  if (!mHaveThread) return true;
  pthread_join(mThread, nullptr);
  mHaveThread = false;
  mRunning = false;
  return true;
}

// ---------------------------------------------------------------------------

CHeartBeatThread::CHeartBeatThread()
    : mClock(&TransportClock::monotonic()), mSleep([](unsigned int ms) { KU_Sleep(ms); }) {}

CHeartBeatThread::~CHeartBeatThread() { ShutdownThread(); }

void CHeartBeatThread::setSleep(std::function<void(unsigned int)> sleep) {
  if (sleep)
    mSleep = std::move(sleep);
  else
    mSleep = [](unsigned int ms) { KU_Sleep(ms); };
}

uint32_t CHeartBeatThread::heartbeatTimeout() const {
  if (mCamera && mCamera->mEvisionCamera) return mCamera->mEvisionCamera->mHeartbeatTimeout;
  return mFallbackTimeout;
}

uint32_t CHeartBeatThread::waitCycle(uint32_t start) {
  for (;;) {
    uint32_t timeout = heartbeatTimeout();
    // Unsigned difference: a clock reading before start gives a huge value,
    // which ends the wait at once.
    uint32_t elapsed = mClock->nowMs() - start;
    if (mStop.load()) break;
    mSleep(100);
    if (elapsed > timeout / 4) break;
  }
  return mClock->nowMs() - start;
}

void CHeartBeatThread::ThreadRoutine() {
  for (;;) {
    uint32_t start = mClock->nowMs();
    if (mStop.load()) return;
    uint32_t elapsed = waitCycle(start);
    uint32_t timeout = heartbeatTimeout();
    if (mCamera && elapsed >= timeout) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "CGigeCamera[SN: %s] Last heartbeat send before %d ms - timeout is %d ms ",
                    mCamera->mSerialNumber.GetString(), static_cast<int>(elapsed),
                    static_cast<int>(timeout));
      mCamera->traceOutput(KORVA_TRACE_CAMERA_WARNING, line);
    }
    if (mCamera && mCamera->mEvisionCamera) mCamera->mEvisionCamera->SendReadCCP();
  }
}
