// Raw register and memory access through the camera's feature: the guard
// word around every access, the word-count checks and the host reads that
// must all succeed before anything reaches the device.
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "tests/camera/translation_fixture.h"

using namespace camtest;

namespace {

// The recording device that also keeps every word written to the guard
// address, in order.
class GuardDevice : public RecordingDevice {
 public:
  // Only single-word writes to the guard address are recorded, so the multi-word memory writes of
  // an access never land in guardWords. The call still goes on to RecordingDevice, which keeps the
  // log and memory complete.
  int writeMemory(int address, int* words, int n, bool ack) override {
    if (address == static_cast<int>(GIGE_CONSOLE_GUARD_ADDRESS) && n == 1) guardWords.push_back(words[0]);
    return RecordingDevice::writeMemory(address, words, n, ack);
  }
  // Holds the guard words in the order they were written. expectGuarded empties it after each
  // check, so a second access in the same test is checked against its own set-and-clear pair.
  std::vector<int> guardWords;
};

class RegisterAccess : public TranslationTest {
 protected:
  // The guard device replaces the camera's device only after onPort, so every access the test
  // makes goes through GuardDevice. If FindFeature or the value chain comes up short, the ASSERTs
  // end SetUp and gtest skips the test body.
  void SetUp() override {
    TranslationTest::SetUp();
    onPort(gentest::DescriptionBuilder());
    camera->setDevice(&guard);
    f = tree(KORVA_FEATUREID_CAMERA_GIGEREGACCESS);
    ASSERT_NE(f, nullptr);
    // The feature's values form a chain reached through getNext, in the order write flag, address,
    // data array and word count. Every helper below depends on that order.
    write = first(f);
    address = next(write);
    data = next(address);
    count = next(data);
    ASSERT_NE(count, nullptr);
  }
  static IKUValue* next(IKUValue* v) {
    // Starts at null so that a value with no successor gives null; the ASSERT on count catches a
    // chain shorter than four.
    IKUValue* n = nullptr;
    v->getNext(&n);
    return n;
  }
  // An empty words vector leaves the data array as it was. The read requests pass {} and rely on
  // the camera to fill the array.
  void request(bool w, int a, std::vector<int> words, int n) {
    write->setBool(w);
    address->setInt(a);
    if (!words.empty()) data->setLargeArrayInt(words.data(), static_cast<int>(words.size()));
    count->setInt(n);
  }
  std::vector<int> dataWords() {
    // The buffer is prefilled with -1 and n goes in as its capacity (200). getLargeArrayInt sets n
    // to the length the feature holds, and the vector is cut to that length. After a one-word read
    // this gives 134 words.
    std::vector<int> v(200, -1);
    int n = 200;
    data->getLargeArrayInt(v.data(), &n);
    v.resize(static_cast<size_t>(n));
    return v;
  }
  // The guard word set before the access and cleared after it.
  void expectGuarded() {
    // A guarded access writes at least three entries: the guard set, the access itself and the
    // guard clear. The front and back entries must both be one-word memory writes to 0xA02C.
    // guardWords pins their values to GIGE_CONSOLE_GUARD_WORD and then 0, and mem confirms the
    // clear took effect.
    ASSERT_GE(guard.log.size(), 3u);
    const RecordingDevice::Entry& set = guard.log.front();
    const RecordingDevice::Entry& clear = guard.log.back();
    EXPECT_EQ(set, (RecordingDevice::Entry{"writeMemory", 0xA02C, 1, ""}));
    EXPECT_EQ(clear, (RecordingDevice::Entry{"writeMemory", 0xA02C, 1, ""}));
    EXPECT_EQ(guard.mem[0xA02C], 0);
    EXPECT_EQ(guard.guardWords, (std::vector<int>{static_cast<int>(GIGE_CONSOLE_GUARD_WORD), 0}));
    guard.guardWords.clear();
  }

  GuardDevice guard;
  IKUFeature* f = nullptr;
  IKUValue *write = nullptr, *address = nullptr, *data = nullptr, *count = nullptr;
};

TEST_F(RegisterAccess, ReadAndWriteOneRegister) {
  guard.mem[0x0A00] = 0x12345678;
  request(false, 0x0A00, {}, 1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  expectGuarded();
  // log[1] is the access between the two guard words: a single readMemory of one word at the
  // requested address.
  EXPECT_EQ(guard.log[1], (RecordingDevice::Entry{"readMemory", 0x0A00, 1, ""}));
  EXPECT_EQ(dataWords().at(0), 0x12345678);
  // The data array comes back at its full transfer length of 134 words, with the read word at
  // index 0, while the count stays at 1.
  EXPECT_EQ(dataWords().size(), 134u);
  EXPECT_EQ(intOf(count), 1);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_INFO,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_GIGEREGACCESS] successful."));

  // One word on a device without memory writes: a single register write.
  guard.log.clear();
  // With memory writes switched off, a one-word write becomes a writeRegister. The entry's third
  // field holds the value (77), not a word count, and the log holds exactly three entries.
  camera->mCapWriteMem = false;
  request(true, 0x0B00, {77}, 1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  expectGuarded();
  ASSERT_EQ(guard.log.size(), 3u);
  EXPECT_EQ(guard.log[1], (RecordingDevice::Entry{"writeRegister", 0x0B00, 77, ""}));
}

TEST_F(RegisterAccess, MemoryWriteOfSeveralWords) {
  // With memory writes on, the five words go out as one writeMemory. The device stores them 4
  // bytes apart: 0x2000 gets 1, 0x2004 gets 2, up to 0x2010 with 5.
  camera->mCapWriteMem = true;
  request(true, 0x2000, {1, 2, 3, 4, 5}, 5);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  expectGuarded();
  ASSERT_EQ(guard.log.size(), 3u);
  EXPECT_EQ(guard.log[1], (RecordingDevice::Entry{"writeMemory", 0x2000, 5, ""}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guard.mem[0x2000 + 4 * i], i + 1);

  // One word on a device with memory writes goes as memory too.
  guard.log.clear();
  request(true, 0x3000, {9}, 1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(guard.log.at(1), (RecordingDevice::Entry{"writeMemory", 0x3000, 1, ""}));
}

TEST_F(RegisterAccess, BadCountsSendNothing) {
  // Each bad count is refused with KORVA_INVALID_PARAMETER before the guard word is written, so
  // the log stays empty. The cases are: a write count above the words supplied (5 against 4), a
  // read count above the array (3 against 2), zero, negative, and 135, which is one above a single
  // transfer even when 300 words are supplied.
  struct Case {
    const char* name;
    bool write;
    std::vector<int> words;
    int count;
  } cases[] = {
      {"five words asked, four supplied", true, {1, 2, 3, 4}, 5},
      {"read above the array", false, {0, 0}, 3},
      {"zero words", false, {}, 0},
      {"negative count", true, {}, -1},
      {"above one transfer", false, std::vector<int>(300, 0), 135},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink is cleared for each case so that a warning left by an earlier case cannot satisfy
    // traced().
    korvahost::TraceSink::clear();
    request(c.write, 0x4000, c.words, c.count);
    EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
    EXPECT_TRUE(guard.log.empty());
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_WARNING,
                       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_GIGEREGACCESS] failed - "
                       "invalid number of registers."));
  }
  // The largest transfer is allowed.
  request(false, 0x4000, std::vector<int>(134, 0), 134);
  // 134 words with a count of 134 is the upper boundary and is accepted. 135 was refused above.
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
}

TEST_F(RegisterAccess, FailedHostReadSendsNothing) {
  request(true, 0x5000, {1, 2}, 2);
  // The first, second, third and fourth host getter calls fail in turn. Each one answers its own
  // KORVA_NOT_SUPPORTED with the device log still empty, so all four reads finish before the guard
  // word is written.
  for (long nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    korvahost::FaultScope scope;
    korvahost::FaultInjection::failGet(nth, KORVA_NOT_SUPPORTED);
    EXPECT_EQ(camera->process_feature(f), KORVA_NOT_SUPPORTED);
    EXPECT_TRUE(guard.log.empty());
  }
}

TEST_F(RegisterAccess, DeviceFailuresAnswerTheirResultAndClearTheGuard) {
  // The device answers KORVA_DEVICE_BUSY for the read at 0x6000. That result passes straight out,
  // the guard is still cleared afterwards, and the error trace names ReadMemory and the address in
  // hex without a prefix.
  guard.resultAt[0x6000] = KORVA_DEVICE_BUSY;
  request(false, 0x6000, {}, 2);
  EXPECT_EQ(camera->process_feature(f), KORVA_DEVICE_BUSY);
  expectGuarded();
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_GIGEREGACCESS] failed - "
                     "ReadMemory 6000"));

  // A guard word the device refuses is traced; the access still runs.
  guard.log.clear();
  guard.resultAt.clear();
  // When the device refuses the guard address, the failure is traced as a warning and the register
  // write to 0x6004 still lands. The log keeps its three entries because the refused guard writes
  // are logged too.
  guard.resultAt[0xA02C] = KORVA_FAILED;
  camera->mCapWriteMem = false;
  request(true, 0x6004, {5}, 1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(guard.regs[0x6004], 5);
  EXPECT_EQ(guard.log.size(), 3u);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_WARNING,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_GIGEREGACCESS] failed -  "
                     "WriteRegister A02C."));
}

TEST_F(RegisterAccess, RefreshTouchesNothing) {
  request(false, 0x7000, {3, 4}, 2);
  // A refresh answers true, touches neither the device nor its log, and leaves the requested count
  // at 2.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(guard.log.empty());
  EXPECT_EQ(intOf(count), 2);
}

}  // namespace
