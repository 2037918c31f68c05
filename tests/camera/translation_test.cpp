// The feature translation frame (checks before the dispatch, unknown ids,
// the common endings) and the acquisition features, in process.
#include <new>
#include <set>
#include <string>
#include <vector>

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

// The refresh failure text names the node the case worked on, by the
// node's own name: the hand-written cases that pick their node among
// several (white balance, HDR, the sequencer's parameter sets), the frame's
// own find, and a case that sets only the node.
static int nodeOnlyCase(featuretr::Call& c) {
  c.node = c.findNamed("Other");
  c.error = "planted";
  return KORVA_OK;
}

TEST_F(TranslationFrame, RefreshFailureNamesTheNodeItWorkedOn) {
  using gentest::DescriptionBuilder;
  using gentest::Flag;
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    void (*declare)(DescriptionBuilder&);
    uint32_t (*failing)(const DescriptionBuilder&);  // the register whose reads fail
    void (*prepare)(CGigeCamera_QKT&);
    const char* node;  // as traced
  } cases[] = {
      {"white balance gain read", KORVA_FEATUREID_CAMERA_WHITEBALANCE,
       [](DescriptionBuilder& d) {
         d.enumeration("GainSelector", {{"Red", 0}, {"Green", 1}, {"Blue", 2}});
         d.floating("Gain");
       },
       [](const DescriptionBuilder& d) { return d.address("Gain"); },
       [](CGigeCamera_QKT& cam) { cam.mWhiteBalanceEnabled = true; }, "Gain"},
      {"HDR value read", KORVA_FEATUREID_CAMERA_HDRPARAMETERVALUE,
       [](DescriptionBuilder& d) { d.floating("HDRExposure"); },
       [](const DescriptionBuilder& d) { return d.address("HDRExposure"); },
       [](CGigeCamera_QKT& cam) { cam.mHDRParameterSelector = 0; }, "HDRExposure"},
      {"HDR selector state read", KORVA_FEATUREID_CAMERA_HDRPARAMETERSELECTOR,
       [](DescriptionBuilder& d) { d.floating("HDRPotential").available(true); },
       [](const DescriptionBuilder& d) { return d.flag("HDRPotential", Flag::kAvailable); },
       [](CGigeCamera_QKT&) {}, "HDRPotential"},
      {"added parameter set read", KORVA_FEATUREID_CAMERA_SEQUENCERADDPARAMETERSET,
       [](DescriptionBuilder& d) { d.integer("KuSequencerSetSelector", {0, 15, 1}); },
       [](const DescriptionBuilder& d) { return d.address("KuSequencerSetSelector"); },
       [](CGigeCamera_QKT&) {}, "KuSequencerSetSelector"},
      {"reset parameter set state read", KORVA_FEATUREID_CAMERA_SEQUENCERRESETPARAMETERSET,
       [](DescriptionBuilder& d) { d.integer("KuSequencerSetSelector", {0, 15, 1}).locked(false); },
       [](const DescriptionBuilder& d) { return d.flag("KuSequencerSetSelector", Flag::kLocked); },
       [](CGigeCamera_QKT&) {}, "KuSequencerSetSelector"},
      {"the frame's find, second name", KORVA_FEATUREID_CAMERA_TEMPERATURESENSOR,
       [](DescriptionBuilder& d) { d.floating("CurrentTemperature"); },
       [](const DescriptionBuilder& d) { return d.address("CurrentTemperature"); },
       [](CGigeCamera_QKT&) {}, "CurrentTemperature"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    DescriptionBuilder d;
    k.declare(d);
    onPort(d);
    k.prepare(*camera);
    nodes->port.failReadAt(k.failing(d));
    IKUFeature* f = built(k.id);
    ASSERT_NE(f, nullptr);
    korvahost::TraceSink::clear();
    camera->refresh_feature(f, nullptr);
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature[ID:" +
                                                     std::to_string(static_cast<int>(k.id)) + "] failed. GenICam Node[" +
                                                     k.node + "] Error: The Access to the device failed!"));
  }
  // A case that only sets its node is named all the same.
  DescriptionBuilder d;
  d.integer("Other");
  onPort(d);
  const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"N"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
                ResultRule::kGetter, nullptr, nodeOnlyCase};
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, Shape::kInt);
  korvahost::TraceSink::clear();
  featuretr::refresh(*camera, f, &row);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::refresh_feature[ID:239] failed. GenICam Node[Other] Error: planted"));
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

// ---------------------------------------------------------------------------
// Every row: a write path, a refresh path and its markers

namespace {

// The markers each feature is documented with, id by id.  state-always: a
// refresh of an unavailable node still stores the state (1148 and 1149 store
// it on every path); unguarded: the refresh reads the node whatever its
// state; traced-when-missing: a write to a missing node traces "failed." with
// the id's name (225 by its own case); single-step: the ranged float's step
// and comparison in single precision.
struct MarkedRow {
  int id;
  const char* name;  // the id's name in the "failed." text
  bool stateAlways, unguarded, tracedWhenMissing, singleStep;
};
const MarkedRow kMarkedRows[] = {
    {200, "KORVA_FEATUREID_CAMERA_TRIGGER", false, false, true, false},
    {202, "KORVA_FEATUREID_CAMERA_TRIGGERSW", true, false, true, false},
    {212, "KORVA_FEATUREID_CAMERA_TRIGGERDELAY", true, false, true, false},
    {220, "KORVA_FEATUREID_CAMERA_FLASH", false, false, true, false},
    {225, "KORVA_FEATUREID_CAMERA_FLASHACTIVATION", false, false, true, false},
    {235, "KORVA_FEATUREID_CAMERA_AGAIN", true, false, true, true},
    {236, "KORVA_FEATUREID_CAMERA_AOFFSET", true, false, true, false},
    {239, "KORVA_FEATUREID_CAMERA_EXPOSURE", true, false, true, false},
    {255, "KORVA_FEATUREID_CAMERA_ACQUISITIONABORT", true, false, false, false},
    {265, "KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE", false, false, true, false},
    {299, "KORVA_FEATUREID_CAMERA_TRACKANDTRACERESET", true, false, false, false},
    {303, "KORVA_FEATUREID_CAMERA_BRIGHTNESSCORRECTION", true, false, false, false},
    {346, "KORVA_FEATUREID_CAMERA_LINEDEBOUNCERLOWTIME", true, false, false, false},
    {379, "KORVA_FEATUREID_CAMERA_PULSEDELAY", true, false, false, false},
    {386, "KORVA_FEATUREID_CAMERA_RETRIGGERTIME", false, true, false, false},
    {402, "KORVA_FEATUREID_CAMERA_HDRENABLE", false, true, false, false},
    {419, "KORVA_FEATUREID_CAMERA_FILTERENABLE", false, true, false, false},
    {513, "KORVA_FEATUREID_CAMERA_USERSETSAVE", true, false, false, false},
    {600, "KORVA_FEATUREID_CAMERA_EXPOSURE_PART1", true, false, true, false},
    {601, "KORVA_FEATUREID_CAMERA_EXPOSURE_PART2", true, false, true, false},
    {602, "KORVA_FEATUREID_CAMERA_EXPOSURE_PART3", true, false, true, false},
    {610, "KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY1", true, false, true, false},
    {611, "KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2", true, false, true, false},
    {1148, "KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE", true, false, false, false},
    {1149, "KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME", true, false, false, false},
};

// The marks of an id; every other id has none.
MarkedRow marksOf(int id) {
  for (const MarkedRow& m : kMarkedRows)
    if (m.id == id) return m;
  return MarkedRow{id, "", false, false, false, false};
}

}  // namespace

class TranslationRows : public TranslationTest {};

// A row without a write path answers -50 with "[ID:n] not supported.", one
// without a refresh path false with nothing written.  On a camera without
// nodes every catalogue feature's write takes its path instead, and only the
// marked rows trace "failed." for the missing node; every refresh answers
// true but white balance's, which without "GainSelector" fails by its own
// case (it is given its nodes below).
TEST_F(TranslationRows, EveryCatalogueFeatureHasAWriteAndARefreshPath) {
  onWire(description());
  camera->mCapUserName = true;  // 507 answers -50 of its own without it
  for (int id : kFeatureStepOrder) {
    SCOPED_TRACE(id);
    IKUFeature* f = feature(static_cast<KORVA_FeatureId>(id));
    ASSERT_NE(f, nullptr);
    korvahost::TraceSink::clear();
    EXPECT_NE(camera->process_feature(f), KORVA_NOT_SUPPORTED);
    EXPECT_FALSE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature[ID:"));
    const MarkedRow m = marksOf(id);
    std::vector<std::string> failed;
    for (const korvahost::TraceLine& l : korvahost::TraceSink::linesOf(camera.get())) {
      const std::string head = "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_";
      const std::string tail = "] failed.";
      if (l.level == KORVA_TRACE_CAMERA_ERROR && l.text.rfind(head, 0) == 0 && l.text.size() > tail.size() &&
          l.text.compare(l.text.size() - tail.size(), tail.size(), tail) == 0)
        failed.push_back(l.text);
    }
    const std::vector<std::string> wantFailed =
        m.tracedWhenMissing ? std::vector<std::string>{"CGigeCamera[SN SN1234]::process_feature[" +
                                                       std::string(m.name) + "] failed."}
                            : std::vector<std::string>{};
    EXPECT_EQ(failed, wantFailed);

    KORVA_FeatureState before{8, true, true, false, true};
    f->setState(&before);
    EXPECT_EQ(camera->refresh_feature(f, nullptr), id != KORVA_FEATUREID_CAMERA_WHITEBALANCE);
  }

  gentest::DescriptionBuilder d;
  d.enumeration("GainSelector", {{"All", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 3}});
  d.floating("GainFactor", {1.0, 8.0}).valueDouble(2.0);
  onPort(d);
  IKUFeature* wb = built(KORVA_FEATUREID_CAMERA_WHITEBALANCE);
  ASSERT_NE(wb, nullptr);
  EXPECT_TRUE(camera->refresh_feature(wb, nullptr));
  EXPECT_TRUE(stateOf(wb).implemented);
}

// The markers every row carries, against the table above.  The flags of the four
// markers are compared for every id; the effect of state-always and
// unguarded is checked below on every row that refreshes through the
// standard read forms, and that of traced-when-missing above.
TEST_F(TranslationRows, MarkersOfEveryRow) {
  for (int id : kFeatureStepOrder) {
    SCOPED_TRACE(id);
    const featuretr::Row* row = featuretr::findRow(id);
    ASSERT_NE(row, nullptr);
    const MarkedRow m = marksOf(id);
    EXPECT_EQ((row->markers & featuretr::kStateAlways) != 0, m.stateAlways) << "state-always";
    EXPECT_EQ((row->markers & featuretr::kUnguarded) != 0, m.unguarded) << "unguarded";
    EXPECT_EQ((row->markers & featuretr::kTracedWhenMissing) != 0, m.tracedWhenMissing) << "traced-when-missing";
    EXPECT_EQ((row->markers & featuretr::kSingleStep) != 0, m.singleStep) << "single-step";
  }
}

// Each row that refreshes through a standard read form, its node present but
// unavailable: the state-always rows store the state (available false) and
// no value; the unguarded rows read the node, which fails and is traced; the
// others leave the feature as it was.
TEST_F(TranslationRows, UnavailableNodeShowsStateAlwaysAndUnguarded) {
  using featuretr::ReadForm;
  struct Probe {
    int id;
    Shape shape;
  };
  std::vector<Probe> probes;
  std::set<std::string> declared;
  gentest::DescriptionBuilder d;
  for (int id : kFeatureStepOrder) {
    const featuretr::Row* row = featuretr::findRow(id);
    ASSERT_NE(row, nullptr) << id;
    // Rows with a refresh case of their own have their own course; the gain
    // and the offset follow the standard one once their selector is dealt with.
    const bool selected = id == KORVA_FEATUREID_CAMERA_AGAIN || id == KORVA_FEATUREID_CAMERA_AOFFSET;
    if ((row->refresh && !selected) || !row->nodes[0]) continue;
    const std::string node = row->nodes[0];
    Shape shape = Shape::kInt;
    switch (row->read) {
      case ReadForm::kNoCase:
      case ReadForm::kNothing:
        continue;
      case ReadForm::kStateOnly:
        if (declared.insert(node).second) d.command(node).available(false);
        break;
      case ReadForm::kInt:
      case ReadForm::kIntBounds:
      case ReadForm::kRangedInt:
      case ReadForm::kRangedIntStep1:
        shape = row->read == ReadForm::kInt ? Shape::kInt
                : row->read == ReadForm::kIntBounds ? Shape::kBoundedInt
                                                    : Shape::kRangedInt;
        if (declared.insert(node).second) d.integer(node, {0, 100, 1}).value(7).available(false);
        break;
      case ReadForm::kFloatAsInt:
      case ReadForm::kFloat:
      case ReadForm::kRangedFloat:
        shape = row->read == ReadForm::kFloatAsInt ? Shape::kRangedInt
                : row->read == ReadForm::kFloat    ? Shape::kBoundedFloat
                                                   : Shape::kRangedFloat;
        if (declared.insert(node).second) d.floating(node, {0.0, 100.0}).valueDouble(7.0).available(false);
        break;
      case ReadForm::kBool:
      case ReadForm::kBoolAsInt:
        shape = row->read == ReadForm::kBool ? Shape::kBool : Shape::kInt;
        if (declared.insert(node).second) d.boolean(node).value(1).available(false);
        break;
      case ReadForm::kOnOff:
        shape = Shape::kBool;
        if (declared.insert(node).second) d.enumeration(node, {{"Off", 0}, {"On", 1}}).value(1).available(false);
        break;
    }
    probes.push_back({id, shape});
  }
  onPort(d);
  // The marked rows must be among those probed here, or the effect of their
  // marker goes unchecked.  Brightness correction (303) refreshes by its own
  // case: an unavailable node reads as "Off" there, with the state stored.
  for (const MarkedRow& m : kMarkedRows) {
    if (!m.unguarded && !(m.stateAlways && m.id != KORVA_FEATUREID_CAMERA_BRIGHTNESSCORRECTION)) continue;
    bool probed = false;
    for (const Probe& p : probes) probed = probed || p.id == m.id;
    EXPECT_TRUE(probed) << m.id;
  }
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.id);
    const MarkedRow m = marksOf(p.id);
    IKUFeature* f = make(static_cast<KORVA_FeatureId>(p.id), p.shape);  // implemented, available, enabled
    if (p.shape == Shape::kBool)
      first(f)->setBool(true);
    else if (p.shape == Shape::kBoundedFloat || p.shape == Shape::kRangedFloat)
      first(f)->setFloat(-5.0f);
    else
      first(f)->setInt(-5);
    korvahost::TraceSink::clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_EQ(!s.available, m.stateAlways || m.unguarded) << "state stored";
    const std::string failed = "CGigeCamera[SN SN1234]::refresh_feature[ID:" + std::to_string(p.id) +
                               "] failed. GenICam Node[";
    EXPECT_EQ(traced(KORVA_TRACE_CAMERA_ERROR, failed), m.unguarded) << "value read";
    if (!m.unguarded) {
      if (p.shape == Shape::kBool)
        EXPECT_TRUE(boolOf(first(f)));
      else if (p.shape == Shape::kBoundedFloat || p.shape == Shape::kRangedFloat)
        EXPECT_FLOAT_EQ(floatOf(first(f)), -5.0f);
      else
        EXPECT_EQ(intOf(first(f)), -5);
    }
  }
}
