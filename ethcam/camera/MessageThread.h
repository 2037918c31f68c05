// The camera's event thread.
//
// Started when the host registers a message callback, it receives the GVCP
// event commands the device sends on its message channel, turns every event
// they carry into a KORVA_Message with the host's event number, traces it and
// hands it to the host's callback on this thread (no lock held during the
// call).  Alongside it watches the camera's image counter and sets the
// data-rate statistic to 0 when no image has come for 50 receive passes.
//
// The thread never touches the camera's node map, which has no lock and
// which the host uses for its feature calls meanwhile: the event numbers come
// from a copy of the camera's EventSelector that attach takes on the host's
// thread before the thread starts.
#pragma once

#include <cstdint>
#include <map>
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

  // Binds the thread to its camera and the host's callback and takes the
  // copy of the event numbers from the camera's node map.  Called on the
  // host's thread while the thread does not run (registerMessageCallback).
  void attach(CGigeCamera* camera, int (*callback)(void*, KORVA_Message*), void* user);

  // One pass's two halves, callable without the thread.
  // The idle watch of the camera's image counter.
  void watchIdle();
  // One received command of `length` bytes: its events are rewritten in place
  // into KORVA_Message records, traced and handed to the callback.
  void handleCommand(unsigned char* packet, int length);

  // The host's number of an event identifier, from the copy; `skip` is set
  // when the camera's EventSelector could not list its entries (such an
  // event is not delivered).
  int eventCode(uint32_t identifier, bool* skip) const;
  // The trace suffix of a GigE Vision error event; empty for other identifiers.
  static const char* statusSuffix(uint32_t identifier);

  CGigeCamera* mCamera = nullptr;
  int (*mCallback)(void*, KORVA_Message*) = nullptr;
  void* mUser = nullptr;

 private:
  // The copy of the camera's EventSelector: none, one whose entries could not
  // be listed, or the number of each entry value (the first entry in map
  // order with that value names it).
  enum class Selector { kNone, kUnlisted, kListed };
  void takeEventNumbers();
  Selector mSelector = Selector::kNone;
  std::map<uint32_t, int> mNumbers;

  uint32_t mLastCounter = 0;
  int mIdleCount = 0;
};
