// The configuration file ethcamcfg.xml: where it is looked for, how it is
// read, and the value every key takes when the file does not give one.
//
// Nothing of the file is kept between calls: the system reads it anew at
// every open and at every change of the logging switch.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The file's name.
extern const char* const GIGE_CONFIG_FILE_NAME;
// Largest configuration file read; a longer file is taken for no file (all
// defaults).  Real files are a few hundred bytes.
constexpr long GIGE_CONFIG_MAX_BYTES = 1L << 20;

// Every key of the file, each with its default.
struct GigeConfigValues {
  // Resend, the selected set VersionN.
  int maxResendsPerImage = 500;
  int maxResendsPerPacket = 3;
  int firstResendWaitPackets = 20;
  int firstResendWaitTime = 150;
  // Packets to wait between two requests for one gap. 0 (the default) asks
  // again only after NextResendWaitTime: a count of packets also counts the
  // ones already queued behind a request, which arrive before its answer can,
  // so a count of 20 asked for most lost packets three times over a fast
  // link and used up MaxResendsPerImage on large images. A value above 0
  // brings the count back (a gap is asked again after that many packets or
  // after NextResendWaitTime, whichever comes first).
  int nextResendWaitPackets = 0;
  int nextResendWaitTime = 100;
  // GVCP
  int controlChannelTimeout = 1000;
  int controlChannelRetrys = 5;
  int messageChannelTimeout = 100;
  int messageChannelRetrys = 2;
  // Discovery
  int globalDiscovery = 0;
  int discoveryRetrys = 3;
  int discoveryTimeout = 500;
  int detectDeviceAdd = 1;
  int pnpWaitTime = 3000;
  int useBind = 1;
  // Camera
  int bufferNumber = 0;
  int useInfoHeader = 1;
  int checkImageSettings = 1;
  int discardCorruptedImages = 1;
  int currentMaxMtu = 0;
  int optimizePacketsize = 1;
  int increaseThreadPriority = 1;
};

// What one reading of the file gave.
struct GigeConfigRead {
  bool found = false;         // a file was located
  long bytes = 0;             // bytes read (0: missing, unreadable, empty or too long)
  bool hasRoot = false;       // ConfigFile root with at least one child element
  bool hasFileVersion = false;
  std::string fileVersion;    // text of the last FileVersion
  GigeConfigValues values;    // the file's values over the defaults
  // Each key element read, in document order, with its converted value.
  std::vector<std::pair<std::string, int>> keys;
};

// Locates the file: only in searchPath when that is not empty; otherwise in
// the working directory (path "ethcamcfg.xml") and then in each directory of
// PATH.  The working directory is never changed; a PATH entry that cannot be
// read is passed over.  True with the file's path in *path when found.
bool LoadConfigXML(const std::string& searchPath, std::string* path);

// Locates and reads the file.  Never throws.
GigeConfigRead ReadConfigFile(const std::string& searchPath);

// Writes every transport setting of the values into the transport library.
// The two control-channel values go through the library's setters, which
// refuse values out of their range.
void ApplyTransportSettings(const GigeConfigValues& values);
