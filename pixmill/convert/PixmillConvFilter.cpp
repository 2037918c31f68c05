#include "pixmill/convert/PixmillConvFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pixmill/image/MemoryAccess.h"

// clang-format off
const int32_t Box3x3[9] = {
    1, 1, 1,
    1, 1, 1,
    1, 1, 1,
};
const int32_t Box3x3Div = 9;

const int32_t Box5x5[25] = {
    1, 1, 1, 1, 1,
    1, 1, 1, 1, 1,
    1, 1, 1, 1, 1,
    1, 1, 1, 1, 1,
    1, 1, 1, 1, 1,
};
const int32_t Box5x5Div = 25;

const int32_t Laplace3x3[9] = {
    0,  1, 0,
    1, -4, 1,
    0,  1, 0,
};
const int32_t Laplace3x3Div = 1;

// The 3x3 Laplacian in the middle of a 5x5 of zeros.
const int32_t Laplace5x5[25] = {
    0, 0,  0, 0, 0,
    0, 0,  1, 0, 0,
    0, 1, -4, 1, 0,
    0, 0,  1, 0, 0,
    0, 0,  0, 0, 0,
};
const int32_t Laplace5x5Div = 1;
// clang-format on

namespace {

struct Preset {
  const int32_t* kernel;
  int width;
  int height;
  int32_t divisor;
};

// Indexed by filter type 1..4.
const Preset& PresetFor(int type) {
  static const Preset presets[4] = {
      {Box3x3, 3, 3, Box3x3Div},
      {Box5x5, 5, 5, Box5x5Div},
      {Laplace3x3, 3, 3, Laplace3x3Div},
      {Laplace5x5, 5, 5, Laplace5x5Div},
  };
  return presets[type - 1];
}

}  // namespace

CPixmillConvFilter::CPixmillConvFilter()
    : miFilterType(-1),
      mpKernel(nullptr),
      miDivisor(1),
      miKernelWidth(0),
      miKernelHeight(0),
      mppRows(nullptr),
      mpWork(nullptr),
      miHeldSize(0) {}

CPixmillConvFilter::~CPixmillConvFilter() { Free(); }

void CPixmillConvFilter::Free() {
  if (mpKernel) {
    delete[] mpKernel;
    mpKernel = nullptr;
    miKernelWidth = 0;
    miKernelHeight = 0;
  }
  if (mppRows) {
    delete[] mppRows;
    mppRows = nullptr;
  }
  if (mpWork) {
    delete[] mpWork;
    mpWork = nullptr;
  }
  miHeldSize = 0;
}

bool CPixmillConvFilter::SetParameter(KORVA_ImageFilter type, int*, int, int width, int height) {
  const unsigned t = static_cast<unsigned>(type);
  if (t == 0 || t > KORVA_IMAGEFILTER_CUSTOM) return false;
  if (t == KORVA_IMAGEFILTER_CUSTOM) {
    // Only the size is kept; a custom kernel is never taken.
    miKernelWidth = width;
    miKernelHeight = height;
    return false;
  }
  Free();
  const Preset& p = PresetFor(static_cast<int>(t));
  if (p.width != p.height || p.divisor == 0) return false;
  const int k = p.width;
  mpKernel = new (std::nothrow) int32_t[static_cast<size_t>(k) * k];
  mppRows = new (std::nothrow) const unsigned char*[static_cast<size_t>(k)];
  mpWork = new (std::nothrow) int32_t[static_cast<size_t>(k)];
  if (!mpKernel || !mppRows || !mpWork) {
    Free();
    return false;
  }
  std::memcpy(mpKernel, p.kernel, sizeof(int32_t) * static_cast<size_t>(k) * k);
  miDivisor = p.divisor;
  miKernelWidth = miKernelHeight = k;
  miHeldSize = k;
  miFilterType = static_cast<int>(t);
  return true;
}

bool CPixmillConvFilter::Convert() {
  if (!Sanity()) return false;
  if (!mpMemSrc->GetImagePointer(0, 0, 0) || !mpMemDst->GetImagePointer(0, 0, 0)) return false;
  if (mpMemSrc->miPixelFormat != mpMemDst->miPixelFormat) return false;
  if (mpMemSrc->miRoiWidth != mpMemDst->miRoiWidth || mpMemSrc->miRoiHeight != mpMemDst->miRoiHeight)
    return false;
  mSrcRect.SetRect(0, 0, mpMemSrc->miRoiWidth, mpMemSrc->miRoiHeight);
  mDstRect.SetRect(0, 0, mpMemDst->miRoiWidth, mpMemDst->miRoiHeight);
  return OnConvert();
}

bool CPixmillConvFilter::OnConvert() {
  const int k = miKernelHeight;
  // Run only the kernel the arrays were made for, and never divide by 0.
  if (!mpKernel || !mppRows || !mpWork || k <= 0 || miKernelWidth != k || k != miHeldSize || miDivisor == 0)
    return false;
  const int W = mSrcRect.Width(), H = mSrcRect.Height();
  // No window fits: nothing would be written.
  if (W < k || H < k) return false;

  // Samples are bytes for a one-byte source pixel, else 16-bit words; the
  // result is stored as a byte when the destination has at most 8
  // significant bits, else as a 16-bit word.
  const int inBytes = mpMemSrc->GetBytePerPixel() == 1.0 ? 1 : 2;
  const int outBytes = mpMemDst->miSignificantBits <= 8 ? 1 : 2;
  const int elements = mpMemDst->miElementCount;
  if (elements <= 0) return false;
  // Every sample a row is read or written at must lie inside the row the view
  // answers for (a 12-bit packed row, 1.5 bytes a pixel, is shorter than W
  // 16-bit words).
  const long long perRow = static_cast<long long>(W) * elements;
  if (perRow * inBytes > mpMemSrc->GetPitch() || perRow * outBytes > mpMemDst->GetPitch()) return false;
  // The region's first and last rows of both views inside their image data
  // bound every row between them.
  if (!mpMemSrc->GetImagePointer(0, H - 1, 0) || !mpMemDst->GetImagePointer(0, H - 1, 0)) return false;

  auto read = [inBytes](const unsigned char* row, long long i) -> int32_t {
    if (inBytes == 1) return row[i];
    const unsigned char* p = row + 2 * i;
    return static_cast<int32_t>(p[0] | (unsigned(p[1]) << 8));
  };
  auto write = [outBytes](unsigned char* row, long long i, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);  // low bits, no clamping
    if (outBytes == 1) {
      row[i] = static_cast<unsigned char>(u);
    } else {
      row[2 * i] = static_cast<unsigned char>(u);
      row[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
  };

  // Window row j of the window whose top row is t is ring entry (t + j) % k.
  for (int j = 0; j < k; ++j) mppRows[j] = mpMemSrc->GetImagePointer(0, j, 0);
  const int h = k / 2;
  for (int t = 0; t + k <= H; ++t) {
    const int y = t + h;
    unsigned char* out = mpMemDst->GetImagePointer(0, mbFlipY ? H - 1 - y : y, 0);
    if (!out) return false;
    for (int c = 0; c + k <= W; ++c) {
      const int x = c + h;
      const int dx = mbFlipX ? W - 1 - x : x;
      for (int e = 0; e < elements; ++e) {
        int32_t acc = 0;
        for (int j = 0; j < k; ++j) {
          const unsigned char* row = mppRows[(t + j) % k];
          const int32_t* coef = mpKernel + static_cast<size_t>(j) * k;
          int32_t sum = 0;
          for (int i = 0; i < k; ++i) sum += coef[i] * read(row, static_cast<long long>(c + i) * elements + e);
          mpWork[j] = sum;
          acc += sum;
        }
        write(out, static_cast<long long>(dx) * elements + e, acc / miDivisor);
      }
    }
    // The row leaving the window makes room for the next source row.
    if (t + k < H) mppRows[t % k] = mpMemSrc->GetImagePointer(0, t + k, 0);
    if (t + k < H && !mppRows[t % k]) return false;
  }
  return true;
}

bool OnConvert() { return false; }
