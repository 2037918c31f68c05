// Our device record against Debian's fake GigE Vision camera (a peer written
// elsewhere), inside a network namespace made by scripts/netns-run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net_common.h"

KORVA_NETNS_GUARD("transport_interop_aravis_test");

using namespace nettest;

namespace {
const std::string kCamera = env("KORVA_CAM_IP", "169.254.1.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.1.1");
}  // namespace

TEST(AravisFakeCamera, RegistersAndDescription) {
  EvisionDiscoveryAcknowledge* ack = discoverUnicast(kCamera);
  ASSERT_NE(ack, nullptr) << "no discovery answer from " << kCamera;
  EXPECT_EQ(ack->getPackageStat(), EVLIB_OK);
  EXPECT_FALSE(ack->isFullForm());  // version 0.0: the short form
  char* model = nullptr;
  ASSERT_EQ(ack->GetModelName(&model), EVLIB_OK);

  int res = 0;
  std::unique_ptr<EvisionCamera> cam(makeRecord(kCamera, kLocal, "255.255.255.0", ack, &res));
  ASSERT_EQ(res, EVLIB_OK);
  ASSERT_EQ(cam->mControlValid, 1);

  // It reports little-endian; declare it big-endian so its texts read in
  // natural order.
  ASSERT_EQ(cam->WriteRegister(0x0004, static_cast<int>(0x80000000u), nullptr), EVLIB_OK);
  int mode = 0;
  ASSERT_EQ(cam->ReadRegister(0x0004, &mode), EVLIB_OK);
  EXPECT_EQ(static_cast<unsigned int>(mode) & 0x80000000u, 0x80000000u);

  // First description URL (512 bytes at 0x0200).
  std::vector<int> words(134);
  int count = 128;
  ASSERT_EQ(cam->ReadMem(0x0200, words.data(), &count), EVLIB_OK);
  std::string url = wordsToText(words.data(), count).c_str();
  ASSERT_EQ(url.rfind("Local:", 0), 0u) << url;
  // Local:<name>;<hex address>;<hex length>
  size_t a = url.find(';'), b = url.find(';', a + 1);
  ASSERT_NE(b, std::string::npos) << url;
  unsigned long address = std::stoul(url.substr(a + 1, b - a - 1), nullptr, 16);
  unsigned long length = std::stoul(url.substr(b + 1), nullptr, 16);
  ASSERT_GT(length, 100u);
  ASSERT_LT(length, 4u << 20);

  std::string xml;
  for (unsigned long off = 0; off < length; off += 134 * 4) {
    int n = static_cast<int>(std::min<unsigned long>(134, (length - off + 3) / 4));
    ASSERT_EQ(cam->ReadMem(static_cast<int>(address + off), words.data(), &n), EVLIB_OK) << off;
    xml += wordsToText(words.data(), n);
  }
  xml.resize(length);
  EXPECT_NE(xml.find("<?xml"), std::string::npos);
  EXPECT_NE(xml.find("RegisterDescription"), std::string::npos);
  EXPECT_NE(xml.find("</RegisterDescription>"), std::string::npos);

  // It cannot read several registers in one command (capability 0) and
  // answers the first only: that is a failure, not a short success.
  int addrs[3] = {0x0004, 0x0934, 0x0A00};
  int vals[3] = {};
  EXPECT_EQ(cam->ReadRegisterSet(addrs, vals, 3), EVLIB_ERROR_UNEXPECTED_PACKET);
  EXPECT_EQ(cam->ReadRegisterSet(addrs, vals, 1), EVLIB_OK);
  EXPECT_EQ(static_cast<unsigned int>(vals[0]) & 0x80000000u, 0x80000000u);
  EXPECT_EQ(cam->WriteCCP(2), EVLIB_OK);
  int ccp = 0;
  EXPECT_EQ(cam->ReadCCP(&ccp), EVLIB_OK);
  EXPECT_EQ(ccp, 2);
  EXPECT_EQ(cam->SendReadCCP(), EVLIB_OK);
  cam->Release();
  EXPECT_EQ(cam->mCCPValue, 0u);
  EXPECT_EQ(cam->ReadCCP(&ccp), EVLIB_OK);
  EXPECT_EQ(ccp, 0);
}
