// Locating, reading and applying ethcamcfg.xml.
#include "ethcam/system/GigeConfig.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ethcam/transport/EvLib.h"
#include "framework/CKuString.h"
#include "framework/XML.h"
#include "framework/findfile.h"

using KUFramework::System::CXML;

const char* const GIGE_CONFIG_FILE_NAME = "ethcamcfg.xml";

namespace {

struct Key {
  const char* tag;
  int GigeConfigValues::*member;
};

const Key kResendKeys[] = {
    {"MaxResendsPerImage", &GigeConfigValues::maxResendsPerImage},
    {"MaxResendsPerPacket", &GigeConfigValues::maxResendsPerPacket},
    {"FirstResendWaitPackets", &GigeConfigValues::firstResendWaitPackets},
    {"FirstResendWaitTime", &GigeConfigValues::firstResendWaitTime},
    {"NextResendWaitPackets", &GigeConfigValues::nextResendWaitPackets},
    {"NextResendWaitTime", &GigeConfigValues::nextResendWaitTime},
};
const Key kGvcpKeys[] = {
    {"ControlChannelTimeout", &GigeConfigValues::controlChannelTimeout},
    {"ControlChannelRetrys", &GigeConfigValues::controlChannelRetrys},
    {"MessageChannelTimeout", &GigeConfigValues::messageChannelTimeout},
    {"MessageChannelRetrys", &GigeConfigValues::messageChannelRetrys},
};
const Key kDiscoveryKeys[] = {
    {"GlobalDiscovery", &GigeConfigValues::globalDiscovery},
    {"DiscoveryRetrys", &GigeConfigValues::discoveryRetrys},
    {"DiscoveryTimeout", &GigeConfigValues::discoveryTimeout},
    {"DetectDeviceAdd", &GigeConfigValues::detectDeviceAdd},
    {"PnPWaitTime", &GigeConfigValues::pnpWaitTime},
    {"UseBind", &GigeConfigValues::useBind},
};
const Key kCameraKeys[] = {
    {"BufferNumber", &GigeConfigValues::bufferNumber},
    {"UseInfoHeader", &GigeConfigValues::useInfoHeader},
    {"CheckImageSettings", &GigeConfigValues::checkImageSettings},
    {"DiscardCorruptedImages", &GigeConfigValues::discardCorruptedImages},
    {"CurrentMaxMtu", &GigeConfigValues::currentMaxMtu},
    {"OptimizePacketsize", &GigeConfigValues::optimizePacketsize},
    {"IncreaseThreadPriority", &GigeConfigValues::increaseThreadPriority},
};

template <size_t N>
const Key* findKey(const Key (&keys)[N], const CKuString& tag) {
  for (const Key& k : keys)
    if (tag == k.tag) return &k;
  return nullptr;
}

// The element's text as a number: hexadecimal when it holds "0x", else
// decimal; 0 for a text that is no number.
int elementValue(CXML& doc) {
  CKuString text = doc.GetData();
  return text.ToInt();
}

// Whether the file exists under that exact path.
bool exists(const std::string& candidate) {
  _finddata_t data;
  long handle = _findfirst(candidate.c_str(), &data);
  if (handle == -1) return false;
  _findclose(handle);
  return true;
}

// Reads the whole file, at most GIGE_CONFIG_MAX_BYTES; an empty string for a
// file that cannot be opened or is longer than the cap.
std::string readCapped(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char chunk[4096];
  size_t n;
  bool tooLong = false;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (text.size() + n > static_cast<size_t>(GIGE_CONFIG_MAX_BYTES)) {
      tooLong = true;
      break;
    }
    text.append(chunk, n);
  }
  std::fclose(f);
  if (tooLong) text.clear();
  return text;
}

// Reads the keys of one section (the current element) into values.
template <size_t N>
void readSection(CXML& doc, const Key (&keys)[N], GigeConfigRead& out) {
  if (!doc.IntoElem()) return;
  while (doc.FindElem()) {
    if (const Key* k = findKey(keys, doc.GetTagName())) {
      int v = elementValue(doc);
      out.values.*(k->member) = v;
      out.keys.emplace_back(k->tag, v);
    }
  }
  doc.OutOfElem();
}

// The Resend section: the set VersionN, N from a Version element that is the
// section's first child (or from an earlier Resend section).  One pass over
// the children: the Version element can only be the first, and its own tag
// never names a set.
void readResend(CXML& doc, int& setNumber, GigeConfigRead& out) {
  if (!doc.IntoElem()) return;
  bool first = true;
  CKuString want;
  while (doc.FindElem()) {
    CKuString tag = doc.GetTagName();
    if (first) {
      first = false;
      if (tag == "Version") {
        setNumber = elementValue(doc);
        out.keys.emplace_back("Version", setNumber);
      }
      want.Format("Version%d", setNumber);
    }
    if (tag == want.GetString()) {
      readSection(doc, kResendKeys, out);
      break;
    }
  }
  doc.OutOfElem();
}

void parse(const std::string& text, GigeConfigRead& out) {
  CXML doc{CKuString(text.c_str())};
  if (!doc.mWellFormed) return;
  bool root = false;
  while (doc.FindElem()) {
    if (doc.GetTagName() == "ConfigFile") {
      root = true;
      break;
    }
  }
  if (!root || !doc.IntoElem() || !doc.FindElem()) return;
  out.hasRoot = true;
  int setNumber = 0;
  do {
    CKuString tag = doc.GetTagName();
    if (tag == "FileVersion") {
      out.hasFileVersion = true;
      out.fileVersion = doc.GetData().GetString();
    } else if (tag == "Resend") {
      readResend(doc, setNumber, out);
    } else if (tag == "GVCP") {
      readSection(doc, kGvcpKeys, out);
    } else if (tag == "Discovery") {
      readSection(doc, kDiscoveryKeys, out);
    } else if (tag == "Camera") {
      readSection(doc, kCameraKeys, out);
    }
  } while (doc.FindElem());
}

// Relaxed atomic stores: stream, message and plug-and-play threads may read
// the settings while a system is being opened.
void store(std::atomic<int>& setting, int value) { setting.store(value, std::memory_order_relaxed); }
void store(std::atomic<bool>& setting, bool value) { setting.store(value, std::memory_order_relaxed); }

}  // namespace

bool LoadConfigXML(const std::string& searchPath, std::string* path) {
  try {
    const std::string name = GIGE_CONFIG_FILE_NAME;
    if (!searchPath.empty()) {
      std::string candidate = searchPath + "/" + name;
      if (!exists(candidate)) return false;
      if (path) *path = candidate;
      return true;
    }
    if (exists(name)) {
      if (path) *path = name;
      return true;
    }
    const char* env = std::getenv("PATH");
    if (!env) return false;
    const std::string list = env;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string dir = list.substr(start, end - start);
      start = end + 1;
      if (dir.empty()) continue;  // a run of ':' is one separator
      std::string candidate = dir + "/" + name;
      if (exists(candidate)) {
        if (path) *path = candidate;
        return true;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

GigeConfigRead ReadConfigFile(const std::string& searchPath) {
  GigeConfigRead out;
  try {
    std::string path;
    out.found = LoadConfigXML(searchPath, &path);
    if (!out.found) return out;
    std::string text = readCapped(path);
    out.bytes = static_cast<long>(text.size());
    if (text.empty()) return out;
    GigeConfigRead parsed;
    parsed.found = true;
    parsed.bytes = out.bytes;
    parse(text, parsed);
    // Without a root and a child element every key keeps its default.
    if (!parsed.hasRoot) return out;
    return parsed;
  } catch (...) {
    // Memory exhausted while reading: defaults.
    return GigeConfigRead();
  }
}

void ApplyTransportSettings(const GigeConfigValues& v) {
  store(EvLib::mMaxResendsPerImage, v.maxResendsPerImage);
  store(EvLib::mMaxResendsPerPacket, v.maxResendsPerPacket);
  store(EvLib::mFirstResendWaitPackets, v.firstResendWaitPackets);
  store(EvLib::mFirstResendWaitTime, v.firstResendWaitTime);
  store(EvLib::mNextResendWaitPackets, v.nextResendWaitPackets);
  store(EvLib::mNextResendWaitTime, v.nextResendWaitTime);
  // The setters refuse values out of range; the previous value stays then.
  EvLib::setControlChannelDefaultTimeout(v.controlChannelTimeout);
  EvLib::setControlChannelDefaultRetransmissionCount(v.controlChannelRetrys);
  store(EvLib::mMessageChannelTimeout, v.messageChannelTimeout);
  store(EvLib::mMessageChannelRetrys, v.messageChannelRetrys);
  store(EvLib::m_globalDiscMode, v.globalDiscovery == 1);
  store(EvLib::mDiscoveryRetrys, v.discoveryRetrys);
  store(EvLib::mDiscoveryTimeOut, v.discoveryTimeout);
  store(EvLib::mWithBind, v.useBind);
  store(EvLib::m_IMG_IN_SDRAM, v.bufferNumber);
  store(EvLib::mGlobalUseInfoHeader, v.useInfoHeader);
  store(EvLib::mGlobalDiscardImagesWithWrongHeader, v.checkImageSettings);
  store(EvLib::mGlobalCheckInfoHeader, v.discardCorruptedImages);
  store(EvLib::mGlobalMTU, v.currentMaxMtu);
  store(EvLib::mGlobalSetMTU, v.optimizePacketsize);
}
