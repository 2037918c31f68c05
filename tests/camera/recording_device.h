// A device for feature-case tests: registers and memory in maps, every call
// in one ordered log, and per-address results (0, -39, a short read).
// Installed on a camera with camera->setDevice(&device).
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ethcam/camera/GigeDevice.h"
#include "ethcam/transport/EvLib.h"

namespace camtest {

class RecordingDevice : public GigeDevice {
 public:
  struct Entry {
    std::string op;  // "readRegister", "writeRegister", "writeMemory", "setControlTimeout", ...
    int address;     // or the value set, for the settings
    int value;       // or the count
    std::string text;

    bool operator==(const Entry& o) const {
      return op == o.op && address == o.address && value == o.value && text == o.text;
    }
  };

  // --- results by address ---
  // A register or memory operation at a listed address answers this host
  // result (0 or -39, say) and changes nothing.
  std::map<int, int> resultAt;
  // A memory read at a listed address delivers only this many words.
  std::map<int, int> shortReadAt;

  // --- contents ---
  std::map<int, int> regs;
  std::map<int, int> mem;  // words by address

  // --- the transport record ---
  int controlTimeoutMs = 500;
  int setTimeoutResult = static_cast<int>(EVLIB_OK);
  uint32_t heartbeatMs = 3000;
  GigeResendSettings resend;
  int mtu = 1500;
  int mtuResult = static_cast<int>(EVLIB_OK);
  int messageResult = static_cast<int>(EVLIB_OK);
  unsigned char mac[6] = {0x02, 0xE7, 0xCA, 0x01, 0x02, 0x03};
  unsigned int ip = 0xA9FE0A02, mask = 0xFFFF0000, gw = 0, local = 0xA9FE0A01;
  unsigned short specMajor = 1, specMinor = 2;
  char version[33] = "1.0";
  std::string consoleReply;

  std::vector<Entry> log;

  // Count of log entries of one operation.
  size_t count(const std::string& op) const {
    size_t n = 0;
    for (const Entry& e : log) n += e.op == op ? 1 : 0;
    return n;
  }
  // Operations that would change the device (writes, commands, channel
  // and setting changes).
  size_t changes() const {
    size_t n = 0;
    for (const Entry& e : log)
      n += e.op.compare(0, 5, "write") == 0 || e.op.compare(0, 3, "set") == 0 || e.op == "console" ||
                   e.op == "commandWR" || e.op.find("Channel") != std::string::npos || e.op == "detectMtu"
               ? 1
               : 0;
    return n;
  }

  int readRegister(int address, int* value) override {
    log.push_back({"readRegister", address, 0, ""});
    if (int r = 0; fails(address, &r)) return r;
    *value = regs[address];
    return KORVA_OK;
  }
  int writeRegister(int address, int value) override {
    log.push_back({"writeRegister", address, value, ""});
    if (int r = 0; fails(address, &r)) return r;
    regs[address] = value;
    return KORVA_OK;
  }
  int writeRegisterSet(int* addresses, int* values, int n) override {
    log.push_back({"writeRegisterSet", n > 0 ? addresses[0] : 0, n, ""});
    for (int i = 0; i < n; ++i)
      if (int r = 0; fails(addresses[i], &r)) return r;
    for (int i = 0; i < n; ++i) regs[addresses[i]] = values[i];
    return KORVA_OK;
  }
  int readMemory(int address, int* words, int* n) override {
    log.push_back({"readMemory", address, *n, ""});
    if (int r = 0; fails(address, &r)) return r;
    int got = *n;
    auto s = shortReadAt.find(address);
    if (s != shortReadAt.end() && s->second < got) got = s->second;
    for (int i = 0; i < got; ++i) words[i] = mem[address + 4 * i];
    *n = got;
    return KORVA_OK;
  }
  int writeMemory(int address, int* words, int n, bool) override {
    log.push_back({"writeMemory", address, n, ""});
    if (int r = 0; fails(address, &r)) return r;
    for (int i = 0; i < n; ++i) mem[address + 4 * i] = words[i];
    return KORVA_OK;
  }
  bool console(CKuString command, CKuString& reply) override {
    log.push_back({"console", 0, 0, command.GetString()});
    reply = consoleReply.c_str();
    return true;
  }
  int commandWR(CKuString command, CKuString& reply) override {
    log.push_back({"commandWR", 0, 0, command.GetString()});
    reply = consoleReply.c_str();
    return KORVA_OK;
  }
  int controlTimeout() override { return controlTimeoutMs; }
  int setControlTimeout(int ms) override {
    log.push_back({"setControlTimeout", ms, 0, ""});
    if (setTimeoutResult == static_cast<int>(EVLIB_OK)) controlTimeoutMs = ms;
    return setTimeoutResult;
  }
  uint32_t heartbeatTimeout() override { return heartbeatMs; }
  void setHeartbeatTimeout(uint32_t ms) override {
    log.push_back({"setHeartbeatTimeout", static_cast<int>(ms), 0, ""});
    heartbeatMs = ms;
  }
  GigeResendSettings resendSettings() override { return resend; }
  void setResendSettings(const GigeResendSettings& s) override {
    log.push_back({"setResendSettings", s.maxPerImage, s.maxPerPacket, ""});
    resend = s;
  }
  int detectMtu(int* size) override {
    log.push_back({"detectMtu", 0, 0, ""});
    *size = mtu;
    return mtuResult;
  }
  int openMessageChannel(uint32_t timeout, uint32_t retries) override {
    log.push_back({"openMessageChannel", static_cast<int>(timeout), static_cast<int>(retries), ""});
    return messageResult;
  }
  int closeMessageChannel() override {
    log.push_back({"closeMessageChannel", 0, 0, ""});
    return messageResult;
  }
  int macAddress(unsigned char out[6]) override {
    std::memcpy(out, mac, 6);
    return static_cast<int>(EVLIB_OK);
  }
  int ipAddress(unsigned int* out) override { return *out = ip, static_cast<int>(EVLIB_OK); }
  int subnet(unsigned int* out) override { return *out = mask, static_cast<int>(EVLIB_OK); }
  int gateway(unsigned int* out) override { return *out = gw, static_cast<int>(EVLIB_OK); }
  int localIpAddress(unsigned int* out) override { return *out = local, static_cast<int>(EVLIB_OK); }
  int specVersion(unsigned short* major, unsigned short* minor) override {
    *major = specMajor;
    *minor = specMinor;
    return static_cast<int>(EVLIB_OK);
  }
  int deviceVersion(char** text) override {
    *text = version;
    return static_cast<int>(EVLIB_OK);
  }

 private:
  // True with the listed result when the address has one other than 1.
  bool fails(int address, int* result) const {
    auto it = resultAt.find(address);
    if (it == resultAt.end() || it->second == KORVA_OK) return false;
    *result = it->second;
    return true;
  }
};

}  // namespace camtest
