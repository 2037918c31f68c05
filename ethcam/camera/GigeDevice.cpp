// The camera's device as it is: each operation goes to the camera's GVCP
// operations or to its transport record.
#include "ethcam/camera/GigeDevice.h"

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
// Returned by each transport operation below when the camera has no transport record; it is in the
// transport's own code space, not a host code.
constexpr int kNoRecord = static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED);
}

// The register and memory calls forward to the camera's own operations, so they carry its host
// result codes and its rules, such as the need for control access on writes.
int CGigeWireDevice::readRegister(int address, int* value) { return mCamera.ReadRegister(address, value); }
int CGigeWireDevice::writeRegister(int address, int value) { return mCamera.WriteRegister(address, value); }
int CGigeWireDevice::writeRegisterSet(int* addresses, int* values, int count) {
  return mCamera.WriteRegisterSet(addresses, values, count);
}
int CGigeWireDevice::readMemory(int address, int* words, int* count) {
  return mCamera.ReadMemory(address, words, count);
}
int CGigeWireDevice::writeMemory(int address, int* words, int count, bool ack) {
  return mCamera.WriteMemory(address, words, count, ack);
}
// console reaches the two-argument Command (console A); commandWR passes a third argument to reach
// the W/R parser (console B).
bool CGigeWireDevice::console(CKuString command, CKuString& reply) { return mCamera.Command(command, reply); }
int CGigeWireDevice::commandWR(CKuString command, CKuString& reply) { return mCamera.Command(command, reply, 0); }

int CGigeWireDevice::controlTimeout() {
  // Without a transport record the time-out reads as 0.
  return mCamera.mEvisionCamera ? static_cast<int>(mCamera.mEvisionCamera->mControlTimeout) : 0;
}
int CGigeWireDevice::setControlTimeout(int ms) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->SetControlChannelTimeout(ms) : kNoRecord;
}
uint32_t CGigeWireDevice::heartbeatTimeout() {
  // The heartbeat time-out is read and stored atomically. Without a record the getter gives 0 and
  // the setter does nothing.
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->mHeartbeatTimeout.load() : 0;
}
void CGigeWireDevice::setHeartbeatTimeout(uint32_t ms) {
  if (mCamera.mEvisionCamera) mCamera.mEvisionCamera->mHeartbeatTimeout = ms;
}
GigeResendSettings CGigeWireDevice::resendSettings() {
  // Without a record all six settings keep their defaults of 0.
  GigeResendSettings s;
  if (EvisionCamera* d = mCamera.mEvisionCamera) {
    s.maxPerImage = static_cast<int>(d->mMaxResendsPerImage);
    s.maxPerPacket = static_cast<int>(d->mMaxResendsPerPacket);
    s.firstWaitPackets = static_cast<int>(d->mFirstResendWaitPackets);
    s.firstWaitMs = static_cast<int>(d->mFirstResendWaitTime);
    s.nextWaitPackets = static_cast<int>(d->mNextResendWaitPackets);
    s.nextWaitMs = static_cast<int>(d->mNextResendWaitTime);
  }
  return s;
}
void CGigeWireDevice::setResendSettings(const GigeResendSettings& s) {
  // Nothing is stored when the camera has no transport record, and the caller is not told.
  if (EvisionCamera* d = mCamera.mEvisionCamera) {
    d->mMaxResendsPerImage = static_cast<uint32_t>(s.maxPerImage);
    d->mMaxResendsPerPacket = static_cast<uint32_t>(s.maxPerPacket);
    d->mFirstResendWaitPackets = static_cast<uint32_t>(s.firstWaitPackets);
    d->mFirstResendWaitTime = static_cast<uint32_t>(s.firstWaitMs);
    d->mNextResendWaitPackets = static_cast<uint32_t>(s.nextWaitPackets);
    d->mNextResendWaitTime = static_cast<uint32_t>(s.nextWaitMs);
  }
}
int CGigeWireDevice::detectMtu(int* size) {
  // The remaining calls forward to the record and give kNoRecord when there is none.
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->detectPossibleMTU(size) : kNoRecord;
}
int CGigeWireDevice::openMessageChannel(uint32_t timeout, uint32_t retries) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->OpenMsgChannel(timeout, retries) : kNoRecord;
}
int CGigeWireDevice::closeMessageChannel() {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->CloseMsgChannel() : kNoRecord;
}
int CGigeWireDevice::macAddress(unsigned char mac[6]) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->GetMacAddress(mac) : kNoRecord;
}
int CGigeWireDevice::ipAddress(unsigned int* out) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->GetIPAddress(out) : kNoRecord;
}
int CGigeWireDevice::subnet(unsigned int* out) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->GetSubnet(out) : kNoRecord;
}
int CGigeWireDevice::gateway(unsigned int* out) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->GetGateway(out) : kNoRecord;
}
int CGigeWireDevice::localIpAddress(unsigned int* out) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->GetLocalIPAddress(out) : kNoRecord;
}
int CGigeWireDevice::specVersion(unsigned short* major, unsigned short* minor) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->GetSpecVersion(major, minor) : kNoRecord;
}
int CGigeWireDevice::deviceVersion(char** text) {
  return mCamera.mEvisionCamera ? mCamera.mEvisionCamera->GetDeviceVersion(text) : kNoRecord;
}
