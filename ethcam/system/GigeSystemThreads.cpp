// The plug-and-play and action threads of the system object.
#include "ethcam/system/GigeSystemThreads.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ethcam/system/GigeSystem.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/TransportClock.h"
#include "framework/kuclock.h"

namespace {

// Width of the serial number field of a discovery acknowledge.
constexpr int kSerialFieldWidth = 16;
// The control channel privilege register, read to tell whether a camera that
// no longer answers discovery is still there.
constexpr int kCcpRegister = 0x0A00;
constexpr unsigned int kWaitStepMs = 150;
constexpr unsigned int kProbeTickMs = 100;
constexpr int kActionReceiveMs = 100;

}  // namespace

void GigeCopySerialNumber(char (&out)[32], const char* text, int fieldWidth) {
  size_t n = 0;
  if (text) {
    const size_t limit = std::min<size_t>(sizeof out - 1, fieldWidth > 0 ? static_cast<size_t>(fieldWidth) : 0);
    while (n < limit && text[n] != '\0') ++n;
    std::memcpy(out, text, n);
  }
  out[n] = '\0';
}

// ---------------------------------------------------------------------------
// Plug-and-play thread

CPnPThread::CPnPThread() : mSleep([](unsigned int ms) { KU_Sleep(ms); }), mClock(&TransportClock::monotonic()) {}

// The routine runs this class's code: it must have ended before the object
// is taken apart.
CPnPThread::~CPnPThread() { ShutdownThread(); }

bool CPnPThread::ShutdownThread() {
  mStop = true;
  return CGigeWorkerThread::ShutdownThread();
}

bool CPnPThread::onOwnThread() const { return mHaveThread && pthread_equal(mThread, pthread_self()); }

void CPnPThread::report(uint32_t event, EvisionCamera* device) {
  char* serial = nullptr;
  if (!device || device->GetSerialNumber(&serial) != static_cast<int>(EVLIB_OK)) serial = nullptr;
  GigeCopySerialNumber(mPnp.serialNumber, serial, kSerialFieldWidth);
  mPnp.event = event;
  if (!mCallback) return;
  try {
    mCallback(mUserData, &mPnp);
  } catch (...) {
    // The host's failure stays on the host's side.
  }
}

bool CPnPThread::waitPeriod(uint32_t period) {
  if (period == 0) return true;
  const uint32_t start = mClock->nowMs();
  for (;;) {
    // Unsigned difference: a wrap of the count does no harm.
    const uint32_t elapsed = mClock->nowMs() - start;
    if (mStop.load()) return false;
    mSleep(kWaitStepMs);
    if (elapsed >= period) return true;
  }
}

void CPnPThread::cycleWithDetection(std::vector<EvisionCamera*>& devices, std::vector<int>& answers,
                                    uint32_t period) {
  if (!waitPeriod(period) || mStop.load()) return;
  answers.clear();
  {
    std::lock_guard<std::mutex> lock(mSystem->mDiscoveryMutex);
    EvLib::getConnectedIPs(&answers, 1);
  }
  for (EvisionCamera* device : devices) {
    unsigned int address = 0;
    device->GetIPAddress(&address);
    auto it = answers.begin();
    while (it != answers.end() && static_cast<unsigned int>(*it) != address) ++it;
    if (it != answers.end()) {
      if (!device->mPresent.load()) {
        report(KORVA_PNP_DEVICE_ADDED, device);
        device->mPresent = 1;
      }
      answers.erase(it);
    } else if (device->mPresent.load()) {
      int value = 0;
      if (device->ReadRegister(kCcpRegister, &value) != static_cast<int>(EVLIB_OK)) {
        device->mPresent = 0;
        report(KORVA_PNP_DEVICE_REMOVED, device);
      }
    }
  }
  if (mStop.load()) return;
  // Devices the routine does not know yet; only the maker's pass the filter.
  while (!answers.empty()) {
    const unsigned int address = static_cast<unsigned int>(answers.front());
    answers.erase(answers.begin());
    EvisionCamera* found = nullptr;
    {
      // The lookup walks the adapter list, which the interfaces feature may
      // rebuild meanwhile.
      std::lock_guard<std::mutex> lock(mSystem->mDiscoveryMutex);
      EvLib::findSpecificCamera(address, &found);
    }
    if (!found) continue;
    devices.push_back(found);
    report(KORVA_PNP_DEVICE_ADDED, found);
  }
}

void CPnPThread::cycleWithoutDetection(uint32_t threshold) {
  mSleep(kProbeTickMs);
  for (size_t index = 0;; ++index) {
    if (mStop.load()) return;
    EvisionCamera* device = nullptr;
    {
      // A reference of our own keeps the record alive while a new camera
      // enumeration replaces the list.
      std::lock_guard<std::mutex> lock(mSystem->mDiscoveryMutex);
      if (index >= EvLib::m_cameras.size()) return;
      device = EvLib::m_cameras[index];
      if (device) device->addRef();
    }
    if (!device) continue;
    const uint32_t contacts = device->mContactCounter.fetch_add(1);
    if (contacts >= threshold && device->mControlValid.load()) {
      int value = 0;
      if (device->ReadCCP(&value) != static_cast<int>(EVLIB_OK)) {
        device->mControlValid = 0;
        report(KORVA_PNP_DEVICE_REMOVED, device);
      }
    }
    device->releaseRef();
  }
}

void CPnPThread::ThreadRoutine() {
  std::vector<EvisionCamera*> devices;
  std::vector<int> answers;
  try {
    if (mSystem) {
      const uint32_t period = static_cast<uint32_t>(mSystem->mPnPWaitTime.load());
      const uint32_t threshold = period / 100;
      {
        std::lock_guard<std::mutex> lock(mSystem->mDiscoveryMutex);
        EvLib::EnumerateDevicesPnP(&devices);
      }
      mPnp.serialNumber[0] = '\0';
      while (!mStop.load()) {
        if (mSystem->mDetectDeviceAdd.load())
          cycleWithDetection(devices, answers, period);
        else
          cycleWithoutDetection(threshold);
      }
    }
  } catch (...) {
    // Memory exhausted: the routine ends as after a stop.
  }
  for (EvisionCamera* device : devices)
    if (device) device->releaseRef();
  if (mSystem) mSystem->traceOutput(KORVA_TRACE_CAMERA_INFO, "CPnPThread terminated!");
}

// ---------------------------------------------------------------------------
// Action thread

CActionThread::CActionThread() = default;

CActionThread::~CActionThread() { ShutdownThread(); }

bool CActionThread::ShutdownThread() {
  mStop = true;
  return CGigeWorkerThread::ShutdownThread();
}

bool CActionThread::onOwnThread() const { return mHaveThread && pthread_equal(mThread, pthread_self()); }

void CActionThread::ThreadRoutine() {
  while (!mStop.load()) {
    unsigned short requestId = 0;
    unsigned int source = 0, groupKey = 0, groupMask = 0;
    const int res = EvLib::ReceiveAction(kActionReceiveMs, &requestId, &source, &groupKey, &groupMask);
    if (res == static_cast<int>(EVLIB_OK)) {
      mAction.requestId = requestId;
      mAction.sourceAddress = source;
      mAction.groupKey = groupKey;
      mAction.groupMask = groupMask;
      if (mCallback) {
        try {
          mCallback(mUserData, &mAction);
        } catch (...) {
        }
      }
    } else if (res != static_cast<int>(EVLIB_ERROR_RECEIVE_TIMEOUT)) {
      // A receive that fails at once (no adapter, no port) would otherwise
      // turn this loop into a busy spin.
      KU_Sleep(kActionReceiveMs);
    }
  }
  if (mSystem) mSystem->traceOutput(KORVA_TRACE_CAMERA_INFO, "CActionThread terminated!");
}
