// Result texts, settings, request ids and address helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "fake_socket.h"

// Texts are compared exactly, spelling included, so any change to the library's texts fails here.
// Codes with no text, including 0 and negatives, all get the same fallback.
TEST(EvLibTexts, CodesAndTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {EVLIB_OK, "no error"},
      {GEV_STATUS_ACCESS_DENIED, "status error: access denied"},
      {GEV_STATUS_INVALID_PROTOCOL, "status error: invalid protocel"},
      {GEV_STATUS_ERROR, "status error: general error"},
      {EVLIB_ERROR_RECEIVE_TIMEOUT, "library error: receive timeout"},
      {EVLIB_ERROR_NO_ADAPTERS, "library error: error no configured network apapters"},
      {EVLIB_ERROR_BUFFER_TABLE_EMPTY, "library error: the buffer table las less than 1 entry"},
      {EVLIB_ERROR_CAMERAS_IN_USE, "library error: there are still cameras in use"},
      {EVLIB_ERROR_CONTROL_CHANNEL_INVALID, "unknown error"},
      {0x8081, "unknown error"},
      {0, "unknown error"},
      {-1, "unknown error"},
  };
  // The code is streamed in hex, so a failure names the case.
  for (const Case& c : cases) EXPECT_STREQ(EvLib::getLastError(c.code), c.text) << std::hex << c.code;
}

// Values 1 to 3 and 0x8001 have names; 4 falls to the unknown text.
TEST(EvLibTexts, PayloadTypes) {
  EXPECT_STREQ(EvLib::getPayloadType(0x8001), "PAYLOAD_TYPE_DEV_SPEC");
  EXPECT_STREQ(EvLib::getPayloadType(1), "PAYLOAD_TYPE_IMAGE");
  EXPECT_STREQ(EvLib::getPayloadType(2), "PAYLOAD_TYPE_RAW");
  EXPECT_STREQ(EvLib::getPayloadType(3), "PAYLOAD_TYPE_FILE");
  EXPECT_STREQ(EvLib::getPayloadType(4), "PAYLOAD unknown");
}

// Boundary pairs: the time-out accepts 2 to 60000 and the retransmission count 0 to 100. The
// globals are saved and restored because every test shares them.
TEST(EvLibSettings, RangeChecks) {
  int savedT = EvLib::m_dfl_ctrl_timeout, savedR = EvLib::m_dfl_retransmission_count;
  struct Case {
    int value;
    bool ok;
  };
  for (Case c : {Case{1, false}, Case{60001, false}, Case{2, true}, Case{60000, true}}) {
    EXPECT_EQ(EvLib::setControlChannelDefaultTimeout(c.value),
              c.ok ? EVLIB_OK : EVLIB_ERROR_INVALID_VALUE) << c.value;
    if (c.ok) {
      EXPECT_EQ(EvLib::m_dfl_ctrl_timeout, c.value);
    }
  }
  for (Case c : {Case{-1, false}, Case{101, false}, Case{0, true}, Case{100, true}}) {
    EXPECT_EQ(EvLib::setControlChannelDefaultRetransmissionCount(c.value),
              c.ok ? EVLIB_OK : EVLIB_ERROR_INVALID_VALUE) << c.value;
  }
  // The last accepted value, 100, is what remains after the loop.
  EXPECT_EQ(EvLib::m_dfl_retransmission_count, 100);
  EvLib::m_dfl_ctrl_timeout = savedT;
  EvLib::m_dfl_retransmission_count = savedR;
}

// Every setting the system writes when it is opened, with two values a
// writer alternates between. The table holds atomics: a plain int setting,
// read by stream and message threads while the host opens the system, would
// not compile here.
struct SettingRow {
  // Printed when a value read is wrong.
  const char* name;
  std::atomic<int>* setting;
  // Each setting may only ever be read as one of these two values.
  int a, b;
};
// Order matters: the reader picks rows 0, 1, 4 and 7 by position to match the four fields it
// copies from a record.
const SettingRow kSettingRows[] = {
    {"m_dfl_ctrl_timeout", &EvLib::m_dfl_ctrl_timeout, 30, 40},
    {"m_dfl_retransmission_count", &EvLib::m_dfl_retransmission_count, 1, 2},
    {"mDiscoveryTimeOut", &EvLib::mDiscoveryTimeOut, 500, 700},
    {"mDiscoveryRetrys", &EvLib::mDiscoveryRetrys, 3, 4},
    {"mMaxResendsPerImage", &EvLib::mMaxResendsPerImage, 500, 9},
    {"mMaxResendsPerPacket", &EvLib::mMaxResendsPerPacket, 3, 8},
    {"mFirstResendWaitPackets", &EvLib::mFirstResendWaitPackets, 0, 20},
    {"mFirstResendWaitTime", &EvLib::mFirstResendWaitTime, 500, 150},
    {"mNextResendWaitPackets", &EvLib::mNextResendWaitPackets, 20, 21},
    {"mNextResendWaitTime", &EvLib::mNextResendWaitTime, 500, 100},
    {"mMessageChannelTimeout", &EvLib::mMessageChannelTimeout, 200, 100},
    {"mMessageChannelRetrys", &EvLib::mMessageChannelRetrys, 3, 2},
    {"mGlobalSetMTU", &EvLib::mGlobalSetMTU, 1, 0},
    {"mGlobalMTU", &EvLib::mGlobalMTU, 0, 1500},
    {"m_IMG_IN_SDRAM", &EvLib::m_IMG_IN_SDRAM, 0, 3},
    {"mGlobalUseInfoHeader", &EvLib::mGlobalUseInfoHeader, 0, 1},
    {"mGlobalCheckInfoHeader", &EvLib::mGlobalCheckInfoHeader, 0, 1},
    {"mGlobalDiscardImagesWithWrongHeader", &EvLib::mGlobalDiscardImagesWithWrongHeader, 0, 1},
    {"mGlobalDiscardCoruptedImages", &EvLib::mGlobalDiscardCoruptedImages, 0, 1},
    {"mIncreaseThreadpriority", &EvLib::mIncreaseThreadpriority, 0, 1},
};

TEST(EvLibSettings, ReadOnOtherThreadsWhileWritten) {
  // Checked at compile time: the discovery mode must be an atomic bool.
  static_assert(std::is_same<decltype(EvLib::m_globalDiscMode), std::atomic<bool>>::value,
                "the discovery mode is read by every broadcast");
  std::vector<int> saved;
  // Old values are kept so the table can be put back at the end.
  for (const SettingRow& r : kSettingRows) saved.push_back(r.setting->load());
  const bool savedMode = EvLib::m_globalDiscMode.load();
  const int savedBind = EvLib::mWithBind.load();
  EvLib::mWithBind = 0;  // records made below read no capability register
  // Every setting starts at a, so the reader can never see a value outside the pair.
  for (const SettingRow& r : kSettingRows) r.setting->store(r.a);

  faketest::FakeNetwork net;
  constexpr int kRounds = 200;
  // Filled only by the reader thread and read only after join.
  std::vector<std::string> wrong;
  // The reader does what the stream and message threads do: copies the
  // settings into a new device record and reads them directly.
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      // A new record copies its control time-out, retransmission count, maximum resends per image
      // and first resend wait from the globals.
      EvisionCamera* cam = faketest::makeRecord();
      const uint32_t copied[] = {cam->mControlTimeout, cam->mRetransmissionCount, cam->mMaxResendsPerImage,
                                 cam->mFirstResendWaitTime};
      const SettingRow* rows[] = {&kSettingRows[0], &kSettingRows[1], &kSettingRows[4], &kSettingRows[7]};
      for (size_t k = 0; k < 4; ++k)
        if (copied[k] != static_cast<uint32_t>(rows[k]->a) && copied[k] != static_cast<uint32_t>(rows[k]->b))
          wrong.push_back(std::string("record copy of ") + rows[k]->name);
      cam->releaseRef();
      // Direct relaxed reads: anything other than a or b would be a torn or stray value.
      for (const SettingRow& r : kSettingRows) {
        const int v = r.setting->load(std::memory_order_relaxed);
        if (v != r.a && v != r.b) wrong.push_back(r.name);
      }
      (void)EvLib::m_globalDiscMode.load(std::memory_order_relaxed);
    }
  });
  // The writer does what the system's open does.
  for (int i = 0; i < kRounds; ++i) {
    for (const SettingRow& r : kSettingRows) {
      // Even rounds write a and odd rounds write b. The two control-channel settings go through
      // their setters, and their pairs (30/40 and 1/2) lie inside the accepted ranges.
      const int v = (i & 1) ? r.b : r.a;
      if (r.setting == &EvLib::m_dfl_ctrl_timeout)
        EvLib::setControlChannelDefaultTimeout(v);
      else if (r.setting == &EvLib::m_dfl_retransmission_count)
        EvLib::setControlChannelDefaultRetransmissionCount(v);
      else
        r.setting->store(v, std::memory_order_relaxed);
    }
    EvLib::m_globalDiscMode.store((i & 1) != 0, std::memory_order_relaxed);
  }
  // The reader must finish before wrong is inspected.
  reader.join();
  // The streamed message is only evaluated when the check fails, that is, when wrong holds at
  // least one name.
  EXPECT_TRUE(wrong.empty()) << wrong.front();

  for (size_t i = 0; i < saved.size(); ++i) kSettingRows[i].setting->store(saved[i]);
  EvLib::m_globalDiscMode = savedMode;
  EvLib::mWithBind = savedBind;
}

// nextId increments before returning, so a counter at 0 yields 1. At 65535 it wraps past 0 to 1,
// so 0 is never handed out.
TEST(EvLibRequestId, FirstIsOneAndZeroIsSkipped) {
  std::atomic<uint16_t> counter{0};
  EXPECT_EQ(EvLib::nextId(counter), 1);
  EXPECT_EQ(EvLib::nextId(counter), 2);
  counter = 65534;
  EXPECT_EQ(EvLib::nextId(counter), 65535);
  EXPECT_EQ(EvLib::nextId(counter), 1);
}

// Four threads draw 10000 ids each, 40000 in all, with no wrap. Each of 1 to 40000 must appear
// exactly once and 0 never, which shows the draws do not collide.
TEST(EvLibRequestId, ConcurrentDrawsAreDistinct) {
  std::atomic<uint16_t> counter{0};
  std::vector<std::vector<uint16_t>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) seen[t].push_back(EvLib::nextId(counter));
    });
  for (auto& th : threads) th.join();
  std::vector<int> hits(65536, 0);
  for (auto& v : seen)
    for (uint16_t id : v) ++hits[id];
  EXPECT_EQ(hits[0], 0);
  for (int i = 1; i <= 40000; ++i) ASSERT_EQ(hits[i], 1) << i;
}

// Octets past the fourth are ignored; missing octets are zero ("10.1" gives 0x0A010000);
// non-digits are skipped ("a1b.2" gives 1.2); and an octet over 255 keeps its low 8 bits (300
// minus 256 is 44, or 0x2C).
TEST(EvLibAddress, ParseTable) {
  struct Case {
    const char* text;
    unsigned int value;
  } cases[] = {
      {"192.168.1.10", 0xC0A8010Au},
      {"", 0},
      {"0.0.0.0", 0},
      {"1.2.3.4.5", 0x01020304u},
      {"1.2.3.4.", 0x01020304u},
      {"10.1", 0x0A010000u},
      {"a1b.2", 0x01020000u},
      {"300.1.1.1", 0x2C010101u},
      {"255.255.255.255", 0xFFFFFFFFu},
      // A long run of digits wraps in unsigned arithmetic, never overflows.
      {"99999999999999999999.1.1.1", 0},
  };
  for (const Case& c : cases) {
    // Preset to a non-zero value, so cases that expect 0 show that out was written.
    unsigned int out = 123;
    unsigned int ret = EvLib::ipStringToInt(c.text, &out);
    // For the long digit run, only the low 24 bits are checked, since the first octet comes from
    // wrapped arithmetic.
    if (std::string(c.text).rfind("9999", 0) == 0) {
      EXPECT_EQ(ret & 0xFFFFFF, 0x010101u);
      continue;
    }
    EXPECT_EQ(ret, c.value) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(EvLibAddress, FormatRoundTrip) {
  for (const char* text : {"192.168.1.10", "0.0.0.0", "169.254.3.201", "255.255.255.255"}) {
    char* out = nullptr;
    // The string is allocated by the call, which also returns the same pointer, and is freed with
    // std::free.
    char* ret = EvLib::ipIntToString(EvLib::ipStringToInt(text, nullptr), &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ret, out);
    EXPECT_STREQ(out, text);
    std::free(out);
  }
}

TEST(EvLibAddress, MacAndHex) {
  const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  char* text = nullptr;
  // Writes colon-separated lower-case hex into an allocated string, freed below.
  EvLib::etherArrayToSTring(mac, &text);
  EXPECT_STREQ(text, "00:1a:2b:3c:4d:5e");
  std::free(text);
  char hex[3];
  // Writes two lower-case hex digits with a leading zero into a three-byte buffer.
  EvLib::convert16BitHex(0xAB, hex);
  EXPECT_STREQ(hex, "ab");
  EvLib::convert16BitHex(0x05, hex);
  EXPECT_STREQ(hex, "05");
}

#include "ethcam/transport/Adapters.h"

TEST(EvLibAdapters, BroadcastAddressAndParticipation) {
  struct Case {
    const char* ip;
    const char* mask;
    const char* broadcast;
    bool takesPart;
  } cases[] = {
      {"127.0.0.1", "255.0.0.0", "127.255.255.255", true},
      {"169.254.1.1", "255.255.255.0", "169.254.1.255", true},
      {"10.0.0.1", "0.0.0.0", "255.255.255.255", false},
      {"0.0.0.0", "255.255.255.0", "0.0.0.255", false},
  };
  for (const Case& c : cases) {
    iface_descr a(3, "eth9", c.ip, c.mask);
    EXPECT_STREQ(a.broadcast, c.broadcast) << c.ip;
    EXPECT_EQ(a.takesPartInBroadcast(), c.takesPart) << c.ip;
    // Copying from a pointer keeps the name and the index.
    iface_descr copy(&a);
    EXPECT_STREQ(copy.name, "eth9");
    EXPECT_EQ(copy.index, 3);
    a.enabled = false;
    EXPECT_FALSE(a.takesPartInBroadcast());
  }
}

TEST(EvLibAdapters, EnableBroadcastAndGetCameraChecks) {
  // With no adapter list yet, any position is rejected.
  EXPECT_EQ(EvLib::enableBroadcast(0, false), EVLIB_ERROR_WRONG_ARGUMENT);  // no list yet
  EvLib::setAdapters(new std::vector<iface_descr*>{new iface_descr(0, "a", "169.254.1.1", "255.255.255.0")});
  EXPECT_EQ(EvLib::enableBroadcast(-1, false), EVLIB_ERROR_WRONG_ARGUMENT);
  EXPECT_EQ(EvLib::enableBroadcast(1, false), EVLIB_ERROR_WRONG_ARGUMENT);
  EXPECT_EQ(EvLib::enableBroadcast(0, false), EVLIB_OK);
  EXPECT_FALSE((*EvLib::adapterList())[0]->enabled);
  std::vector<iface_descr*>* list = nullptr;
  int n = 0;
  // Hands out the library's own list, not a copy.
  EXPECT_EQ(EvLib::getConfiguredAdapters(&list, &n), EVLIB_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(list, EvLib::adapterList().get());
  EvisionCamera* rec = nullptr;
  // With no cameras listed, position 0 is out of range.
  EXPECT_EQ(EvLib::getCamera(0, &rec), EVLIB_ERROR_WRONG_ARGUMENT);
  EXPECT_FALSE(EvLib::closeOpenedCameras());
  EvLib::cleanup();
  // cleanup drops the adapter list as well.
  EXPECT_EQ(EvLib::adapterList(), nullptr);
}
