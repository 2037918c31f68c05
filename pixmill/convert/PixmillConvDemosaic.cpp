#include "pixmill/convert/PixmillConvDemosaic.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "pixmill/convert/DemosaicRowsFast.h"
#include "pixmill/image/MemoryAccess.h"
#include "pixmill/image/PixelFormat.h"
#include "pixmill/image/Pixmill.h"

using demosaic::Luts;
using demosaic::RowOut;

namespace {

// What the driver writes into a destination format.
enum DstClass { kNone, kMono, kBayer, kPackedRGB, kPackedBGR, kPlanar };

DstClass ClassOf(unsigned f) {
  switch (f) {
    case KORVA_PIXTYPE_MONO8:
    case KORVA_PIXTYPE_MONO10:
    case KORVA_PIXTYPE_MONO12:
    case KORVA_PIXTYPE_MONO16:
      return kMono;
    case KORVA_PIXTYPE_BAYGR8: case KORVA_PIXTYPE_BAYRG8: case KORVA_PIXTYPE_BAYGB8: case KORVA_PIXTYPE_BAYBG8:
    case KORVA_PIXTYPE_BAYGR10: case KORVA_PIXTYPE_BAYRG10: case KORVA_PIXTYPE_BAYGB10: case KORVA_PIXTYPE_BAYBG10:
    case KORVA_PIXTYPE_BAYGR12: case KORVA_PIXTYPE_BAYRG12: case KORVA_PIXTYPE_BAYGB12: case KORVA_PIXTYPE_BAYBG12:
      return kBayer;
    // Three samples per pixel, bytes for the 8-bit formats and words for the
    // 10- and 12-bit ones.  The alpha formats and 16-bit planar have layouts
    // no row writes, so they are refused rather than half written.
    case KORVA_PIXTYPE_RGB8_PACKED:
    case KORVA_PIXTYPE_RGB10_PACKED:
    case KORVA_PIXTYPE_RGB12_PACKED:
      return kPackedRGB;
    case KORVA_PIXTYPE_BGR8_PACKED:
    case KORVA_PIXTYPE_BGR10_PACKED:
    case KORVA_PIXTYPE_BGR12_PACKED:
      return kPackedBGR;
    case KORVA_PIXTYPE_RGB8_PLANAR:
    case KORVA_PIXTYPE_RGB10_PLANAR:
    case KORVA_PIXTYPE_RGB12_PLANAR:
      return kPlanar;
    default:
      return kNone;
  }
}


// Neighbourhood edge of a method with a colour row routine, 0 for none.
int MatrixFor(int type) {
  switch (type) {
    case KORVA_DEMOSAIC_NEARESTNEIGHBOR: return 2;
    case KORVA_DEMOSAIC_BILINEAR: return 3;
    case KORVA_DEMOSAIC_KERNEL5X5:
    case KORVA_DEMOSAIC_HQBILINEAR: return 5;
    default: return 0;
  }
}

// A destination of this many bytes or more would not stay in the caches
// anyway: the AVX-512 rows write it with non-temporal stores.
constexpr long long kStreamBytes = 8LL << 20;

// Issues StreamFence when it leaves scope with `on` set: every way out of a
// conversion that streamed rows orders them before the caller goes on.
struct FenceOnExit {
  bool on = false;
  ~FenceOnExit() {
    if (on) demosaic::StreamFence();
  }
};

template <class T>
const T* RowAt(const CRowAddress& rows, int y) {
  return reinterpret_cast<const T*>(rows.Row(y));
}

}  // namespace

CPixmillConvDemosaic::CPixmillConvDemosaic()
    : miDemosaicType(KORVA_DEMOSAIC_NEARESTNEIGHBOR), miMatrixSize(2), mppRowRing(nullptr), mpLutRed(nullptr),
      mpLutGreen(nullptr), mpLutBlue(nullptr) {}

CPixmillConvDemosaic::~CPixmillConvDemosaic() { delete[] mppRowRing; }

bool CPixmillConvDemosaic::SetType(KORVA_Demosaic type) {
  // Compared unsigned, so negative values are refused like any unknown one.
  switch (static_cast<unsigned>(type)) {
    case 1: miMatrixSize = 2; break;
    case 2: miMatrixSize = 3; break;
    case 3: miMatrixSize = 5; break;
    case 100:
    case 101: miMatrixSize = 0; break;
    case 102: miMatrixSize = 5; break;
    default: return false;
  }
  miDemosaicType = type;
  return true;
}

void CPixmillConvDemosaic::BayerPhase(unsigned format, int* redRowFlag, int* redColFlag) {
  int row = 0, col = 0;
  switch (format) {
    case KORVA_PIXTYPE_BAYRG8: case KORVA_PIXTYPE_BAYRG10: case KORVA_PIXTYPE_BAYRG12:  // R G / G B
      break;
    case KORVA_PIXTYPE_BAYGR8: case KORVA_PIXTYPE_BAYGR10: case KORVA_PIXTYPE_BAYGR12:  // G R / B G
      col = 1;
      break;
    case KORVA_PIXTYPE_BAYGB8: case KORVA_PIXTYPE_BAYGB10: case KORVA_PIXTYPE_BAYGB12:  // G B / R G
      row = 1;
      break;
    case KORVA_PIXTYPE_BAYBG8: case KORVA_PIXTYPE_BAYBG10: case KORVA_PIXTYPE_BAYBG12:  // B G / G R
      row = col = 1;
      break;
    default:
      break;
  }
  if (redRowFlag) *redRowFlag = row;
  if (redColFlag) *redColFlag = col;
}

// ---------------------------------------------------------------- white balance

bool CPixmillConvDemosaic::GetBalance(double* r, double* g, double* b) {
  if (!r || !g || !b) return false;
  if (!mpMemSrc || !mpMemDst) return false;
  if (!mpMemSrc->GetImagePointer(0, 0, 0)) return false;
  const unsigned f = mpMemSrc->miPixelFormat;
  if (f != KORVA_PIXTYPE_BAYGR8 && f != KORVA_PIXTYPE_BAYRG8 && f != KORVA_PIXTYPE_BAYGB8 &&
      f != KORVA_PIXTYPE_BAYBG8)
    return false;
  // The cells are bounded by the destination region, and by the source region
  // too so that a larger destination never reads outside the image.
  const int W = std::min(mpMemDst->miRoiWidth, mpMemSrc->miRoiWidth);
  const int H = std::min(mpMemDst->miRoiHeight, mpMemSrc->miRoiHeight);
  if (H - 2 < 1) return false;
  int redRow, redCol;
  BayerPhase(f, &redRow, &redCol);
  // Within a 2x2 cell at even (x, y): red at (redCol, redRow), blue at the
  // opposite corner, the greens at the other two.
  const int rx = redCol, bx = 1 - redCol;
  double sumR = 0, sumG = 0, sumB = 0;
  int count = 0;
  for (int y = 0; y < H - 2; y += 2) {
    const unsigned char* row[2] = {mpMemSrc->GetImagePointer(0, y, 0), mpMemSrc->GetImagePointer(0, y + 1, 0)};
    if (!row[0] || !row[1]) break;
    const unsigned char* redLine = row[redRow];
    const unsigned char* blueLine = row[1 - redRow];
    for (int x = 0; x < W - 2; x += 2) {
      const int R = redLine[x + rx];
      const int B = blueLine[x + bx];
      const int G = (redLine[x + bx] + blueLine[x + rx]) >> 1;
      if (R < 21 || R > 249 || G < 21 || G > 249 || B < 21 || B > 249) continue;
      sumR += R;
      sumG += G;
      sumB += B;
      ++count;
    }
  }
  if (count == 0) return false;
  const double mr = sumR / count, mg = sumG / count, mb = sumB / count;
  const double m = std::max({mr, mg, mb});
  *r = m / std::max(mr, 0.1);
  *g = m / std::max(mg, 0.1);
  *b = m / std::max(mb, 0.1);
  return true;
}

// ---------------------------------------------------------------- histogram

double CPixmillConvDemosaic::OnAverage() {
  int lo, hi;
  HistogramLimits(mpMemSrc->miSignificantBits, &lo, &hi);
  const bool bytes = mpMemSrc->GetBytePerPixel() == 1.0;
  const bool words = !bytes && mpMemSrc->miSignificantBits > 8;
  if (!bytes && !words) return 0.0;
  const int left = mAvgRect.left, top = mAvgRect.top;
  const int w = mAvgRect.Width(), h = mAvgRect.Height();
  const int step = miAvgStep > 0 ? miAvgStep : 1;
  const int lastCol = mpMemSrc->miRoiWidth - 1;
  // A site's value is the brightest of four samples: columns c and c + 2 of
  // rows y and y + 1 (two same-colour pairs).  Near the right edge the
  // partner two columns on does not exist; the site then uses its own column.
  auto sample = [&](const unsigned char* row, int col) -> unsigned {
    if (col > lastCol) col -= 2;
    return bytes ? row[col] : unsigned(row[2 * col]) | (unsigned(row[2 * col + 1]) << 8);
  };
  for (int y = top; y < top + h / 2; y += step) {
    const unsigned char* r0 = mpMemSrc->GetImagePointer(0, y, 0);
    const unsigned char* r1 = mpMemSrc->GetImagePointer(0, y + 1, 0);
    if (!r0 || !r1) break;
    for (int c = 0; c < w; c += step) {
      const int col = left + c;
      RecordValue(std::max({sample(r0, col), sample(r0, col + 2), sample(r1, col), sample(r1, col + 2)}), lo, hi);
    }
  }
  return 0.0;
}

// ---------------------------------------------------------------- row templates

template <class S, class D>
int CPixmillConvDemosaic::DemosaicTemplate_NNLUT(int matrixSize, int row, int width, const S* const* src,
                                                 const RowOut<D>& dst, int phase) {
  assert(matrixSize == 2 && "miMatrixSize == 2");
  if (width < 1) return width;
  const Luts luts{mpLutRed, mpLutGreen, mpLutBlue};
  if constexpr (std::is_same<S, uint8_t>::value && std::is_same<D, uint8_t>::value)
    demosaic::NearestRowFast(src[0], src[1], width, row, phase, luts, mPlan8, dst);
  else
    demosaic::NearestRow(src[0], src[1], width, row, phase, luts, dst);
  return 0;
}

template <class S, class D>
int CPixmillConvDemosaic::DemosaicTemplate_HQBLLUT(int matrixSize, int row, int width, const S* const* src,
                                                   const RowOut<D>& dst, int phase, int shift, const Luts* lut) {
  assert(matrixSize == 5 && "miMatrixSize == 5");
  if (width < 5) return width;
  if (lut) {
    const int srcMax = MaxForBits(mpMemSrc->miSignificantBits);
    if constexpr (std::is_same<S, uint8_t>::value && std::is_same<D, uint8_t>::value)
      demosaic::Kernel5x5LutRowFast(src, width, row, phase, *lut, mPlan8, dst);
    else if constexpr (std::is_same<S, uint16_t>::value)
      demosaic::Kernel5x5LutRowFast16(src, width, row, phase, srcMax, *lut, dst);
    else
      demosaic::Kernel5x5LutRow(src, width, row, phase, srcMax, *lut, dst);
  } else {
    if constexpr (std::is_same<S, uint8_t>::value && std::is_same<D, uint8_t>::value)
      demosaic::Kernel5x5RowFast(src, width, row, phase, dst);
    else if constexpr (std::is_same<S, uint16_t>::value)
      demosaic::Kernel5x5RowFast16(src, width, row, phase, shift, dst);
    else
      demosaic::Kernel5x5Row(src, width, row, phase, shift, dst);
  }
  return 0;
}

template <class S, class D>
bool CPixmillConvDemosaic::BayerToMonoTemplate_LUT(int matrixSize) {
  assert(matrixSize == 5 && "miMatrixSize == 5");
  const int W = mSrcRect.Width(), H = mSrcRect.Height();
  if (W < 5 || H < 5) return false;
  const int srcMax = MaxForBits(mpMemSrc->miSignificantBits);
  const int dstMax = MaxForBits(mpMemDst->miSignificantBits);
  std::unique_ptr<uint16_t[]> unit(new (std::nothrow) uint16_t[srcMax + 1]);
  if (!unit) return false;
  demosaic::BuildUnitLut(srcMax, dstMax, unit.get());
  const bool unitIdentity = srcMax == 255 && dstMax == 255 && demosaic::IsIdentityLut(unit.get(), 255);
  const bool stream = static_cast<long long>(W) * H >= kStreamBytes;  // see ColourRowsTo
  FenceOnExit fence;
  fence.on = stream;
  // Window row k of top row y lives in ring entry (y + k) mod 5; each source
  // row is located once, when it enters the ring.
  // Column sums of the vector mono row, one set per conversion.
  std::unique_ptr<int16_t[]> scratch;
  if constexpr (std::is_same<S, uint8_t>::value && std::is_same<D, uint8_t>::value)
    scratch.reset(new (std::nothrow) int16_t[size_t(3) * W]);
  const S* ring[5];
  for (int k = 0; k < 5; ++k)
    if (!(ring[k] = RowAt<S>(mSrcRows, k))) return false;
  for (int y = 0; y + 4 < H; ++y) {
    const S* w[5];
    for (int k = 0; k < 5; ++k) w[k] = ring[(y + k) % 5];
    D* dst = reinterpret_cast<D*>(mDstRows[0].Row(miRowDirection * (y + 2) + miDstOriginY));
    if (!dst) return false;
    if constexpr (std::is_same<S, uint8_t>::value && std::is_same<D, uint8_t>::value) {
      if (miPixelStep == 1 && srcMax == 255 && dstMax == 255)
        demosaic::MonoRowFast(w, W, unit.get(), unitIdentity, dst, scratch.get(), stream);
      else
        demosaic::MonoRow(w, W, srcMax, unit.get(), dst, miPixelStep);
    } else {
      demosaic::MonoRow(w, W, srcMax, unit.get(), dst, miPixelStep);
    }
    if (y + 5 < H && !(ring[y % 5] = RowAt<S>(mSrcRows, y + 5))) return false;
  }
  return true;
}

// ---------------------------------------------------------------- driver

void CPixmillConvDemosaic::FillUnwritten(int x0, int x1, int y0, int y1, int bytes, int planes) {
  const int W = mDstRect.Width(), H = mDstRect.Height();
  if (x0 > x1 || y0 > y1) return;
  for (int plane = 0; plane < planes; ++plane) {
    const CRowAddress rows(mpMemDst, 0, plane);
    auto row = [&rows](int y) { return rows.Row(y); };
    for (int y = 0; y < H; ++y) {
      if (y >= y0 && y <= y1) continue;
      unsigned char* d = row(y);
      const unsigned char* s = row(y < y0 ? y0 : y1);
      if (d && s) std::memcpy(d, s, size_t(W) * bytes);
    }
    for (int y = 0; y < H; ++y) {
      unsigned char* d = row(y);
      if (!d) continue;
      for (int x = 0; x < x0; ++x) CopyPixel(d + size_t(x) * bytes, d + size_t(x0) * bytes, bytes);
      for (int x = x1 + 1; x < W; ++x) CopyPixel(d + size_t(x) * bytes, d + size_t(x1) * bytes, bytes);
    }
  }
}

template <class S, class D>
bool CPixmillConvDemosaic::BayerRows(int redRow, int redCol) {
  const int W = mDstRect.Width(), H = mSrcRect.Height();
  const Luts luts{mpLutRed, mpLutGreen, mpLutBlue};
  for (int y = 0; y < H; ++y) {
    const S* src = RowAt<S>(mSrcRows, y);
    D* dst = reinterpret_cast<D*>(mDstRows[0].Row(miRowDirection * y + miDstOriginY));
    if (!src || !dst) return false;
    demosaic::BayerCopyRow(src, W, y + redRow, redCol, luts, dst, miPixelStep);
  }
  return true;
}

template <class S, class D>
bool CPixmillConvDemosaic::ColourRowsTo(int type, int matrix, int klass, int redRow, int redCol) {
  const int W = mDstRect.Width(), H = mSrcRect.Height();
  const bool kernel5 = matrix == 5;
  // Source rows enter the ring once.  Nearest neighbour and bilinear keep
  // rows y .. y + matrix - 1 in entries 0 .. matrix - 1; the 5x5 methods keep
  // source row k in entry (k + redRow) mod 5, so the window of a row of
  // parity p is entries (p + i) mod 5 and only one entry changes per row.
  mppRowRing = new (std::nothrow) unsigned char*[matrix]();
  if (!mppRowRing) return false;
  for (int k = 0; k < matrix; ++k) {
    unsigned char* p = mSrcRows.Row(k);
    if (!p) return false;
    mppRowRing[kernel5 ? (k + redRow) % 5 : k] = p;
  }
  auto ring = [this](int i) { return reinterpret_cast<const S*>(mppRowRing[i]); };

  const int b = type == KORVA_DEMOSAIC_NEARESTNEIGHBOR ? 0 : matrix / 2;  // rows/columns the border keeps
  const Luts luts{mpLutRed, mpLutGreen, mpLutBlue};
  const int srcMax = MaxForBits(mpMemSrc->miSignificantBits);
  const int shift = mpMemSrc->miSignificantBits > 8 ? mpMemSrc->miSignificantBits - 8 : 0;
  bool identity16 = false;
  FenceOnExit fence;
  if constexpr (std::is_same<S, uint8_t>::value && std::is_same<D, uint8_t>::value) {
    // The plan reads all 768 entries; it is made again only when the tables
    // were rebuilt.
    if (!mbPlan8Valid || miPlan8Version != mpPixmill->miLutVersion || mPlan8Luts.r != luts.r ||
        mPlan8Luts.g != luts.g || mPlan8Luts.b != luts.b) {
      mPlan8 = demosaic::MakePlan8(luts);
      mPlan8Luts = luts;
      miPlan8Version = mpPixmill->miLutVersion;
      mbPlan8Valid = true;
    }
    // A packed destination this large (a 2448 x 2048 frame is 15 MB) would
    // not stay in the caches anyway: its rows are streamed.
    mPlan8.stream = klass != kPlanar && 3LL * W * H >= kStreamBytes;
    fence.on = mPlan8.stream;
  }
  if constexpr (std::is_same<S, uint16_t>::value && std::is_same<D, uint16_t>::value)
    identity16 = demosaic::IsIdentityLut(luts.r, srcMax) && demosaic::IsIdentityLut(luts.g, srcMax) &&
                 demosaic::IsIdentityLut(luts.b, srcMax);

  for (int y = 0; y + matrix - 1 < H; ++y) {
    const int p = y + redRow;
    const int dy = miRowDirection * (y + b) + miDstOriginY;
    RowOut<D> out;
    if (klass == kPlanar) {
      D* planes[3];
      for (int k = 0; k < 3; ++k)
        if (!(planes[k] = reinterpret_cast<D*>(mDstRows[k].Row(dy)))) return false;
      out = demosaic::Planar(planes[0], planes[1], planes[2], miPixelStep);
    } else {
      D* row = reinterpret_cast<D*>(mDstRows[0].Row(dy));
      if (!row) return false;
      out = klass == kPackedRGB ? demosaic::PackedRGB(row, miPixelStep) : demosaic::PackedBGR(row, miPixelStep);
    }

    switch (type) {
      case KORVA_DEMOSAIC_NEARESTNEIGHBOR: {
        const S* rows[2] = {ring(0), ring(1)};
        DemosaicTemplate_NNLUT(matrix, p, W, rows, out, redCol);
        break;
      }
      case KORVA_DEMOSAIC_BILINEAR:
        if constexpr (std::is_same<S, uint8_t>::value && std::is_same<D, uint8_t>::value)
          demosaic::BilinearRowFast(ring(0), ring(1), ring(2), W, p, redCol, luts, mPlan8, out);
        else if constexpr (std::is_same<S, uint16_t>::value && std::is_same<D, uint16_t>::value)
          demosaic::BilinearRowFast16(ring(0), ring(1), ring(2), W, p, redCol, srcMax, luts, identity16, out);
        else
          demosaic::BilinearRow(ring(0), ring(1), ring(2), W, p, redCol, luts, out);
        break;
      default: {  // the two 5x5 methods
        const S* w[5];
        for (int i = 0; i < 5; ++i) w[i] = ring((p + i) % 5);
        DemosaicTemplate_HQBLLUT(matrix, p, W, w, out, redCol, shift,
                                 type == KORVA_DEMOSAIC_HQBILINEAR ? &luts : nullptr);
        break;
      }
    }

    // Advance: the row that leaves takes source row y + matrix, which is
    // read only when a later output row needs it.
    const int next = y + matrix;
    unsigned char* np = nullptr;
    if (next < H && !(np = mSrcRows.Row(next))) return false;
    if (kernel5) {
      mppRowRing[(y + redRow) % 5] = np;
    } else {
      for (int i = 0; i + 1 < matrix; ++i) mppRowRing[i] = mppRowRing[i + 1];
      mppRowRing[matrix - 1] = np;
    }
  }
  return true;
}

template <class S>
bool CPixmillConvDemosaic::ColourRows(int type, int matrix, int klass, bool dst16, int redRow, int redCol) {
  return dst16 ? ColourRowsTo<S, uint16_t>(type, matrix, klass, redRow, redCol)
               : ColourRowsTo<S, uint8_t>(type, matrix, klass, redRow, redCol);
}

bool CPixmillConvDemosaic::OnConvert() {
  CPixmill* img = mpPixmill;
  img->createLookUpTables(img->mdColorBalance[0], img->mdColorBalance[1], img->mdColorBalance[2], 1.0);
  mpLutRed = img->mpLUT[0];
  mpLutGreen = img->mpLUT[1];
  mpLutBlue = img->mpLUT[2];
  delete[] mppRowRing;
  mppRowRing = nullptr;

  // Read once: a SetType from another thread during the conversion cannot
  // make the rows disagree with the ring.
  const int type = miDemosaicType;
  const int W = mDstRect.Width(), H = mSrcRect.Height();
  if (H < 3) return false;

  // Row addresses once per conversion, not per row.
  mSrcRows = CRowAddress(mpMemSrc, 0, 0);
  for (int k = 0; k < 3; ++k)
    mDstRows[k] = k < mpMemDst->GetPlaneCount() ? CRowAddress(mpMemDst, miDstOriginX, k) : CRowAddress();

  int redRow, redCol;
  BayerPhase(mpMemSrc->miPixelFormat, &redRow, &redCol);
  const bool src16 = mpMemSrc->GetBytePerPixel() != 1.0;
  const int dstBits = mpMemDst->miSignificantBits;
  const DstClass klass = ClassOf(mpMemDst->miPixelFormat);
  if (klass == kNone) return false;
  // 8-bit rows write 8-bit samples; a deeper destination would get them in
  // the wrong sample size.
  if (!src16 && dstBits > 8) return false;
  const bool dst16 = src16 && dstBits > 8;

  if (klass == kBayer) {
    if (!src16) return BayerRows<uint8_t, uint8_t>(redRow, redCol);
    return dst16 ? BayerRows<uint16_t, uint16_t>(redRow, redCol) : BayerRows<uint16_t, uint8_t>(redRow, redCol);
  }

  if (klass == kMono) {
    // Always the 5x5 luminance kernel, for this call only.
    if (W < 5 || H < 5) return false;
    bool ok;
    if (!src16)
      ok = BayerToMonoTemplate_LUT<uint8_t, uint8_t>(5);
    else
      ok = dst16 ? BayerToMonoTemplate_LUT<uint16_t, uint16_t>(5) : BayerToMonoTemplate_LUT<uint16_t, uint8_t>(5);
    if (!ok) return false;
    FillUnwritten(2, W - 3, 2, H - 3, dst16 ? 2 : 1, 1);
    return RepairDstBorder(dst16 ? 2 : 1, 5);
  }

  const int matrix = MatrixFor(type);
  if (matrix == 0) return false;  // 100, 101: no colour routine
  // Smallest region each method can fill: its neighbourhood, and two pixels
  // per step for the bilinear rows.
  const int minW = matrix == 2 ? 3 : matrix == 3 ? 4 : 5;
  if (W < minW || H < std::max(3, matrix)) return false;

  const bool ok = src16 ? ColourRows<uint16_t>(type, matrix, klass, dst16, redRow, redCol)
                        : ColourRows<uint8_t>(type, matrix, klass, false, redRow, redCol);
  if (!ok) return false;  // a row could not be addressed: no border repair

  const int sample = dst16 ? 2 : 1;
  if (klass == kPlanar) {
    const int h = matrix == 2 ? 0 : matrix / 2;
    FillUnwritten(h, W - 1 - h, h, H - 1 - (matrix == 2 ? 1 : h), sample, 3);
    return RepairDstPlanarBorder(sample, matrix);
  }
  const int h = matrix == 2 ? 0 : matrix / 2;
  FillUnwritten(h, W - 1 - h, h, H - 1 - (matrix == 2 ? 1 : h), 3 * sample, 1);
  return RepairDstBorder(3 * sample, matrix);
}
