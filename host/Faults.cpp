// Fault injection for tests: a chosen construction of a feature or value
// throws std::bad_alloc, or a chosen host call answers KORVA_ERROR.  Only the
// thread that armed it counts, so other threads of a test never shift the
// count.
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "host/TreeImpl.h"
#include "host/korvahost.h"

namespace {

struct FaultState {
  std::atomic<bool> armed{false};
  std::thread::id thread;
  long failConstruction = 0;  // 0: count only
  unsigned callKinds = 0;
  long failCall = 0;          // 0: count only
  int getResult = 0;          // what the failing getter answers
  long constructions = 0;
  long calls = 0;
  bool fired = false;
};

FaultState& faults() {
  static FaultState* state = new FaultState;  // never destroyed: objects may die during exit
  return *state;
}

bool onArmedThread() {
  FaultState& f = faults();
  return f.armed.load(std::memory_order_acquire) && f.thread == std::this_thread::get_id();
}

void arm(long construction, unsigned kinds, long call) {
  FaultState& f = faults();
  f.armed.store(false, std::memory_order_release);
  f.thread = std::this_thread::get_id();
  f.failConstruction = construction;
  f.callKinds = kinds;
  f.failCall = call;
  f.constructions = 0;
  f.calls = 0;
  f.fired = false;
  f.armed.store(true, std::memory_order_release);
}

}  // namespace

namespace korvahost {

void faultOnConstruction() {
  if (!onArmedThread()) return;
  FaultState& f = faults();
  ++f.constructions;
  if (f.failConstruction > 0 && f.constructions == f.failConstruction) {
    f.fired = true;
    throw std::bad_alloc();
  }
}

bool faultOnCall(FaultKind kind) {
  if (!onArmedThread()) return false;
  FaultState& f = faults();
  if ((f.callKinds & kind) == 0) return false;
  ++f.calls;
  if (f.failCall > 0 && f.calls == f.failCall) {
    f.fired = true;
    return true;
  }
  return false;
}

bool faultOnGet(int* result) {
  if (!faultOnCall(kFaultGet)) return false;
  *result = faults().getResult;
  return true;
}

void FaultInjection::failConstruction(long nth) { arm(nth, 0, 0); }

void FaultInjection::failGet(long nth, int result) {
  arm(0, kFaultGet, nth);
  faults().getResult = result;
}

void FaultInjection::failCall(unsigned kinds, long nth) { arm(0, kinds, nth); }

void FaultInjection::disarm() { faults().armed.store(false, std::memory_order_release); }

long FaultInjection::constructions() { return faults().constructions; }

long FaultInjection::calls() { return faults().calls; }

bool FaultInjection::fired() { return faults().fired; }

}  // namespace korvahost
