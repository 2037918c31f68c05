// Transport features through the device seam: the recording device's log is
// the oracle for what reaches the camera, in which order, and what is put
// back afterwards.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvLib.h"
#include "tests/camera/translation_fixture.h"

using namespace camtest;
using Entry = RecordingDevice::Entry;

namespace {

using Bytes = std::vector<unsigned char>;

class TransportSeam : public TranslationTest {
 protected:
  // Starts every test with an empty description, so no feature finds a node here, and reads and
  // writes go to the recording device whose log the tests compare.
  void SetUp() override {
    TranslationTest::SetUp();
    onPort(gentest::DescriptionBuilder());
  }
  void TearDown() override {
    // Clears the running flag that the resend test sets to true, so the base teardown never sees a
    // stream marked running.
    camera->mStreamRunning = false;
    TranslationTest::TearDown();
  }
  // Reads a byte array back through its in/out length: the 32-byte buffer is offered, n returns
  // how many bytes the value held, and the buffer is cut to that, so a four-byte address compares
  // equal to a four-element vector.
  static Bytes bytesOf(IKUValue* v) {
    Bytes b(32, 0);
    int n = 32;
    v->getArrayByte(b.data(), &n);
    b.resize(static_cast<size_t>(n));
    return b;
  }
  // The log without the time-out and heartbeat settings.
  std::vector<Entry> registerLog() const {
    // Keeps the register and memory operations in their logged order and drops every other op,
    // such as setControlTimeout, setHeartbeatTimeout and the message-channel calls, so tests can
    // compare exact register traffic.
    std::vector<Entry> out;
    for (const Entry& e : recorder.log)
      if (e.op.find("Register") != std::string::npos || e.op.find("Memory") != std::string::npos) out.push_back(e);
    return out;
  }
  // Runs a write with the nth host getter failing.
  int withFailedGet(IKUFeature* f, long n, int code) {
    // Arms a failure with the given code for the nth host getter call made while processing f, so
    // a test can stop a write at its first or second value read.
    korvahost::FaultScope scope;
    korvahost::FaultInjection::failGet(n, code);
    return camera->process_feature(f);
  }
};

// --- IP configuration ---------------------------------------------------

// Answers every register write busy; reads go through.
class BusyWrites : public RecordingDevice {
 public:
  // Logs the write like the recorder but returns busy without storing the value, so register 0x14
  // keeps the value it had before.
  int writeRegister(int address, int value) override {
    log.push_back({"writeRegister", address, value, ""});
    return KORVA_DEVICE_BUSY;
  }
};

// Each case must see the control time-out raised to 2000 first and put back to 500 last, whatever
// the result; registerOps counts what lies between them, which is a read and a write, or only the
// read when that read is refused.
TEST_F(TransportSeam, DhcpSetsBitTwoUnderTheConfigurationTimeout) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEIPCONFIGURATIONDHCP);
  BusyWrites busy;
  struct Case {
    const char* name;
    RecordingDevice* device;
    bool on;
    int before;
    bool readRefused;
    int expect;
    int after;  // 0x0014 afterwards
    size_t registerOps;
  } cases[] = {
      {"on", &recorder, true, 0x5, false, KORVA_OK, 0x7, 2},
      {"off", &recorder, false, 0x7, false, KORVA_OK, 0x5, 2},
      {"read refused", &recorder, true, 0x5, true, KORVA_FAILED, 0x5, 1},
      {"write busy", &busy, true, 0x5, false, KORVA_DEVICE_BUSY, 0x5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The busy case swaps in its own device, so each pass points the camera at the case's device
    // and resets that device's log, register and refusal map.
    RecordingDevice& dev = *c.device;
    camera->setDevice(&dev);
    dev.log.clear();
    dev.regs[0x14] = c.before;
    dev.resultAt.clear();
    if (c.readRefused) dev.resultAt[0x14] = KORVA_FAILED;
    first(f)->setBool(c.on);
    EXPECT_EQ(camera->process_feature(f), c.expect);
    ASSERT_GE(dev.log.size(), 2u);
    EXPECT_EQ(dev.log.front(), (Entry{"setControlTimeout", 2000, 0, ""}));
    EXPECT_EQ(dev.log.back(), (Entry{"setControlTimeout", 500, 0, ""}));
    EXPECT_EQ(dev.controlTimeoutMs, 500);
    EXPECT_EQ(dev.regs[0x14], c.after);
    EXPECT_EQ(dev.log.size() - 2, c.registerOps);
  }
  // Puts the shared recorder back after the busy device, for the refresh checks below.
  camera->setDevice(&recorder);
  // Refresh reads bit 2.
  recorder.resultAt.clear();
  // Only the 0x2 bit is set, so the refresh must find DHCP on without any other bit being needed;
  // a refused read of 0x14 then makes the refresh return false.
  recorder.regs[0x14] = 0x2;
  first(f)->setBool(false);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(boolOf(first(f)));
  recorder.resultAt[0x14] = KORVA_FAILED;
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
}

TEST_F(TransportSeam, PersistentIpInTheDevicesByteOrder) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEPERSISTENTIPADDRESS);
  struct Case {
    const char* name;
    bool bigEndian;
    uint32_t ip, mask, gateway;
  } cases[] = {
      {"big-endian: first byte most significant", true, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101},
      {"little-endian: first byte least significant", false, 0x0A01A8C0, 0x00FFFFFF, 0x0101A8C0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.log.clear();
    recorder.regs.clear();
    // Starting from 0x4, switching on ORs in the 0x1 bit, giving the 0x5 write in the log. It
    // comes before the three address registers at 0x64C, 0x65C and 0x66C.
    recorder.regs[0x14] = 0x4;
    camera->mBigEndianDevice = c.bigEndian;
    first(f)->setBool(true);
    Bytes ip{192, 168, 1, 10}, mask{255, 255, 255, 0}, gw{192, 168, 1, 1};
    nth(f, 1)->setArrayByte(ip.data(), 4);
    nth(f, 2)->setArrayByte(mask.data(), 4);
    nth(f, 3)->setArrayByte(gw.data(), 4);
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    EXPECT_EQ(registerLog(), (std::vector<Entry>{{"readRegister", 0x14, 0, ""},
                                                 {"writeRegister", 0x14, 0x5, ""},
                                                 {"writeRegister", 0x64C, static_cast<int>(c.ip), ""},
                                                 {"writeRegister", 0x65C, static_cast<int>(c.mask), ""},
                                                 {"writeRegister", 0x66C, static_cast<int>(c.gateway), ""}}));
    EXPECT_EQ(recorder.log.front(), (Entry{"setControlTimeout", 2000, 0, ""}));
    EXPECT_EQ(recorder.log.back(), (Entry{"setControlTimeout", 500, 0, ""}));

    // The refresh reads them back into the same bytes.
    for (int i = 1; i <= 3; ++i) nth(f, i)->setArrayByte(Bytes{0, 0, 0, 0}.data(), 4);
    first(f)->setBool(false);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_TRUE(boolOf(first(f)));
    EXPECT_EQ(bytesOf(nth(f, 1)), ip);
    EXPECT_EQ(bytesOf(nth(f, 2)), mask);
    EXPECT_EQ(bytesOf(nth(f, 3)), gw);
  }

  // Off clears bit 1 and writes no address.
  recorder.log.clear();
  // The loop left 0x14 at 0x5, and switching off goes back to 0x4. The two register ops are the
  // read and write of 0x14; no address register is written.
  first(f)->setBool(false);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(recorder.regs[0x14], 0x4);
  EXPECT_EQ(registerLog().size(), 2u);

  // On with three bytes in one address: -2 before any register, time-out put back.
  recorder.log.clear();
  first(f)->setBool(true);
  // A three-byte mask fails validation before any register is touched, yet the control time-out
  // still ends at 500, so the raise and restore wrap the validation too.
  nth(f, 2)->setArrayByte(Bytes{255, 255, 0}.data(), 3);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
  EXPECT_TRUE(registerLog().empty());
  EXPECT_EQ(recorder.controlTimeoutMs, 500);

  // The address write refused: the chain stops there, result the write's.
  camera->mBigEndianDevice = true;
  nth(f, 2)->setArrayByte(Bytes{255, 255, 0, 0}.data(), 4);
  recorder.log.clear();
  recorder.resultAt[0x65C] = KORVA_FAILED;
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(registerLog().back(), (Entry{"writeRegister", 0x65C, static_cast<int>(0xFFFF0000u), ""}));
  EXPECT_EQ(recorder.controlTimeoutMs, 500);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature["
                                               "KORVA_FEATUREID_CAMERA_GIGEPERSISTENTIPADDRESS] failed - "
                                               "WriteRegister 65C"));
}

// --- Heartbeat ----------------------------------------------------------

TEST_F(TransportSeam, HeartbeatTimeoutMovesThePeriodAroundTheWrite) {
  // The camera's period lives in register 0x938 and the host's in setHeartbeatTimeout. The order
  // keeps the host from pinging slower than the camera expects: when lowering, the host goes
  // first; when raising, it follows the camera. A value below 500 is raised to 500 before anything
  // is sent.
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT);
  struct Case {
    const char* name;
    uint32_t old;
    int asked;
    bool refused;
    std::vector<Entry> log;
    uint32_t after;
  } cases[] = {
      {"below the minimum sends 500", 3000, 100, false,
       {{"setHeartbeatTimeout", 500, 0, ""}, {"writeRegister", 0x938, 500, ""}, {"setHeartbeatTimeout", 500, 0, ""}},
       500},
      {"lowering: our period first", 3000, 1000, false,
       {{"setHeartbeatTimeout", 1000, 0, ""}, {"writeRegister", 0x938, 1000, ""}, {"setHeartbeatTimeout", 1000, 0, ""}},
       1000},
      {"raising: our period after the camera took it", 1000, 3000, false,
       {{"writeRegister", 0x938, 3000, ""}, {"setHeartbeatTimeout", 3000, 0, ""}}, 3000},
      {"refused: the old period comes back", 3000, 1000, true,
       {{"setHeartbeatTimeout", 1000, 0, ""}, {"writeRegister", 0x938, 1000, ""}, {"setHeartbeatTimeout", 3000, 0, ""}},
       3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.log.clear();
    // Each case starts the host at its old period, because that value decides whether the host is
    // set before the write.
    recorder.heartbeatMs = c.old;
    recorder.resultAt.clear();
    if (c.refused) recorder.resultAt[0x938] = KORVA_FAILED;
    first(f)->setInt(c.asked);
    EXPECT_EQ(camera->process_feature(f), c.refused ? KORVA_FAILED : KORVA_OK);
    EXPECT_EQ(recorder.log, c.log);
    EXPECT_EQ(recorder.heartbeatMs, c.after);
  }
}

// The switch is inverted in register 0x954. Off ORs the 0x1 bit (0x4 to 0x5) and on clears it (0x5
// to 0x4). The host heartbeat thread runs only while the switch is on, and the refresh reads the
// bit back into both the value and the enabled state.
TEST_F(TransportSeam, HeartbeatSwitchBitAndThread) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT);
  recorder.regs[0x954] = 0x4;
  first(f)->setBool(false);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(recorder.regs[0x954], 0x5);
  EXPECT_FALSE(camera->mHeartBeatThread.isRunning());
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_FALSE(boolOf(first(f)));
  EXPECT_FALSE(stateOf(f).enabled);

  first(f)->setBool(true);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(recorder.regs[0x954], 0x4);
  EXPECT_TRUE(camera->mHeartBeatThread.isRunning());
  // Stops the thread this write started, so it does not outlive the case and the refused write
  // below starts from a stopped thread.
  camera->mHeartBeatThread.ShutdownThread();

  // With 0x954 refused, the write fails and the refresh fails too, tracing the refused read with
  // its register number.
  recorder.resultAt[0x954] = KORVA_FAILED;
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::refresh_feature[KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT] failed - "
                     "ReadRegister 954"));
}

// A failed host read ends the write before anything reaches the camera: the
// heartbeat is not turned off, DHCP not cleared, no time-out of 500, no
// multicast destination cleared.
TEST_F(TransportSeam, FailedHostReadSendsNothing) {
  struct Case {
    const char* name;
    KORVA_FeatureId id;
  } cases[] = {
      {"heartbeat switch", KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT},
      {"DHCP", KORVA_FEATUREID_CAMERA_GIGEIPCONFIGURATIONDHCP},
      {"heartbeat time-out", KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT},
      {"stream multicast", KORVA_FEATUREID_CAMERA_GIGEMULTICAST},
      {"message multicast", KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST},
      {"packet delay", KORVA_FEATUREID_CAMERA_GIGESTREAMCHANNELPACKETDELAY},
      {"persistent IP", KORVA_FEATUREID_CAMERA_GIGEPERSISTENTIPADDRESS},
  };
  for (const Case& c : cases)
    for (long n : {1L, 2L}) {
      SCOPED_TRACE(std::string(c.name) + " read " + std::to_string(n));
      IKUFeature* f = feature(c.id);
      // The multicast switch is set on so the write gets as far as its value reads, instead of
      // taking a path that reads no address.
      if (c.id == KORVA_FEATUREID_CAMERA_GIGEMULTICAST || c.id == KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST)
        nth(f, 1)->setBool(true);
      recorder.log.clear();
      const int r = withFailedGet(f, n, KORVA_FAILED);
      if (n == 2 && (c.id == KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT ||
                     c.id == KORVA_FEATUREID_CAMERA_GIGEIPCONFIGURATIONDHCP ||
                     c.id == KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT ||
                     c.id == KORVA_FEATUREID_CAMERA_GIGESTREAMCHANNELPACKETDELAY))
        continue;  // one read only
      EXPECT_EQ(r, KORVA_FAILED);
      EXPECT_TRUE(registerLog().empty());
      EXPECT_EQ(recorder.count("setHeartbeatTimeout"), 0u);
      EXPECT_EQ(recorder.count("closeMessageChannel"), 0u);
      // The time-out of 500 here is the resting value, so its presence only shows that nothing
      // moved it.
      EXPECT_EQ(recorder.controlTimeoutMs, 500);
    }
}

// --- Multicast ----------------------------------------------------------

TEST_F(TransportSeam, MulticastDestinations) {
  struct Case {
    const char* name;
    Bytes address;
    bool on;
    int expect;
    bool written;
    int value;
  } cases[] = {
      {"multicast", {239, 1, 2, 3}, true, KORVA_OK, true, static_cast<int>(0xEF010203u)},
      {"lowest multicast", {224, 0, 0, 1}, true, KORVA_OK, true, static_cast<int>(0xE0000001u)},
      {"unicast", {192, 168, 1, 1}, true, KORVA_INVALID_PARAMETER, false, 0},
      {"224.0.0.0 is not one", {224, 0, 0, 0}, true, KORVA_INVALID_PARAMETER, false, 0},
      {"address 0", {0, 0, 0, 0}, true, KORVA_OK, true, 0},
      {"off", {239, 1, 2, 3}, false, KORVA_OK, true, 0},
      {"three bytes", {239, 1, 2}, true, KORVA_INVALID_PARAMETER, false, 0},
  };
  for (KORVA_FeatureId id : {KORVA_FEATUREID_CAMERA_GIGEMULTICAST, KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST}) {
    // The stream destination is register 0xD18 and the message destination 0xB10; only the second
    // is wrapped in closing and reopening the message channel.
    const int reg = id == KORVA_FEATUREID_CAMERA_GIGEMULTICAST ? 0xD18 : 0xB10;
    IKUFeature* f = feature(id);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(reg));
      recorder.log.clear();
      // Seeds a nonzero value so a write of 0, for address 0 or off, is visible as a real write.
      recorder.regs[reg] = 0x12345678;
      first(f)->setArrayByte(c.address.data(), static_cast<int>(c.address.size()));
      nth(f, 1)->setBool(c.on);
      EXPECT_EQ(camera->process_feature(f), c.expect);
      if (!c.written) {
        EXPECT_TRUE(recorder.log.empty());
        continue;
      }
      EXPECT_EQ(registerLog(), (std::vector<Entry>{{"writeRegister", reg, c.value, ""}}));
      if (reg == 0xB10) {
        // The message channel is closed around the write and opened again.
        ASSERT_EQ(recorder.log.size(), 3u);
        EXPECT_EQ(recorder.log[0].op, "closeMessageChannel");
        EXPECT_EQ(recorder.log[2].op, "openMessageChannel");
      }
    }
    // Refresh: a multicast value comes back in dotted order and on.
    recorder.regs[reg] = static_cast<int>(0xEF010203u);
    first(f)->setArrayByte(Bytes{0, 0, 0, 0}.data(), 4);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(bytesOf(first(f)), (Bytes{239, 1, 2, 3}));
    EXPECT_TRUE(boolOf(nth(f, 1)));
    recorder.regs[reg] = 0;
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(bytesOf(first(f)), (Bytes{239, 1, 2, 3}));
    EXPECT_FALSE(boolOf(nth(f, 1)));
  }
  // A refused write on the message channel still opens it again.
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST);
  first(f)->setArrayByte(Bytes{239, 1, 2, 3}.data(), 4);
  nth(f, 1)->setBool(true);
  // A busy answer on 0xB10 is returned to the caller, but the channel closed before the write must
  // still be opened once after it.
  recorder.resultAt[0xB10] = KORVA_DEVICE_BUSY;
  recorder.log.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_DEVICE_BUSY);
  EXPECT_EQ(recorder.count("openMessageChannel"), 1u);
}

// --- Time stamp, resend settings, MTU, host number, packet size ---------

TEST_F(TransportSeam, TimestampRefreshWithoutNodesLatchesThenReads) {
  // With no nodes, the refresh writes 2 to 0x944 first and then reads the four registers: 0x948
  // and 0x94C hold the two halves of the stamp (values 0 and 1), and 0x93C and 0x940 the
  // frequency, whose low word 1000000000 shows in value 3.
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGETIMESTAMP);
  recorder.regs[0x948] = 1;
  recorder.regs[0x94C] = 2;
  recorder.regs[0x93C] = 0;
  recorder.regs[0x940] = 1000000000;
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(recorder.log, (std::vector<Entry>{{"writeRegister", 0x944, 2, ""},
                                              {"readRegister", 0x948, 0, ""},
                                              {"readRegister", 0x94C, 0, ""},
                                              {"readRegister", 0x93C, 0, ""},
                                              {"readRegister", 0x940, 0, ""}}));
  EXPECT_EQ(intOf(nth(f, 0)), 1);
  EXPECT_EQ(intOf(nth(f, 1)), 2);
  EXPECT_EQ(intOf(nth(f, 3)), 1000000000);
  // A failed read: both values 0, the refresh fails.
  recorder.resultAt[0x94C] = KORVA_FAILED;
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(nth(f, 0)), 0);
  // Reset without its node: -56.
  nth(f, 4)->setBool(true);
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_AVAILABLE);
  nth(f, 4)->setBool(false);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
}

TEST_F(TransportSeam, ResendSettingsNeedSixValuesAndAStoppedStream) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGERESENDVALUES);
  // Clears the device's resend settings, so the checks after the write with six values can only
  // pass through that write.
  recorder.resend = GigeResendSettings{};
  // Five integers fail the size check with an error trace, and setResendSettings is never called.
  first(f)->setArrayInt(std::vector<int>{1, 2, 3, 4, 5}.data(), 5);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_SIZE);
  EXPECT_EQ(recorder.count("setResendSettings"), 0u);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_GIGERESENDVALUES] Try to set "
                     "new values failed. - Array must hold 6 values."));

  first(f)->setArrayInt(std::vector<int>{1, 2, 3, 4, 5, 6}.data(), 6);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  // The six values go in order, from the first (max resends per image) to the sixth (next wait
  // time), as the info trace lists them.
  EXPECT_EQ(recorder.resend.maxPerImage, 1);
  EXPECT_EQ(recorder.resend.nextWaitMs, 6);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_INFO,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_GIGERESENDVALUES] Try to set "
                     "new values successful.\n\tMaxResendsPerImage: 1\n\tMaxResendsPerPacket: 2\n"
                     "\tFirstResendWaitPackets: 3\n\tFirstResendWaitTime: 4\n\tNextResendWaitPackets: 5\n"
                     "\tNextResendWaitTime: 6\n"));

  // While the stream runs, the write is refused as camera-running, and the refresh marks the
  // feature locked instead of failing.
  camera->mStreamRunning = true;
  EXPECT_EQ(camera->process_feature(f), KORVA_CAMERA_RUNNING);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(stateOf(f).locked);

  // The resend time-out and the MTU probe wait for the stream to stop too.
  EXPECT_EQ(camera->process_feature(feature(KORVA_FEATUREID_CAMERA_GIGERESENDTIMEOUT)), KORVA_LOCKED);
  IKUFeature* mtu = feature(KORVA_FEATUREID_CAMERA_GIGEDEVICEMTU);
  // The MTU probe runs only on a stopped stream: running, it returns without calling detectMtu;
  // stopped, the probed 8000 goes into mMTU and reads back through value 1.
  first(mtu)->setInt(1);
  EXPECT_EQ(camera->process_feature(mtu), KORVA_CAMERA_RUNNING);
  EXPECT_EQ(recorder.count("detectMtu"), 0u);
  camera->mStreamRunning = false;
  recorder.mtu = 8000;
  EXPECT_EQ(camera->process_feature(mtu), KORVA_OK);
  EXPECT_EQ(camera->mMTU, 8000);
  EXPECT_TRUE(camera->refresh_feature(mtu, nullptr));
  EXPECT_EQ(intOf(nth(mtu, 1)), 8000);
}

TEST_F(TransportSeam, HostNumberCountsAdaptersWithAnAddress) {
  // Only lo and veth0 have a nonzero address. The local address matches veth0, the second of those
  // counting from 0, so the host number is 1 even though its index is 2. An address on no adapter
  // gives -1.
  auto* list = new EvLib::AdapterList{new iface_descr(0, "lo", "127.0.0.1", "255.0.0.0"),
                                      new iface_descr(1, "down0", "0.0.0.0", "0.0.0.0"),
                                      new iface_descr(2, "veth0", "169.254.10.1", "255.255.0.0")};
  EvLib::setAdapters(list);
  recorder.local = EvLib::ipStringToInt("169.254.10.1", nullptr);
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_DEVICEHOSTNR);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 1);
  recorder.local = EvLib::ipStringToInt("10.0.0.1", nullptr);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), -1);
  EXPECT_EQ(camera->process_feature(f), KORVA_WRITE_FAILED);
  // Clears the adapter list set above, so later tests do not see these adapters.
  EvLib::setAdapters(nullptr);
}

TEST_F(TransportSeam, ReadOnlyIdentity) {
  IKUFeature* mac = feature(KORVA_FEATUREID_CAMERA_GIGEMACADDRESS);
  EXPECT_TRUE(camera->refresh_feature(mac, nullptr));
  // The expected bytes are the recording device's identity: six MAC bytes and the current address
  // and mask as dotted bytes.
  EXPECT_EQ(bytesOf(first(mac)), (Bytes{0x02, 0xE7, 0xCA, 0x01, 0x02, 0x03}));
  IKUFeature* ip = feature(KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS);
  EXPECT_TRUE(camera->refresh_feature(ip, nullptr));
  EXPECT_EQ(bytesOf(nth(ip, 0)), (Bytes{169, 254, 10, 2}));
  EXPECT_EQ(bytesOf(nth(ip, 1)), (Bytes{255, 255, 0, 0}));
  // Both features refuse writes and neither write reaches the device, so the log stays empty.
  for (IKUFeature* f : {mac, ip}) EXPECT_EQ(camera->process_feature(f), KORVA_WRITE_FAILED);
  EXPECT_TRUE(recorder.log.empty());
}

}  // namespace

// --- Nodes: packet size, heartbeat time-out, packet delay, time stamp -------

namespace {

class TransportNodes : public TranslationTest {};

TEST_F(TransportNodes, NodesTakeThePlaceOfRegisters) {
  gentest::DescriptionBuilder d;
  // Each node is given with its {min, max, step} range and a start value; the last two are
  // read-only integers.
  d.integer("GevSCPSPacketSize", {576, 9000, 4}).value(1500);
  d.integer("GevHeartbeatTimeout", {500, 600000, 1}).value(3000);
  d.integer("GevSCPD", {0, 1000, 1});
  d.command("GevTimestampControlLatch");
  d.command("GevTimestampControlReset");
  d.integer("GevTimestampValue", {}, true).value(0x0000000100000002);
  d.integer("GevTimestampTickFrequency", {}, true).value(1000000000);
  onPort(d);
  // The MTU caps the packet size below its node maximum: the refresh shows a max of 1600 instead
  // of 9000, and the next value steps 4 from 1500 to 1504.
  camera->mMTU = 1600;

  IKUFeature* size = tree(KORVA_FEATUREID_CAMERA_GIGEPACKETSIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_TRUE(camera->refresh_feature(size, nullptr));
  EXPECT_EQ(intOf(first(size)), 1500);
  EXPECT_EQ(intOf(first(size)->getMax()), 1600);
  EXPECT_EQ(intOf(first(size)->getNextData()), 1504);
  first(size)->setInt(1400);
  EXPECT_EQ(camera->process_feature(size), KORVA_OK);
  // The write goes to the node and is also kept in mPacketSize.
  EXPECT_EQ(nodes->peek32(d.address("GevSCPSPacketSize")), 1400u);
  EXPECT_EQ(camera->mPacketSize, 1400);

  IKUFeature* hb = tree(KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT);
  // Through nodes the 500 minimum still holds: 100 becomes 500 in the node and in the host period.
  first(hb)->setInt(100);
  EXPECT_EQ(camera->process_feature(hb), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("GevHeartbeatTimeout")), 500u);
  EXPECT_EQ(recorder.heartbeatMs, 500u);

  IKUFeature* ts = tree(KORVA_FEATUREID_CAMERA_GIGETIMESTAMP);
  EXPECT_TRUE(camera->refresh_feature(ts, nullptr));
  IKUValue* v = first(ts);
  // The node holds 0x0000000100000002, and the first value gets its high half, 1. The latch comes
  // from a command node, so no register write is expected.
  EXPECT_EQ(intOf(v), 1);
  EXPECT_TRUE(recorder.log.empty() || recorder.count("writeRegister") == 0);
  IKUValue* reset = v;
  // Walks from value 0 to value 4, the reset, which can be executed here because its command node
  // exists.
  for (int i = 0; i < 4; ++i) reset->getNext(&reset);
  reset->setBool(true);
  EXPECT_EQ(camera->process_feature(ts), KORVA_OK);
}

}  // namespace
