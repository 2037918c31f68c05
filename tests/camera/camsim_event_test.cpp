// Camera events from camsim through the message channel to the host's
// message callback, in a network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "tests/transport/net_common.h"

KORVA_NETNS_GUARD("camera_camsim_event_test");

using namespace nettest;

namespace {
const std::string kCamera = env("KORVA_CAM_IP", "169.254.24.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.24.1");

struct Collector {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<KORVA_Message> got;

  static int onMessage(void* user, KORVA_Message* m) {
    auto* c = static_cast<Collector*>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    c->got.push_back(*m);
    c->cv.notify_all();
    return 0;
  }
  // Generous: the machine may be loaded; an event that arrives returns at once.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
  }
};

// The device's time stamp now, latched through its control register.
uint64_t deviceTime(CGigeCamera_QKT* cam) {
  int high = 0, low = 0;
  EXPECT_EQ(cam->WriteRegister(0x0944, 2), KORVA_OK);
  EXPECT_EQ(cam->ReadRegister(0x0948, &high), KORVA_OK);
  EXPECT_EQ(cam->ReadRegister(0x094C, &low), KORVA_OK);
  return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
}

// The request id camsim reports for the event it sent last.
int lastEventRequestId(CamsimControl& ctl) {
  std::string log = ctl.cmd("log");
  const std::string key = "sent, request id ";
  size_t at = log.rfind(key);
  if (at == std::string::npos) return -1;
  return std::stoi(log.substr(at + key.size()));
}

}  // namespace

TEST(CamsimEvents, CallbackReceivesEventsUntilRelease) {
  CamsimControl ctl;
  EvisionDiscoveryAcknowledge* ack = discoverUnicast(kCamera);
  ASSERT_NE(ack, nullptr) << "no discovery answer from " << kCamera;
  int res = 0;
  EvisionCamera* record = makeRecord(kCamera, kLocal, "255.255.255.0", ack, &res);
  ASSERT_EQ(res, EVLIB_OK);
  std::unique_ptr<CGigeCamera_QKT> camera(new CGigeCamera_QKT(0, record));
  record->releaseRef();
  CGigeCamera_QKT* cam = camera.get();
  ASSERT_TRUE(cam->mValid);
  ASSERT_EQ(cam->open(), KORVA_OK);

  Collector collector;
  ASSERT_EQ(cam->registerMessageCallback(&Collector::onMessage, &collector), KORVA_OK);
  ASSERT_TRUE(cam->mMessageThread.isRunning());

  // Error events get their number; others the number of the EventSelector entry
  // with their identifier (camsim names 0x9001 to 0x9004, not 0x9000).
  struct Row {
    const char* name;
    const char* identifier;
    int code;
  };
  const Row rows[] = {
      {"GigE Vision error event", "0x8006", 10},
      {"event the camera does not name", "0x9000", 0},
      {"event the camera names ExposureEnd", "0x9002", 17},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const size_t before = collector.got.size();
    const uint64_t earliest = deviceTime(cam);
    ASSERT_EQ(ctl.cmd(std::string("event ") + r.identifier), "");
    const uint64_t latest = deviceTime(cam);
    const int requestId = lastEventRequestId(ctl);
    ASSERT_GT(requestId, 0);
    ASSERT_TRUE(collector.waitFor(before + 1));
    std::lock_guard<std::mutex> lock(collector.mutex);
    const KORVA_Message& m = collector.got[before];
    EXPECT_EQ(m.size, 0u);
    EXPECT_EQ(m.eventId, r.code);
    EXPECT_EQ(m.requestId, requestId);
    const uint64_t stamp = (static_cast<uint64_t>(m.timestampHigh) << 32) | m.timestampLow;
    EXPECT_GE(stamp, earliest);
    EXPECT_LE(stamp, latest);
  }

  // Release ends the registration: thread stopped, channel closed in the device.
  EXPECT_EQ(cam->release(), KORVA_OK);
  EXPECT_FALSE(cam->mMessageThread.isRunning());
  EXPECT_EQ(std::stoul(ctl.cmd("get 0xB00"), nullptr, 16), 0ul);
  EXPECT_EQ(ctl.cmd("event 0x8006").rfind("error:", 0), 0u);
  camera.reset();
  // Every event was delivered once, whatever camsim repeated.
  EXPECT_EQ(collector.got.size(), 3u);
}
