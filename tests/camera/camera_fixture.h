// A device record over a scripted in-process device (no network), with
// helpers to lay out description URLs, descriptions and identity in the
// device, and to build stored ZIP archives.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/EvisionCamera.h"
#include "tests/transport/fake_socket.h"

namespace camtest {

using faketest::Bytes;

// A description with one node per thing the tests look at.
inline std::string description(const std::string& extraRoot = "", const std::string& extraBody = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"Fake\" VendorName=\"Korva\">\n"
         "<Category Name=\"Root\"><pFeature>Width</pFeature><pFeature>Height</pFeature>" +
         extraRoot +
         "</Category>\n"
         "<Port Name=\"Device\"/>\n"
         "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>1</Min><Max>4096</Max></Integer>\n"
         "<IntReg Name=\"WidthReg\"><Address>0xA000</Address><Length>4</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
         "<Integer Name=\"Height\"><pValue>HeightReg</pValue><Min>1</Min><Max>4096</Max></Integer>\n"
         "<IntReg Name=\"HeightReg\"><Address>0xA004</Address><Length>4</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n" +
         extraBody + "</RegisterDescription>\n";
}

inline void put16le(Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void put32le(Bytes& b, uint32_t v) {
  put16le(b, static_cast<uint16_t>(v));
  put16le(b, static_cast<uint16_t>(v >> 16));
}

// A ZIP archive with one stored (uncompressed) entry.
inline std::string storedZip(const std::string& name, const std::string& data) {
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytes::value_type*>(data.data()),
                                             static_cast<uInt>(data.size())));
  Bytes z;
  // The fields both headers share: version needed, flags, method (stored),
  // time, date, CRC, both sizes, name length and extra length.
  auto common = [&] {
    put16le(z, 20);
    put16le(z, 0);
    put16le(z, 0);
    put16le(z, 0);
    put16le(z, 0x21);
    put32le(z, crc);
    put32le(z, static_cast<uint32_t>(data.size()));
    put32le(z, static_cast<uint32_t>(data.size()));
    put16le(z, static_cast<uint16_t>(name.size()));
    put16le(z, 0);
  };
  put32le(z, 0x04034b50);
  common();
  z.insert(z.end(), name.begin(), name.end());
  z.insert(z.end(), data.begin(), data.end());
  uint32_t cdStart = static_cast<uint32_t>(z.size());
  put32le(z, 0x02014b50);
  put16le(z, 20);  // version made by
  common();
  put16le(z, 0);
  put16le(z, 0);
  put16le(z, 0);
  put32le(z, 0);
  put32le(z, 0);
  z.insert(z.end(), name.begin(), name.end());
  uint32_t cdSize = static_cast<uint32_t>(z.size()) - cdStart;
  put32le(z, 0x06054b50);
  put16le(z, 0);
  put16le(z, 0);
  put16le(z, 1);
  put16le(z, 1);
  put32le(z, cdSize);
  put32le(z, cdStart);
  put16le(z, 0);
  return std::string(z.begin(), z.end());
}

// A full-form discovery acknowledge with the given identity texts (copied
// as given, so a text may fill its field without NUL).
struct Identity {
  std::string manufacturer = "Korva";
  std::string model = "FakeCam";
  std::string version = "1.0";
  std::string specInfo = "";
  std::string serial = "SN1234";
  std::string userName = "user";
  unsigned char mac[6] = {0x02, 0xE7, 0xCA, 0x12, 0x34, 0x56};
  unsigned short gevMajor = 1, gevMinor = 1;  // GigE Vision version reported
};
inline EvisionDiscoveryAcknowledge* discoveryAck(const Identity& id) {
  Bytes b(256, 0);
  b[3] = 0x03;
  b[5] = 0xF8;
  b[8] = static_cast<unsigned char>(id.gevMajor >> 8);
  b[9] = static_cast<unsigned char>(id.gevMajor);
  b[10] = static_cast<unsigned char>(id.gevMinor >> 8);
  b[11] = static_cast<unsigned char>(id.gevMinor);
  std::memcpy(&b[8 + 10], id.mac, 6);
  auto put = [&b](size_t off, const std::string& s, size_t width) {
    std::memcpy(&b[off], s.data(), std::min(width, s.size()));
  };
  put(80, id.manufacturer, 32);
  put(112, id.model, 32);
  put(144, id.version, 32);
  put(176, id.specInfo, 48);
  put(224, id.serial, 16);
  put(240, id.userName, 16);
  return new EvisionDiscoveryAcknowledge(b.data(), static_cast<int>(b.size()));
}

// Capability bits.
constexpr uint32_t kCapSerial = 1u << 30, kCapUserName = 1u << 31, kCapPendingAck = 1u << 5,
                   kCapResend = 1u << 2, kCapWriteMem = 1u << 1, kCapConcat = 1u << 0;

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedBind = EvLib::mWithBind;
    savedTimeout = EvLib::m_dfl_ctrl_timeout;
    savedRetries = EvLib::m_dfl_retransmission_count;
    EvLib::mWithBind = 0;
    EvLib::m_dfl_ctrl_timeout = 30;
    EvLib::m_dfl_retransmission_count = 1;
    dev = faketest::FakeDevice();
    dev.regs[0x0004] = 0x80000000u;  // big-endian device
    dev.regs[0x0934] = kCapSerial | kCapWriteMem | kCapResend;
  }
  void TearDown() override {
    camera.reset();
    if (record) record->releaseRef();
    record = nullptr;
    EvLib::mWithBind = savedBind;
    EvLib::m_dfl_ctrl_timeout = savedTimeout;
    EvLib::m_dfl_retransmission_count = savedRetries;
  }

  // The device record, made once (its socket answers through dev).
  EvisionCamera* device(const Identity& id = Identity()) {
    if (!record) {
      int res = 0;
      record = new EvisionCamera("169.254.10.2", "255.255.0.0", "169.254.10.254", 0, "veth0", "169.254.10.1",
                                 "169.254.255.255", 3956, discoveryAck(id), &res);
      EXPECT_EQ(res, EVLIB_OK);
      sock = faketest::created().back();
      dev.attach(*sock);
    }
    return record;
  }
  CGigeCamera_QKT* build(const Identity& id = Identity()) {
    camera.reset(new CGigeCamera_QKT(0, device(id)));
    return camera.get();
  }

  // Device memory: bytes in address order on a big-endian device; on a
  // little-endian one each word is served byte-reversed.
  void putBytes(uint32_t address, const std::string& bytes, bool littleEndian = false) {
    std::string b = bytes;
    while (b.size() % 4) b += '\0';
    for (size_t i = 0; i < b.size(); ++i) {
      size_t at = littleEndian ? (i & ~size_t(3)) + 3 - (i & 3) : i;
      dev.mem[address + static_cast<uint32_t>(at)] = static_cast<uint8_t>(b[i]);
    }
  }
  // A URL register filled to its 512 bytes (NUL-padded unless the text fills it).
  void putUrl(uint32_t reg, const std::string& url, bool littleEndian = false) {
    std::string b = url.substr(0, 512);
    b.resize(512, '\0');
    putBytes(reg, b, littleEndian);
  }
  // The description served from device memory through the first URL register.
  void serveDescription(const std::string& text, uint32_t at = 0x10000) {
    putBytes(at, text);
    char url[64];
    std::snprintf(url, sizeof url, "Local:cam.xml;%X;%zX", at, text.size());
    putUrl(0x0200, url);
  }
  // Count of READMEM commands sent to an address range.
  int memReads(uint32_t from, uint32_t to) {
    int n = 0;
    for (const Bytes& c : sock->sent())
      if (c.size() >= 16 && faketest::be16(c, 2) == 0x0084) {
        uint32_t a = faketest::be32(c, 8);
        if (a >= from && a < to) ++n;
      }
    return n;
  }

  faketest::FakeNetwork net;
  faketest::FakeDevice dev;
  EvisionCamera* record = nullptr;
  faketest::FakeSocket* sock = nullptr;
  std::unique_ptr<CGigeCamera_QKT> camera;
  int savedBind = 0, savedTimeout = 0, savedRetries = 0;
};

}  // namespace camtest
