// The feature translation frame (checks before the dispatch, unknown ids,
// the common endings) and the acquisition features, in process.
#include <new>

#include "tests/camera/feature_steps.h"
#include "tests/camera/feature_write.h"
#include "tests/camera/pixmill_images.h"
#include "tests/camera/translation_fixture.h"

using namespace camtest;
using featuretr::ReadForm;
using featuretr::ResultRule;
using featuretr::Row;
using featuretr::WriteForm;

namespace {

// The acquisition commands and the chunk mode over registers of the
// scripted device; the pause command's availability is a register.
const char* kCommands =
    "<Command Name=\"AcquisitionStart\"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>\n"
    "<IntReg Name=\"StartReg\"><Address>0xB000</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Command Name=\"AcquisitionStop\"><pValue>StopReg</pValue><CommandValue>1</CommandValue></Command>\n"
    "<IntReg Name=\"StopReg\"><Address>0xB004</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Command Name=\"AcquisitionPause\"><pIsAvailable>PauseAvail</pIsAvailable><pValue>PauseReg</pValue>"
    "<CommandValue>1</CommandValue></Command>\n"
    "<IntReg Name=\"PauseReg\"><Address>0xB008</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<IntReg Name=\"PauseAvail\"><Address>0xB00C</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess><Cachable>NoCache</Cachable>"
    "</IntReg>\n"
    "<Command Name=\"AcquisitionResume\"><pValue>ResumeReg</pValue><CommandValue>1</CommandValue></Command>\n"
    "<IntReg Name=\"ResumeReg\"><Address>0xB010</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Boolean Name=\"ChunkModeActive\"><pValue>ChunkReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue>"
    "</Boolean>\n"
    "<IntReg Name=\"ChunkReg\"><Address>0xB014</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess><Cachable>NoCache</Cachable>"
    "</IntReg>\n";
const char* kCommandRoot =
    "<pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature><pFeature>AcquisitionPause</pFeature>"
    "<pFeature>AcquisitionResume</pFeature><pFeature>ChunkModeActive</pFeature>";

// GVCP register writes the scripted device received for one address.
int regWrites(faketest::FakeSocket* sock, uint32_t address) {
  int n = 0;
  for (const faketest::Bytes& c : sock->sent())
    if (c.size() >= 16 && faketest::be16(c, 2) == 0x0082 && faketest::be32(c, 8) == address) ++n;
  return n;
}

int throwingCase(featuretr::Call&) { throw std::bad_alloc(); }

}  // namespace

class TranslationFrame : public TranslationTest {};

TEST_F(TranslationFrame, InvalidCameraTouchesNothing) {
  onWire(description());
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_USEINFOHEADER, Shape::kBool);
  camera->mValid = false;
  korvahost::TraceSink::clear();
  const size_t sent = sock->sentCount();
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(stateOf(f).implemented, true);  // as made
  EXPECT_EQ(korvahost::TraceSink::linesOf(camera.get()).size(), 0u);
  EXPECT_EQ(sock->sentCount(), sent);
  EXPECT_EQ(camera->process_feature(nullptr), KORVA_FAILED);
  EXPECT_FALSE(camera->refresh_feature(nullptr, nullptr));
}

// The checks before the dispatch, in their order: a lost control channel
// before the lock, the lock before the id (an unknown id that is locked
// answers -58 without the not-supported trace).
TEST_F(TranslationFrame, ChecksBeforeTheDispatch) {
  struct Case {
    const char* name;
    int id;
    bool locked;
    bool controlLost;
    int result;
    bool tracedUnsupported;
  } cases[] = {
      {"control lost before the lock", KORVA_FEATUREID_CAMERA_USEINFOHEADER, true, true, KORVA_DEVICE_NOT_REACHABLE,
       false},
      {"locked before the id", 777, true, false, KORVA_LOCKED, false},
      {"unknown id", 777, false, false, KORVA_NOT_SUPPORTED, true},
      {"id below the camera range", 150, false, false, KORVA_NOT_SUPPORTED, true},
      {"id above the camera range", 1498, false, false, KORVA_NOT_SUPPORTED, true},
  };
  onWire(description());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IKUFeature* f = make(static_cast<KORVA_FeatureId>(c.id), Shape::kInt);
    KORVA_FeatureState s{8, true, true, c.locked, true};
    f->setState(&s);
    record->mControlValid = c.controlLost ? 0 : 1;
    korvahost::TraceSink::clear();
    EXPECT_EQ(camera->process_feature(f), c.result);
    const std::string text =
        "CGigeCamera[SN SN1234]::process_feature[ID:" + std::to_string(c.id) + "] not supported.";
    EXPECT_EQ(traced(KORVA_TRACE_CAMERA_ERROR, text), c.tracedUnsupported);
  }
  record->mControlValid = 1;
}

TEST_F(TranslationFrame, RefreshOfAnIdWithoutCaseIsSilent) {
  onWire(description());
  for (int id : {777, 150, 1498, -1}) {
    IKUFeature* f = make(static_cast<KORVA_FeatureId>(id), Shape::kInt);
    first(f)->setInt(5);
    korvahost::TraceSink::clear();
    EXPECT_FALSE(camera->refresh_feature(f, nullptr)) << id;
    EXPECT_EQ(intOf(first(f)), 5);
    EXPECT_TRUE(stateOf(f).implemented);
    EXPECT_EQ(korvahost::TraceSink::linesOf(camera.get()).size(), 0u);
  }
}

// A refresh that finds the node locked stores it locked; the next write is
// refused before anything reaches the camera.
TEST_F(TranslationFrame, RefreshStoredLockedRefusesTheNextWrite) {
  gentest::DescriptionBuilder d;
  d.boolean("ChunkModeActive").value(1).locked(true);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_USEINFOHEADER, Shape::kBool);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(stateOf(f).locked);
  nodes->port.clear();
  first(f)->setBool(false);
  EXPECT_EQ(camera->process_feature(f), KORVA_LOCKED);
  EXPECT_EQ(nodes->port.transfers.size(), 0u);
  EXPECT_EQ(nodes->peek32(d.address("ChunkModeActive")), 1u);
}

// Nothing escapes the plug-in: a case that runs out of memory answers -1 or
// false with a trace.
TEST_F(TranslationFrame, AllocationFailureInsideACase) {
  onWire(description());
  const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"N"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
                ResultRule::kGetter, throwingCase, throwingCase};
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, Shape::kInt);
  EXPECT_EQ(featuretr::process(*camera, f, &row), KORVA_ERROR);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature[ID:239] failed"));
  korvahost::TraceSink::clear();
  EXPECT_FALSE(featuretr::refresh(*camera, f, &row));
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature[ID:239] failed"));
}

class AcquisitionFeatures : public TranslationTest {
 protected:
  CGigeCamera_QKT* withCommands() { return onWire(description(kCommandRoot, kCommands)); }
  PixmillImages pix;
};

// The four commands: 1 executes the node (one register write), anything
// else sends nothing; the stream stays as it was.
TEST_F(AcquisitionFeatures, CommandsExecuteOnlyOnOne) {
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    uint32_t reg;
    int value;
    int writes;
  } cases[] = {
      {"start 1", KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, 0xB000, 1, 1},
      {"start 0", KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, 0xB000, 0, 0},
      {"stop 1", KORVA_FEATUREID_CAMERA_ACQUISITIONSTOP, 0xB004, 1, 1},
      {"stop 2", KORVA_FEATUREID_CAMERA_ACQUISITIONSTOP, 0xB004, 2, 0},
      {"pause 1", KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE, 0xB008, 1, 1},
      {"resume 1", KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME, 0xB010, 1, 1},
      {"resume -1", KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME, 0xB010, -1, 0},
  };
  withCommands();
  dev.regs[0xB00C] = 1;  // pause available
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IKUFeature* f = make(c.id, Shape::kInt);
    first(f)->setInt(c.value);
    const int before = regWrites(sock, c.reg);
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    EXPECT_EQ(regWrites(sock, c.reg) - before, c.writes);
    EXPECT_FALSE(camera->mStreamRunning);
  }
  IKUFeature* start = tree(KORVA_FEATUREID_CAMERA_START);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(camera->refresh_feature(start, nullptr));
  EXPECT_FALSE(boolOf(first(start)));
}

TEST_F(AcquisitionFeatures, CommandFailuresAndMissingNodes) {
  withCommands();
  // The device refuses the write: 0.
  dev.statusAt[0xB000] = 0x8006;  // access denied
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, Shape::kInt);
  first(f)->setInt(1);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  // Not available: 0, nothing sent.
  dev.regs[0xB00C] = 0;
  IKUFeature* pause = make(KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE, Shape::kInt);
  first(pause)->setInt(1);
  EXPECT_EQ(camera->process_feature(pause), KORVA_FAILED);
  EXPECT_EQ(regWrites(sock, 0xB008), 0);

  // A camera without the nodes: 1, nothing sent.
  onWire(description());
  const size_t sent = sock->sentCount();
  for (KORVA_FeatureId id : {KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, KORVA_FEATUREID_CAMERA_ACQUISITIONSTOP,
                             KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE, KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME}) {
    IKUFeature* g = make(id, Shape::kInt);
    first(g)->setInt(1);
    EXPECT_EQ(camera->process_feature(g), KORVA_OK) << id;
  }
  EXPECT_EQ(sock->sentCount(), sent);
}

TEST_F(AcquisitionFeatures, CommandRefreshes) {
  withCommands();
  dev.regs[0xB00C] = 0;  // pause not available
  KORVA_FeatureState marker{8, false, true, true, true};

  IKUFeature* start = make(KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, Shape::kInt);
  start->setState(&marker);
  first(start)->setInt(42);
  EXPECT_TRUE(camera->refresh_feature(start, nullptr));
  EXPECT_TRUE(stateOf(start).locked);  // untouched
  EXPECT_EQ(intOf(first(start)), 42);

  IKUFeature* pause = make(KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE, Shape::kInt);
  EXPECT_TRUE(camera->refresh_feature(pause, nullptr));
  KORVA_FeatureState s = stateOf(pause);
  EXPECT_TRUE(s.implemented);
  EXPECT_FALSE(s.available);
  EXPECT_FALSE(s.locked);
  EXPECT_FALSE(s.enabled);  // = available

  IKUFeature* resume = make(KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME, Shape::kInt);
  EXPECT_TRUE(camera->refresh_feature(resume, nullptr));
  s = stateOf(resume);
  EXPECT_TRUE(s.implemented && s.available && s.enabled && !s.locked);

  onWire(description());
  IKUFeature* missing = make(KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE, Shape::kInt);
  EXPECT_TRUE(camera->refresh_feature(missing, nullptr));
  s = stateOf(missing);
  EXPECT_FALSE(s.implemented || s.available || s.locked || s.enabled);
}

// Chunk mode: written and refreshed through its node; the camera's own
// info-header switch is left alone.
TEST_F(AcquisitionFeatures, ChunkModeWithAndWithoutItsNode) {
  withCommands();
  const bool infoHeader = camera->mUseInfoHeader;
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_USEINFOHEADER, Shape::kBool);
  first(f)->setBool(true);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(dev.regs[0xB014], 1u);
  first(f)->setBool(false);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(boolOf(first(f)));
  EXPECT_TRUE(stateOf(f).enabled);
  dev.regs[0xB014] = 0;
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_FALSE(boolOf(first(f)));
  EXPECT_FALSE(stateOf(f).enabled);
  EXPECT_EQ(camera->mUseInfoHeader, infoHeader);

  onWire(description());
  IKUFeature* g = make(KORVA_FEATUREID_CAMERA_USEINFOHEADER, Shape::kBool);
  first(g)->setBool(true);
  const size_t sent = sock->sentCount();
  EXPECT_EQ(camera->process_feature(g), KORVA_OK);
  EXPECT_EQ(sock->sentCount(), sent);
  EXPECT_TRUE(camera->refresh_feature(g, nullptr));
  KORVA_FeatureState s = stateOf(g);
  EXPECT_FALSE(s.implemented || s.available || s.locked || s.enabled);
}

// Chains that lack a value the case needs: -2 (false), nothing changes.
TEST_F(AcquisitionFeatures, MissingValuesChangeNothing) {
  withCommands();
  camera->mBufferTableSize = 5;
  camera->mDataAccessMode = QUEUEDINTERN;
  const size_t sent = sock->sentCount();
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    bool empty;
  } cases[] = {
      {"start without value", KORVA_FEATUREID_CAMERA_START, true},
      {"data access without mode", KORVA_FEATUREID_CAMERA_DATAACCESS, true},
      {"data access without count", KORVA_FEATUREID_CAMERA_DATAACCESS, false},
      {"command without value", KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, true},
      {"chunk mode without value", KORVA_FEATUREID_CAMERA_USEINFOHEADER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IKUFeature* f = c.empty ? makeEmpty(c.id) : make(c.id, Shape::kInt);
    if (!c.empty) first(f)->setInt(QUEUEDEXTERN);
    EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
    if (c.id != KORVA_FEATUREID_CAMERA_ACQUISITIONSTART) {
      EXPECT_FALSE(camera->refresh_feature(f, nullptr));
    }
  }
  EXPECT_EQ(camera->mBufferTableSize, 5);
  EXPECT_EQ(camera->mDataAccessMode, QUEUEDINTERN);
  EXPECT_FALSE(camera->mStreamRunning);
  EXPECT_EQ(sock->sentCount(), sent);
}

// A value that cannot be read ends START, DATAACCESS and the commands with
// the read's result before anything changes or is sent.
TEST_F(AcquisitionFeatures, FailedReadsChangeNothing) {
  withCommands();
  camera->mMaxBufferSize = 1024;
  ASSERT_EQ(writeFeature(camera.get(), KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 5}), KORVA_OK);
  for (IKUImage* i : pix.create(3)) ASSERT_EQ(camera->setImage(i), KORVA_OK);
  BufferContainer** table = camera->mBufferTable;
  IKUFeature* start = tree(KORVA_FEATUREID_CAMERA_START);
  IKUFeature* access = tree(KORVA_FEATUREID_CAMERA_DATAACCESS);
  ASSERT_NE(start, nullptr);
  ASSERT_NE(access, nullptr);
  first(start)->setBool(true);
  first(access)->setInt(QUEUEDEXTERN);
  second(access)->setInt(4);
  IKUFeature* command = make(KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, Shape::kInt);
  first(command)->setInt(1);

  struct Case {
    const char* name;
    IKUFeature* feature;
    long nth;  // which of the case's reads fails
    int code;
  } cases[] = {
      {"start, read fails", start, 1, KORVA_FAILED},
      {"start, read answers -50", start, 1, KORVA_NOT_SUPPORTED},
      {"data access, mode read fails", access, 1, KORVA_FAILED},
      {"data access, count read answers -50", access, 2, KORVA_NOT_SUPPORTED},
      {"command, read fails", command, 1, KORVA_FAILED},
  };
  const size_t sent = sock->sentCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korvahost::TraceSink::clear();
    {
      korvahost::FaultScope scope;
      korvahost::FaultInjection::failGet(c.nth, c.code);
      EXPECT_EQ(camera->process_feature(c.feature), c.code);
    }
    EXPECT_EQ(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature[ID:"),
              c.code == KORVA_NOT_SUPPORTED);
    EXPECT_FALSE(traced(KORVA_TRACE_CAMERA_INFO, "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID"));
  }
  EXPECT_EQ(sock->sentCount(), sent);
  EXPECT_FALSE(camera->mStreamRunning);
  EXPECT_EQ(camera->mBufferTableSize, 5);
  EXPECT_EQ(camera->mDataAccessMode, QUEUEDINTERN);
  EXPECT_EQ(camera->mBufferTable, table);
  EXPECT_EQ(camera->freedCount(), 3u);
}

// The device seam: the camera's own device reaches the wire (with the
// scripted device's per-address status), an installed one sees every call.
TEST_F(TranslationFrame, DeviceSeamOnTheWireAndRecorded) {
  onWire(description());
  GigeDevice& wire = camera->device();
  dev.regs[0xC000] = 0x1234;
  dev.statusAt[0xC004] = 0x8007;  // busy
  dev.statusAt[0xC008] = 0x8006;  // access denied
  int v = 0;
  EXPECT_EQ(wire.readRegister(0xC000, &v), KORVA_OK);
  EXPECT_EQ(v, 0x1234);
  EXPECT_EQ(wire.writeRegister(0xC004, 1), KORVA_DEVICE_BUSY);
  EXPECT_EQ(wire.writeRegister(0xC008, 1), KORVA_FAILED);
  EXPECT_EQ(dev.regs.count(0xC008), 0u);
  EXPECT_EQ(wire.setControlTimeout(1234), static_cast<int>(EVLIB_OK));
  EXPECT_EQ(wire.controlTimeout(), 1234);
  EXPECT_EQ(record->mControlTimeout, 1234u);
  GigeResendSettings s;
  s.maxPerImage = 7;
  s.nextWaitMs = 9;
  wire.setResendSettings(s);
  EXPECT_EQ(record->mMaxResendsPerImage, 7u);
  EXPECT_EQ(wire.resendSettings().nextWaitMs, 9);
  unsigned char mac[6] = {};
  EXPECT_EQ(wire.macAddress(mac), static_cast<int>(EVLIB_OK));
  EXPECT_EQ(mac[0], 0x02);

  RecordingDevice rec;
  rec.resultAt[0x100] = KORVA_DEVICE_BUSY;
  rec.resultAt[0x104] = KORVA_FAILED;
  rec.shortReadAt[0x200] = 1;
  camera->setDevice(&rec);
  GigeDevice& d = camera->device();
  EXPECT_EQ(d.writeRegister(0x100, 5), KORVA_DEVICE_BUSY);
  EXPECT_EQ(d.writeRegister(0x104, 5), KORVA_FAILED);
  EXPECT_EQ(d.writeRegister(0x108, 5), KORVA_OK);
  int words[4] = {};
  int n = 4;
  EXPECT_EQ(d.readMemory(0x200, words, &n), KORVA_OK);
  EXPECT_EQ(n, 1);
  d.setControlTimeout(2000);
  const std::vector<RecordingDevice::Entry> want = {
      {"writeRegister", 0x100, 5, ""}, {"writeRegister", 0x104, 5, ""}, {"writeRegister", 0x108, 5, ""},
      {"readMemory", 0x200, 4, ""},    {"setControlTimeout", 2000, 0, ""},
  };
  EXPECT_EQ(rec.log, want);
  EXPECT_EQ(rec.regs.count(0x100), 0u);
  EXPECT_EQ(rec.regs[0x108], 5);
  camera->setDevice(nullptr);
  EXPECT_EQ(&camera->device(), &wire);
}

// Every feature a camera's list can hold has its row: nothing the catalogue
// builds answers "not supported" for want of a translation.
TEST(TranslationTable, EveryCatalogueFeatureHasARow) {
  for (int id : kFeatureStepOrder) EXPECT_NE(featuretr::findRow(id), nullptr) << id;
}
