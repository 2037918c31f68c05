// Bounds-checked big-endian reader and writer for camsim's packets.  camsim
// encodes GVCP and GVSP with its own code, so a layout mistake elsewhere in the
// project is not mirrored here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace camsim {

// Reads fields from a received datagram.  Reading past the end sets a sticky
// failure flag and yields zeros; callers check ok() once after parsing.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool ok() const { return mOk; }
    size_t size() const { return mSize; }
    bool has(size_t offset, size_t n) const { return offset <= mSize && n <= mSize - offset; }
    uint8_t u8(size_t offset) { return has(offset, 1) ? mData[offset] : fail(); }
    uint16_t u16(size_t offset)
    {
        if (!has(offset, 2)) return fail();
        return static_cast<uint16_t>(mData[offset] << 8 | mData[offset + 1]);
    }
    uint32_t u32(size_t offset)
    {
        if (!has(offset, 4)) return fail();
        return static_cast<uint32_t>(mData[offset]) << 24 | static_cast<uint32_t>(mData[offset + 1]) << 16 |
               static_cast<uint32_t>(mData[offset + 2]) << 8 | mData[offset + 3];
    }
    const uint8_t* bytes(size_t offset, size_t n)
    {
        if (!has(offset, n)) { fail(); return nullptr; }
        return mData + offset;
    }

private:
    uint8_t fail() { mOk = false; return 0; }
    const uint8_t* mData;
    size_t mSize;
    bool mOk = true;
};

// Builds a datagram; the buffer grows as fields are put at their offsets.
class Writer {
public:
    explicit Writer(size_t size = 0) : mBuf(size, 0) {}
    void u8(size_t offset, uint8_t v) { room(offset, 1); mBuf[offset] = v; }
    void u16(size_t offset, uint16_t v)
    {
        room(offset, 2);
        mBuf[offset] = static_cast<uint8_t>(v >> 8);
        mBuf[offset + 1] = static_cast<uint8_t>(v);
    }
    void u32(size_t offset, uint32_t v)
    {
        room(offset, 4);
        for (int i = 0; i < 4; ++i) mBuf[offset + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void bytes(size_t offset, const void* p, size_t n)
    {
        room(offset, n);
        if (n) std::memcpy(mBuf.data() + offset, p, n);
    }
    // A fixed-width text field: cut to the field, zero-filled behind.
    void text(size_t offset, const char* s, size_t width)
    {
        room(offset, width);
        size_t n = std::min(std::strlen(s), width);
        std::memcpy(mBuf.data() + offset, s, n);
        std::memset(mBuf.data() + offset + n, 0, width - n);
    }
    void resize(size_t n) { mBuf.resize(n, 0); }
    size_t size() const { return mBuf.size(); }
    std::vector<uint8_t>& buf() { return mBuf; }

private:
    void room(size_t offset, size_t n)
    {
        if (mBuf.size() < offset + n) mBuf.resize(offset + n, 0);
    }
    std::vector<uint8_t> mBuf;
};

inline void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24); p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8); p[3] = static_cast<uint8_t>(v);
}
inline uint32_t getBe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void putLe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace camsim
