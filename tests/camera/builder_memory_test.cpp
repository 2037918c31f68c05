// Memory running out while the feature list is built, at every allocation in
// turn: inside a feature's construction the feature is left out; outside one
// (node-name keys, identity texts) the build ends with the exception, and the
// partial list goes with the camera.  This program replaces the global
// operator new so that a chosen allocation on the test's thread fails; ASan's
// leak check at exit shows that nothing is lost.
#include <cstdlib>
#include <new>

#include "camera_fixture.h"
#include "feature_probe.h"

namespace {
thread_local long tFailAt = 0;  // 0: nothing fails
thread_local long tCount = 0;
thread_local bool tFired = false;

void* allocate(std::size_t n) {
  if (tFailAt > 0 && ++tCount == tFailAt) {
    tFired = true;
    return nullptr;
  }
  return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace camtest;

class BuilderMemory : public CameraTest {};

TEST_F(BuilderMemory, EveryAllocationOfARebuildFailingInTurn) {
  dev.regs[0x0934] = kCapUserName | kCapSerial | (1u << 29) | (1u << 6);
  Identity id;
  id.specInfo = "QV7";
  build(id);
  ASSERT_TRUE(camera->mGenicamParsed);
  const std::vector<int> full = ids(camera->mRootFeature);
  int thrown = 0, missing = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    build(id);
    bool threw = false, built = false;
    tCount = 0;
    tFired = false;
    tFailAt = n;
    try {
      built = camera->parseGenICamXML(CKuString(""));
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    tFailAt = 0;
    if (!tFired) {
      EXPECT_TRUE(built);
      EXPECT_EQ(joined(ids(camera->mRootFeature)), joined(full));
      break;
    }
    if (threw) {
      ++thrown;  // the constructor turns this into a camera that is not created
    } else if (built && ids(camera->mRootFeature).size() < full.size()) {
      ++missing;
    }
    camera.reset();  // frees whatever was built
  }
  EXPECT_GT(thrown, 0);
  EXPECT_GT(missing, 0);
}

// The camera's constructor with every allocation failing in turn: it either
// makes a camera or throws, and a throw gives back everything, the reference
// on the device record above all (the leak check at exit finds a record that
// the fixture's last release did not free).
TEST_F(BuilderMemory, EveryAllocationOfTheConstructorFailingInTurn) {
  dev.regs[0x0934] = kCapUserName | kCapSerial | (1u << 29) | (1u << 6);
  Identity id;
  id.specInfo = "QV7";
  EvisionCamera* rec = device(id);
  int thrown = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    CGigeCamera_QKT* made = nullptr;
    bool threw = false;
    tCount = 0;
    tFired = false;
    tFailAt = n;
    try {
      made = new CGigeCamera_QKT(0, rec);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    tFailAt = 0;
    const bool fired = tFired;
    delete made;
    if (threw) ++thrown;
    if (!fired) break;
  }
  EXPECT_GT(thrown, 0);
}
