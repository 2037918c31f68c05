/*
 * Connects a GenICam node map to one camera: Read and Write turn byte buffers into register or
 * memory transfers on mCamera, and Trace forwards node-map traces to the camera's trace output.
 * mCamera must be set before any call; until then both transfers return eInvalidObject and Trace
 * does nothing. The first buffer byte becomes the most significant byte of a device word. Memory
 * transfers are cut into pieces, and each piece is staged in a local word array.
 */
#include "ethcam/camera/GigeGenICamPort.h"

#include <cstring>

#include "ethcam/camera/GigeCamera.h"

namespace {
constexpr long kPieceWords = 134;  // the most one memory transfer carries
constexpr long kPieceBytes = 4 * kPieceWords;

// The first byte becomes the most significant byte: with n = 2 and bytes 12 34, the result is
// 0x12340000.
uint32_t wordFromBytes(const unsigned char* b, long n) {
  // Device bytes in address order; bytes beyond n (the tail of the last
  // word) are sent as zeros.
  uint32_t v = 0;
  for (long i = 0; i < 4; ++i) v = (v << 8) | (i < n ? b[i] : 0u);
  return v;
}

// Stores at most n bytes, most significant first, so the last partial word never writes past the
// buffer: v = 0xAABBCCDD with n = 3 stores AA BB CC.
void wordToBytes(uint32_t v, unsigned char* b, long n) {
  for (long i = 0; i < 4 && i < n; ++i) b[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
}  // namespace

CGigeGenICamPort::CGigeGenICamPort() : CGenicamPort("Device") {}

CGigeGenICamPort::~CGigeGenICamPort() = default;

const char* CGigeGenICamPort::Read(unsigned char* buffer, long address, long length) {
  if (!mCamera) return eInvalidObject;
  // Only exactly 4 bytes uses ReadRegister; every other length, 8 included, goes through memory.
  if (length == 4) {
    int v = 0;
    if (mCamera->ReadRegister(static_cast<int>(address), &v) != KORVA_OK) return eCamAccessError;
    wordToBytes(static_cast<uint32_t>(v), buffer, 4);
    return nullptr;
  }
  if (length < 1 || !buffer) return eCamAccessError;
  bool ok = true;
  for (long offset = 0; offset < length; offset += kPieceBytes) {
    // With length 600, the pieces are 536 and 64 bytes.
    long piece = length - offset < kPieceBytes ? length - offset : kPieceBytes;
    // Rounds up: a 10-byte piece asks for 3 words, and wordToBytes drops the 2 extra bytes of the
    // last word.
    int words = static_cast<int>((piece + 3) / 4);
    int local[kPieceWords] = {};
    int got = words;
    if (mCamera->ReadMemory(static_cast<int>(address + offset), local, &got) != KORVA_OK || got < words) {
      // Every piece must arrive; a partly read value is a failed read.
      ok = false;
      // Later pieces are still read, but this piece's bytes in the buffer keep their previous
      // contents.
      continue;
    }
    for (int w = 0; w < words; ++w) {
      long at = offset + 4L * w;
      wordToBytes(static_cast<uint32_t>(local[w]), buffer + at, piece - 4L * w);
    }
  }
  return ok ? nullptr : eCamAccessError;
}

const char* CGigeGenICamPort::Write(unsigned char* buffer, long address, long length) {
  if (!mCamera) return eInvalidObject;
  if (length == 4) {
    if (!buffer) return eCamAccessError;
    uint32_t v = wordFromBytes(buffer, 4);
    return mCamera->WriteRegister(static_cast<int>(address), static_cast<int>(v)) == KORVA_OK ? nullptr
                                                                                            : eCamAccessError;
  }
  // Without mCapWriteMem, each WriteMemory call carries one word, so a 10-byte write becomes 3
  // calls.
  const long pieceBytes = mCamera->mCapWriteMem ? kPieceBytes : 4;
  if (length < 1 || !buffer) return eCamAccessError;
  bool ok = true;
  for (long offset = 0; offset < length; offset += pieceBytes) {
    long piece = length - offset < pieceBytes ? length - offset : pieceBytes;
    int words = static_cast<int>((piece + 3) / 4);
    int local[kPieceWords] = {};
    for (int w = 0; w < words; ++w)
      local[w] = static_cast<int>(wordFromBytes(buffer + offset + 4L * w, piece - 4L * w));
    // A failed piece does not stop the later ones; any failure makes the whole write report
    // eCamAccessError.
    if (mCamera->WriteMemory(static_cast<int>(address + offset), local, words, true) != KORVA_OK) ok = false;
  }
  return ok ? nullptr : eCamAccessError;
}

void CGigeGenICamPort::Trace(int level, std::string text) {
  if (!mCamera) return;
  std::string line = "CGigeCamera[SN ";
  line += mCamera->mSerialNumber.GetString();
  line += "]::";
  line += text;
  // Any level other than error or warning is reported as camera info.
  int host = level == GENICAM_TRACE_ERROR     ? KORVA_TRACE_ERROR
             : level == GENICAM_TRACE_WARNING ? KORVA_TRACE_WARNING
                                              : KORVA_TRACE_CAMERA_INFO;
  mCamera->traceOutput(host, line.c_str());
}
