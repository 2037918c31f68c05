// Construction of the camera base: byte order, capabilities and platform
// marker of the device, the GenICam description fetched by the URL
// registers, the node map over the camera's own port, and the feature tree;
// the base part of open; the release of the feature tree.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/system/GigeManager.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "framework/findfile.h"
#include "framework/unzip.h"

namespace {
// Number of 32-bit words in the URL area. At four bytes per word, one ReadMem call and one stack
// buffer hold the whole URL.
constexpr int kUrlWords = GIGE_URL_BYTES / 4;  // 128
// The manufacturer-specific info is cut to this many characters before it is searched. strnlen
// stops at the first zero or at 48 characters, whichever comes first.
constexpr size_t kSpecInfoWidth = 48;

// Unsigned hexadecimal with an optional 0x/0X prefix, in 64 bits; trailing
// blanks are allowed, anything else is not.
bool parseHex(std::string t, uint64_t* out) {
  // Trailing blanks are stripped, so "0x1000 \r\n" still parses. Leading blanks are not stripped
  // and make the parse fail.
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.pop_back();
  size_t i = 0;
  // The prefix is skipped only when both characters are present. A lone "0x", or an empty string,
  // leaves i equal to the size and is rejected on the next line.
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) i = 2;
  if (i == t.size()) return false;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    uint64_t d;
    if (c >= '0' && c <= '9')
      d = uint64_t(c - '0');
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
      d = uint64_t((c | 0x20) - 'a' + 10);
    else
      return false;
    // Each digit shifts the value four bits. The check after every digit keeps the value within 32
    // bits, so the 64-bit value can never overflow. "100000000" (nine digits) reaches 0x100000000
    // and fails; "000000001" passes.
    v = (v << 4) | d;
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = v;
  return true;
}

// Case-insensitive equality of two NUL-terminated strings. It is true only if both strings end at
// the same point, so "ab" against "abc" is false.
bool upperEqual(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}
}  // namespace

// ---------------------------------------------------------------------------
// URLs

bool isBareFileName(const std::string& name) {
  // Rejects an empty name, a name over NAME_MAX, either slash, an embedded NUL (possible inside a
  // std::string), and any "..", even inside a name such as "a..b".
  if (name.empty() || name.size() > NAME_MAX) return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (name.find('\0') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return true;
}

// The default-constructed url is returned for null bytes. usable is set only when the form's own
// fields pass their checks.
GigeDescriptionUrl parseDescriptionUrl(const unsigned char* bytes, size_t size) {
  GigeDescriptionUrl url;
  if (!bytes) return url;
  if (size > GIGE_URL_BYTES) size = GIGE_URL_BYTES;
  const char* p = reinterpret_cast<const char*>(bytes);
  // The text ends at the first NUL or at the register size, so register content with no terminator
  // is still bounded.
  url.text.assign(p, strnlen(p, size));
  const std::string& t = url.text;
  size_t colon = t.find(':');
  std::string scheme = colon == std::string::npos ? t : t.substr(0, colon);
  // Set when ".zip" appears anywhere in the text, matched case-sensitively.
  url.zipped = t.find(".zip") != std::string::npos;
  // Schemes are matched by prefix and case-sensitively. The address lies between the first two
  // semicolons and the length after the second. For "Local:x.xml;10000;2A4" the address is 0x10000
  // and the length is 0x2A4 (676 bytes).
  if (scheme.compare(0, 5, "Local") == 0) {
    url.form = GigeDescriptionUrl::kLocal;
    size_t a = t.find(';');
    size_t b = a == std::string::npos ? a : t.find(';', a + 1);
    uint64_t address = 0, length = 0;
    // With no first semicolon, b is npos and the test short-circuits before any substr uses a + 1.
    if (b == std::string::npos || !parseHex(t.substr(a + 1, b - a - 1), &address) ||
        !parseHex(t.substr(b + 1), &length))
      return url;
    // The description is read in whole words, at most the description cap,
    // and must lie inside the 32-bit address space.
    uint64_t rounded = (length + 3) & ~3ull;
    // The address must be word-aligned, and the rounded end must stay within 2^32. For example,
    // address 0xFFFFF000 with length 0x1001 rounds to 0x1004 and ends at 0x100000004, so it is
    // rejected.
    if ((address & 3) != 0 || length == 0 || length > GIGE_MAX_DESCRIPTION_BYTES ||
        address + rounded > 0x100000000ull)
      return url;
    url.address = static_cast<uint32_t>(address);
    url.length = static_cast<uint32_t>(length);
    url.usable = true;
  } else if (scheme.compare(0, 4, "http") == 0) {
    // The prefix also matches "https". This form is never marked usable.
    url.form = GigeDescriptionUrl::kWeb;
  } else if (scheme.compare(0, 4, "File") == 0) {
    url.form = GigeDescriptionUrl::kFile;
    url.fileName = colon == std::string::npos ? std::string() : t.substr(colon + 1);
    url.usable = isBareFileName(url.fileName);
  } else {
    url.form = GigeDescriptionUrl::kOther;
  }
  return url;
}

// ---------------------------------------------------------------------------
// Files

FILE* loadCaseInSensitiveFileName(CKuString directory, CKuString name, int& count) {
  // An empty directory means the current directory.
  std::string dir = directory.IsEmpty() ? "." : directory.GetString();
  std::string want = name.GetString();
  if (want.empty() || !isBareFileName(want)) return nullptr;
  const char first = want[0];
  // The listing pattern is case-sensitive, so both cases of the first character are tried. The
  // full name is then compared case-insensitively.
  const char starts[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(first))),
                          static_cast<char>(std::toupper(static_cast<unsigned char>(first)))};
  for (int pass = 0; pass < 2; ++pass) {
    // A first character with no case, such as '3', would list the same entries twice, so the
    // second pass is skipped.
    if (pass == 1 && starts[1] == starts[0]) break;
    // The first character is matched literally, also a pattern character.
    std::string pattern = dir + "/";
    // Escaped so that a name starting with '*' or '?' does not list every file.
    if (starts[pass] == '*' || starts[pass] == '?' || starts[pass] == '[' || starts[pass] == '\\')
      pattern += '\\';
    pattern += starts[pass];
    pattern += '*';
    _finddata_t data;
    long h = _findfirst(pattern.c_str(), &data);
    if (h == -1) continue;
    FILE* found = nullptr;
    do {
      // Only the first pass adds to count, and it adds to the caller's value without resetting it.
      if (pass == 0) ++count;
      if (!upperEqual(data.name, want.c_str())) continue;
      std::string path = dir + "/" + data.name;
      struct stat st;
      // Only regular files are opened. A directory with the wanted name is skipped and the search
      // goes on.
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found = std::fopen(path.c_str(), "rb");
    } while (!found && _findnext(h, &data) == 0);
    // The handle is closed whether or not a file was found. A returned FILE* belongs to the
    // caller, who must close it.
    _findclose(h);
    if (found) return found;
  }
  return nullptr;
}

// Looks in the current directory first, then in each PATH entry in order. Existence is tested by
// opening and then closing the file. The path written back uses the caller's spelling of the name,
// not the spelling found on disk: asking for "CAM.XML" when "cam.xml" exists gives "dir/CAM.XML".
bool LoadConfigXML(const char* name, char* path, size_t pathSize) {
  if (!name || !path || !*name || !isBareFileName(name)) return false;
  int count = 0;
  if (FILE* f = loadCaseInSensitiveFileName(".", name, count)) {
    std::fclose(f);
    std::snprintf(path, pathSize, "%s", name);
    return true;
  }
  const char* env = std::getenv("PATH");
  if (!env) return true;
  std::string list = env;
  size_t start = 0;
  // Empty entries, for example from "::", are skipped rather than read as the current directory.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    if (FILE* f = loadCaseInSensitiveFileName(dir.c_str(), name, count)) {
      std::fclose(f);
      std::string full = dir + "/" + name;
      // A full path that does not fit gives false instead of a truncated path.
      if (full.size() + 1 > pathSize) return false;
      std::snprintf(path, pathSize, "%s", full.c_str());
      return true;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// CGenicamFeature

CGenicamFeature::CGenicamFeature(int id, const char* text)
    : mId(id), mDescription(), mStateSize(0), mImplemented(false), mAvailable(false), mLocked(false),
      mEnabled(false), mNext(nullptr), mSub(nullptr), mValue(nullptr) {
  // At most 256 characters; the rest stays zero.
  if (text) std::memcpy(mDescription, text, strnlen(text, sizeof mDescription));
}
int CGenicamFeature::getId(int* id) {
  if (!id) return KORVA_INVALID_PARAMETER;
  *id = mId;
  return KORVA_OK;
}
int CGenicamFeature::getDescriptionLength(int* length) {
  if (!length) return KORVA_INVALID_PARAMETER;
  *length = 0;
  return KORVA_OK;
}
int CGenicamFeature::getDescription(char* buffer, int length) {
  if (!buffer) return KORVA_INVALID_PARAMETER;
  if (length < 1) return KORVA_OK;
  std::memset(buffer, 0, static_cast<size_t>(length));
  // The buffer is zeroed first and at most length - 1 characters are copied, so the result is
  // always terminated. With length 5, "Exposure" becomes "Expo".
  std::memcpy(buffer, mDescription, strnlen(mDescription, std::min<size_t>(sizeof mDescription, size_t(length) - 1)));
  return KORVA_OK;
}
int CGenicamFeature::getNext(CGenicamFeature** next) {
  if (!next) return KORVA_INVALID_PARAMETER;
  *next = mNext;
  return KORVA_OK;
}
int CGenicamFeature::getValue(IKUValue** value) {
  if (!value) return KORVA_INVALID_PARAMETER;
  *value = mValue;
  return KORVA_OK;
}
int CGenicamFeature::getSub(CGenicamFeature** sub) {
  if (!sub) return KORVA_INVALID_PARAMETER;
  *sub = mSub;
  // *sub is written even on failure, so a caller gets nullptr together with KORVA_FAILED.
  return mSub ? KORVA_OK : KORVA_FAILED;
}
int CGenicamFeature::setNext(CGenicamFeature* next) {
  mNext = next;
  return KORVA_OK;
}
int CGenicamFeature::setSub(CGenicamFeature* sub) {
  mSub = sub;
  return KORVA_OK;
}
int CGenicamFeature::setValue(IKUValue* value) {
  mValue = value;
  return KORVA_OK;
}
int CGenicamFeature::setState(KORVA_FeatureState* state) {
  // Only a state block whose size field is 8 is accepted. getState checks the same size.
  if (!state || state->size != 8) return KORVA_FAILED;
  mImplemented = state->implemented;
  mAvailable = state->available;
  mLocked = state->locked;
  mEnabled = state->enabled;
  mStateSize = 8;
  return KORVA_OK;
}
int CGenicamFeature::getState(KORVA_FeatureState* state) {
  if (!state || state->size != 8) return KORVA_INVALID_PARAMETER;
  state->implemented = mImplemented;
  state->available = mAvailable;
  state->locked = mLocked;
  state->enabled = mEnabled;
  return KORVA_OK;
}
// Adds this node and every node reachable through sub and next to n, which is not reset. A root
// with one sub and one next adds 3.
int CGenicamFeature::countElements(int& n) {
  if (mSub) mSub->countElements(n);
  if (mNext) mNext->countElements(n);
  ++n;
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Construction

CGigeCameraBase::CGigeCameraBase(EvisionCamera* device)
    : mSerialNumber(' ', 20),
      mModelName(' ', 36),
      mDeviceVersion(' ', 36),
      mManufacturerInfo(' ', 52),
      mUserDefinedName(' ', 20),
      mEvisionCamera(device) {
  // The camera holds its own reference: the record stays valid while the
  // camera exists, whatever a rediscovery does to the library's list.
  if (mEvisionCamera) mEvisionCamera->addRef();
  // construct runs inside a try because a throwing constructor gets no destructor call.
  try {
    construct();
  } catch (...) {
    // A constructor that throws runs no destructor: give back what the
    // destructor would, the reference on the record above all.
    releaseFeatures();
    // Cleanup follows the destructor's order: feature tree, then parser, then the record
    // reference.
    delete mGenICamParser;
    mGenICamParser = nullptr;
    if (mEvisionCamera) EvLib::putCamera(mEvisionCamera);
    mEvisionCamera = nullptr;
    throw;
  }
}

// The steps run in order: control check, maps, byte order, platform marker, capabilities,
// description, parser. Byte order must be known before fetchDescription, because it decides
// whether URL words are swapped.
void CGigeCameraBase::construct() {
  if (mEvisionCamera) {
    int ccp = 0;
    // The flag is only ever raised here, never cleared.
    if (mEvisionCamera->ReadCCP(&ccp) == static_cast<int>(EVLIB_OK)) mEvisionCamera->mControlValid = 1;
  }
  // nothrow allocation can leave any map null. releaseFeatures checks each one before use.
  mGenicamFeatureMap = new (std::nothrow) std::map<GENICAM_FeatureId, CGenicamFeature*>();
  mGenicamFeatureIndexMap = new (std::nothrow) std::map<GENICAM_FeatureId, int>();
  mGenicamFeatureMap2 = new (std::nothrow) std::map<GENICAM_FeatureId, CGenicamFeature*>();

  int mode = 0;
  // The top bit of the device mode register marks a big-endian device. If the read fails, the flag
  // keeps its earlier value.
  if (ReadRegister(GEV_REG_DEVICE_MODE, &mode) == KORVA_OK) mBigEndianDevice = (uint32_t(mode) & 0x80000000u) != 0;

  char* info = nullptr;
  if (mEvisionCamera && mEvisionCamera->GetManufacturerSpecInfo(&info) == static_cast<int>(EVLIB_OK) && info) {
    std::string field(info, strnlen(info, kSpecInfoWidth));
    mPlatformMarker = field.find("QV7") != std::string::npos;
  }
  readCapabilities();

  std::string text;
  bool fatal = false;
  bool found = false;
  try {
    found = fetchDescription(text, fatal);
  } catch (...) {
    // Out of memory while fetching: like a failed read.
    fatal = true;
  }
  // This returns before mValid is assigned and before any parser exists.
  if (fatal) return;  // no node map, no feature tree: the system drops the camera
  // With no description, the parser is built over empty text.
  if (!found) text.clear();

  mGenICamPort.mCamera = this;
  try {
    mGenICamParser = new CGenICamParser(text, &mGenICamPort);
    mGenicamParsed = parseGenICamXML(CKuString(text.c_str()));
    // The XML is kept only when a description was actually found.
    if (found) mGenicamXml = text.c_str();
  } catch (...) {
    mGenicamParsed = false;
  }
  mValid = mGenicamParsed;
}

CGigeCameraBase::~CGigeCameraBase() {
  releaseFeatures();
  delete mGenICamParser;
  mGenICamParser = nullptr;
  if (mEvisionCamera) EvLib::putCamera(mEvisionCamera);
  mEvisionCamera = nullptr;
}

// Bit 31 is the most significant. A value of 0x80000041 sets user name (bit 31), action (bit 6)
// and concatenation (bit 0). When the read fails, only serial number and action are set; every
// other flag keeps its value.
void CGigeCameraBase::readCapabilities() {
  int cap = 0;
  if (ReadRegister(GEV_REG_GVCP_CAPABILITY, &cap) != KORVA_OK) {
    mCapSerialNumber = true;
    mCapAction = true;
    return;
  }
  auto bit = [cap](int b) { return (uint32_t(cap) >> b & 1u) != 0; };
  mCapUserName = bit(31);
  mCapSerialNumber = bit(30);
  mCapHeartbeatDisable = bit(29);
  mCapLinkSpeed = bit(28);
  mCapCcpApplicationPort = bit(27);
  mCapManifestTable = bit(26);
  mCapTestData = bit(25);
  mCapDiscoveryAckDelay = bit(24);
  mCapWritableDiscoveryAckDelay = bit(23);
  mCapAction = bit(6);
  mCapPendingAck = bit(5);
  mCapEventData = bit(4);
  mCapEvent = bit(3);
  mCapPacketResend = bit(2);
  mCapWriteMem = bit(1);
  mCapConcatenation = bit(0);
}

// URL register 1 is tried before register 2. A local read that fails partway is fatal and stops
// the search. An unusable local URL or a file that cannot be loaded moves on to the next register.
bool CGigeCameraBase::fetchDescription(std::string& text, bool& fatal) {
  fatal = false;
  if (!mEvisionCamera) return false;
  const int registers[2] = {GIGE_URL_REGISTER_1, GIGE_URL_REGISTER_2};
  for (int reg : registers) {
    int words[kUrlWords] = {};
    int count = kUrlWords;
    if (mEvisionCamera->ReadMem(reg, words, &count) != static_cast<int>(EVLIB_OK)) continue;
    // Swapping happens only for big-endian devices, so the bytes come out in text order.
    if (mBigEndianDevice) SwapString(reinterpret_cast<unsigned int*>(words), kUrlWords);
    unsigned char bytes[GIGE_URL_BYTES];
    std::memcpy(bytes, words, sizeof bytes);
    GigeDescriptionUrl url = parseDescriptionUrl(bytes, sizeof bytes);
    std::string raw;
    switch (url.form) {
      case GigeDescriptionUrl::kLocal:
        // An address or length that cannot be used is a URL that cannot be
        // used: try the next register.
        if (!url.usable) continue;
        if (!fetchLocal(url, raw)) {
          fatal = true;
          return false;
        }
        break;
      case GigeDescriptionUrl::kFile:
        if (!url.usable || !fetchFile(url, raw)) continue;
        break;
      default:
        // Web addresses and unknown forms: no description, and the second
        // register is not asked either.
        return false;
    }
    // Zipping is decided by the URL text, not by the content. A failed unzip still returns true,
    // but with empty text.
    if (url.zipped) {
      if (!unzipFirstEntry(raw, text)) text.clear();
    } else {
      text.swap(raw);
    }
    return true;
  }
  return false;
}

bool CGigeCameraBase::fetchLocal(const GigeDescriptionUrl& url, std::string& bytes) {
  // The length is rounded up to whole words and read in chunks of up to 128 words. Length 1001
  // rounds to 1004 bytes (251 words), read as 128 and then 123 words. The result is then cut back
  // to 1001 bytes.
  const uint64_t rounded = (uint64_t(url.length) + 3) & ~3ull;
  bytes.assign(static_cast<size_t>(rounded), '\0');
  for (uint64_t done = 0; done < rounded;) {
    int words = static_cast<int>(std::min<uint64_t>(kUrlWords, (rounded - done) / 4));
    int got = words;
    int buf[kUrlWords] = {};
    // The parse check keeps address + done within 32 bits. A short read counts as failure.
    if (mEvisionCamera->ReadMem(static_cast<int>(url.address + done), buf, &got) != static_cast<int>(EVLIB_OK) ||
        got < words)
      return false;
    if (mBigEndianDevice) SwapString(reinterpret_cast<unsigned int*>(buf), words);
    std::memcpy(&bytes[static_cast<size_t>(done)], buf, 4 * size_t(words));
    done += 4 * uint64_t(words);
  }
  bytes.resize(url.length);
  return true;
}

bool CGigeCameraBase::fetchFile(const GigeDescriptionUrl& url, std::string& bytes) {
  // File URLs are looked up only in the manager's search path, case-insensitively.
  CKuString dir = g_gige.mSearchPath;
  int count = 1;
  FILE* f = loadCaseInSensitiveFileName(dir, url.fileName.c_str(), count);
  if (!f) return false;
  bool ok = false;
  if (fseeko(f, 0, SEEK_END) == 0) {
    off_t size = ftello(f);
    // Sizes above the description cap are refused. An empty file succeeds with empty bytes.
    if (size >= 0 && uint64_t(size) <= GIGE_MAX_DESCRIPTION_BYTES && fseeko(f, 0, SEEK_SET) == 0) {
      bytes.assign(static_cast<size_t>(size), '\0');
      ok = size == 0 || std::fread(&bytes[0], 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    }
  } else {
    traceOutput(KORVA_TRACE_CAMERA_ERROR, "Internal Error");
  }
  std::fclose(f);
  return ok;
}

bool CGigeCameraBase::unzipFirstEntry(const std::string& zipped, std::string& text) {
  text.clear();
  // The size must fit OpenZip's unsigned int length.
  if (zipped.empty() || zipped.size() > 0xFFFFFFFFull) return false;
  HZIP hz = OpenZip(const_cast<char*>(zipped.data()), static_cast<unsigned int>(zipped.size()), nullptr);
  if (!hz) return false;
  bool ok = false;
  ZIPENTRY entry;
  std::memset(&entry, 0, sizeof entry);
  // Only entry 0 is read, and only if its declared size is within the cap.
  if (GetZipItem(hz, 0, &entry) == ZIPRES_OK && entry.uncompressedSize >= 0 &&
      uint64_t(entry.uncompressedSize) <= GIGE_MAX_DESCRIPTION_BYTES) {
    const size_t size = static_cast<size_t>(entry.uncompressedSize);
    std::string out(size + 1, '\0');
    // One call with room for the whole declared entry: an entry that still
    // has more data than it declared is corrupt, and nothing is read twice
    // into the same place.
    ZRESULT r = UnzipItem(hz, 0, &out[0], static_cast<unsigned int>(size));
    if (r == ZIPRES_OK) {
      out.resize(size);
      text.swap(out);
      ok = true;
    }
  }
  CloseZipU(hz);
  return ok;
}

// ---------------------------------------------------------------------------
// Base open, feature tree release, defaults of the slots

int CGigeCameraBase::open() {
  // Reachability is checked again at open. A failed CCP read is not fatal while an earlier success
  // still holds.
  if (!mEvisionCamera) return KORVA_DEVICE_NOT_REACHABLE;
  int ccp = 0;
  if (mEvisionCamera->ReadCCP(&ccp) == static_cast<int>(EVLIB_OK)) mEvisionCamera->mControlValid = 1;
  if (!mEvisionCamera->mControlValid) {
    char* serial = nullptr;
    if (mEvisionCamera->GetSerialNumber(&serial) == static_cast<int>(EVLIB_OK) && serial) {
      char line[128];
      // The serial number is printed to at most 16 characters.
      std::snprintf(line, sizeof line, "Camera::open() Camera (SN: %.16s) is unreachable!", serial);
      traceOutput(KORVA_TRACE_CAMERA_WARNING, line);
    }
    return KORVA_DEVICE_NOT_REACHABLE;
  }
  // Without a parsed description, open still succeeds but leaves mSpecLevel untouched.
  if (!mGenicamParsed || !mGenICamParser) return KORVA_OK;
  auto it = mGenICamParser->userNodemap.find("KuSpec0");
  if (it != mGenICamParser->userNodemap.end()) {
    long v = 0;
    // When the node exists, getValueInt returning nullptr counts as success and its value is used.
    // Any other outcome gives 0.
    mSpecLevel = (it->second.second && it->second.second->getValueInt(&v) == nullptr) ? static_cast<int>(v) : 0;
  } else if (mCapHeartbeatDisable || mCapLinkSpeed || mCapCcpApplicationPort || mCapManifestTable || mCapTestData ||
             mCapWritableDiscoveryAckDelay || mCapAction || mCapPendingAck) {
    // Only when the node is missing and one of these capabilities is present. Otherwise mSpecLevel
    // keeps its value.
    mSpecLevel = 7;
  }
  return KORVA_OK;
}

void CGigeCameraBase::releaseFeatures() {
  // The index map holds only ints, so it is freed without deleting anything it points to.
  if (mGenicamFeatureIndexMap) {
    mGenicamFeatureIndexMap->clear();
    delete mGenicamFeatureIndexMap;
    mGenicamFeatureIndexMap = nullptr;
  }
  for (auto** map : {&mGenicamFeatureMap, &mGenicamFeatureMap2}) {
    if (!*map) continue;
    for (mGenicamFeatureIter = (*map)->begin(); mGenicamFeatureIter != (*map)->end(); ++mGenicamFeatureIter) {
      // Trees stored under key 0 are not deleted from here. Every other entry's pointer is nulled
      // after its tree is deleted.
      if (mGenicamFeatureIter->first != 0) {
        DeleteFeatureTree(mGenicamFeatureIter->second);
        mGenicamFeatureIter->second = nullptr;
      }
    }
    (*map)->clear();
    delete *map;
    *map = nullptr;
  }
  // Each pointer is nulled once freed, so a second call does nothing more.
  DeleteFeatureTree(mRootFeature);
  mRootFeature = nullptr;
}

// Parameter lists and list values are released recursively; the next chain is followed in the
// loop.
void CGigeCameraBase::DeleteValue(IKUValue* value) {
  // Iterative along the chain so a long chain does not nest deeply.
  while (value) {
    IKUValue* next = nullptr;
    IKUValue* list = nullptr;
    IKUValue* listValue = nullptr;
    value->getNext(&next);
    value->getParameterList(&list);
    value->getListValue(&listValue);
    DeleteValue(list);
    DeleteValue(listValue);
    delete value;
    value = next;
  }
}

namespace {
// The sub-tree, the value chain and the feature, then on along the next
// chain (a loop, so a long chain does not nest deeply).  The host's features
// and the plug-in's own records are walked alike.
template <class Feature>
void deleteFeatureChain(Feature* feature) {
  while (feature) {
    Feature* sub = nullptr;
    Feature* next = nullptr;
    IKUValue* value = nullptr;
    // CGenicamFeature::getSub writes nullptr even when it reports failure, so sub is always
    // defined here.
    feature->getSub(&sub);
    feature->getNext(&next);
    feature->getValue(&value);
    deleteFeatureChain(sub);
    CGigeCameraBase::DeleteValue(value);
    delete feature;
    feature = next;
  }
}
}  // namespace

void CGigeCameraBase::DeleteFeatureTree(IKUFeature* feature) { deleteFeatureChain(feature); }

void CGigeCameraBase::DeleteFeatureTree(CGenicamFeature* feature) { deleteFeatureChain(feature); }

int CGigeCameraBase::process_feature(IKUFeature*) { return KORVA_NOT_IMPLEMENTED; }
bool CGigeCameraBase::validate_feature(IKUFeature*) { return false; }
int CGigeCameraBase::enable_logging(bool) { return KORVA_OK; }
int CGigeCameraBase::setImage(IKUImage*) { return KORVA_NOT_IMPLEMENTED; }
int CGigeCameraBase::releaseImage(IKUImage*) { return KORVA_NOT_IMPLEMENTED; }
int CGigeCameraBase::detachImages() { return KORVA_NOT_IMPLEMENTED; }
int CGigeCameraBase::registerCallback(int (*)(IKUImage*, void*), void*) { return KORVA_NOT_IMPLEMENTED; }
int CGigeCameraBase::registerMessageCallback(int (*)(void*, KORVA_Message*), void*) {
  return KORVA_NOT_IMPLEMENTED;
}
int CGigeCameraBase::init(EvisionCamera* device) {
  // The new record gets its reference before the old one is given back. Passing the current record
  // changes nothing, so its reference is never dropped and then taken again.
  if (device != mEvisionCamera) {
    if (device) device->addRef();
    if (mEvisionCamera) EvLib::putCamera(mEvisionCamera);
    mEvisionCamera = device;
  }
  return KORVA_OK;
}
// Reports success without doing anything.
int CGigeCameraBase::refresh_feature(IKUFeature*) { return 0; }

namespace {
// "CGigeCamera[SN" with the given separator, the serial number, "]::", then
// the formatted text.
void traceWithSerial(CGigeCameraBase* camera, const char* sn, int level, const char* fmt, va_list args)
    __attribute__((format(printf, 4, 0)));
// The formatted text is cut at 511 characters. The result reads like "CGigeCamera[SN: 1234]::open
// failed".
void traceWithSerial(CGigeCameraBase* camera, const char* sn, int level, const char* fmt, va_list args) {
  char body[512];
  std::vsnprintf(body, sizeof body, fmt, args);
  char line[600];
  std::snprintf(line, sizeof line, "CGigeCamera[%s%s]::%s", sn, camera->mSerialNumber.GetString(), body);
  camera->traceOutput(level, line);
}
}  // namespace

void CGigeCameraBase::traceCamera(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Camera traces use the separator "SN: ".
  traceWithSerial(this, "SN: ", level, fmt, args);
  va_end(args);
}

void CGigeCameraBase::traceStream(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Stream traces use "SN " with no colon, which tells them apart from camera traces in the log.
  traceWithSerial(this, "SN ", level, fmt, args);
  va_end(args);
}
