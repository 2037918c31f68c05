// Bounds-checked big-endian reader and writer for wire codecs.
//
// Every parser of bytes that arrive from a device goes through ByteReader: a
// read past the end fails (ok() turns false and the value read is 0) instead
// of touching memory beyond the datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace evlib {

class ByteReader {
public:
  ByteReader(const unsigned char* data, size_t size) : mData(data), mSize(data ? size : 0) {}

  size_t size() const { return mSize; }
  bool ok() const { return mOk; }
  bool has(size_t offset, size_t count) const { return offset <= mSize && count <= mSize - offset; }

  uint8_t u8(size_t offset) {
    if (!has(offset, 1)) return fail();
    return mData[offset];
  }
  uint16_t u16(size_t offset) {
    if (!has(offset, 2)) return fail();
    return static_cast<uint16_t>((mData[offset] << 8) | mData[offset + 1]);
  }
  uint32_t u24(size_t offset) {
    if (!has(offset, 3)) return fail();
    return (uint32_t(mData[offset]) << 16) | (uint32_t(mData[offset + 1]) << 8) | mData[offset + 2];
  }
  uint32_t u32(size_t offset) {
    if (!has(offset, 4)) return fail();
    return (uint32_t(mData[offset]) << 24) | (uint32_t(mData[offset + 1]) << 16) |
           (uint32_t(mData[offset + 2]) << 8) | mData[offset + 3];
  }
  // Copies up to count bytes from offset; the part that lies beyond the end
  // is zero-filled. Returns the number of bytes actually copied.
  size_t copyOut(size_t offset, void* out, size_t count) const {
    size_t avail = offset < mSize ? mSize - offset : 0;
    size_t n = avail < count ? avail : count;
    if (n) std::memcpy(out, mData + offset, n);
    if (n < count) std::memset(static_cast<unsigned char*>(out) + n, 0, count - n);
    return n;
  }

private:
  uint8_t fail() {
    mOk = false;
    return 0;
  }
  const unsigned char* mData;
  size_t mSize;
  bool mOk = true;
};

class ByteWriter {
public:
  ByteWriter(unsigned char* data, size_t size) : mData(data), mSize(data ? size : 0) {}

  bool ok() const { return mOk; }

  void u8(size_t offset, uint8_t v) {
    if (!room(offset, 1)) return;
    mData[offset] = v;
  }
  void u16(size_t offset, uint16_t v) {
    if (!room(offset, 2)) return;
    mData[offset] = uint8_t(v >> 8);
    mData[offset + 1] = uint8_t(v);
  }
  void u32(size_t offset, uint32_t v) {
    if (!room(offset, 4)) return;
    mData[offset] = uint8_t(v >> 24);
    mData[offset + 1] = uint8_t(v >> 16);
    mData[offset + 2] = uint8_t(v >> 8);
    mData[offset + 3] = uint8_t(v);
  }
  void zero(size_t offset, size_t count) {
    if (!room(offset, count)) return;
    std::memset(mData + offset, 0, count);
  }
  void bytes(size_t offset, const void* src, size_t count) {
    if (!room(offset, count)) return;
    std::memcpy(mData + offset, src, count);
  }

private:
  bool room(size_t offset, size_t count) {
    if (offset <= mSize && count <= mSize - offset) return true;
    mOk = false;
    return false;
  }
  unsigned char* mData;
  size_t mSize;
  bool mOk = true;
};

inline uint32_t loadBE32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace evlib
