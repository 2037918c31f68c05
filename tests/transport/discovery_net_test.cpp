// Discovery against camsim in network namespaces. Each test is one topology;
// CMake starts the harness once per test with the matching networks and
// cameras (see CMakeLists.txt) and selects the test with --gtest_filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net_common.h"

KORVA_NETNS_GUARD("transport_discovery_net_test");

using namespace nettest;

namespace {

unsigned int ip(const char* t) { return EvLib::ipStringToInt(t, nullptr); }

class Discovery : public ::testing::Test {
protected:
  // The settings are static and shared by every test in the binary, so each test sets the same
  // short time-outs and retry count and turns the global mode off before init. A failed init stops
  // the test.
  void SetUp() override {
    EvLib::mDiscoveryTimeOut = 200;
    EvLib::mDiscoveryRetrys = 2;
    EvLib::m_dfl_ctrl_timeout = 200;
    EvLib::m_globalDiscMode = false;
    ASSERT_EQ(EvLib::init(), EVLIB_OK);
  }
  // cleanup runs after every test, so the next test's SetUp starts from an empty library.
  void TearDown() override { EvLib::cleanup(); }

  // Collects the address text of each listed camera and sorts it, so comparisons do not depend on
  // the order in which answers arrived.
  static std::vector<std::string> addresses() {
    std::vector<std::string> v;
    for (EvisionCamera* c : EvLib::m_cameras) {
      char* t = nullptr;
      c->GetIPAddress(&t);
      v.push_back(t);
    }
    std::sort(v.begin(), v.end());
    return v;
  }
  // Returns the adapter's own index field, not its position in the list, or -1 when no configured
  // adapter has that address.
  static int adapterIndexOf(const char* address) {
    std::vector<iface_descr*>* list = nullptr;
    int n = 0;
    EvLib::getConfiguredAdapters(&list, &n);
    for (iface_descr* a : *list)
      if (std::string(a->ip) == address) return a->index;
    return -1;
  }
};

}  // namespace

TEST_F(Discovery, OneCamera) {
  CamsimControl side;
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  ASSERT_EQ(count, 1u);
  EvisionCamera* rec = nullptr;
  ASSERT_EQ(EvLib::getCamera(0, &rec), EVLIB_OK);
  EXPECT_EQ(rec->mOpenCount, 1u);
  EXPECT_EQ(EvLib::getCamera(1, &rec), EVLIB_ERROR_WRONG_ARGUMENT);
  char* t = nullptr;
  rec->GetIPAddress(&t);
  EXPECT_STREQ(t, "169.254.1.10");
  rec->GetLocalIPAddress(&t);
  EXPECT_STREQ(t, "169.254.1.1");
  rec->GetSubnet(&t);
  EXPECT_STREQ(t, "255.255.255.0");
  unsigned char mac[6];
  ASSERT_EQ(rec->GetMacAddress(mac), EVLIB_OK);
  // Only the first three bytes are compared, against the vendor prefix.
  EXPECT_EQ(std::memcmp(mac, EVLIB_VENDOR_MAC_PREFIX, 3), 0);
  ASSERT_EQ(rec->GetSerialNumber(&t), EVLIB_OK);
  EXPECT_GT(std::strlen(t), 0u);
  EXPECT_EQ(rec->mControlValid, 1);
  EXPECT_EQ(rec->mPresent, 1);

  // Rediscovery rebuilds the list, but the record a camera holds stays valid.
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 1u);
  // The list now holds a new record, yet the record taken before the rediscovery still reads a
  // register. putCamera then hands back the reference that getCamera gave out.
  EXPECT_NE(EvLib::m_cameras[0], rec);
  int v = 0;
  EXPECT_EQ(rec->ReadRegister(GEV_REG_GVCP_CAPABILITY, &v), EVLIB_OK);
  EvLib::putCamera(rec);

  // Connected addresses: listed once; 0 passes send nothing.
  std::vector<int> ips;
  ASSERT_EQ(EvLib::getConnectedIPs(&ips, 2), EVLIB_OK);
  ASSERT_EQ(ips.size(), 1u);
  EXPECT_EQ(static_cast<unsigned int>(ips[0]), ip("169.254.1.10"));
  // The counter is taken before the zero-pass call, so an unchanged value shows that no discovery
  // command went out.
  unsigned long long before = side.stat("discoveries");
  std::vector<int> none;
  EXPECT_EQ(EvLib::getConnectedIPs(&none, 0), EVLIB_OK);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(side.stat("discoveries"), before);

  // Plug and play: a new record once, then only marked present.
  std::vector<EvisionCamera*> pnp;
  ASSERT_EQ(EvLib::EnumerateDevicesPnP(&pnp), EVLIB_OK);
  ASSERT_EQ(pnp.size(), 1u);
  // Clearing the flag by hand shows that the second call sets it again on the same record instead
  // of adding one.
  pnp[0]->mPresent = 0;
  ASSERT_EQ(EvLib::EnumerateDevicesPnP(&pnp), EVLIB_OK);
  EXPECT_EQ(pnp.size(), 1u);
  EXPECT_EQ(pnp[0]->mPresent, 1);
  for (EvisionCamera* c : pnp) c->releaseRef();

  // One camera by its address.
  EvisionCamera* found = nullptr;
  ASSERT_EQ(EvLib::findSpecificCamera(ip("169.254.1.10"), &found), EVLIB_OK);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->mControlValid, 1);
  found->releaseRef();
  found = nullptr;
  // An address with no camera behind it fails with this code and leaves the output pointer null.
  EXPECT_EQ(EvLib::findSpecificCamera(ip("169.254.1.77"), &found), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
  EXPECT_EQ(found, nullptr);
}

TEST_F(Discovery, RetriesAdaptersAndGlobalMode) {
  CamsimControl side;
  // Starting from 99, a result of 0 shows that the count was written.
  unsigned int count = 99;
  unsigned long long before = side.stat("discoveries");
  // With no retries, enumeration sends nothing and finds nothing. The retry count is set back to 2
  // right after.
  EvLib::mDiscoveryRetrys = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(side.stat("discoveries"), before);
  EvLib::mDiscoveryRetrys = 2;

  // enableBroadcast takes a position in the list, so the adapter's index is turned into its
  // position first. The count n, one past the last position, is rejected.
  int a = adapterIndexOf("169.254.1.1");
  ASSERT_GE(a, 0);
  std::vector<iface_descr*>* list = nullptr;
  int n = 0;
  EvLib::getConfiguredAdapters(&list, &n);
  int pos = 0;
  for (int i = 0; i < n; ++i)
    if ((*list)[static_cast<size_t>(i)]->index == a) pos = i;
  ASSERT_EQ(EvLib::enableBroadcast(pos, false), EVLIB_OK);
  EXPECT_EQ(EvLib::enableBroadcast(n, false), EVLIB_ERROR_WRONG_ARGUMENT);
  // With the camera's only adapter left out of broadcasts, nothing is found.
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 0u);
  EvLib::detectAvailableAdapters();  // every adapter takes part again
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 1u);

  // The global mode still finds the one camera, and a one-pass address query lists it.
  EvLib::m_globalDiscMode = true;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 1u);
  std::vector<int> ips;
  ASSERT_EQ(EvLib::getConnectedIPs(&ips, 1), EVLIB_OK);
  EXPECT_EQ(ips.size(), 1u);
}

// Three cameras on one network. Distinct serial numbers show that the records are separate devices
// and not one answer listed three times.
TEST_F(Discovery, SeveralCamerasOnOneNetwork) {
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(addresses(), (std::vector<std::string>{"169.254.1.10", "169.254.1.11", "169.254.1.12"}));
  std::set<std::string> serials;
  for (EvisionCamera* c : EvLib::m_cameras) {
    char* s = nullptr;
    c->GetSerialNumber(&s);
    serials.insert(s);
  }
  EXPECT_EQ(serials.size(), 3u);
}

TEST_F(Discovery, TwoNetworks) {
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  ASSERT_EQ(count, 2u);
  for (EvisionCamera* c : EvLib::m_cameras) {
    char *dev = nullptr, *local = nullptr;
    c->GetIPAddress(&dev);
    c->GetLocalIPAddress(&local);
    // Each camera through the adapter of its own network.
    EXPECT_EQ(std::string(dev).substr(0, 10), std::string(local).substr(0, 10));
    EXPECT_EQ(c->mControlValid, 1);
  }
  // In the global mode each adapter's 255.255.255.255 leaves through that
  // adapter, so both networks are still reached.
  EvLib::m_globalDiscMode = true;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 2u);
  std::vector<int> ips;
  ASSERT_EQ(EvLib::getConnectedIPs(&ips, 1), EVLIB_OK);
  EXPECT_EQ(ips.size(), 2u);
}

TEST_F(Discovery, OneCameraOnTwoNetworks) {
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  // Reachable and controllable through both adapters: listed twice.
  EXPECT_EQ(count, 2u);
  // One address per adapter, after sorting.
  EXPECT_EQ(addresses(), (std::vector<std::string>{"169.254.1.10", "169.254.2.10"}));
}

// A camera of another maker is neither listed nor found by address, yet the address query still
// counts it.
TEST_F(Discovery, ForeignMaker) {
  unsigned int count = 9;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 0u);
  EvisionCamera* found = nullptr;
  EXPECT_EQ(EvLib::findSpecificCamera(ip("169.254.1.10"), &found), EVLIB_ERROR_SYSTEM_CALL);
  std::vector<int> ips;
  ASSERT_EQ(EvLib::getConnectedIPs(&ips, 1), EVLIB_OK);
  EXPECT_EQ(ips.size(), 1u);
}

TEST_F(Discovery, BroadcastOnlyCamera) {
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  ASSERT_EQ(count, 1u);
  // Found through the broadcast fallback: listed, control channel not valid.
  EXPECT_EQ(EvLib::m_cameras[0]->mControlValid, 0);
}

// A camera whose discovery answer enumeration does not accept: it is not listed and not reported
// by plug and play, but the address query still lists its address.
TEST_F(Discovery, ShortFormOnly) {
  unsigned int count = 9;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 0u);
  std::vector<int> ips;
  ASSERT_EQ(EvLib::getConnectedIPs(&ips, 1), EVLIB_OK);
  EXPECT_EQ(ips.size(), 1u);
  std::vector<EvisionCamera*> pnp;
  ASSERT_EQ(EvLib::EnumerateDevicesPnP(&pnp), EVLIB_OK);
  EXPECT_TRUE(pnp.empty());
}
