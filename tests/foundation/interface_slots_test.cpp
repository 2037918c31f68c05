// The host calls the plug-in interfaces by slot number, so every operation
// must sit at its fixed position in the table of virtual operations.  Each
// test checks the position of every operation (from its member pointer, which
// holds the table offset) and then calls it through the base pointer and
// checks that it lands in the right body.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ikusystem.h"
#include "host/ikuimage.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member function holds 1 plus the
// byte offset of its entry in the table of virtual operations.
template <typename F, typename C>
long slotOf(F C::*member) {
  // Mirrors the two words of an Itanium member function pointer: ptr is either a function address
  // or 1 plus the table offset, and adj is the this-adjustment, which slotOf ignores.
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
  // The memcpy below only makes sense if the member pointer is exactly these two words, so a
  // different layout stops compilation instead of reading something else.
  static_assert(sizeof(member) == sizeof(Rep), "member pointer layout");
  std::memcpy(&rep, &member, sizeof rep);
  // An even ptr is a plain function address; -1 never equals an expected slot, so an operation
  // that is not virtual fails its check.
  if ((rep.ptr & 1) == 0) return -1;  // not virtual
  // Example on a 64-bit build: ptr 17 gives (17 - 1) / 8 = 2, the first entry after the two
  // entries that the Itanium ABI gives each virtual destructor, which is why every interface's
  // first operation sits at slot 2.
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// One slot check: actual is measured with slotOf, expected is the fixed position the host calls,
// and name labels the failure.
struct SlotCase {
  const char* name;
  long actual;
  long expected;
};

// Uses EXPECT rather than ASSERT so every wrong slot in a table is reported in a single run
// instead of stopping at the first.
void expectSlots(const std::vector<SlotCase>& cases) {
  for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Every body records its slot number.
std::vector<int> gCalls;
// Each recording body calls this with its own slot number, so gCalls lists the bodies in the order
// they ran; bodies declared bool turn the nonzero slot into true.
int hit(int slot) {
  gCalls.push_back(slot);
  return slot;
}

// Shared by every recording class and reset before each use; a count of 1 after a delete through
// an interface pointer shows the derived destructor ran.
int destructorRuns = 0;

// ---------------------------------------------------------------------------

class RecordingManager : public IKUSysManager {
 public:
  // Counts its runs so the test can tell that deleting through IKUSysManager* reached this
  // destructor.
  ~RecordingManager() override { ++destructorRuns; }
  // Each operation returns hit with the slot number the host expects for it, the same numbers the
  // expectSlots table below checks.
  int count(int*) override { return hit(2); }
  int create(int, IKUSystem**) override { return hit(3); }
  int setSearchPath(const char*, int) override { return hit(4); }
};

// Overrides only count and create, so a setSearchPath call through the interface reaches the
// interface's own body.
class BareManager : public IKUSysManager {
 public:
  int count(int*) override { return 0; }
  int create(int, IKUSystem**) override { return 0; }
};

TEST(InterfaceSlots, SysManager) {
  expectSlots({
      {"count", slotOf(&IKUSysManager::count), 2},
      {"create", slotOf(&IKUSysManager::create), 3},
      {"setSearchPath", slotOf(&IKUSysManager::setSearchPath), 4},
  });

  // gCalls and destructorRuns are shared by every test in this file, so they are cleared before
  // recording starts.
  gCalls.clear();
  destructorRuns = 0;
  // Allocated with new so that the delete below goes through the interface's deleting destructor.
  IKUSysManager* m = new RecordingManager;
  m->count(nullptr);
  m->create(0, nullptr);
  m->setSearchPath("x", 1);
  // The order of gCalls ties each of the three calls to the body tagged with the matching slot
  // number.
  EXPECT_EQ(gCalls, (std::vector<int>{2, 3, 4}));
  delete m;  // the deleting destructor reaches the implementation's
  EXPECT_EQ(destructorRuns, 1);

  // The interface's own setSearchPath answers 1 and keeps nothing.
  BareManager bare;
  // Called through an interface pointer so the call dispatches via the table of virtual
  // operations.
  IKUSysManager* b = &bare;
  EXPECT_EQ(b->setSearchPath("/tmp", 4), KORVA_OK);
  // A null path with zero length gets the same answer as a real path.
  EXPECT_EQ(b->setSearchPath(nullptr, 0), KORVA_OK);
}

// ---------------------------------------------------------------------------

int pnp(void*, KORVA_Pnp*) { return 0; }
// These do-nothing functions only have to match the callback parameter types of the register
// operations; the recording bodies never call them.
int action(void*, KORVA_Action*) { return 0; }
int busReset(void*) { return 0; }
int imageCallback(IKUImage*, void*) { return 0; }
int messageCallback(void*, KORVA_Message*) { return 0; }

// Slots 2 to 6 are the IKUBasicAPI operations that the camera and image classes share, and 7 to 15
// are IKUSystem's own; each body records its slot.
class RecordingSystem : public IKUSystem {
 public:
  ~RecordingSystem() override { ++destructorRuns; }
  int process_feature(IKUFeature*) override { return hit(2); }
  bool refresh_feature(IKUFeature*, void*) override { return hit(3); }
  bool validate_feature(IKUFeature*) override { return hit(4); }
  bool isFeatureImplemented(KORVA_FeatureId) override { return hit(5); }
  int enable_logging(bool) override { return hit(6); }
  int open() override { return hit(7); }
  int release() override { return hit(8); }
  int countCameras(int*) override { return hit(9); }
  int createCamera(int, IKUCamera**) override { return hit(10); }
  int releaseCamera(IKUCamera*) override { return hit(11); }
  int getNext(IKUSystem**) override { return hit(12); }
  int registerPnPCallback(int (*)(void*, KORVA_Pnp*), void*) override { return hit(13); }
  int registerActionCallback(int (*)(void*, KORVA_Action*), void*) override { return hit(14); }
  int registerBusResetCallback(int (*)(void*), void*) override { return hit(15); }
};

// Checked through IKUBasicAPI member pointers, so these positions hold for every interface derived
// from it, and each derived interface's own operations start at slot 7.
TEST(InterfaceSlots, BasicApiOperationsFollowTheDestructors) {
  expectSlots({
      {"process_feature", slotOf(&IKUBasicAPI::process_feature), 2},
      {"refresh_feature", slotOf(&IKUBasicAPI::refresh_feature), 3},
      {"validate_feature", slotOf(&IKUBasicAPI::validate_feature), 4},
      {"isFeatureImplemented", slotOf(&IKUBasicAPI::isFeatureImplemented), 5},
      {"enable_logging", slotOf(&IKUBasicAPI::enable_logging), 6},
  });
  // The base part is the table pointer and one host field.
  EXPECT_EQ(sizeof(IKUBasicAPI), 2 * sizeof(void*));
  // IKUFeature and IKUValue must stay exactly one pointer wide.
  EXPECT_EQ(sizeof(IKUFeature), sizeof(void*));
  EXPECT_EQ(sizeof(IKUValue), sizeof(void*));
}

TEST(InterfaceSlots, System) {
  // IKUSystem's own operations continue right after the five shared ones, from slot 7 to slot 15.
  expectSlots({
      {"open", slotOf(&IKUSystem::open), 7},
      {"release", slotOf(&IKUSystem::release), 8},
      {"countCameras", slotOf(&IKUSystem::countCameras), 9},
      {"createCamera", slotOf(&IKUSystem::createCamera), 10},
      {"releaseCamera", slotOf(&IKUSystem::releaseCamera), 11},
      {"getNext", slotOf(&IKUSystem::getNext), 12},
      {"registerPnPCallback", slotOf(&IKUSystem::registerPnPCallback), 13},
      {"registerActionCallback", slotOf(&IKUSystem::registerActionCallback), 14},
      {"registerBusResetCallback", slotOf(&IKUSystem::registerBusResetCallback), 15},
  });
  EXPECT_EQ(sizeof(IKUSystem), sizeof(IKUBasicAPI));  // no fields of its own

  gCalls.clear();
  destructorRuns = 0;
  // The shared operations are called through the IKUBasicAPI pointer and IKUSystem's own through
  // s, so both views of the same object are exercised.
  IKUSystem* s = new RecordingSystem;
  IKUBasicAPI* base = s;
  base->process_feature(nullptr);
  base->refresh_feature(nullptr, nullptr);
  base->validate_feature(nullptr);
  base->isFeatureImplemented(KORVA_FEATUREID_SYSTEM_VERSIONS);
  base->enable_logging(true);
  s->open();
  s->release();
  s->countCameras(nullptr);
  s->createCamera(0, nullptr);
  s->releaseCamera(nullptr);
  s->getNext(nullptr);
  s->registerPnPCallback(pnp, nullptr);
  s->registerActionCallback(action, nullptr);
  s->registerBusResetCallback(busReset, nullptr);
  // Fourteen entries, one per call and one per slot from 2 to 15, in the order the calls were
  // made.
  EXPECT_EQ(gCalls, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // Deleting through IKUBasicAPI* must still reach RecordingSystem's destructor, which the count
  // of 1 confirms.
  delete base;
  EXPECT_EQ(destructorRuns, 1);
}

// Uses the same shared slots 2 to 6 as RecordingSystem, followed by the six camera operations at 7
// to 12.
class RecordingCamera : public IKUCamera {
 public:
  ~RecordingCamera() override { ++destructorRuns; }
  int process_feature(IKUFeature*) override { return hit(2); }
  bool refresh_feature(IKUFeature*, void*) override { return hit(3); }
  bool validate_feature(IKUFeature*) override { return hit(4); }
  bool isFeatureImplemented(KORVA_FeatureId) override { return hit(5); }
  int enable_logging(bool) override { return hit(6); }
  int open() override { return hit(7); }
  int setImage(IKUImage*) override { return hit(8); }
  int releaseImage(IKUImage*) override { return hit(9); }
  int detachImages() override { return hit(10); }
  int registerCallback(int (*)(IKUImage*, void*), void*) override { return hit(11); }
  int registerMessageCallback(int (*)(void*, KORVA_Message*), void*) override { return hit(12); }
};

TEST(InterfaceSlots, Camera) {
  // The sixth operation after the destructor is open.
  expectSlots({
      {"open", slotOf(&IKUCamera::open), 7},
      {"setImage", slotOf(&IKUCamera::setImage), 8},
      {"releaseImage", slotOf(&IKUCamera::releaseImage), 9},
      {"detachImages", slotOf(&IKUCamera::detachImages), 10},
      {"registerCallback", slotOf(&IKUCamera::registerCallback), 11},
      {"registerMessageCallback", slotOf(&IKUCamera::registerMessageCallback), 12},
  });
  // Like IKUSystem, IKUCamera adds operations but no fields to the base part.
  EXPECT_EQ(sizeof(IKUCamera), sizeof(IKUBasicAPI));

  gCalls.clear();
  destructorRuns = 0;
  // As in the system test, shared operations go through base and camera operations through c, both
  // pointing at one object.
  IKUCamera* c = new RecordingCamera;
  IKUBasicAPI* base = c;
  base->process_feature(nullptr);
  base->refresh_feature(nullptr, nullptr);
  base->validate_feature(nullptr);
  base->isFeatureImplemented(KORVA_FEATUREID_CAMERA_WIDTH);
  base->enable_logging(false);
  c->open();
  c->setImage(nullptr);
  c->releaseImage(nullptr);
  c->detachImages();
  c->registerCallback(imageCallback, nullptr);
  c->registerMessageCallback(messageCallback, nullptr);
  // Eleven entries, slots 2 to 12, one for each call above.
  EXPECT_EQ(gCalls, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Deleting through the base pointer must still run RecordingCamera's destructor exactly once.
  delete base;
  EXPECT_EQ(destructorRuns, 1);
}

// ---------------------------------------------------------------------------

// Implements every image slot; each body records its slot number.
class RecordingImage : public IKUImage {
 public:
  ~RecordingImage() override { ++destructorRuns; }
  int process_feature(IKUFeature*) override { return hit(2); }
  bool refresh_feature(IKUFeature*, void*) override { return hit(3); }
  bool validate_feature(IKUFeature*) override { return hit(4); }
  bool isFeatureImplemented(KORVA_FeatureId) override { return hit(5); }
  int enable_logging(bool) override { return hit(6); }
  int useExternalBuffer(bool) override { return hit(7); }
  int allocateBuffer(int) override { return hit(8); }
  int freeBuffer() override { return hit(9); }
  int isExternBuffer(bool*) override { return hit(10); }
  int get(unsigned char**) override { return hit(11); }
  int getBuffer(unsigned char**) override { return hit(12); }
  int getExternalBuffer(unsigned char**) override { return hit(13); }
  int setBuffer(unsigned char*, int) override { return hit(14); }
  int setSystemBuffer(unsigned char*, int) override { return hit(15); }
  int setFromFile(const char*, int) override { return hit(16); }
  int getBufferLength(int*, int*, int*) override { return hit(17); }
  int setMaxBufferLength(int) override { return hit(18); }
  int setMinBufferLength(int) override { return hit(19); }
  int getImageLength(int*) override { return hit(20); }
  int getSize(int*, int*) override { return hit(21); }
  int setSize(int, int) override { return hit(22); }
  int getBpp(int*) override { return hit(23); }
  int getBppEff(int*) override { return hit(24); }
  int getPixelFormat(int*) override { return hit(25); }
  int setPixelFormat(int) override { return hit(26); }
  int getDataOffset(int*) override { return hit(27); }
  int setDataOffset(int) override { return hit(28); }
  int setNumber(int, int) override { return hit(29); }
  int getNumber(int*, int*) override { return hit(30); }
  int getTimeStamp(int*, int*) override { return hit(31); }
  int setTimeStamp(int, int) override { return hit(32); }
  int setHeader(unsigned char*, int) override { return hit(33); }
  int getHeader(unsigned char**) override { return hit(34); }
  int getHeaderLength(int*) override { return hit(35); }
  int getCameraIndex(int*) override { return hit(36); }
  int setCameraIndex(int) override { return hit(37); }
  int doTransformImageObject(IKUImage*) override { return hit(38); }
  int resetTransformSettings() override { return hit(39); }
  int getChunkOfData(KORVA_ChunkId, unsigned char**, int*) override { return hit(40); }
  int setChunkOfData(KORVA_ChunkId, unsigned char*, int, int, int) override { return hit(41); }
  void freeChunkOfData() override { hit(42); }
  int getState(KORVA_ImageStatus*) override { return hit(43); }
  int setState(KORVA_ImageStatus) override { return hit(44); }
  int getStateInformation(KORVA_ImageInformation*) override { return hit(45); }
  int setStateInformation(KORVA_ImageInformation) override { return hit(46); }
  int getTransformBufferLength(int*) override { return hit(47); }
  int doTransform(unsigned char*, int) override { return hit(48); }
  int setDestinationPixelFormat(int) override { return hit(49); }
  int getDestinationPixelFormat(int, KORVA_FeatureState*, KORVAX_TypeListINT*) override { return hit(50); }
  int setDestinationRange(int, int, int, int) override { return hit(51); }
  int getDestinationRange(KORVA_FeatureState*, KORVAX_TypeROI*) override { return hit(52); }
  int doCopy(unsigned char*, int) override { return hit(53); }
  int setFilter(KORVA_ImageFilter, int*, int, int, int) override { return hit(54); }
  int getFilter(KORVA_FeatureState*, KORVAX_TypeListINT*, KORVAX_TypeMatrixINT*, KORVAX_TypeINT*) override {
    return hit(55);
  }
  int setDemosaic(KORVA_Demosaic) override { return hit(56); }
  int setDemosaicColorBalance(double, double, double) override { return hit(57); }
  int getDemosaicColorBalance(double*, double*, double*) override { return hit(58); }
  int getDemosaic(KORVA_FeatureState*, KORVAX_TypeListINT*) override { return hit(59); }
  int setScale(KORVA_Scale) override { return hit(60); }
  int getScale(KORVA_FeatureState*, KORVAX_TypeListINT*) override { return hit(61); }
  int getAverage(double*, int, int, int, int) override { return hit(62); }
};

// Fifty-six image operations at slots 7 to 62, following the five shared ones; the calls
// themselves are checked in the next test.
TEST(InterfaceSlots, ImageSlotNumbers) {
  expectSlots({
      {"useExternalBuffer", slotOf(&IKUImage::useExternalBuffer), 7},
      {"allocateBuffer", slotOf(&IKUImage::allocateBuffer), 8},
      {"freeBuffer", slotOf(&IKUImage::freeBuffer), 9},
      {"isExternBuffer", slotOf(&IKUImage::isExternBuffer), 10},
      {"get", slotOf(&IKUImage::get), 11},
      {"getBuffer", slotOf(&IKUImage::getBuffer), 12},
      {"getExternalBuffer", slotOf(&IKUImage::getExternalBuffer), 13},
      {"setBuffer", slotOf(&IKUImage::setBuffer), 14},
      {"setSystemBuffer", slotOf(&IKUImage::setSystemBuffer), 15},
      {"setFromFile", slotOf(&IKUImage::setFromFile), 16},
      {"getBufferLength", slotOf(&IKUImage::getBufferLength), 17},
      {"setMaxBufferLength", slotOf(&IKUImage::setMaxBufferLength), 18},
      {"setMinBufferLength", slotOf(&IKUImage::setMinBufferLength), 19},
      {"getImageLength", slotOf(&IKUImage::getImageLength), 20},
      {"getSize", slotOf(&IKUImage::getSize), 21},
      {"setSize", slotOf(&IKUImage::setSize), 22},
      {"getBpp", slotOf(&IKUImage::getBpp), 23},
      {"getBppEff", slotOf(&IKUImage::getBppEff), 24},
      {"getPixelFormat", slotOf(&IKUImage::getPixelFormat), 25},
      {"setPixelFormat", slotOf(&IKUImage::setPixelFormat), 26},
      {"getDataOffset", slotOf(&IKUImage::getDataOffset), 27},
      {"setDataOffset", slotOf(&IKUImage::setDataOffset), 28},
      {"setNumber", slotOf(&IKUImage::setNumber), 29},
      {"getNumber", slotOf(&IKUImage::getNumber), 30},
      {"getTimeStamp", slotOf(&IKUImage::getTimeStamp), 31},
      {"setTimeStamp", slotOf(&IKUImage::setTimeStamp), 32},
      {"setHeader", slotOf(&IKUImage::setHeader), 33},
      {"getHeader", slotOf(&IKUImage::getHeader), 34},
      {"getHeaderLength", slotOf(&IKUImage::getHeaderLength), 35},
      {"getCameraIndex", slotOf(&IKUImage::getCameraIndex), 36},
      {"setCameraIndex", slotOf(&IKUImage::setCameraIndex), 37},
      {"doTransformImageObject", slotOf(&IKUImage::doTransformImageObject), 38},
      {"resetTransformSettings", slotOf(&IKUImage::resetTransformSettings), 39},
      {"getChunkOfData", slotOf(&IKUImage::getChunkOfData), 40},
      {"setChunkOfData", slotOf(&IKUImage::setChunkOfData), 41},
      {"freeChunkOfData", slotOf(&IKUImage::freeChunkOfData), 42},
      {"getState", slotOf(&IKUImage::getState), 43},
      {"setState", slotOf(&IKUImage::setState), 44},
      {"getStateInformation", slotOf(&IKUImage::getStateInformation), 45},
      {"setStateInformation", slotOf(&IKUImage::setStateInformation), 46},
      {"getTransformBufferLength", slotOf(&IKUImage::getTransformBufferLength), 47},
      {"doTransform", slotOf(&IKUImage::doTransform), 48},
      {"setDestinationPixelFormat", slotOf(&IKUImage::setDestinationPixelFormat), 49},
      {"getDestinationPixelFormat", slotOf(&IKUImage::getDestinationPixelFormat), 50},
      {"setDestinationRange", slotOf(&IKUImage::setDestinationRange), 51},
      {"getDestinationRange", slotOf(&IKUImage::getDestinationRange), 52},
      {"doCopy", slotOf(&IKUImage::doCopy), 53},
      {"setFilter", slotOf(&IKUImage::setFilter), 54},
      {"getFilter", slotOf(&IKUImage::getFilter), 55},
      {"setDemosaic", slotOf(&IKUImage::setDemosaic), 56},
      {"setDemosaicColorBalance", slotOf(&IKUImage::setDemosaicColorBalance), 57},
      {"getDemosaicColorBalance", slotOf(&IKUImage::getDemosaicColorBalance), 58},
      {"getDemosaic", slotOf(&IKUImage::getDemosaic), 59},
      {"setScale", slotOf(&IKUImage::setScale), 60},
      {"getScale", slotOf(&IKUImage::getScale), 61},
      {"getAverage", slotOf(&IKUImage::getAverage), 62},
  });
  // The image interface adds no fields to the base part, so its objects keep the table pointer and
  // the one host field.
  EXPECT_EQ(sizeof(IKUImage), sizeof(IKUBasicAPI));
}

TEST(InterfaceSlots, EveryImageSlotLandsInItsBody) {
  gCalls.clear();
  destructorRuns = 0;
  // The locals below only give the out-pointer parameters somewhere to point and supply arguments
  // of the declared types; the recording bodies ignore every value.
  IKUImage* img = new RecordingImage;
  unsigned char* p = nullptr;
  int a = 0, b = 0, c = 0;
  bool flag = false;
  double d1 = 0, d2 = 0, d3 = 0;
  KORVA_FeatureState st{8, false, false, false, false};
  KORVAX_TypeListINT list{};
  KORVAX_TypeROI roi{};
  KORVA_ImageStatus status = KORVA_IMAGESTATUS_GOOD;
  KORVA_ImageInformation info{};

  IKUBasicAPI* base = img;
  base->process_feature(nullptr);
  base->refresh_feature(nullptr, nullptr);
  base->validate_feature(nullptr);
  base->isFeatureImplemented(KORVA_FEATUREID_IMAGE_LOADFROMFILE);
  base->enable_logging(true);
  img->useExternalBuffer(true);
  img->allocateBuffer(1);
  img->freeBuffer();
  img->isExternBuffer(&flag);
  img->get(&p);
  img->getBuffer(&p);
  img->getExternalBuffer(&p);
  img->setBuffer(nullptr, 0);
  img->setSystemBuffer(nullptr, 0);
  img->setFromFile("f", 1);
  img->getBufferLength(&a, &b, &c);
  img->setMaxBufferLength(1);
  img->setMinBufferLength(1);
  img->getImageLength(&a);
  img->getSize(&a, &b);
  img->setSize(1, 1);
  img->getBpp(&a);
  img->getBppEff(&a);
  img->getPixelFormat(&a);
  img->setPixelFormat(KORVA_PIXTYPE_MONO8);
  img->getDataOffset(&a);
  img->setDataOffset(0);
  img->setNumber(1, 2);
  img->getNumber(&a, &b);
  img->getTimeStamp(&a, &b);
  img->setTimeStamp(1, 2);
  img->setHeader(nullptr, 0);
  img->getHeader(&p);
  img->getHeaderLength(&a);
  img->getCameraIndex(&a);
  img->setCameraIndex(0);
  img->doTransformImageObject(nullptr);
  img->resetTransformSettings();
  img->getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &p, &a);
  img->setChunkOfData(KORVA_CHUNKID_HEADER, nullptr, 0, 0, 0);
  img->freeChunkOfData();
  img->getState(&status);
  img->setState(KORVA_IMAGESTATUS_TIMEOUT);
  img->getStateInformation(&info);
  img->setStateInformation(info);
  img->getTransformBufferLength(&a);
  img->doTransform(nullptr, 0);
  img->setDestinationPixelFormat(KORVA_PIXTYPE_MONO8);
  img->getDestinationPixelFormat(KORVA_PIXTYPE_MONO8, &st, &list);
  img->setDestinationRange(0, 0, 1, 1);
  img->getDestinationRange(&st, &roi);
  img->doCopy(nullptr, 0);
  img->setFilter(KORVA_IMAGEFILTER_BOX3X3, nullptr, 0, 0, 0);
  img->getFilter(&st, &list, nullptr, nullptr);
  img->setDemosaic(KORVA_DEMOSAIC_BILINEAR);
  img->setDemosaicColorBalance(1, 1, 1);
  img->getDemosaicColorBalance(&d1, &d2, &d3);
  img->getDemosaic(&st, &list);
  img->setScale(1);
  img->getScale(&st, &list);
  img->getAverage(&d1, 0, 0, 1, 1);

  // Sixty-one entries, slots 2 through 62, one per call in the order the calls were made above.
  std::vector<int> expected;
  for (int slot = 2; slot <= 62; ++slot) expected.push_back(slot);
  EXPECT_EQ(gCalls, expected);
  // Deleting through IKUImage* must reach RecordingImage's destructor, which the count checks.
  delete img;
  EXPECT_EQ(destructorRuns, 1);
}

// Overrides only the pure operations, so the interface's own bodies answer.
class MinimalImage : public IKUImage {
 public:
  // The eight image operations left out here (getChunkOfData, setChunkOfData, freeChunkOfData,
  // getState, setState, getStateInformation, setStateInformation and setSystemBuffer) are exactly
  // those checked in the next test; because MinimalImage is instantiated there, each of them has a
  // body in the interface.
  int process_feature(IKUFeature*) override { return 0; }
  bool refresh_feature(IKUFeature*, void*) override { return false; }
  bool validate_feature(IKUFeature*) override { return false; }
  bool isFeatureImplemented(KORVA_FeatureId) override { return false; }
  int enable_logging(bool) override { return 0; }
  int useExternalBuffer(bool) override { return 0; }
  int allocateBuffer(int) override { return 0; }
  int freeBuffer() override { return 0; }
  int isExternBuffer(bool*) override { return 0; }
  int get(unsigned char**) override { return 0; }
  int getBuffer(unsigned char**) override { return 0; }
  int getExternalBuffer(unsigned char**) override { return 0; }
  int setBuffer(unsigned char*, int) override { return 0; }
  int setFromFile(const char*, int) override { return 0; }
  int getBufferLength(int*, int*, int*) override { return 0; }
  int setMaxBufferLength(int) override { return 0; }
  int setMinBufferLength(int) override { return 0; }
  int getImageLength(int*) override { return 0; }
  int getSize(int*, int*) override { return 0; }
  int setSize(int, int) override { return 0; }
  int getBpp(int*) override { return 0; }
  int getBppEff(int*) override { return 0; }
  int getPixelFormat(int*) override { return 0; }
  int setPixelFormat(int) override { return 0; }
  int getDataOffset(int*) override { return 0; }
  int setDataOffset(int) override { return 0; }
  int setNumber(int, int) override { return 0; }
  int getNumber(int*, int*) override { return 0; }
  int getTimeStamp(int*, int*) override { return 0; }
  int setTimeStamp(int, int) override { return 0; }
  int setHeader(unsigned char*, int) override { return 0; }
  int getHeader(unsigned char**) override { return 0; }
  int getHeaderLength(int*) override { return 0; }
  int getCameraIndex(int*) override { return 0; }
  int setCameraIndex(int) override { return 0; }
  int doTransformImageObject(IKUImage*) override { return 0; }
  int resetTransformSettings() override { return 0; }
  int getTransformBufferLength(int*) override { return 0; }
  int doTransform(unsigned char*, int) override { return 0; }
  int setDestinationPixelFormat(int) override { return 0; }
  int getDestinationPixelFormat(int, KORVA_FeatureState*, KORVAX_TypeListINT*) override { return 0; }
  int setDestinationRange(int, int, int, int) override { return 0; }
  int getDestinationRange(KORVA_FeatureState*, KORVAX_TypeROI*) override { return 0; }
  int doCopy(unsigned char*, int) override { return 0; }
  int setFilter(KORVA_ImageFilter, int*, int, int, int) override { return 0; }
  int getFilter(KORVA_FeatureState*, KORVAX_TypeListINT*, KORVAX_TypeMatrixINT*, KORVAX_TypeINT*) override {
    return 0;
  }
  int setDemosaic(KORVA_Demosaic) override { return 0; }
  int setDemosaicColorBalance(double, double, double) override { return 0; }
  int getDemosaicColorBalance(double*, double*, double*) override { return 0; }
  int getDemosaic(KORVA_FeatureState*, KORVAX_TypeListINT*) override { return 0; }
  int setScale(KORVA_Scale) override { return 0; }
  int getScale(KORVA_FeatureState*, KORVAX_TypeListINT*) override { return 0; }
  int getAverage(double*, int, int, int, int) override { return 0; }
};

TEST(InterfaceSlots, ImageInterfaceOwnBodies) {
  MinimalImage minimal;
  IKUImage* img = &minimal;
  unsigned char buffer[4] = {};
  // p, n and status start at known values so that any write through the out pointers by the
  // interface's bodies would show in the checks at the end.
  unsigned char* p = buffer;
  int n = 7;
  KORVA_ImageStatus status = KORVA_IMAGESTATUS_GOOD;
  KORVA_ImageInformation info{};
  info.size = sizeof info;

  // Each of these seven bodies answers KORVA_NOT_IMPLEMENTED even when given a valid four-byte
  // buffer and valid out pointers.
  EXPECT_EQ(img->getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &p, &n), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->setChunkOfData(KORVA_CHUNKID_HEADER, buffer, 4, 0, 4), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->getState(&status), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->setState(KORVA_IMAGESTATUS_TIMEOUT), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->getStateInformation(&info), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->setStateInformation(info), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->setSystemBuffer(buffer, 4), KORVA_NOT_IMPLEMENTED);
  img->freeChunkOfData();  // does nothing
  // Nothing was written through the out pointers.
  EXPECT_EQ(p, buffer);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(status, KORVA_IMAGESTATUS_GOOD);
}

// Records create at slot 2 and destroy at slot 3, the positions the test below expects.
class RecordingImgManager : public IKUImgManager {
 public:
  ~RecordingImgManager() override { ++destructorRuns; }
  int create(IKUImage**) override { return hit(2); }
  int destroy(IKUImage*) override { return hit(3); }
};

TEST(InterfaceSlots, ImageManager) {
  expectSlots({
      {"create", slotOf(&IKUImgManager::create), 2},
      {"destroy", slotOf(&IKUImgManager::destroy), 3},
  });
  gCalls.clear();
  destructorRuns = 0;
  IKUImgManager* m = new RecordingImgManager;
  m->create(nullptr);
  m->destroy(nullptr);
  // Both calls land in their bodies in the order made, so create and destroy sit where the host
  // calls them.
  EXPECT_EQ(gCalls, (std::vector<int>{2, 3}));
  // Deleting through IKUImgManager* must reach RecordingImgManager's destructor exactly once.
  delete m;
  EXPECT_EQ(destructorRuns, 1);
}

}  // namespace
