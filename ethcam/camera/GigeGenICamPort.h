// The camera's register port "Device": the way from the nodes of a camera's
// GenICam node map to that camera's registers and memory, and from their
// traces to the host's trace output.
#pragma once

#include <string>

#include "ethcam/genicam/GenicamPort.h"

class CGigeCameraBase;

class CGigeGenICamPort : public CGenicamPort {
 public:
  CGigeGenICamPort();
  ~CGigeGenICamPort() override;

  // Byte i of the buffer is the device byte at address + i.  A 4-byte access
  // is one register transfer; anything else goes through memory in pieces of
  // at most 134 words.  Every piece must succeed for the transfer to succeed.
  const char* Read(unsigned char* buffer, long address, long length) override;
  const char* Write(unsigned char* buffer, long address, long length) override;
  void Trace(int level, std::string text) override;

  CGigeCameraBase* mCamera = nullptr;
};
