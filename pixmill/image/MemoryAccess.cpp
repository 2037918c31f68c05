#include "pixmill/image/MemoryAccess.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
bool IsEmpty(const sKORVAP_ChunkData& c) { return c.pData == nullptr && c.iLength == 0; }
uintptr_t Addr(const unsigned char* p) { return reinterpret_cast<uintptr_t>(p); }
// Byte position of sample index i (never negative) at b bytes per sample,
// truncated.  Every format's size is a whole number of bits, so b x 8 is an
// integer and the position is (i x bits) >> 3 in integers; any other size
// takes the double product, exact since indices stay far below 2^53.
long long BytePos(long long i, double b) {
  const double bits = b * 8.0;
  if (bits >= 1.0 && bits <= 1024.0 && bits == static_cast<double>(static_cast<int>(bits)))
    return (i * static_cast<int>(bits)) >> 3;
  return static_cast<long long>(std::floor(static_cast<double>(i) * b));
}
}  // namespace

CMemoryAccess::CMemoryAccess(const CPixelFormatTable* table)
    : miFullWidth(0), miFullHeight(0), miRoiWidth(0), miRoiHeight(0), miRoiX(0), miRoiY(0),
      miBufferLength(0), miPixelFormat(0), miElementCount(1), miDataOffset(0), miSignificantBits(0),
      miBitsPerPixel(0), mdBytesPerPixel(0.0), mpBase(nullptr), mpFormatTable(table) {}

CMemoryAccess::CMemoryAccess(const CPixelFormatTable* table, unsigned char* base, int length, int width,
                             int height, int format)
    : CMemoryAccess(table) {
  miFullWidth = miRoiWidth = width;
  miFullHeight = miRoiHeight = height;
  mpBase = base;
  miBufferLength = length;
  miPixelFormat = static_cast<unsigned>(format);
}

CMemoryAccess::CMemoryAccess(const CMemoryAccess& other) : CMemoryAccess(other.mpFormatTable) { *this = other; }

CMemoryAccess& CMemoryAccess::operator=(const CMemoryAccess& other) {
  if (this == &other) return *this;
  miFullWidth = other.miFullWidth;
  miFullHeight = other.miFullHeight;
  miRoiWidth = other.miRoiWidth;
  miRoiHeight = other.miRoiHeight;
  miRoiX = other.miRoiX;
  miRoiY = other.miRoiY;
  miPixelFormat = other.miPixelFormat;
  miElementCount = other.miElementCount;
  miDataOffset = other.miDataOffset;
  miSignificantBits = other.miSignificantBits;
  miBitsPerPixel = other.miBitsPerPixel;
  mdBytesPerPixel = other.mdBytesPerPixel;
  // A view keeps its own image's table: a transform target takes over the
  // source's destination view, and must not point into the source image's
  // table once that image is gone.
  if (!mpFormatTable) mpFormatTable = other.mpFormatTable;
  return *this;
}

void CMemoryAccess::SetPixelFormat(unsigned code, const sPixelFormatNode* row) {
  miPixelFormat = code;
  miSignificantBits = row ? row->iSignificantBits : 0;
  miBitsPerPixel = row ? row->iBitsPerPixel : 0;
  mdBytesPerPixel = row ? row->dBytesPerPixel : 0.0;
}

bool CMemoryAccess::SetROI(int x, int y, int w, int h) {
  if (x < 0 || y < 0 || x >= miFullWidth || y >= miFullHeight) return false;
  if (w < 0 || h < 0) return false;  // a region has no negative size
  if (static_cast<long long>(miFullWidth) - x < w || static_cast<long long>(miFullHeight) - y < h) return false;
  miRoiWidth = w;
  miRoiHeight = h;
  miRoiX = x;
  miRoiY = y;
  return true;
}

void CMemoryAccess::SetSize(int w, int h) {
  miFullWidth = miRoiWidth = w;
  miFullHeight = miRoiHeight = h;
  miRoiX = miRoiY = 0;
}

double CMemoryAccess::_GetBytePerPixel() const {
  switch (miPixelFormat) {
    case KORVA_PIXTYPE_RGB8_PLANAR: return 1.0;
    case KORVA_PIXTYPE_RGB10_PLANAR:
    case KORVA_PIXTYPE_RGB12_PLANAR:
    case KORVA_PIXTYPE_RGB16_PLANAR: return 2.0;
    default: return mdBytesPerPixel;
  }
}

int CMemoryAccess::GetPlaneCount() const {
  switch (miPixelFormat) {
    case KORVA_PIXTYPE_RGB8_PLANAR:
    case KORVA_PIXTYPE_RGB10_PLANAR:
    case KORVA_PIXTYPE_RGB12_PLANAR:
    case KORVA_PIXTYPE_RGB16_PLANAR: return 3;
    default: return 1;
  }
}

int CMemoryAccess::GetPitch() const {
  double pitch = _GetBytePerPixel() * miRoiWidth;
  if (!(pitch > 0.0)) return 0;
  return pitch > 2147483647.0 ? 0 : static_cast<int>(pitch);
}

unsigned char* CMemoryAccess::GetImagePointer(int x, int y, int plane) const {
  const sKORVAP_ChunkData* c = FindChunk(KORVA_CHUNKID_IMAGEDATA);
  if (!c) return nullptr;
  const double bpp = _GetBytePerPixel();
  if (!(bpp > 0.0)) return nullptr;
  if (x < 0 || y < 0 || x >= miRoiWidth || y >= miRoiHeight) return nullptr;
  if (miRoiX < 0 || miRoiY < 0 || miFullWidth <= 0 || miFullHeight <= 0) return nullptr;

  const long long planeIndex = (plane == 1 || plane == 2) ? plane : 0;
  const long long planeSamples = static_cast<long long>(miFullHeight) * miFullWidth;
  const long long rowIndex =
      planeIndex * planeSamples + miRoiX + (static_cast<long long>(y) + miRoiY) * miFullWidth;
  // The whole region row must lie in the chunk's data, not only its first byte.
  const long long rowStart = BytePos(rowIndex, bpp);
  const long long rowEnd = BytePos(rowIndex + miRoiWidth, bpp);
  const long long pixel = BytePos(rowIndex + x, bpp);
  if (rowEnd <= rowStart) return nullptr;
  if (c->iOffset < 0 || c->iOffset + rowEnd > c->iLength) return nullptr;
  // Chunks copied onto a transform target may reach past its buffer for a
  // moment; nothing is addressed there.
  if (!InBuffer(c->pData + 0, static_cast<long long>(c->iLength))) return nullptr;
  return c->pData + c->iOffset + pixel;
}

void CMemoryAccess::SetBasePointer(unsigned char* p, int n) {
  mpBase = p;
  miBufferLength = n;
  mChunks.clear();
}

void CMemoryAccess::FreeBasePointer(bool del) {
  if (del && mpBase) delete[] mpBase;
  mpBase = nullptr;
  miBufferLength = 0;
  mChunks.clear();
}

bool CMemoryAccess::InBuffer(const unsigned char* p, long long n) const {
  if (!mpBase || !p || n < 0 || miBufferLength < 0) return false;
  const uintptr_t b = Addr(mpBase), a = Addr(p);
  if (a < b) return false;
  const unsigned long long off = a - b;
  return off <= static_cast<unsigned long long>(miBufferLength) &&
         static_cast<unsigned long long>(n) <= static_cast<unsigned long long>(miBufferLength) - off;
}

int CMemoryAccess::setChunkOfData(KORVA_ChunkId id, unsigned char* p, int len, int offset, int dataLen) {
  if (!p || len <= 0 || dataLen < 0) return KORVA_INVALID_PARAMETER;
  if (!mpBase) return KORVA_ERROR;
  // The data must lie inside the chunk, else readers of the chunk would leave it.
  if (offset < 0 || static_cast<long long>(offset) + dataLen > len) return KORVA_INVALID_PARAMETER;
  const uintptr_t b = Addr(mpBase), a = Addr(p);
  if (a < b || a - b >= static_cast<uintptr_t>(miBufferLength)) return KORVA_INVALID_PARAMETER;
  if (!InBuffer(p, len)) return KORVA_INVALID_PARAMETER;
  try {
    mChunks[id] = sKORVAP_ChunkData{p, len, offset, dataLen};
  } catch (...) {  // memory: a result, never an exception across the interface
    return KORVA_ERROR;
  }
  return KORVA_OK;
}

const sKORVAP_ChunkData* CMemoryAccess::FindChunk(KORVA_ChunkId id) const {
  auto it = mChunks.find(id);
  if (it == mChunks.end() || IsEmpty(it->second)) return nullptr;
  return &it->second;
}

int CMemoryAccess::getChunkOfData(KORVA_ChunkId id, unsigned char** p, int* dataLen) const {
  const sKORVAP_ChunkData* c = FindChunk(id);
  if (!c) return KORVA_NOT_IMPLEMENTED;
  if (dataLen) *dataLen = c->iDataLength;
  if (p) *p = c->pData + c->iOffset;
  return KORVA_OK;
}

unsigned char* CMemoryAccess::GetChunkPointer(KORVA_ChunkId id) const {
  const sKORVAP_ChunkData* c = FindChunk(id);
  return c ? c->pData : nullptr;
}
int CMemoryAccess::GetChunkLength(KORVA_ChunkId id) const {
  const sKORVAP_ChunkData* c = FindChunk(id);
  return c ? c->iLength : 0;
}
int CMemoryAccess::GetChunkDataLength(KORVA_ChunkId id) const {
  const sKORVAP_ChunkData* c = FindChunk(id);
  return c ? c->iDataLength : 0;
}
int CMemoryAccess::GetChunkOffset(KORVA_ChunkId id) const {
  const sKORVAP_ChunkData* c = FindChunk(id);
  return c ? c->iOffset : 0;
}

long long CMemoryAccess::GetLengthOfAllChunks() const {
  long long sum = 0;
  for (const auto& e : mChunks) sum += e.second.iLength;
  return sum;
}

bool CMemoryAccess::CopyChunkDataMap(const CMemoryAccess* src) try {
  if (!src) return false;
  ChunkMap copy;
  for (const auto& e : src->mChunks) {
    sKORVAP_ChunkData c = e.second;
    if (c.pData) {
      // Rebase as integers: the moved pointer may lie outside this buffer
      // until the chunks are fitted to it.
      const uintptr_t rel = Addr(c.pData) - Addr(src->mpBase);
      c.pData = reinterpret_cast<unsigned char*>(Addr(mpBase) + rel);
    }
    copy[e.first] = c;
  }
  mChunks.swap(copy);
  return true;
} catch (...) {
  return false;
}

bool CMemoryAccess::CopyChunkData(const CMemoryAccess* src, KORVA_ChunkId except) {
  if (!src) return false;
  for (const auto& e : mChunks) {
    if (e.first == except) continue;
    const sKORVAP_ChunkData* s = src->FindChunk(e.first);
    if (!s) return false;
    if (IsEmpty(e.second)) continue;
    // Copy no more than either chunk holds, and only inside both buffers.
    const int n = s->iLength < e.second.iLength ? s->iLength : e.second.iLength;
    if (!src->InBuffer(s->pData, n) || !InBuffer(e.second.pData, n)) return false;
    std::memmove(e.second.pData, s->pData, static_cast<size_t>(n));
  }
  return true;
}

bool CMemoryAccess::AdjustChunkDataMap(KORVA_ChunkId id, int newLen) try {
  const sKORVAP_ChunkData* target = FindChunk(id);
  if (!target || !mpBase || newLen < 0) return false;
  const long long delta = static_cast<long long>(newLen) - target->iLength;
  if (static_cast<long long>(target->iDataLength) + delta < 0) return false;
  if (GetLengthOfAllChunks() + delta > miBufferLength) return false;

  const uintptr_t P = Addr(target->pData);
  const long long base = static_cast<long long>(Addr(mpBase));
  ChunkMap rebuilt;
  for (const auto& e : mChunks) {
    sKORVAP_ChunkData c = e.second;
    if (!IsEmpty(c)) {
      long long start = static_cast<long long>(Addr(c.pData)) - base;  // relative to the buffer
      long long length = c.iLength;
      if (Addr(c.pData) == P) {
        length += delta;
        c.iDataLength = static_cast<int>(c.iDataLength + delta);
      } else if (Addr(c.pData) > P) {
        start += delta;
      }
      // Every chunk must stay inside the buffer: never before it, never past it.
      if (start < 0 || length < 0 || start + length > miBufferLength) return false;
      if (c.iOffset > length || static_cast<long long>(c.iOffset) + c.iDataLength > length) return false;
      c.pData = mpBase + start;
      c.iLength = static_cast<int>(length);
    }
    rebuilt[e.first] = c;
  }
  mChunks.swap(rebuilt);
  return true;
} catch (...) {
  return false;
}

CRowAddress::CRowAddress(const CMemoryAccess* view, int x, int plane) : mpView(view), miX(x), miPlane(plane) {
  if (!view) return;
  const double bpp = view->_GetBytePerPixel();
  const double bits = bpp * 8.0;
  // Rows lie fullWidth x bpp bytes apart; linear only when that is a whole
  // number of bytes (an odd width of a 1.5-byte format alternates).
  if (!(bits >= 1.0 && bits <= 1024.0) || bits != static_cast<double>(static_cast<int>(bits))) return;
  const long long pitchBits = static_cast<long long>(view->miFullWidth) * static_cast<int>(bits);
  if (pitchBits <= 0 || pitchBits % 8 != 0) return;
  const int rows = view->miRoiHeight;
  if (rows <= 0) return;
  unsigned char* first = view->GetImagePointer(x, 0, plane);
  unsigned char* last = view->GetImagePointer(x, rows - 1, plane);
  if (!first || !last) return;
  const long long pitch = pitchBits / 8;
  if (last - first != (rows - 1) * pitch) return;
  mpFirst = first;
  miPitch = pitch;
  miRows = rows;
  mbLinear = true;
}
