// Worker threads and the heartbeat: start and stop, stop from the thread
// itself, and the heartbeat cadence with a test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "camera_fixture.h"
#include "ethcam/camera/GigeWorkerThread.h"

namespace {

class CountingThread : public CGigeWorkerThread {
 public:
  ~CountingThread() override { ShutdownThread(); }
  void ThreadRoutine() override {
    ++started;
    while (!mStop.load()) {
      if (stopSelf) selfStop = ShutdownThread() ? 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++ended;
  }
  std::atomic<int> started{0}, ended{0};
  std::atomic<bool> stopSelf{false};
  std::atomic<int> selfStop{-1};
};

// A clock that only sleeping moves.
struct SteppedClock {
  ManualTransportClock clock{1000};
  int sleeps = 0;
  std::function<void(unsigned int)> sleeper() {
    return [this](unsigned int ms) {
      ++sleeps;
      clock.advance(ms);
    };
  }
};

}  // namespace

TEST(WorkerThread, StartStopAndRestart) {
  CountingThread t;
  EXPECT_TRUE(t.ShutdownThread());  // never started
  EXPECT_TRUE(t.StartThread());
  EXPECT_TRUE(t.StartThread());  // already running: no second thread
  EXPECT_TRUE(t.ShutdownThread());
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(t.started.load(), 1);
  EXPECT_EQ(t.ended.load(), 1);  // the routine has ended when the stop returns
  EXPECT_TRUE(t.ShutdownThread());  // a second stop returns at once
  EXPECT_TRUE(t.StartThread());
  EXPECT_TRUE(t.ShutdownThread());
  EXPECT_EQ(t.started.load(), 2);
  EXPECT_EQ(t.ended.load(), 2);
}

TEST(WorkerThread, StopRightAfterStartWaitsForTheRoutine) {
  for (int i = 0; i < 20; ++i) {
    CountingThread t;
    ASSERT_TRUE(t.StartThread());
    EXPECT_TRUE(t.ShutdownThread());
    EXPECT_EQ(t.started.load(), t.ended.load());
  }
}

TEST(WorkerThread, StopFromItsOwnThreadDoesNotJoinItself) {
  CountingThread t;
  t.stopSelf = true;
  ASSERT_TRUE(t.StartThread());
  while (t.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(t.selfStop.load(), 0);  // answered with failure, flag raised
  EXPECT_EQ(t.ended.load(), 1);
  EXPECT_TRUE(t.ShutdownThread());  // the owner joins it
  t.stopSelf = false;
  EXPECT_TRUE(t.StartThread());  // and it can run again
  EXPECT_TRUE(t.ShutdownThread());
}

TEST(WorkerThread, DestroyingTheObjectStopsTheThread) {
  auto* t = new CountingThread;
  ASSERT_TRUE(t->StartThread());
  delete t;  // joins: nothing runs on a freed object (ASan checks)
}

TEST(HeartBeat, CadenceFollowsAQuarterOfTheTimeout) {
  struct Row {
    uint32_t timeout, expected;
  };
  // The first multiple of 100 ms above timeout / 4, plus 100 ms.
  const Row rows[] = {{3000, 900}, {400, 300}, {1000, 400}, {500, 300}, {100, 200}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.timeout);
    SteppedClock c;
    CHeartBeatThread hb;
    hb.setClock(&c.clock);
    hb.setSleep(c.sleeper());
    hb.mFallbackTimeout = r.timeout;
    EXPECT_EQ(hb.waitCycle(c.clock.nowMs()), r.expected);
  }
}

TEST(HeartBeat, ClockBeforeTheStartEndsTheWaitAfterOneSleep) {
  SteppedClock c;
  CHeartBeatThread hb;
  hb.setClock(&c.clock);
  hb.setSleep(c.sleeper());
  uint32_t elapsed = hb.waitCycle(c.clock.nowMs() + 5000);
  EXPECT_EQ(c.sleeps, 1);
  EXPECT_GT(elapsed, 0x80000000u);
}

class HeartBeatOnDevice : public camtest::CameraTest {};

TEST_F(HeartBeatOnDevice, SendsPrivilegeReadsUntilStoppedAndOneMore) {
  CGigeCamera_QKT* cam = build();
  record->mHeartbeatTimeout = 3000;
  // A clock that runs 50 times faster than the sleeps: cycles follow quickly.
  struct FastClock : TransportClock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    uint32_t nowMs() override {
      return static_cast<uint32_t>(
          50 * std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                   .count());
    }
  } fast;
  auto ccpReads = [this] {
    int n = 0;
    for (const faketest::Bytes& c : sock->sent())
      if (c.size() >= 12 && faketest::be16(c, 2) == 0x0080 && !(c[1] & 1) && faketest::be32(c, 8) == 0x0A00) ++n;
    return n;
  };
  CHeartBeatThread& hb = cam->mHeartBeatThread;
  hb.setClock(&fast);
  hb.setSleep([](unsigned int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  hb.mCamera = cam;
  ASSERT_TRUE(hb.StartThread());
  for (int i = 0; i < 2000 && ccpReads() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(ccpReads(), 3);
  EXPECT_TRUE(hb.ShutdownThread());
  int after = ccpReads();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ccpReads(), after);  // nothing more once stopped
  hb.setClock(nullptr);
  hb.setSleep(nullptr);
}
