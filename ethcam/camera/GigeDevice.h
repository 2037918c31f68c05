// What the feature cases use of the device: the camera's register, memory and
// console operations, and the transport record's time-outs, resend settings,
// MTU probe, message channel and identity getters, behind one interface.
//
// The camera answers through its own wire implementation (CGigeWireDevice);
// a test installs another with CGigeCameraBase::setDevice and sees every
// call the cases make, in order.
#pragma once

#include <cstdint>

#include "framework/CKuString.h"

class CGigeCameraBase;

// The six resend settings of a stream channel, in their order.
struct GigeResendSettings {
  int maxPerImage = 0;
  int maxPerPacket = 0;
  int firstWaitPackets = 0;
  int firstWaitMs = 0;
  int nextWaitPackets = 0;
  int nextWaitMs = 0;
};

class GigeDevice {
 public:
  virtual ~GigeDevice() = default;

  // --- the camera's operations: host result codes ---
  virtual int readRegister(int address, int* value) = 0;
  virtual int writeRegister(int address, int value) = 0;
  virtual int writeRegisterSet(int* addresses, int* values, int count) = 0;
  virtual int readMemory(int address, int* words, int* count) = 0;
  virtual int writeMemory(int address, int* words, int count, bool ack) = 0;
  // The text console ("%c %x %x") and the W/R command parser.
  virtual bool console(CKuString command, CKuString& reply) = 0;
  virtual int commandWR(CKuString command, CKuString& reply) = 0;

  // --- the transport record: its own result codes (EVLIB_OK on success) ---
  virtual int controlTimeout() = 0;
  virtual int setControlTimeout(int ms) = 0;
  virtual uint32_t heartbeatTimeout() = 0;
  virtual void setHeartbeatTimeout(uint32_t ms) = 0;
  virtual GigeResendSettings resendSettings() = 0;
  virtual void setResendSettings(const GigeResendSettings& settings) = 0;
  virtual int detectMtu(int* size) = 0;
  virtual int openMessageChannel(uint32_t timeout, uint32_t retries) = 0;
  virtual int closeMessageChannel() = 0;
  virtual int macAddress(unsigned char mac[6]) = 0;
  virtual int ipAddress(unsigned int* out) = 0;
  virtual int subnet(unsigned int* out) = 0;
  virtual int gateway(unsigned int* out) = 0;
  virtual int localIpAddress(unsigned int* out) = 0;
  virtual int specVersion(unsigned short* major, unsigned short* minor) = 0;
  virtual int deviceVersion(char** text) = 0;
};

// The camera's device as it is: its GVCP operations and its transport record.
class CGigeWireDevice : public GigeDevice {
 public:
  explicit CGigeWireDevice(CGigeCameraBase& camera) : mCamera(camera) {}

  int readRegister(int address, int* value) override;
  int writeRegister(int address, int value) override;
  int writeRegisterSet(int* addresses, int* values, int count) override;
  int readMemory(int address, int* words, int* count) override;
  int writeMemory(int address, int* words, int count, bool ack) override;
  bool console(CKuString command, CKuString& reply) override;
  int commandWR(CKuString command, CKuString& reply) override;
  int controlTimeout() override;
  int setControlTimeout(int ms) override;
  uint32_t heartbeatTimeout() override;
  void setHeartbeatTimeout(uint32_t ms) override;
  GigeResendSettings resendSettings() override;
  void setResendSettings(const GigeResendSettings& settings) override;
  int detectMtu(int* size) override;
  int openMessageChannel(uint32_t timeout, uint32_t retries) override;
  int closeMessageChannel() override;
  int macAddress(unsigned char mac[6]) override;
  int ipAddress(unsigned int* out) override;
  int subnet(unsigned int* out) override;
  int gateway(unsigned int* out) override;
  int localIpAddress(unsigned int* out) override;
  int specVersion(unsigned short* major, unsigned short* minor) override;
  int deviceVersion(char** text) override;

 private:
  CGigeCameraBase& mCamera;
};
