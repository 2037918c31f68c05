// A camera object over Debian's fake GigE Vision camera (a peer written
// elsewhere), inside a network namespace made by scripts/netns-run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "tests/transport/net_common.h"

KORVA_NETNS_GUARD("camera_aravis_test");

using namespace nettest;

namespace {
const std::string kCamera = env("KORVA_CAM_IP", "169.254.1.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.1.1");

long nodeValue(CGigeCameraBase* cam, const char* name) {
  auto it = cam->mGenICamParser->userNodemap.find(name);
  if (it == cam->mGenICamParser->userNodemap.end() || !it->second.second) return -1;
  long v = -1;
  if (it->second.second->getValueInt(&v) != nullptr) return -2;
  return v;
}
}  // namespace

TEST(AravisFakeCamera, CameraObjectReadsWidthAndHeight) {
  EvisionDiscoveryAcknowledge* ack = discoverUnicast(kCamera);
  ASSERT_NE(ack, nullptr) << "no discovery answer from " << kCamera;
  int res = 0;
  EvisionCamera* record = makeRecord(kCamera, kLocal, "255.255.255.0", ack, &res);
  ASSERT_EQ(res, EVLIB_OK);
  // The fake camera reads 0 here, which would make its URL and description
  // read byte-reversed in every word; it takes this write while nobody holds
  // control privilege.
  ASSERT_EQ(record->WriteRegister(0x0004, static_cast<int>(0x80000000u), nullptr), EVLIB_OK);

  std::unique_ptr<CGigeCamera_QKT> cam(new CGigeCamera_QKT(0, record));
  record->releaseRef();  // the camera keeps its own reference
  ASSERT_TRUE(cam->mGenicamParsed);
  EXPECT_TRUE(cam->mValid);
  EXPECT_TRUE(cam->mBigEndianDevice);
  ASSERT_NE(cam->mGenICamParser, nullptr);
  EXPECT_FALSE(cam->mGenicamXml.IsEmpty());

  // The fake camera's own registers: Width and Height through the node map.
  int width = 0, height = 0;
  ASSERT_EQ(cam->ReadRegister(0x100, &width), KORVA_OK);
  ASSERT_EQ(cam->ReadRegister(0x104, &height), KORVA_OK);
  long w = nodeValue(cam.get(), "Width"), h = nodeValue(cam.get(), "Height");
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);

  // The feature tree reached the host with the root first.
  IKUFeature* root = nullptr;
  ASSERT_EQ(cam->getRootFeature(&root), KORVA_OK);
  KORVA_FeatureId id;
  root->getId(&id);
  EXPECT_EQ(id, KORVA_FEATUREID_CAMERA_GIGEREGACCESS);
}
