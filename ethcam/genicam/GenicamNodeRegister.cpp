// Register-backed values: the raw transfer through the port node, byte order,
// integer width and sign, bit fields, float width, text, implicit maxima and
// the register caches.
//
// Register geometry comes from the camera's description, so it is checked
// before any byte moves: a value holds at most 8 bytes, a bit field must lie
// inside its register in the order its byte order implies, and a text
// register has a bounded length.  A description that breaks these gets
// eParserError instead of an out-of-bounds copy or an undefined shift.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/genicam/GenicamNodeInternal.h"

using genicam_detail::OperationGuard;

namespace {
bool isRegisterType(const std::string& t) {
  return t == "Register" || t == "IntReg" || t == "MaskedIntReg" || t == "StringReg" || t == "FloatReg";
}

// Register bytes are in address order after the byte-order step; byte 0 is
// the value's least significant byte.
uint64_t bytesToValue(const unsigned char* buf, int64_t length) {
  uint64_t v = 0;
  for (int64_t i = 0; i < length; ++i) v |= static_cast<uint64_t>(buf[i]) << (8 * i);
  return v;
}

void valueToBytes(uint64_t v, unsigned char* buf, int64_t length) {
  for (int64_t i = 0; i < length; ++i) buf[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t lowMask(int bits) {  // bits set: 0..bits-1, bits in 0..64
  return bits >= 64 ? ~0ull : ((1ull << bits) - 1);
}
}  // namespace

const char* CGenicamNode::transfer(unsigned char* buf, long length, bool write) {
  OperationGuard guard;
  if (const char* stop = guard.stopped()) return stop;
  const char* op = write ? "Write" : "Read";
  if (!isRegisterType(mNodeType)) return eNodeNotImplemented;
  CGenicamNode* portNode = mPortNode.second;
  if (portNode == nullptr || portNode->mInterface != "IPort") {
    traceOp(GENICAM_TRACE_ERROR, op, " failed. - Unsupported Interface!");
    return eNodeNotImplemented;
  }
  uint64_t address = static_cast<uint64_t>(mAddress);
  if (mAddressNode.second != nullptr) {
    // Without its offset the transfer would reach the wrong register, so a
    // failed address read fails the transfer.
    long offset = 0;
    if (const char* err = mAddressNode.second->getValueInt(&offset)) {
      traceOp(GENICAM_TRACE_ERROR, op, " failed.");
      return err;
    }
    address += static_cast<uint64_t>(offset);
  }
  CGenicamPort* port = portNode->mPort;
  if (port == nullptr) return eMethodeNotSupprted;
  if (const char* stop = genicam_detail::countPortTransaction()) return stop;

  if (write) {
    if (mBigEndian) std::reverse(buf, buf + length);
    if (const char* err = port->Write(buf, static_cast<long>(address), length)) {
      traceOp(GENICAM_TRACE_ERROR, op, " failed.");
      return err;
    }
    return nullptr;
  }
  if (const char* err = port->Read(buf, static_cast<long>(address), length)) {
    traceOp(GENICAM_TRACE_ERROR, op, " failed.");
    return err;
  }
  if (mBigEndian) std::reverse(buf, buf + length);
  return nullptr;
}

const char* CGenicamNode::get(unsigned char* buf, long length) {
  if (buf == nullptr) return eInvalidObject;
  if (length < 1) return eParserError;
  return transfer(buf, length, false);
}

const char* CGenicamNode::set(unsigned char* buf, long length) {
  if (buf == nullptr) return eInvalidObject;
  if (length < 1) return eParserError;
  return transfer(buf, length, true);
}

// Bit numbers of a little-endian register count from its least significant
// bit (LSB <= MSB); those of a big-endian register from its most significant
// bit (LSB >= MSB).  Gives the field as bits low..high of the value.
const char* CGenicamNode::maskedBits(int* low, int* high) {
  if (mLength < 1 || mLength > 8) return eParserError;
  const int64_t bits = 8 * mLength;
  if (mLSB < 0 || mMSB < 0 || mLSB >= bits || mMSB >= bits) return eParserError;
  if (mBigEndian) {
    if (mMSB > mLSB) return eParserError;
    *low = static_cast<int>(bits - 1 - mLSB);
    *high = static_cast<int>(bits - 1 - mMSB);
  } else {
    if (mLSB > mMSB) return eParserError;
    *low = static_cast<int>(mLSB);
    *high = static_cast<int>(mMSB);
  }
  return nullptr;
}

const char* CGenicamNode::registerReadInt(int64_t* value) {
  if (mCacheValid) {
    *value = mCurInt;
    return nullptr;
  }
  int low = 0, high = 0;
  if (mLength < 1 || mLength > 8) return eParserError;
  if (mNodeType == "MaskedIntReg") {
    if (const char* err = maskedBits(&low, &high)) return err;
  }
  unsigned char buf[8] = {0};
  if (const char* err = get(buf, mLength)) return err;
  uint64_t raw = bytesToValue(buf, mLength);
  int64_t v;
  if (mNodeType == "MaskedIntReg") {
    raw &= lowMask(high + 1);
    // Shifted as a signed value, so a field that includes bit 63 of an
    // 8-byte register comes out sign-extended.
    v = static_cast<int64_t>(raw) >> low;
    const int w = high - low;
    if (mSigned && mLength < 8 && (static_cast<uint64_t>(v) >> w) != 0)
      v = static_cast<int64_t>(static_cast<uint64_t>(v) | ~lowMask(w));
  } else {
    const int n = static_cast<int>(8 * mLength);
    if (mSigned && mLength < 8 && (raw >> (n - 1)) != 0) raw |= ~lowMask(n);
    v = static_cast<int64_t>(raw);
  }
  if (mCachable != "NoCache") {
    mCurInt = v;
    mCacheValid = true;
  }
  *value = v;
  return nullptr;
}

const char* CGenicamNode::registerWriteInt(int64_t value) {
  mCacheValid = false;
  if (mLength < 1 || mLength > 8) return eParserError;
  unsigned char buf[8] = {0};
  if (mNodeType == "MaskedIntReg") {
    int low = 0, high = 0;
    if (const char* err = maskedBits(&low, &high)) return err;
    mCurInt = value;
    if (const char* err = get(buf, mLength)) {
      traceOp(GENICAM_TRACE_ERROR, "get", " failed.");
      return err;
    }
    const uint64_t mask = lowMask(high + 1) & ~lowMask(low);
    uint64_t reg = bytesToValue(buf, mLength);
    reg = (reg & ~mask) | ((static_cast<uint64_t>(value) << low) & mask);
    valueToBytes(reg, buf, mLength);
  } else {
    valueToBytes(static_cast<uint64_t>(value), buf, mLength);
  }
  if (const char* err = set(buf, mLength)) return err;
  if (mCachable == "WriteThrough") {
    mCurInt = value;
    mCacheValid = true;
  }
  return nullptr;
}

// 1 to 4 bytes fill the low bytes of a single-precision float, 5 to 8 those
// of a double.
const char* CGenicamNode::registerReadDouble(double* value) {
  if (mCacheValid) {
    *value = mCurDouble;
    return nullptr;
  }
  if (mLength < 1 || mLength > 8) return eParserError;
  unsigned char buf[8] = {0};
  if (const char* err = get(buf, mLength)) return err;
  double v;
  if (mLength > 4) {
    std::memcpy(&v, buf, sizeof v);
  } else {
    float f;
    std::memcpy(&f, buf, sizeof f);
    v = f;
  }
  if (mCachable != "NoCache") {
    mCurDouble = v;
    mCacheValid = true;
  }
  *value = v;
  return nullptr;
}

const char* CGenicamNode::registerWriteDouble(double value) {
  mCacheValid = false;
  if (mLength < 1 || mLength > 8) return eParserError;
  unsigned char buf[8] = {0};
  if (mLength > 4) {
    std::memcpy(buf, &value, sizeof value);
  } else {
    float f = static_cast<float>(value);
    std::memcpy(buf, &f, sizeof f);
  }
  if (const char* err = set(buf, mLength)) return err;
  if (mCachable == "WriteThrough") {
    mCurDouble = value;
    mCacheValid = true;
  }
  return nullptr;
}

const char* CGenicamNode::registerReadString(std::string* value) {
  if (mCacheValid) {
    *value = mValueString;
    return nullptr;
  }
  if (mLength < 1 || mLength > kGenicamMaxStringRegLength) return eParserError;
  std::vector<unsigned char> buf(static_cast<size_t>(mLength), 0);
  if (const char* err = get(buf.data(), mLength)) return err;
  size_t end = 0;
  while (end < buf.size() && buf[end] != 0) ++end;
  std::string text(reinterpret_cast<const char*>(buf.data()), end);
  if (mCachable != "NoCache") {
    mValueString = text;
    mCacheValid = true;
  }
  *value = std::move(text);
  return nullptr;
}

// A text of mLength bytes or more goes out without a terminating zero.
const char* CGenicamNode::registerWriteString(const std::string& value) {
  mCacheValid = false;
  if (mLength < 1 || mLength > kGenicamMaxStringRegLength) return eParserError;
  std::vector<unsigned char> buf(static_cast<size_t>(mLength), 0);
  std::memcpy(buf.data(), value.data(), std::min(buf.size(), value.size()));
  if (const char* err = set(buf.data(), mLength)) return err;
  if (mCachable == "WriteThrough") {
    mValueString = value;
    mCacheValid = true;
  }
  return nullptr;
}

const char* CGenicamNode::registerImplicitMax(int64_t* max) {
  if (mNodeType == "MaskedIntReg") {
    int low = 0, high = 0;
    if (const char* err = maskedBits(&low, &high)) return err;
    const int d = high - low;  // field width minus 1
    *max = d <= 0 ? 1 : static_cast<int64_t>(lowMask(d + 1));
    return nullptr;
  }
  if (mLength < 1 || mLength > 8) return eParserError;
  int n = static_cast<int>(8 * mLength - 1 + (mSigned ? 0 : 1));
  if (n > 63) n = 63;
  *max = n <= 0 ? 0 : static_cast<int64_t>(lowMask(n));
  return nullptr;
}
