// CMemoryAccess: the view of one image buffer.  It holds the full image size,
// a region of interest inside it, the pixel format with its sizes, the
// buffer's base pointer and length, and the chunk map that says where the
// pixels (chunk 1), a header and further blocks lie inside the buffer.
//
// A view never allocates the buffer it describes; it deletes it only when its
// owner asks (FreeBasePointer(true)).  Converters address pixels only through
// GetImagePointer and GetPitch, which answer null for anything outside the
// region, the image-data chunk or the buffer.
#ifndef PIXMILL_IMAGE_MEMORYACCESS_H
#define PIXMILL_IMAGE_MEMORYACCESS_H

#include <map>

#include "host/korva_types.h"
#include "pixmill/image/PixelFormat.h"

// One registered chunk: it occupies iLength bytes from pData; its data starts
// iOffset bytes after pData and is iDataLength bytes long.  A null pointer
// with length 0 is an empty entry and counts as no chunk.
struct sKORVAP_ChunkData {
  unsigned char* pData;
  int iLength;
  int iOffset;
  int iDataLength;
};

// Chunk ids ordered as unsigned, so the unknown id (-1) sorts last.
struct ChunkIdLess {
  bool operator()(KORVA_ChunkId a, KORVA_ChunkId b) const {
    return static_cast<unsigned>(a) < static_cast<unsigned>(b);
  }
};
typedef std::map<KORVA_ChunkId, sKORVAP_ChunkData, ChunkIdLess> ChunkMap;

class CMemoryAccess {
 public:
  explicit CMemoryAccess(const CPixelFormatTable* table);
  CMemoryAccess(const CPixelFormatTable* table, unsigned char* base, int length, int width, int height,
                int format);
  // Copies geometry, format and sizes; starts without buffer and chunks.
  CMemoryAccess(const CMemoryAccess& other);
  // Takes geometry, format and sizes; keeps this view's buffer, chunks and
  // (when it has one) format table.
  CMemoryAccess& operator=(const CMemoryAccess& other);
  ~CMemoryAccess() = default;

  // Format and geometry.
  void SetPixelFormat(unsigned code, const sPixelFormatNode* row);
  // Region inside the full image; refused (false, nothing changed) when it
  // does not fit.
  bool SetROI(int x, int y, int w, int h);
  // Full size and region := (w, h) at origin (0, 0), so the region can never
  // reach outside the image.
  void SetSize(int w, int h);
  double GetBytePerPixel() const { return mdBytesPerPixel; }
  // Bytes per pixel within one plane: planar formats of more than 8 bits
  // store 16-bit samples per plane.
  double _GetBytePerPixel() const;
  // 3 for the planar formats, else 1.
  int GetPlaneCount() const;
  // Bytes of one region row in one plane (truncated).
  int GetPitch() const;
  // Address of pixel (x, y) of the region in plane 0, 1 or 2 (any other
  // value addresses plane 0), or null.  Computed in 64 bits; null unless x
  // and y lie in the region and the whole region row of that plane lies
  // inside the image-data chunk (its offset included) and the buffer.
  unsigned char* GetImagePointer(int x, int y, int plane) const;

  // Buffer and chunks.
  unsigned char* GetBasePointer() const { return mpBase; }
  int GetBufferLength() const { return miBufferLength; }
  void SetBasePointer(unsigned char* p, int n);
  void FreeBasePointer(bool del);
  void freeChunkOfData() { mChunks.clear(); }
  // 1 entered; -2 bad arguments (null p, len <= 0, negative offset or data
  // length, data beyond the chunk, range outside the buffer); -1 no buffer.
  int setChunkOfData(KORVA_ChunkId id, unsigned char* p, int len, int offset, int dataLen);
  // 1 and the chunk's data start and length; -3 no such chunk.
  int getChunkOfData(KORVA_ChunkId id, unsigned char** p, int* dataLen) const;
  unsigned char* GetChunkPointer(KORVA_ChunkId id) const;
  int GetChunkLength(KORVA_ChunkId id) const;
  int GetChunkDataLength(KORVA_ChunkId id) const;
  int GetChunkOffset(KORVA_ChunkId id) const;
  // Sum of the lengths of all chunks (64-bit, so a hostile map cannot wrap).
  long long GetLengthOfAllChunks() const;
  const ChunkMap& Chunks() const { return mChunks; }
  // This map := src's map with every pointer moved from src's buffer onto
  // this buffer.  Chunks may reach past this buffer until AdjustChunkDataMap
  // fits them; every address use checks the buffer.
  bool CopyChunkDataMap(const CMemoryAccess* src);
  // Copies each chunk's bytes (except one id) from src's chunk of the same
  // id; false when src lacks one or a range lies outside either buffer.
  bool CopyChunkData(const CMemoryAccess* src, KORVA_ChunkId except);
  // Resizes one chunk in place and moves the chunks behind it; false and
  // nothing changed when a length would become negative or a chunk would
  // leave the buffer.
  bool AdjustChunkDataMap(KORVA_ChunkId id, int newLen);

  // Fields, read directly by the converters.
  int miFullWidth;
  int miFullHeight;
  int miRoiWidth;
  int miRoiHeight;
  int miRoiX;
  int miRoiY;
  int miBufferLength;
  unsigned miPixelFormat;   // 0 = none
  int miElementCount;       // samples per pixel position for the copy converter: 1
  int miDataOffset;         // stored for the host only; plays no part in addressing
  int miSignificantBits;
  int miBitsPerPixel;
  double mdBytesPerPixel;
  unsigned char* mpBase;
  const CPixelFormatTable* mpFormatTable;

 private:
  const sKORVAP_ChunkData* FindChunk(KORVA_ChunkId id) const;
  // True when [p, p + n) lies inside this view's buffer.
  bool InBuffer(const unsigned char* p, long long n) const;

  ChunkMap mChunks;
};

// The region rows of one plane of a view, addressed for a whole conversion.
// Row(y) answers exactly what view->GetImagePointer(x, y, plane) answers, but
// without the chunk look-up and the floating-point byte position of every
// call: when the rows lie a whole number of bytes apart and the first and the
// last row are addressable, every row between them is too (row starts only
// grow with y, and chunk and buffer are the same for all), so a row is the
// first row plus y times the pitch.  Otherwise each Row asks the view.  The
// view must not change while the rows are in use.
class CRowAddress {
 public:
  CRowAddress() = default;
  CRowAddress(const CMemoryAccess* view, int x, int plane);
  unsigned char* Row(int y) const {
    if (!mbLinear) return mpView ? mpView->GetImagePointer(miX, y, miPlane) : nullptr;
    if (static_cast<unsigned>(y) >= static_cast<unsigned>(miRows)) return nullptr;
    return mpFirst + y * miPitch;
  }

 private:
  const CMemoryAccess* mpView = nullptr;
  int miX = 0;
  int miPlane = 0;
  bool mbLinear = false;
  int miRows = 0;
  unsigned char* mpFirst = nullptr;
  long long miPitch = 0;
};

#endif  // PIXMILL_IMAGE_MEMORYACCESS_H
