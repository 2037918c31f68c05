// The camera's event thread.
//
// Started when the host registers a message callback, it receives the GVCP
// event commands the device sends on its message channel, turns every event
// they carry into a KORVA_Message with the host's event number, traces it and
// hands it to the host's callback on this thread (no lock held during the
// call).  Alongside it watches the camera's image counter and sets the
// data-rate statistic to 0 when no image has come for 50 receive passes.
#pragma once

#include <cstdint>
#include <string>

#include "ethcam/camera/GigeWorkerThread.h"
#include "host/korva_types.h"

class CGigeCamera;

class CMessageThread : public CGigeWorkerThread {
 public:
  // Bytes of one receive (the headroom a receive buffer needs lies before it).
  static constexpr int kReceiveSize = 576;
  // Receive passes without a new image after which the data rate reads 0.
  static constexpr int kIdlePasses = 50;

  CMessageThread() = default;
  ~CMessageThread() override;

  void ThreadRoutine() override;

  // Raises the stop flag and waits until the routine has ended.  Called from
  // the host's callback on this thread it cannot wait for itself: it only
  // raises the flag and answers false.
  bool ShutdownThread();
  // True while the calling thread is this one (inside the host's callback).
  bool onOwnThread() const;

  // One pass's two halves, callable without the thread.
  // The idle watch of the camera's image counter.
  void watchIdle();
  // One received command of `length` bytes: its events are rewritten in place
  // into KORVA_Message records, traced and handed to the callback.
  void handleCommand(unsigned char* packet, int length);

  // The host's number of an event identifier; `skip` is set when the camera's
  // EventSelector cannot list its entries (such an event is not delivered).
  int eventCode(uint32_t identifier, bool* skip) const;
  // The host's number of an EventSelector entry name; 0 for names it has none for.
  static int codeOfEntry(const std::string& symbolic);
  // The trace suffix of a GigE Vision error event; empty for other identifiers.
  static const char* statusSuffix(uint32_t identifier);

  CGigeCamera* mCamera = nullptr;
  int (*mCallback)(void*, KORVA_Message*) = nullptr;
  void* mUser = nullptr;

 private:
  uint32_t mLastCounter = 0;
  int mIdleCount = 0;
};
