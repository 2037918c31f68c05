// Register and memory access of the camera object, with host result codes,
// the privilege rule for register writes and the device's GVCP capabilities,
// and the two text command consoles.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/EvisionCamera.h"
#include "framework/kuclock.h"

namespace {
constexpr int kMaxWords = EvisionCamera::kMaxMemWords;  // 134

// Turns every transport result other than EVLIB_OK into KORVA_FAILED, so the cause of a failure is
// not passed on.
int okOrFailed(int evlib) { return evlib == static_cast<int>(EVLIB_OK) ? KORVA_OK : KORVA_FAILED; }

// Carriage returns, line feeds and spaces removed from both ends.
std::string trimConsole(const char* text) {
  // A null text counts as empty. "  w 10\r\n" becomes "w 10", and a text of only blanks becomes
  // empty.
  std::string s = text ? text : "";
  const char* ws = "\r\n ";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Up to `n` characters from `p` read as one hexadecimal number; stops at the
// first character that is not a digit.
uint32_t hexAt(const std::string& s, size_t pos, size_t n) {
  uint32_t v = 0;
  for (size_t i = pos; i < s.size() && i < pos + n && isHex(s[i]); ++i) {
    char c = s[i];
    // Letters are folded to lower case by setting bit 0x20: hexAt("1aF", 0, 8) gives 0x1AF, and
    // with n = 2 it gives 0x1A.
    uint32_t d = (c >= '0' && c <= '9') ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
    v = (v << 4) | d;
  }
  return v;
}
}  // namespace

// ---------------------------------------------------------------------------
// Register and memory operations

int CGigeCameraBase::WriteRegister(int address, int value) {
  // Writes need control access. GEV_STATUS_BUSY is the only device status passed on as its own
  // host code, KORVA_DEVICE_BUSY.
  if (!mControlAccess || !mEvisionCamera) return KORVA_FAILED;
  unsigned short index = 0;
  int r = mEvisionCamera->WriteRegister(address, value, &index);
  if (r == static_cast<int>(EVLIB_OK)) return KORVA_OK;
  if (r == static_cast<int>(GEV_STATUS_BUSY)) return KORVA_DEVICE_BUSY;
  return KORVA_FAILED;
}

int CGigeCameraBase::WriteRegisterSet(int* addresses, int* values, int n) {
  if (!mControlAccess || !mEvisionCamera) return KORVA_FAILED;
  // An empty set reports success before the pointers are checked.
  if (n < 1) return KORVA_OK;
  if (!addresses || !values) return KORVA_FAILED;
  // With the concatenation capability the whole set goes out in one transport call. Otherwise the
  // writes go one at a time and stop at the first failure, leaving the earlier ones written.
  if (mCapConcatenation) return okOrFailed(mEvisionCamera->WriteRegisterSet(addresses, values, n));
  for (int i = 0; i < n; ++i)
    if (WriteRegister(addresses[i], values[i]) != KORVA_OK) return KORVA_FAILED;
  return KORVA_OK;
}

int CGigeCameraBase::ReadRegister(int address, int* value) {
  // Reads need no control access; *value is written only on success.
  if (!mEvisionCamera || !value) return KORVA_FAILED;
  int v = 0;
  if (mEvisionCamera->ReadRegister(address, &v) != static_cast<int>(EVLIB_OK)) return KORVA_FAILED;
  *value = v;
  return KORVA_OK;
}

int CGigeCameraBase::ReadRegisterSet(int* addresses, int* values, int n) {
  if (n < 1) return KORVA_OK;
  if (!mEvisionCamera || !addresses || !values) return KORVA_FAILED;
  // Same split as WriteRegisterSet: one call with concatenation, otherwise one read per address
  // that stops at the first failure.
  if (mCapConcatenation) return okOrFailed(mEvisionCamera->ReadRegisterSet(addresses, values, n));
  for (int i = 0; i < n; ++i)
    if (ReadRegister(addresses[i], &values[i]) != KORVA_OK) return KORVA_FAILED;
  return KORVA_OK;
}

int CGigeCameraBase::WriteMemory(int address, int* words, int count, bool waitForAck) {
  // Memory writes depend on the device's write-memory capability and report KORVA_NOT_SUPPORTED
  // without it; ReadMemory has no such check.
  if (!mCapWriteMem) return KORVA_NOT_SUPPORTED;
  if (!mEvisionCamera) return KORVA_FAILED;
  return okOrFailed(mEvisionCamera->WriteMem(address, words, count, waitForAck));
}

int CGigeCameraBase::ReadMemory(int address, int* words, int* count) {
  if (!mEvisionCamera) return KORVA_FAILED;
  return okOrFailed(mEvisionCamera->ReadMem(address, words, count));
}

int CGigeCameraBase::ReadCameraRegister(int address, int& value) { return ReadRegister(address, &value); }

int CGigeCameraBase::WriteCameraRegister(int address, int value) { return WriteRegister(address, value); }

int CGigeCameraBase::SwapString(unsigned int* words, int n) {
  // Each 32-bit word is byte-reversed in place; a null array or an n below 1 changes nothing.
  for (int i = 0; words && i < n; ++i) words[i] = __builtin_bswap32(words[i]);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Console A: "%c %x %x" on registers in the console window 0xCCCC0000.

bool parseConsoleA(const char* text, char* letter, uint32_t* address, uint32_t* value) {
  std::string t = trimConsole(text);
  char c = '0';
  unsigned int a = 0, v = 0;
  // An empty text gives EOF, not 0: it counts as parsed and sends nothing.
  int n = std::sscanf(t.c_str(), "%c %x %x", &c, &a, &v);
  // A letter with no numbers after it still counts as parsed, with address and value left at 0.
  if (n == 0) return false;
  *letter = c;
  *address = a;
  *value = v;
  return true;
}

bool CGigeCameraBase::Command(CKuString text, CKuString& reply) {
  char letter = '0';
  uint32_t address = 0, value = 0;
  if (!parseConsoleA(text.GetString(), &letter, &address, &value)) return false;
  // Every address lands in the console window: "w 10 5" writes 5 to 0xCCCC0010 and replies "5".
  address |= 0xCCCC0000u;
  // A register access that failed is a failed command, not a reply.
  if (letter == 'w') {
    if (WriteRegister(static_cast<int>(address), static_cast<int>(value)) != KORVA_OK) return false;
    reply.Format("%X", value);
  } else if (letter == 'r') {
    int v = static_cast<int>(value);
    // The reply is the value read back, in upper-case hex without leading zeros.
    if (ReadRegister(static_cast<int>(address), &v) != KORVA_OK) return false;
    reply.Format("%X", static_cast<unsigned int>(v));
  }
  // Letters other than w and r send nothing and still return true, with the reply unchanged.
  return true;
}

// ---------------------------------------------------------------------------
// Console B: W/R on registers and memory.

int parseConsoleB(const char* rawText, ConsoleBRequest* req) {
  if (!req) return KORVA_INVALID_PARAMETER;
  *req = ConsoleBRequest();
  const std::string s = trimConsole(rawText);
  // A state machine walks the trimmed text once: the command letter, then up to 8 address digits,
  // then the data for a write or up to 4 length digits for a read.
  enum { kCommand, kAddress, kData, kLength, kDone } state = kCommand;
  std::string digits;  // address or length digits
  size_t dataStart = std::string::npos;
  size_t dataDigits = 0;
  const size_t n = s.size();
  for (size_t i = 0; i < n && state != kDone; ++i) {
    const char c = s[i];
    const bool last = i + 1 == n;
    switch (state) {
      case kCommand:
        if (c == 'W' || c == 'w')
          req->write = true;
        else if (c == 'R' || c == 'r')
          req->write = false;
        else
          return KORVA_INVALID_PARAMETER;
        state = kAddress;
        break;
      case kAddress:
        if (isHex(c)) {
          digits += c;
          // The address ends after 8 digits, at a space, or at the end of the text. A read that
          // ends right after its address reads one register, so "R 1000" gives length 4.
          if (digits.size() == 8 || last) {
            req->address = hexAt(digits, 0, 8);
            digits.clear();
            if (req->write) {
              state = kData;
            } else if (last) {
              req->length = 4;
              state = kDone;
            } else {
              state = kLength;
            }
          }
        } else if (c == ' ' && !digits.empty()) {
          req->address = hexAt(digits, 0, 8);
          digits.clear();
          state = req->write ? kData : kLength;
        }
        break;
      case kData:
        // Data digits are only counted here and read back from the text afterwards, so they are
        // taken as one run that starts at dataStart.
        if (isHex(c)) {
          if (dataStart == std::string::npos) dataStart = i;
          ++dataDigits;
          if (last) {
            // Up to 8 digits form one register value. Longer data must be a multiple of 4 digits
            // and counts as dataDigits / 2 bytes, so 12 digits give 6 bytes.
            if (dataDigits <= 8) {
              req->value = hexAt(s, dataStart, 8);
              req->dataLength = 4;
            } else if (dataDigits % 4 == 0) {
              req->dataLength = static_cast<int>(dataDigits / 2);
            } else {
              return KORVA_INVALID_PARAMETER;
            }
            state = kDone;
          }
        }
        break;
      case kLength:
        if (isHex(c)) {
          digits += c;
          if (digits.size() == 4 || last) {
            uint32_t v = hexAt(digits, 0, 4);
            // The length must be a multiple of 4, and 4 is added to it: "R 1000 0C" gives 12 + 4 =
            // 16 bytes, which is four words.
            if (v % 4 != 0) return KORVA_INVALID_PARAMETER;
            req->length = static_cast<int>(v + 4);
            state = kDone;
          }
        }
        break;
      case kDone:
        break;
    }
  }
  // A text that ends before its data or length is complete, such as "W 1000", is refused.
  if (state != kDone) return KORVA_INVALID_PARAMETER;
  if (!req->write) {
    // One memory read carries at most 134 words.
    if (req->length > 4 * kMaxWords) return KORVA_INVALID_PARAMETER;
    return KORVA_OK;
  }
  if (req->dataLength != 4) {
    // For 6 bytes, (6 + 2) / 4 gives 2 words. The second word is read from the 4 digits "ABCD" as
    // 0xABCD and, because 6 % 4 = 2, shifted left by 16 to 0xABCD0000.
    int words = (req->dataLength + 2) / 4;
    if (words > kMaxWords) return KORVA_INVALID_PARAMETER;
    for (int w = 0; w < words; ++w) req->words[w] = hexAt(s, dataStart + 8 * size_t(w), 8);
    int rest = req->dataLength % 4;
    if (rest != 0 && words > 0) req->words[words - 1] <<= 8 * rest;
    req->wordCount = words;
  }
  return KORVA_OK;
}

int CGigeCameraBase::Command(CKuString text, CKuString& reply, unsigned int) {
  ConsoleBRequest req;
  if (parseConsoleB(text.GetString(), &req) != KORVA_OK) return KORVA_INVALID_PARAMETER;
  if (!req.write) {
    // A 4-byte read uses the register path; its reply is formatted even on failure and then shows
    // 0.
    if (req.length == 4) {
      int v = 0;
      int r = ReadRegister(static_cast<int>(req.address), &v);
      reply.Format("%X", static_cast<unsigned int>(v));
      return r;
    }
    // Longer reads fetch length / 4 words and reply with each word as 8 hex digits, up to the
    // count that ReadMemory leaves.
    int count = req.length / 4;
    int words[kMaxWords] = {};
    int r = ReadMemory(static_cast<int>(req.address), words, &count);
    CKuString out;
    for (int i = 0; r == KORVA_OK && i < count && i < kMaxWords; ++i)
      out.FormatAppend("%08X", static_cast<unsigned int>(words[i]));
    reply = out;
    return r;
  }
  if (req.dataLength == 4) {
    int r = WriteRegister(static_cast<int>(req.address), static_cast<int>(req.value));
    reply.Format("%X", req.value);
    return r;
  }
  // Multi-word writes wait for the acknowledgement and reply with an empty text.
  int r = WriteMemory(static_cast<int>(req.address), reinterpret_cast<int*>(req.words), req.wordCount, true);
  reply = "";
  return r;
}

// ---------------------------------------------------------------------------
// Mailbox in device memory: request at 0x80104, ready flag at 0x80000,
// response from 0x80004.

bool CGigeCameraBase::Serialize(char* request, unsigned int requestWords, char* response,
                                unsigned int responseBytes, int) {
  // Requests are limited to 128 words and responses to 134 words, the sizes of the local buffers.
  if (requestWords > 128 || !mEvisionCamera || !request || !response) return false;
  if (responseBytes / 4 > static_cast<unsigned int>(kMaxWords)) return false;
  int words[128] = {};
  std::memcpy(words, request, 4 * size_t(requestWords));
  if (requestWords > 0 &&
      mEvisionCamera->WriteMem(0x80104, words, static_cast<int>(requestWords), true) != static_cast<int>(EVLIB_OK))
    return false;
  // The device is given time before the ready flag at 0x80000 is read; a flag of zero fails the
  // call.
  KU_Sleep(100);
  int ready = 0;
  if (mEvisionCamera->ReadRegister(0x80000, &ready) != static_cast<int>(EVLIB_OK) || ready == 0) return false;
  // The response is zeroed first, so bytes after the last whole word stay 0: a 10-byte response
  // reads 2 words and leaves the last 2 bytes at zero.
  std::memset(response, 0, responseBytes);
  int count = static_cast<int>(responseBytes / 4);
  if (count > 0) {
    int got[kMaxWords] = {};
    if (mEvisionCamera->ReadMem(0x80004, got, &count) != static_cast<int>(EVLIB_OK)) return false;
    // Words from a big-endian device are byte-reversed before they are copied out.
    if (mBigEndianDevice) SwapString(reinterpret_cast<unsigned int*>(got), count);
    std::memcpy(response, got, 4 * size_t(count));
  }
  return true;
}
