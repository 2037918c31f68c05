// The buffer view: region, pixel addressing and the chunk map.  Addresses are
// checked in 64 bits against the whole region row, the chunk and the buffer.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "format_node_util.h"
#include "pixmill/image/MemoryAccess.h"

namespace {

// A view over its own vector, w x h pixels of one format.
struct View {
  // Owns the bytes the view addresses, so it must outlive every pointer taken from v.
  std::vector<unsigned char> buf;
  CMemoryAccess v{nullptr};
  // Chunks are never set here: SetBasePointer empties the chunk map, so each test adds its chunks
  // only after the View is built.
  View(unsigned format, int w, int h, int length) : buf(static_cast<size_t>(length)) {
    sPixelFormatNode n = NodeFor(format);
    v.SetPixelFormat(format, &n);
    v.SetSize(w, h);
    v.SetBasePointer(buf.data(), length);
  }
  unsigned char* at(int offset) { return buf.data() + offset; }
};

// Each rejected region must leave the previous region untouched, and the checks must be done
// without int overflow.
TEST(MemoryAccess, SetRoiMustFitTheImage) {
  View t(KORVA_PIXTYPE_MONO8, 100, 50, 5000);
  struct Case {
    const char* name;
    int x, y, w, h;
    bool ok;
  } cases[] = {
      {"whole image", 0, 0, 100, 50, true},
      {"last pixel", 99, 49, 1, 1, true},
      {"origin at full width", 100, 0, 1, 1, false},
      {"origin at full height", 0, 50, 1, 1, false},
      {"negative x", -1, 0, 1, 1, false},
      {"one too wide", 1, 0, 100, 1, false},
      {"one too high", 0, 1, 1, 50, false},
      {"width near INT_MAX does not wrap", 10, 0, INT_MAX, 1, false},
      {"negative width", 0, 0, -5, 1, false},
      {"empty region", 3, 3, 0, 0, true},
  };
  // SetSize is expected to put the region back to the whole 100 x 50 image, so a case accepted
  // earlier (the 1 x 1 "last pixel" region) cannot leak its width of 1 into the next rejected
  // case.
  for (const Case& c : cases) {
    t.v.SetSize(100, 50);
    // The INT_MAX case would overflow to a negative end in 32 bits (10 + INT_MAX), so it is
    // rejected only if the end is summed in a wider type.
    EXPECT_EQ(t.v.SetROI(c.x, c.y, c.w, c.h), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(t.v.miRoiWidth, 100) << c.name;
      EXPECT_EQ(t.v.miRoiX, 0) << c.name;
    }
  }
}

// The pixel offset inside the chunk is data offset + (roiY + y) * full width + roiX + x; for (0,
// 0) that is 8 + 1 * 100 + 2 = 110.
TEST(MemoryAccess, ImagePointerAddressesInsideTheChunk) {
  // Chunk 1 = (p, L, 8, L - 8) with region origin (2, 1) in a 100-wide image.
  View m(KORVA_PIXTYPE_MONO8, 100, 10, 1008);
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, m.at(0), 1008, 8, 1000), KORVA_OK);
  ASSERT_TRUE(m.v.SetROI(2, 1, 98, 9));
  EXPECT_EQ(m.v.GetImagePointer(0, 0, 0), m.at(8 + 102));
  // (97, 8) is full-image pixel (99, 9): 8 + 9 * 100 + 99 = 8 + 999, the last byte of the 1000
  // data bytes.
  EXPECT_EQ(m.v.GetImagePointer(97, 8, 0), m.at(8 + 999));
  // The pitch is the region width times the bytes per pixel, 98 * 1, not the full width of 100.
  EXPECT_EQ(m.v.GetPitch(), 98);
  // The stored data offset plays no part.
  m.v.miDataOffset = 1 << 30;
  // The address is taken from the chunk's own data offset of 8, so it stays at 110 after
  // miDataOffset is set to 2^30.
  EXPECT_EQ(m.v.GetImagePointer(0, 0, 0), m.at(8 + 102));

  struct Case {
    const char* name;
    int x, y, plane;
  } outside[] = {
      {"x at region width", 98, 0, 0},  {"y at region height", 0, 9, 0}, {"negative x", -1, 0, 0},
      {"negative y", 0, -1, 0},         {"plane 1 beyond the chunk", 0, 0, 1},
  };
  // A plane of 100 x 10 mono bytes fills all 1000 data bytes, so plane 1 would begin exactly at
  // the end of the data.
  for (const Case& c : outside) EXPECT_EQ(m.v.GetImagePointer(c.x, c.y, c.plane), nullptr) << c.name;
  // Planes other than 1 and 2 address plane 0.
  EXPECT_EQ(m.v.GetImagePointer(0, 0, 7), m.at(110));
}

TEST(MemoryAccess, PlanarPlanesFollowEachOther) {
  // Each RGB12 planar sample takes 2 bytes, so one 10 x 10 plane is 200 bytes and the three planes
  // fill the 600-byte chunk.
  View p(KORVA_PIXTYPE_RGB12_PLANAR, 10, 10, 600);
  ASSERT_EQ(p.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p.at(0), 600, 0, 600), KORVA_OK);
  EXPECT_DOUBLE_EQ(p.v._GetBytePerPixel(), 2.0);
  // _GetBytePerPixel counts one plane's sample; GetBytePerPixel counts all three planes, 3 * 2.
  EXPECT_DOUBLE_EQ(p.v.GetBytePerPixel(), 6.0);
  EXPECT_EQ(p.v.GetPitch(), 20);
  EXPECT_EQ(p.v.GetPlaneCount(), 3);
  EXPECT_EQ(p.v.GetImagePointer(0, 0, 2), p.at(400));
  // Plane 2 starts at 2 * 200 = 400; pixel (9, 9) is at 400 + 9 * 20 + 9 * 2 = 598.
  EXPECT_EQ(p.v.GetImagePointer(9, 9, 2), p.at(598));
  // One byte short: the last row of the last plane is no longer whole.
  ASSERT_EQ(p.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p.at(0), 599, 0, 599), KORVA_OK);
  // Row 9 of plane 2 covers bytes 580..599 and needs 600 bytes. Row 8 (560..579) still fits into
  // 599.
  EXPECT_EQ(p.v.GetImagePointer(0, 9, 2), nullptr);
  EXPECT_NE(p.v.GetImagePointer(0, 8, 2), nullptr);
}

TEST(MemoryAccess, WholeRowMustFitNotOnlyItsFirstByte) {
  View m(KORVA_PIXTYPE_MONO16, 8, 2, 64);
  // Mono16 rows of 8 pixels are 16 bytes each; the 31-byte chunk holds bytes 0..30.
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, m.at(0), 31, 0, 31), KORVA_OK);
  EXPECT_NE(m.v.GetImagePointer(0, 0, 0), nullptr);
  // Pixel (0, 1) itself, at bytes 16..17, lies inside the chunk, but it is refused because the
  // region row it starts does not end inside it.
  EXPECT_EQ(m.v.GetImagePointer(0, 1, 0), nullptr);  // row 1 is bytes 16..31, one short
  EXPECT_EQ(m.v.GetImagePointer(7, 1, 0), nullptr);
}

TEST(MemoryAccess, HugeGeometryDoesNotWrapIntoTheBuffer) {
  View m(KORVA_PIXTYPE_MONO16, 4, 4, 64);
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, m.at(0), 64, 0, 64), KORVA_OK);
  // A geometry set behind the image's back: 2^31 - 1 wide.  In 32 bits the
  // row index of row 2 wraps to a small number inside the buffer.
  m.v.miFullWidth = INT_MAX;
  m.v.miRoiWidth = 1;
  m.v.miFullHeight = m.v.miRoiHeight = 3;
  // Row 0 is checked against the 1-pixel region row (2 bytes), not against the INT_MAX-wide full
  // row, so it is addressable.
  EXPECT_NE(m.v.GetImagePointer(0, 0, 0), nullptr);
  EXPECT_EQ(m.v.GetImagePointer(0, 2, 0), nullptr);
  // For a mono format, plane 2 begins two planes of INT_MAX * 3 * 2 bytes in, far past the 64-byte
  // buffer.
  EXPECT_EQ(m.v.GetImagePointer(0, 0, 2), nullptr);
}

TEST(MemoryAccess, NoImageChunkNoPixels) {
  View m(KORVA_PIXTYPE_MONO8, 4, 4, 16);
  EXPECT_EQ(m.v.GetImagePointer(0, 0, 0), nullptr);
  // A header chunk alone does not make pixels addressable; only the image-data chunk does.
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_HEADER, m.at(0), 16, 0, 16), KORVA_OK);
  EXPECT_EQ(m.v.GetImagePointer(0, 0, 0), nullptr);
  CMemoryAccess none(nullptr);  // no format, no buffer
  EXPECT_EQ(none.GetImagePointer(0, 0, 0), nullptr);
  // Without a pixel format the pitch is 0.
  EXPECT_EQ(none.GetPitch(), 0);
}

TEST(MemoryAccess, SetChunkOfDataChecks) {
  View m(KORVA_PIXTYPE_MONO8, 4, 4, 100);
  CMemoryAccess bare(nullptr);
  unsigned char other[4];
  struct Case {
    const char* name;
    CMemoryAccess* v;
    unsigned char* p;
    int len, offset, dataLen;
    int expected;
  } cases[] = {
      {"null pointer first, even without buffer", &bare, nullptr, 10, 0, 10, KORVA_INVALID_PARAMETER},
      {"no buffer", &bare, other, 4, 0, 4, KORVA_ERROR},
      {"zero length", &m.v, m.at(0), 0, 0, 0, KORVA_INVALID_PARAMETER},
      {"negative data length", &m.v, m.at(0), 10, 0, -1, KORVA_INVALID_PARAMETER},
      {"negative offset", &m.v, m.at(0), 10, -1, 5, KORVA_INVALID_PARAMETER},
      {"data past the chunk", &m.v, m.at(0), 10, 4, 7, KORVA_INVALID_PARAMETER},
      {"starts at the end", &m.v, m.at(0) + 100, 1, 0, 1, KORVA_INVALID_PARAMETER},
      {"ends past the end", &m.v, m.at(50), 51, 0, 51, KORVA_INVALID_PARAMETER},
      {"before the buffer", &m.v, other, 4, 0, 4, KORVA_INVALID_PARAMETER},
      {"whole buffer", &m.v, m.at(0), 100, 0, 100, KORVA_OK},
      {"data exactly fills the chunk", &m.v, m.at(10), 10, 4, 6, KORVA_OK},
      {"last byte", &m.v, m.at(99), 1, 0, 1, KORVA_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.v->setChunkOfData(KORVA_CHUNKID_HEADER, c.p, c.len, c.offset, c.dataLen), c.expected) << c.name;
}

TEST(MemoryAccess, ChunkLookupsAndTotals) {
  View m(KORVA_PIXTYPE_MONO8, 4, 4, 100);
  unsigned char* p = nullptr;
  int len = -5;
  // An absent chunk is reported as KORVA_NOT_IMPLEMENTED, not as an empty result.
  EXPECT_EQ(m.v.getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &p, &len), KORVA_NOT_IMPLEMENTED);
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, m.at(0), 80, 8, 64), KORVA_OK);
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_UNKNOWN, m.at(80), 20, 0, 20), KORVA_OK);
  EXPECT_EQ(m.v.getChunkOfData(KORVA_CHUNKID_HEADER, &p, &len), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(len, -5);  // untouched
  // The total sums chunk lengths (80 + 20), not data lengths (64 + 20).
  EXPECT_EQ(m.v.GetLengthOfAllChunks(), 100);
  EXPECT_EQ(m.v.getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &p, &len), KORVA_OK);
  // The lookup returns the chunk pointer advanced by its data offset, with the data length, not
  // the chunk length.
  EXPECT_EQ(p, m.at(8));
  EXPECT_EQ(len, 64);
  // Ids ascend as unsigned: the unknown id (-1) comes last.
  EXPECT_EQ(m.v.Chunks().rbegin()->first, KORVA_CHUNKID_UNKNOWN);
  EXPECT_EQ(m.v.GetChunkLength(KORVA_CHUNKID_AUXILIARY), 0);
  EXPECT_EQ(m.v.GetChunkPointer(KORVA_CHUNKID_AUXILIARY), nullptr);
  // A new base empties the map.
  m.v.SetBasePointer(m.at(0), 100);
  EXPECT_EQ(m.v.GetLengthOfAllChunks(), 0);
}

// Image chunk of L bytes at the start, a header of 16 bytes behind it.
struct TwoChunks : View {
  explicit TwoChunks(int L, int total) : View(KORVA_PIXTYPE_MONO8, 4, 4, total) {
    // The header chunk starts right at the end of the image chunk, so resizing the image chunk has
    // to move it.
    EXPECT_EQ(v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, at(0), L, 0, L), KORVA_OK);
    EXPECT_EQ(v.setChunkOfData(KORVA_CHUNKID_HEADER, at(L), 16, 0, 16), KORVA_OK);
  }
};

TEST(MemoryAccess, AdjustChunkDataMapMovesTheChunksBehind) {
  struct Case {
    const char* name;
    int L, total, newLen;
    bool ok;
    int headerAt;  // where chunk 2 is afterwards
  } cases[] = {
      {"grow by 100", 200, 400, 300, true, 300},
      {"shrink by 100", 200, 400, 100, true, 100},
      {"grow to fill exactly", 200, 400, 384, true, 384},
      {"grown total exceeds the buffer", 200, 400, 385, false, 200},
      {"negative length", 200, 400, -1, false, 200},
      {"to zero", 200, 400, 0, true, 0},
  };
  for (const Case& c : cases) {
    TwoChunks t(c.L, c.total);
    EXPECT_EQ(t.v.AdjustChunkDataMap(KORVA_CHUNKID_IMAGEDATA, c.newLen), c.ok) << c.name;
    EXPECT_EQ(t.v.GetChunkPointer(KORVA_CHUNKID_HEADER), t.at(c.headerAt)) << c.name;
    EXPECT_EQ(t.v.GetChunkLength(KORVA_CHUNKID_IMAGEDATA), c.ok ? c.newLen : c.L) << c.name;
    // The data length follows the chunk length by the same difference, and it stays unchanged when
    // the resize fails.
    EXPECT_EQ(t.v.GetChunkDataLength(KORVA_CHUNKID_IMAGEDATA), c.ok ? c.newLen : c.L) << c.name;
  }
  TwoChunks none(100, 200);
  // Resizing an id that is not in the map fails.
  EXPECT_FALSE(none.v.AdjustChunkDataMap(KORVA_CHUNKID_AUXILIARY, 10));
}

TEST(MemoryAccess, AdjustNeverMovesAChunkBeforeTheBufferNorMakesLengthsNegative) {
  // A header that begins inside the image chunk would move before the buffer.
  View m(KORVA_PIXTYPE_MONO8, 4, 4, 200);
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, m.at(0), 100, 0, 100), KORVA_OK);
  ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_HEADER, m.at(10), 10, 0, 10), KORVA_OK);
  // A shrink by 50 would move the header from 10 to -40, before the buffer, so the resize is
  // refused and the header stays put.
  EXPECT_FALSE(m.v.AdjustChunkDataMap(KORVA_CHUNKID_IMAGEDATA, 50));
  EXPECT_EQ(m.v.GetChunkPointer(KORVA_CHUNKID_HEADER), m.at(10));
  // Data length would drop below zero.
  View d(KORVA_PIXTYPE_MONO8, 4, 4, 200);
  ASSERT_EQ(d.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, d.at(0), 100, 0, 10), KORVA_OK);
  // The data length would go from 10 to 10 - 50 = -40, so the resize fails even though the chunk
  // length of 50 would be valid.
  EXPECT_FALSE(d.v.AdjustChunkDataMap(KORVA_CHUNKID_IMAGEDATA, 50));
  EXPECT_EQ(d.v.GetChunkLength(KORVA_CHUNKID_IMAGEDATA), 100);
}

TEST(MemoryAccess, CopyChunkMapRebasesAndCopyChunkDataSkipsOneId) {
  TwoChunks src(32, 64);
  for (int i = 0; i < 64; ++i) src.buf[i] = static_cast<unsigned char>(i);
  View dst(KORVA_PIXTYPE_MONO8, 4, 4, 64);
  // Copying the map keeps each chunk's offset from the source base and rebases it onto dst's
  // buffer: the header at src + 32 becomes dst + 32.
  ASSERT_TRUE(dst.v.CopyChunkDataMap(&src.v));
  EXPECT_EQ(dst.v.GetChunkPointer(KORVA_CHUNKID_HEADER), dst.at(32));
  EXPECT_EQ(dst.v.GetChunkPointer(KORVA_CHUNKID_IMAGEDATA), dst.at(0));
  EXPECT_FALSE(dst.v.CopyChunkDataMap(nullptr));
  ASSERT_TRUE(dst.v.CopyChunkData(&src.v, KORVA_CHUNKID_IMAGEDATA));
  // The destination vector starts zeroed, so zeros at bytes 0..31 show that the skipped image
  // chunk was not copied.
  EXPECT_EQ(dst.buf[0], 0);  // chunk 1 skipped
  EXPECT_EQ(dst.buf[5], 0);
  // Source byte i holds i, so equal values show that the header bytes were copied to the same
  // offset.
  EXPECT_EQ(dst.buf[32], 32);  // chunk 2 copied
  EXPECT_EQ(dst.buf[47], 47);

  // A source without one of the chunks stops the copy.
  View lone(KORVA_PIXTYPE_MONO8, 4, 4, 64);
  ASSERT_EQ(lone.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, lone.at(0), 32, 0, 32), KORVA_OK);
  // lone has no header chunk, so the copy of the header fails and the whole call returns false.
  EXPECT_FALSE(dst.v.CopyChunkData(&lone.v, KORVA_CHUNKID_IMAGEDATA));
}

TEST(MemoryAccess, CopyChunkDataStaysInsideBothBuffers) {
  // The map is copied onto a smaller buffer: the header lands past its end.
  TwoChunks src(100, 116);
  View small(KORVA_PIXTYPE_MONO8, 4, 4, 50);
  ASSERT_TRUE(small.v.CopyChunkDataMap(&src.v));
  // The copied map puts the header at offset 100 in a 50-byte buffer, so the copy refuses to write
  // there.
  EXPECT_FALSE(small.v.CopyChunkData(&src.v, KORVA_CHUNKID_IMAGEDATA));
  // Nor may a pixel address point there.
  EXPECT_EQ(small.v.GetImagePointer(0, 0, 0), nullptr);
}

TEST(MemoryAccess, CopyAndAssignmentTakeGeometryNotBuffer) {
  View a(KORVA_PIXTYPE_MONO16, 8, 4, 64);
  ASSERT_EQ(a.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, a.at(0), 64, 0, 64), KORVA_OK);
  a.v.miDataOffset = 12;
  View b(KORVA_PIXTYPE_MONO8, 2, 2, 4);
  ASSERT_EQ(b.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, b.at(0), 4, 0, 4), KORVA_OK);
  // Assignment takes the format, size and data offset from a, but b keeps its own buffer, length
  // and chunk map.
  b.v = a.v;
  EXPECT_EQ(b.v.miPixelFormat, static_cast<unsigned>(KORVA_PIXTYPE_MONO16));
  EXPECT_EQ(b.v.miFullWidth, 8);
  EXPECT_EQ(b.v.miDataOffset, 12);
  EXPECT_EQ(b.v.GetBasePointer(), b.at(0));
  EXPECT_EQ(b.v.GetBufferLength(), 4);
  EXPECT_EQ(b.v.GetChunkLength(KORVA_CHUNKID_IMAGEDATA), 4);
  // Now 8 x 4 words over a 4-byte chunk: no pixel addressable.
  EXPECT_EQ(b.v.GetImagePointer(0, 0, 0), nullptr);

  // The copy constructor takes the geometry and format but no buffer and no chunks.
  CMemoryAccess c(a.v);
  EXPECT_EQ(c.GetBasePointer(), nullptr);
  EXPECT_EQ(c.GetBufferLength(), 0);
  EXPECT_TRUE(c.Chunks().empty());
  EXPECT_EQ(c.miFullWidth, 8);
}

TEST(MemoryAccess, FreeBasePointerDeletesOnlyWhenAsked) {
  CMemoryAccess v(nullptr);
  v.SetBasePointer(new unsigned char[32], 32);
  ASSERT_EQ(v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, v.GetBasePointer(), 32, 0, 32), KORVA_OK);
  // FreeBasePointer(true) releases the buffer and clears the pointer, the length and the chunk
  // map.
  v.FreeBasePointer(true);  // the sanitizer reports a leak otherwise
  EXPECT_EQ(v.GetBasePointer(), nullptr);
  EXPECT_EQ(v.GetBufferLength(), 0);
  EXPECT_TRUE(v.Chunks().empty());
  unsigned char mine[8];
  v.SetBasePointer(mine, 8);
  // With false, the pointer is dropped without the buffer being freed, so a stack array can be
  // handed in.
  v.FreeBasePointer(false);  // not ours: only forgotten
  EXPECT_EQ(v.GetBasePointer(), nullptr);
}

}  // namespace

// Row addresses made once per conversion answer what the view answers for
// every row, inside and around the region, whether the rows lie a fixed
// distance apart or not.
TEST(MemoryAccess, RowAddressesAgreeWithTheView) {
  // Each case sets one image chunk at the start of the buffer, sets a region, then compares
  // CRowAddress for one column and plane with GetImagePointer row by row.
  struct Case {
    const char* name;
    unsigned format;
    int fullW, fullH, length;
    int chunkOffset, chunkLen;  // chunk 1 from the buffer start
    int roiX, roiY, roiW, roiH;
    int x, plane;
  } cases[] = {
      {"mono8 whole image", KORVA_PIXTYPE_MONO8, 13, 7, 91, 0, 91, 0, 0, 13, 7, 0, 0},
      {"mono8 region behind a chunk offset", KORVA_PIXTYPE_MONO8, 100, 10, 1008, 8, 1008, 2, 1, 98, 9, 0, 0},
      {"mono8 column offset", KORVA_PIXTYPE_MONO8, 20, 6, 120, 0, 120, 1, 1, 15, 4, 5, 0},
      {"mono16 chunk one byte short", KORVA_PIXTYPE_MONO16, 8, 4, 64, 0, 63, 0, 0, 8, 4, 0, 0},
      {"packed 1.5 bytes, even width, odd origin", KORVA_PIXTYPE_MONO12_PACKED, 10, 6, 90, 0, 90, 3, 1, 6, 5, 0, 0},
      {"packed 1.5 bytes, odd width", KORVA_PIXTYPE_MONO12_PACKED, 9, 6, 81, 0, 81, 0, 0, 9, 6, 0, 0},
      {"rgb8 packed region", KORVA_PIXTYPE_RGB8_PACKED, 11, 5, 165, 0, 165, 2, 1, 7, 3, 3, 0},
      {"rgb12 planar, plane 2", KORVA_PIXTYPE_RGB12_PLANAR, 10, 10, 600, 0, 600, 0, 0, 10, 10, 0, 2},
      {"rgb12 planar, last plane short", KORVA_PIXTYPE_RGB12_PLANAR, 10, 10, 600, 0, 599, 0, 0, 10, 10, 0, 2},
      {"column outside the region", KORVA_PIXTYPE_MONO8, 10, 4, 40, 0, 40, 0, 0, 10, 4, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View m(c.format, c.fullW, c.fullH, c.length);
    // The data length is the chunk length minus its data offset.
    ASSERT_EQ(m.v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, m.at(0), c.chunkLen, c.chunkOffset, c.chunkLen - c.chunkOffset),
              KORVA_OK);
    ASSERT_TRUE(m.v.SetROI(c.roiX, c.roiY, c.roiW, c.roiH));
    const CRowAddress rows(&m.v, c.x, c.plane);
    // Rows -2, -1, roiH and roiH + 1 lie outside the region and must give null in both.
    for (int y = -2; y <= c.roiH + 1; ++y) EXPECT_EQ(rows.Row(y), m.v.GetImagePointer(c.x, y, c.plane)) << "row " << y;
  }
  // A default CRowAddress has no view and answers null.
  const CRowAddress none;
  EXPECT_EQ(none.Row(0), nullptr);
}
