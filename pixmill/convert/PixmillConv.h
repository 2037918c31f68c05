// CPixmillConv: the base of every pixel-format converter.
//
// Each image object embeds one converter of each kind and wires it to itself
// (mpPixmill) and to its two buffer views: the source (the image's pixels) and
// the destination (where a conversion writes).  The base runs the checks
// common to all conversions before the format-specific OnConvert, keeps the
// brightness histogram and its reduction, and repairs the destination border
// that neighbourhood kernels leave unwritten.
//
// Addressing rule for every OnConvert: source row y of mSrcRect goes to
// destination row miRowDirection * y + miDstOriginY from column miDstOriginX,
// consecutive pixels miPixelStep apart.  With the fixed values below source
// pixel (x, y) of the region lands on destination pixel (x, y).
#ifndef PIXMILL_CONVERT_PIXMILLCONV_H
#define PIXMILL_CONVERT_PIXMILLCONV_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixmill/convert/ConvKernels.h"
#include "pixmill/image/CKuRect.h"

class CPixmill;
class CMemoryAccess;

// Brightness histogram of one measurement.  Sums are 64-bit so that large
// 16-bit rectangles cannot wrap them.
struct sPixmillHistogram {
  uint32_t bins[65536];  // bins[v]: how many recorded values equal v
  uint32_t totalCount;
  uint64_t totalSum;
  int64_t darkSum;
  int64_t brightSum;
  int32_t normalCount;
  int32_t nearSaturatedCount;
  int32_t saturatedCount;
  int64_t normalSum;
  int64_t nearSaturatedSum;
  int64_t saturatedSum;
};

class CPixmillConv {
 public:
  CPixmillConv();
  virtual ~CPixmillConv();
  CPixmillConv(const CPixmillConv&) = delete;
  CPixmillConv& operator=(const CPixmillConv&) = delete;

  // True when both views are wired.
  bool Sanity() const;

  // The common checks, then OnConvert.  False (nothing written) without
  // views, without image data in either view, for regions of different size,
  // or when the last region row (of every plane) does not lie inside both
  // images.  Sets mSrcRect = mDstRect = (0, 0, width, height).
  virtual bool Convert();
  // The format-specific conversion of mSrcRect into mDstRect.  It may rely on
  // everything Convert checked.  A converter answers false for a destination
  // whose pixels it cannot write within that format's pixel size.
  virtual bool OnConvert() = 0;
  // Histogram of the rectangle (left, top, right, bottom) of the source,
  // sampled every step-th row, reduced to a mean and the dark and bright tail
  // means.  False and outputs untouched when the rectangle is not inside the
  // source region.
  virtual bool Average(int step, int left, int top, int right, int bottom, double* mean, double* dark,
                       double* bright);
  // Records the sampled values of mAvgRect into the cleared histogram.  The
  // base records nothing and answers -1.0; measurable converters answer 0.0.
  virtual double OnAverage();

  // Mirror the border a kernel of size kernelSize leaves unwritten from
  // inside the destination.  Nothing changes when the destination region is
  // smaller than 2h + 1 pixels (h = kernelSize / 2) in either direction.
  bool RepairDstBorder(int bytesPerPixel, int kernelSize);
  bool RepairDstPlanarBorder(int bytesPerSample, int kernelSize);

  // Helpers for OnAverage: class limits from the significant bits (values
  // below lo are normal, at or above hi saturated, else near-saturated), and
  // recording one value.
  static void HistogramLimits(int significantBits, int* lo, int* hi);
  // One pixel of n bytes (d and s distinct or equal).  The border code copies
  // a few pixels on every row; for the usual sizes this is a couple of moves
  // instead of a library call.
  static void CopyPixel(unsigned char* d, const unsigned char* s, int n) {
    switch (n) {
      case 1: *d = *s; return;
      case 2: std::memmove(d, s, 2); return;
      case 3: std::memmove(d, s, 3); return;
      case 6: std::memmove(d, s, 6); return;
      default: std::memmove(d, s, static_cast<size_t>(n)); return;
    }
  }
  void RecordValue(unsigned v, int lo, int hi);

  // The word-to-byte plan of one of the image's tables (slot 0..2, one per
  // table a converter uses).  Making it reads up to 65,536 entries, so it is
  // kept until the image rebuilds its tables.
  const pixconv::WordsToBytesPlan& WordsPlan(int slot, const uint16_t* lut, int srcBits);

  CPixmill* mpPixmill;        // owner; not owned
  CMemoryAccess* mpMemSrc;    // source view; not owned
  CMemoryAccess* mpMemDst;    // destination view; not owned
  bool mbFlipX;
  bool mbFlipY;
  int miRowDirection;
  int miPixelStep;
  int miDstOriginX;
  int miDstOriginY;
  CKuRect mSrcRect;
  CKuRect mDstRect;
  int miAvgStep;
  CKuRect mAvgRect;
  sPixmillHistogram* mpHistogram;  // allocated by the first Average, owned

 private:
  bool RegionFits(const CMemoryAccess* view) const;

  struct PlanSlot {
    bool valid = false;
    const uint16_t* lut = nullptr;
    int srcBits = 0;
    unsigned version = 0;
    pixconv::WordsToBytesPlan plan;
  };
  PlanSlot mWordsPlans[3];
};

#endif  // PIXMILL_CONVERT_PIXMILLCONV_H
