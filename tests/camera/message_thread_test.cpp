// The camera's message thread against the scripted in-process device: event
// commands fed straight to its handling (records, event numbers, data words,
// traces, malformed commands), the idle watch of the data rate, and the
// thread itself behind registerMessageCallback.  No network.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "camera_fixture.h"
#include "host/korvahost.h"
#include "tests/camera/translation_fixture.h"

using namespace camtest;

namespace {

// Formats the value as upper-case hex with no prefix or padding, so a 300-byte description gives
// "12C" in the URL's length field.
std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}

// An entry's name is its symbolic.
std::string entry(const char* symbolic, const char* value) {
  // Builds one EnumEntry element of an EventSelector, with the symbolic name as the entry's Name
  // and the value copied as given, so a value such as "0x19003" stays as written.
  return std::string("<EnumEntry Name=\"") + symbolic + "\"><Value>" + value + "</Value></EnumEntry>";
}

// An EventSelector whose entries name events by the device's identifiers.
const std::string kEventSelector =
    "<Enumeration Name=\"EventSelector\">" + entry("FrameStart", "0x9000") + entry("Software", "0x9001") +
    entry("Line3FallingEdge", "0x9002") + entry("ExposureEnd", "0x19003") +  // compared as 32-bit values
    entry("TriggerReady", "0x9004") + entry("EventLost", "0x9004") +         // one value, two names
    entry("Counter8Start", "0x9005") + entry("Timer1Start", "0x9006") + entry("IOChanged", "0x9007") +
    "<pValue>EventSelectorReg</pValue></Enumeration>\n"
    "<IntReg Name=\"EventSelectorReg\"><Address>0xA040</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";

// An EventSelector that is no enumeration: its entries cannot be listed.
const std::string kIntegerSelector =
    "<Integer Name=\"EventSelector\"><Value>0</Value></Integer>\n";

// Holds a copy of one callback's record and its data words, since the record passed to the
// callback may only be read during the call.
struct Received {
  KORVA_Message message;
  std::vector<uint32_t> words;
};

// Collects what the callback is given (the record is valid only during the call).
struct Collector {
  // Guards got and users, which the message thread writes while a test thread reads them.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Received> got;
  std::vector<void*> users;
  // Runs inside each callback before the record is stored and before the mutex is taken, so it can
  // call back into the camera without holding the collector's lock.
  std::function<void()> extra;

  // Copies the fixed record, then reads only the whole 32-bit words that follow it. For example, a
  // size of 22 gives five words, and the last two bytes are not kept. memcpy is used because the
  // data after the record need not be aligned.
  static int onMessage(void* user, KORVA_Message* m) {
    auto* c = static_cast<Collector*>(user);
    Received r;
    std::memcpy(&r.message, m, sizeof r.message);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(m) + sizeof *m;
    for (uint32_t i = 0; i < m->size / 4; ++i) {
      uint32_t w;
      std::memcpy(&w, data + 4 * i, 4);
      r.words.push_back(w);
    }
    // Runs before the record is counted, so a waiter does not see the record until extra has
    // returned.
    if (c->extra) c->extra();
    std::lock_guard<std::mutex> lock(c->mutex);
    c->got.push_back(r);
    c->users.push_back(user);
    c->cv.notify_all();
    return 7;  // ignored
  }
  // Waits at most ten seconds for at least n records and returns false on time-out, so a missing
  // event fails the test instead of hanging it.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size();
  }
};

// One event record: its 16-bit identifier and its time stamp as high and low words.
struct Event {
  uint16_t identifier;
  uint32_t high, low;
};

// A GVCP event command as a device sends it: EVENT with the given records, or
// EVENTDATA with one record and data bytes.
Bytes command(uint16_t code, uint16_t requestId, const std::vector<Event>& events, const Bytes& data = {},
              int payloadField = -1) {
  // The 8-byte header is 0x42 0x01, then the command code, payload length and request id. Each
  // record after it takes 16 bytes.
  Bytes b = {0x42, 0x01};
  faketest::put16(b, code);
  size_t payload = 16 * events.size() + data.size();
  // A non-negative payloadField replaces the real length. For example, 48 announces three records
  // while only one is present.
  faketest::put16(b, static_cast<uint16_t>(payloadField < 0 ? payload : static_cast<size_t>(payloadField)));
  faketest::put16(b, requestId);
  for (const Event& e : events) {
    // In each record, the identifier comes after a zero word, and the stream channel and block id
    // come before the time stamp.
    faketest::put16(b, 0);
    faketest::put16(b, e.identifier);
    faketest::put16(b, 0xFFFF);  // stream channel
    faketest::put16(b, 0x0001);  // block id
    faketest::put32(b, e.high);
    faketest::put32(b, e.low);
  }
  // Any data bytes follow the records. For EVENTDATA this is the single record's data.
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// True only if a trace line of this camera matches both the level and the whole text exactly.
bool traced(const IKUBasicAPI* camera, int level, const std::string& text) {
  for (const auto& l : korvahost::TraceSink::linesOf(camera))
    if (l.level == level && l.text == text) return true;
  return false;
}
// Counts the camera's trace lines at one level. The tests use this to check that each delivered
// record was traced once.
int linesAt(const IKUBasicAPI* camera, int level) {
  int n = 0;
  for (const auto& l : korvahost::TraceSink::linesOf(camera)) n += l.level == level;
  return n;
}

class MessageThread : public CameraTest {
 protected:
  // With an empty body, the description leaves out the EventSelector feature. The URL register at
  // 0x0200 points at the description stored at 0x10000, with its length in hex. Reset replaces any
  // earlier camera of the fixture.
  CGigeCamera_QKT* buildWith(const std::string& body) {
    std::string text = description(body.empty() ? "" : "<pFeature>EventSelector</pFeature>", body);
    putUrl(0x0200, "Local:c.xml;10000;" + hex(text.size()));
    putBytes(0x10000, text);
    camera.reset(new CGigeCamera_QKT(0, device()));
    EXPECT_TRUE(camera->mValid);
    return camera.get();
  }
  // Feeds one command to the handling as the thread would, in an aligned
  // receive area.
  void feed(CMessageThread& t, const Bytes& b) {
    // The command must fit the receive size the thread itself uses.
    ASSERT_LE(b.size(), static_cast<size_t>(CMessageThread::kReceiveSize));
    // The command sits after EVLIB_RECV_HEADROOM bytes in a 16-byte-aligned buffer, and the
    // handling gets a pointer past the headroom, as it would from the thread.
    alignas(16) unsigned char area[EVLIB_RECV_HEADROOM + CMessageThread::kReceiveSize];
    std::memcpy(area + EVLIB_RECV_HEADROOM, b.data(), b.size());
    t.handleCommand(area + EVLIB_RECV_HEADROOM, static_cast<int>(b.size()));
  }
  // A camera ready for registration: opened, one message channel, events.
  CGigeCamera_QKT* openedForEvents() {
    CGigeCamera_QKT* cam = buildWith(kEventSelector);
    cam->mOpened = true;
    cam->mControlAccess = true;
    cam->mCapEvent = true;
    // Register 0x0900 holds the count of message channels; registration accepts only one.
    dev.regs[0x0900] = 1;
    dev.regs[0x0B10] = 0;
    return cam;
  }
  faketest::FakeSocket* messageSocket() {
    // Registration creates a socket after the fixture's own, so when there is more than one, the
    // newest is taken as the message socket.
    return faketest::created().size() > 1 ? faketest::created().back() : nullptr;
  }
  Collector collector;
};

}  // namespace

// Error identifiers 0x8001 to 0x8FFF give code 10, and 0x8000 gives 0. Selector identifiers get a
// code only through an entry name the thread knows. The value 0x9004 is named by EventLost, which
// comes before TriggerReady in name order, and so gives 11.
TEST_F(MessageThread, EventRecordsAndNumbers) {
  struct Row {
    const char* name;
    bool selector;  // the description has the EventSelector enumeration
    uint16_t identifier;
    int code;
    const char* suffix;
  };
  const Row rows[] = {
      {"GigE Vision error event with its status", true, 0x8006, 10, "- GigE Vision Errorcode: ACCESS_DENIED!"},
      {"lowest error event", true, 0x8001, 10, "- GigE Vision Errorcode: NOT_IMPLEMENTED!"},
      {"error event without a status of its own", true, 0x8010, 10, ""},
      {"last error event", true, 0x8FFF, 10, "- GigE Vision Errorcode: ERROR!"},
      {"error events need no EventSelector", false, 0x8003, 10, "- GigE Vision Errorcode: INVALID_ADDRESS!"},
      {"entry FrameStart", true, 0x9000, 19, ""},
      {"entry Line3FallingEdge", true, 0x9002, 28, ""},
      {"entry Software, numbered only by the event selector", true, 0x9001, 0, ""},
      {"entry Counter8Start, numbered only by the event selector", true, 0x9005, 0, ""},
      {"entry Timer1Start, numbered only by the event selector", true, 0x9006, 0, ""},
      {"entry IOChanged", true, 0x9007, 1, ""},
      {"two entries of one value: the first in map order names it", true, 0x9004, 11, ""},
      {"no entry with the identifier", true, 0x9005, 0, ""},
      {"entry value above 16 bits does not match", true, 0x9003, 0, ""},
      {"no EventSelector node", false, 0x9000, 0, ""},
      {"just below the error events", true, 0x8000, 0, ""},
  };
  // Each row gets a fresh camera and thread, and the trace is cleared, so the trace check sees
  // only this command.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CGigeCamera_QKT* cam = buildWith(r.selector ? kEventSelector : "");
    CMessageThread t;
    t.attach(cam, &Collector::onMessage, &collector);
    collector.got.clear();
    korvahost::TraceSink::clear();
    feed(t, command(0x00C0, 0x1234, {{r.identifier, 0x01020304, 0xA0B0C0D0}}));
    ASSERT_EQ(collector.got.size(), 1u);
    const KORVA_Message& m = collector.got[0].message;
    // An EVENT record carries no data, so its size is 0.
    EXPECT_EQ(m.size, 0u);
    EXPECT_EQ(m.requestId, 0x1234);
    EXPECT_EQ(m.eventId, r.code);
    EXPECT_EQ(m.timestampHigh, 0x01020304u);
    EXPECT_EQ(m.timestampLow, 0xA0B0C0D0u);
    char line[128];
    // The expected trace shows the time stamp as 16 hex digits, the request id in decimal and the
    // code as four lower-case hex digits. For example, code 10 appears as "0x000a", followed by
    // the status suffix.
    std::snprintf(line, sizeof line, "[01020304a0b0c0d0]: MSG Nbr: %d received - Event 0x%04x %s", 0x1234, r.code,
                  r.suffix);
    EXPECT_TRUE(traced(cam, KORVA_TRACE_DETAIL_INFO, line)) << line;
    camera.reset();
  }
}

// One command with three records gives three callbacks with the same request id. The empty suffix
// on 0x8010 shows that the first record's error text is not carried over to the next record.
TEST_F(MessageThread, OneCallbackPerRecordAndSuffixesDoNotCarryOver) {
  CGigeCamera_QKT* cam = buildWith(kEventSelector);
  CMessageThread t;
  t.attach(cam, &Collector::onMessage, &collector);
  korvahost::TraceSink::clear();
  feed(t, command(0x00C0, 9, {{0x8006, 1, 2}, {0x8010, 3, 4}, {0x9000, 5, 6}}));
  ASSERT_EQ(collector.got.size(), 3u);
  const int codes[] = {10, 10, 19};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(collector.got[i].message.size, 0u);
    EXPECT_EQ(collector.got[i].message.requestId, 9);
    EXPECT_EQ(collector.got[i].message.eventId, codes[i]);
    EXPECT_EQ(collector.got[i].message.timestampHigh, 2 * i + 1);
    EXPECT_EQ(collector.got[i].message.timestampLow, 2 * i + 2);
    EXPECT_EQ(collector.users[i], &collector);
  }
  EXPECT_TRUE(traced(cam, 0x44, "[0000000100000002]: MSG Nbr: 9 received - Event 0x000a - GigE Vision Errorcode: "
                                "ACCESS_DENIED!"));
  EXPECT_TRUE(traced(cam, 0x44, "[0000000300000004]: MSG Nbr: 9 received - Event 0x000a "));
  EXPECT_TRUE(traced(cam, 0x44, "[0000000500000006]: MSG Nbr: 9 received - Event 0x0013 "));

  // Without a callback the events are still traced.
  t.mCallback = nullptr;
  korvahost::TraceSink::clear();
  feed(t, command(0x00C0, 10, {{0x8006, 1, 2}}));
  EXPECT_EQ(collector.got.size(), 3u);
  EXPECT_EQ(linesAt(cam, 0x44), 1);
}

// There are 22 data bytes, so five whole words are reported while size stays 22. The last whole
// word is bytes 16 to 19, which are 01 02 03 04. The little-endian row's expected values assume a
// little-endian host, since the words are read with memcpy.
TEST_F(MessageThread, EventDataWordsInHostOrder) {
  const Bytes data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                      0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF0, 0xF1};  // 22: 5 whole words
  struct Row {
    const char* name;
    bool bigEndian;
    uint32_t first, last;
  } rows[] = {
      {"big-endian device: words swapped into host order", true, 0x11223344u, 0x01020304u},
      {"little-endian device: words as they came", false, 0x44332211u, 0x04030201u},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CGigeCamera_QKT* cam = buildWith(kEventSelector);
    cam->mBigEndianDevice = r.bigEndian;
    CMessageThread t;
    t.attach(cam, &Collector::onMessage, &collector);
    collector.got.clear();
    korvahost::TraceSink::clear();
    // The EVENTDATA code is 0x00C2. A time stamp of high 0 and low 0x10 appears in the trace as
    // sixteen digits ending in 10.
    feed(t, command(0x00C2, 77, {{0x9000, 0, 0x10}}, data));
    ASSERT_EQ(collector.got.size(), 1u);
    const Received& g = collector.got[0];
    EXPECT_EQ(g.message.size, 22u);
    EXPECT_EQ(g.message.eventId, 19);
    ASSERT_EQ(g.words.size(), 5u);
    EXPECT_EQ(g.words[0], r.first);
    EXPECT_EQ(g.words[4], r.last);
    char line[256];
    std::snprintf(line, sizeof line,
                  "[0000000000000010]: MSG Nbr: 77 received - Event 0x0013 Data: %08X Data: %08X Data: %08X "
                  "Data: %08X Data: %08X ",
                  g.words[0], g.words[1], g.words[2], g.words[3], g.words[4]);
    EXPECT_TRUE(traced(cam, 0x44, line)) << line;
  }
}

TEST_F(MessageThread, MalformedCommandsGiveNoRecord) {
  CGigeCamera_QKT* cam = buildWith(kEventSelector);
  struct Row {
    const char* name;
    Bytes packet;
    size_t callbacks;
  };
  // The header and one record take 24 bytes; cutting the command to 23 leaves the record
  // incomplete.
  Bytes shortData = command(0x00C2, 5, {{0x9000, 1, 2}});
  shortData.resize(23);
  const Row rows[] = {
      {"command 0x00C4", command(0x00C4, 5, {{0x9000, 1, 2}}), 0},
      {"EVENTDATA shorter than its record", shortData, 0},
      {"header only", Bytes{0x42, 0x01, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x05}, 0},
      {"shorter than a header", Bytes{0x42, 0x01, 0x00, 0xC0}, 0},
      {"EVENT announcing more records than it holds", command(0x00C0, 5, {{0x9000, 1, 2}}, {}, 48), 1},
      {"EVENT with a trailing part record", command(0x00C0, 5, {{0x9000, 1, 2}}, Bytes(15, 0)), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CMessageThread t;
    t.attach(cam, &Collector::onMessage, &collector);
    collector.got.clear();
    korvahost::TraceSink::clear();
    feed(t, r.packet);
    EXPECT_EQ(collector.got.size(), r.callbacks);
    // Every record delivered is traced once at 0x44, and a rejected command traces nothing at that
    // level.
    EXPECT_EQ(linesAt(cam, 0x44), static_cast<int>(r.callbacks));
  }
  CMessageThread t;
  // A thread with no callback still traces the rejection at level 0x11, naming the code in
  // lower-case hex.
  t.attach(cam, nullptr, nullptr);
  korvahost::TraceSink::clear();
  feed(t, command(0x00C4, 5, {{0x9000, 1, 2}}));
  EXPECT_TRUE(traced(cam, 0x11, "Received invalid Event command:c4 should be c0 or c2"));
}

TEST_F(MessageThread, EventSelectorWithoutEntriesDropsTheEvent) {
  // The EventSelector here is an Integer node, so no entry can name 0x9000 and that record gives
  // no callback at all.
  CGigeCamera_QKT* cam = buildWith(kIntegerSelector);
  CMessageThread t;
  t.attach(cam, &Collector::onMessage, &collector);
  korvahost::TraceSink::clear();
  feed(t, command(0x00C0, 3, {{0x9000, 1, 2}, {0x8006, 3, 4}}));
  // Only the error event, which needs no entry, is delivered.
  ASSERT_EQ(collector.got.size(), 1u);
  EXPECT_EQ(collector.got[0].message.eventId, 10);
  // A low word of 4 shows that the delivered record is the second one, the error event.
  EXPECT_EQ(collector.got[0].message.timestampLow, 4u);
}

// The data rate in mStatistics[6] is zeroed on the 50th idle pass in a row with an unchanged
// software counter; 49 passes leave it as it was.
TEST_F(MessageThread, DataRateReadsZeroAfterFiftyIdlePasses) {
  CGigeCamera_QKT* cam = buildWith("");
  CMessageThread t;
  t.attach(cam, nullptr, nullptr);
  cam->mStatistics[6] = 1000;
  for (int i = 0; i < 49; ++i) t.watchIdle();
  EXPECT_EQ(cam->mStatistics[6], 1000);
  t.watchIdle();
  EXPECT_EQ(cam->mStatistics[6], 0);
  // A new image restarts the count.
  cam->mStatistics[6] = 2000;
  for (int i = 0; i < 30; ++i) t.watchIdle();
  cam->mLastSoftwareCounter = 1;
  // The pass that sees a changed counter starts the count again, so 49 further passes keep 2000
  // and the 50th zeroes it.
  t.watchIdle();  // changed: count back to 0
  for (int i = 0; i < 49; ++i) t.watchIdle();
  EXPECT_EQ(cam->mStatistics[6], 2000);
  t.watchIdle();
  EXPECT_EQ(cam->mStatistics[6], 0);
}

// Registration needs exactly one message channel and either event capability, since event data
// alone is enough. Success shows as a running thread and a non-zero register 0x0B00.
TEST_F(MessageThread, RegistrationNeedsOneChannelAndEvents) {
  struct Row {
    const char* name;
    uint32_t channels;
    bool event, eventData;
    int result;
  } rows[] = {
      {"two message channels", 2, true, true, KORVA_NOT_IMPLEMENTED},
      {"no message channel", 0, true, false, KORVA_NOT_IMPLEMENTED},
      {"no event capability", 1, false, false, KORVA_NOT_IMPLEMENTED},
      {"event data only", 1, false, true, KORVA_OK},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CGigeCamera_QKT* cam = openedForEvents();
    dev.regs[0x0900] = r.channels;
    cam->mCapEvent = r.event;
    cam->mCapEventData = r.eventData;
    EXPECT_EQ(cam->registerMessageCallback(&Collector::onMessage, &collector), r.result);
    EXPECT_EQ(cam->mMessageThread.isRunning(), r.result == KORVA_OK);
    EXPECT_EQ(dev.regs[0x0B00] != 0, r.result == KORVA_OK);
    camera.reset();
  }
}

TEST_F(MessageThread, RegisteredCallbackReceivesEventsUntilRelease) {
  CGigeCamera_QKT* cam = openedForEvents();
  korvahost::TraceSink::clear();
  ASSERT_EQ(cam->registerMessageCallback(&Collector::onMessage, &collector), KORVA_OK);
  EXPECT_TRUE(cam->mMessageThread.isRunning());
  char ok[128];
  // The success trace at level 0x14 includes the camera's pointer.
  std::snprintf(ok, sizeof ok, "CGigeCamera::registerMessageCallback OK this 0x%p", static_cast<void*>(cam));
  EXPECT_TRUE(traced(cam, 0x14, ok)) << ok;
  faketest::FakeSocket* s = messageSocket();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(dev.regs[0x0B00], 0u);

  // A second registration keeps the first callback.
  Collector other;
  // The second registration returns OK, but the other collector is never called.
  EXPECT_EQ(cam->registerMessageCallback(&Collector::onMessage, &other), KORVA_OK);

  // From another address first: not an event of this device.
  s->deliver(command(0x00C0, 40, {{0x9000, 7, 8}}), dev.address + 1, 3956);
  s->deliver(command(0x00C0, 41, {{0x9002, 9, 10}}), dev.address, 3956);
  ASSERT_TRUE(collector.waitFor(1));
  {
    // The message thread writes got, so it is read under the collector's lock.
    std::lock_guard<std::mutex> lock(collector.mutex);
    EXPECT_EQ(collector.got[0].message.requestId, 41);
    EXPECT_EQ(collector.got[0].message.eventId, 28);
    EXPECT_EQ(collector.got[0].message.timestampHigh, 9u);
    EXPECT_EQ(collector.got[0].message.timestampLow, 10u);
  }
  EXPECT_EQ(other.count(), 0u);

  // Release stops the thread and clears 0x0B00, and no callback arrives after it.
  EXPECT_EQ(cam->release(), KORVA_OK);
  EXPECT_FALSE(cam->mMessageThread.isRunning());
  EXPECT_EQ(dev.regs[0x0B00], 0u);
  EXPECT_EQ(collector.count(), 1u);
}

TEST_F(MessageThread, FailedChannelOpenKeepsTheThread) {
  CGigeCamera_QKT* cam = openedForEvents();
  auto answer = sock->onSend;
  // The device refuses every register write (no privilege).
  sock->onSend = [this, answer](faketest::FakeSocket& s, const Bytes& c) {
    if (c.size() >= 8 && faketest::be16(c, 2) == 0x0082) dev.status = 0x8006;
    answer(s, c);
    dev.status = 0;
  };
  korvahost::TraceSink::clear();
  EXPECT_EQ(cam->registerMessageCallback(&Collector::onMessage, &collector), KORVA_FAILED);
  EXPECT_TRUE(traced(cam, 0x11, "CGigeCamera::registerMessageCallback failed! (No write access?)"));
  // The failed channel open leaves the thread running and no message socket in the record.
  EXPECT_TRUE(cam->mMessageThread.isRunning());
  EXPECT_EQ(record->mMsgSocket, nullptr);
  sock->onSend = answer;
  EXPECT_EQ(cam->release(), KORVA_OK);
  EXPECT_FALSE(cam->mMessageThread.isRunning());
}

TEST_F(MessageThread, StopFromInsideTheCallbackIsRefused) {
  CGigeCamera_QKT* cam = openedForEvents();
  // Both results start at 1, so a value left unchanged shows that the callback did not run.
  int releaseResult = 1, shutdownResult = 1;
  collector.extra = [&] {
    // Releasing from inside the callback returns KORVA_BUSY, and ShutdownThread returns false
    // there.
    releaseResult = cam->release();
    shutdownResult = cam->mMessageThread.ShutdownThread() ? 1 : 0;
  };
  ASSERT_EQ(cam->registerMessageCallback(&Collector::onMessage, &collector), KORVA_OK);
  faketest::FakeSocket* s = messageSocket();
  ASSERT_NE(s, nullptr);
  s->deliver(command(0x00C0, 50, {{0x8006, 1, 2}}), dev.address, 3956);
  ASSERT_TRUE(collector.waitFor(1));
  EXPECT_EQ(releaseResult, KORVA_BUSY);
  EXPECT_EQ(shutdownResult, 0);
  EXPECT_TRUE(cam->mValid);  // the release did nothing
  // The stop asked from the callback ends the thread; the host's release joins it.
  EXPECT_EQ(cam->release(), KORVA_OK);
  EXPECT_FALSE(cam->mMessageThread.isRunning());
  EXPECT_EQ(dev.regs[0x0B00], 0u);
}

TEST_F(MessageThread, NumbersComeFromTheCopyTakenAtAttach) {
  CGigeCamera_QKT* cam = buildWith(kEventSelector);
  CMessageThread t;
  t.attach(cam, &Collector::onMessage, &collector);
  // Without its node map the camera still has the numbers of the copy.
  CGenICamParser* parser = cam->mGenICamParser;
  // With the parser taken away during the feed, the numbers 19 and 28 still arrive; the parser is
  // put back right after.
  cam->mGenICamParser = nullptr;
  feed(t, command(0x00C0, 1, {{0x9000, 1, 2}, {0x9002, 3, 4}}));
  cam->mGenICamParser = parser;
  ASSERT_EQ(collector.got.size(), 2u);
  EXPECT_EQ(collector.got[0].message.eventId, 19);
  EXPECT_EQ(collector.got[1].message.eventId, 28);

  // A camera without an EventSelector at attach: every event 0 but error events,
  // whatever the node map holds later.
  CGigeCamera_QKT* plain = buildWith("");
  CMessageThread u;
  u.attach(plain, &Collector::onMessage, &collector);
  // The collector is not cleared, so these two records are entries 2 and 3. 0x9000 gives 0 and the
  // error event 0x8002 gives 10.
  feed(u, command(0x00C0, 2, {{0x9000, 1, 2}, {0x8002, 3, 4}}));
  ASSERT_EQ(collector.got.size(), 4u);
  EXPECT_EQ(collector.got[2].message.eventId, 0);
  EXPECT_EQ(collector.got[3].message.eventId, 10);
}

namespace {

// An IntReg of the in-memory port that is read afresh every time.
std::string volatileReg(const std::string& name, const char* address) {
  // NoCache makes every read of the register go to the port, so any look at an entry's
  // availability appears in the port's transfer log.
  return "<IntReg Name=\"" + name + "\"><Address>" + address +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
         "<Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
}

// ExposureEnd (0x9002) is available while a register says so, so that any
// look at the entries reads the port; Software (0x9001) is a plain entry.
const std::string kPortedSelector =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Built\" VendorName=\"Korva\">\n"
    "<Category Name=\"Root\"><pFeature>EventSelector</pFeature><pFeature>ChunkModeActive</pFeature></Category>\n"
    "<Port Name=\"Device\"/>\n"
    "<Enumeration Name=\"EventSelector\">"
    "<EnumEntry Name=\"ExposureEnd\"><pIsAvailable>Present</pIsAvailable><Value>36866</Value></EnumEntry>"
    "<EnumEntry Name=\"Software\"><Value>36865</Value></EnumEntry>"
    "<pValue>SelectorReg</pValue></Enumeration>\n"
    "<Integer Name=\"Present\"><pValue>PresentReg</pValue></Integer>\n"
    "<Boolean Name=\"ChunkModeActive\"><pValue>ChunkReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue>"
    "</Boolean>\n" +
    volatileReg("SelectorReg", "0x1000") + volatileReg("PresentReg", "0x1004") + volatileReg("ChunkReg", "0x1008") +
    "</RegisterDescription>\n";

// The camera over the scripted device with a node map over an in-memory port
// whose log records the calling thread of every transfer.
class MessageThreadBesideFeatureCalls : public TranslationTest {
 protected:
  CGigeCamera_QKT* opened() {
    onWire(description());
    nodes.reset(new gentest::NodeMap);
    // Setting 1 at 0x1004 makes Present read 1, so ExposureEnd is available.
    nodes->poke32(0x1004, 1);
    nodes->parser.reset(new CGenICamParser(kPortedSelector, &nodes->port));
    // The camera's own parser is deleted, and the camera takes ownership of the new one through
    // release().
    delete camera->mGenICamParser;
    camera->mGenICamParser = nodes->parser.release();
    camera->mOpened = true;
    camera->mControlAccess = true;
    camera->mCapEvent = true;
    dev.regs[0x0900] = 1;
    return camera.get();
  }
  Collector collector;
};

}  // namespace

TEST_F(MessageThreadBesideFeatureCalls, EventDuringAFeatureCallIsNumberedWithoutTheNodeMap) {
  CGigeCamera_QKT* cam = opened();
  // The host thread's id, compared later against the thread recorded for each port transfer.
  const std::thread::id host = std::this_thread::get_id();

  ASSERT_EQ(cam->registerMessageCallback(&Collector::onMessage, &collector), KORVA_OK);
  // The copy was taken here, on the host's thread, through the port.
  EXPECT_FALSE(nodes->port.transfers.empty());
  faketest::FakeSocket* s = faketest::created().size() > 1 ? faketest::created().back() : nullptr;
  ASSERT_NE(s, nullptr);

  // While the refresh reads its node, two events arrive and are delivered.
  bool fired = false, delivered = false;
  // The hook runs on the host thread inside a port transfer and fires only once. It delivers two
  // events and waits for both, so they are handled while the host is in the middle of a node map
  // call.
  nodes->port.duringTransfer = [&](const FakePort::Transfer&) {
    if (fired) return;
    fired = true;
    s->deliver(command(0x00C0, 60, {{0x9002, 1, 2}, {0x9001, 3, 4}}), dev.address, 3956);
    delivered = collector.waitFor(2);
  };
  // Refreshing this Boolean feature reads through the port and so triggers the hook.
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_USEINFOHEADER, Shape::kBool);
  EXPECT_TRUE(cam->refresh_feature(f, nullptr));
  nodes->port.duringTransfer = nullptr;
  ASSERT_TRUE(fired);
  ASSERT_TRUE(delivered);
  {
    std::lock_guard<std::mutex> lock(collector.mutex);
    // ExposureEnd gives 17 from the copy taken at registration, while Software gives 0.
    EXPECT_EQ(collector.got[0].message.eventId, 17);
    EXPECT_EQ(collector.got[1].message.eventId, 0);  // Software: not one of the thread's numbers
  }

  EXPECT_EQ(cam->release(), KORVA_OK);
  // Every transfer of the node map ran on the host's thread.
  for (const FakePort::Transfer& t : nodes->port.transfers) EXPECT_EQ(t.thread, host) << std::hex << t.address;
}
