// Bayer converter: demosaics the twelve Bayer formats into colour, mono and
// Bayer images, and estimates a grey-world white balance.
//
// The method is chosen with SetType:
//   1   nearest neighbour       (2x2 neighbourhood)
//   2   bilinear                (3x3)
//   3   5x5 kernels, plain      (5x5; quotients shifted to 8 bits, no tables)
//   102 5x5 kernels, balanced   (5x5; quotients through the colour tables)
//   100, 101                    accepted, but no routine: colour conversions
//                               with them answer false
// A conversion into a mono format always uses the 5x5 luminance kernel, for
// that call only; the method the application chose stays.
//
// The row kernels themselves live in DemosaicRows.h (scalar reference) and
// DemosaicRowsFast.h (vector bodies); this class walks the image, keeps the
// ring of source rows, picks the row routine once per conversion and repairs
// the border the neighbourhood leaves.
#ifndef PIXMILL_CONVERT_PIXMILLCONVDEMOSAIC_H
#define PIXMILL_CONVERT_PIXMILLCONVDEMOSAIC_H

#include "host/korva_types.h"
#include "pixmill/convert/DemosaicRows.h"
#include "pixmill/convert/DemosaicRowsFast.h"
#include "pixmill/convert/PixmillConv.h"
#include "pixmill/image/MemoryAccess.h"

class CPixmillConvDemosaic : public CPixmillConv {
 public:
  CPixmillConvDemosaic();
  ~CPixmillConvDemosaic() override;
  bool OnConvert() override;
  double OnAverage() override;

  // 1 nearest neighbour (2), 2 bilinear (3), 3 5x5 kernel (5), 100 and 101
  // (0), 102 high-quality bilinear (5); anything else is refused.
  bool SetType(KORVA_Demosaic type);
  // Grey-world white-balance gains of the source image (8-bit Bayer only).
  bool GetBalance(double* r, double* g, double* b);

  // Bayer phase of a source format: the first row holds no red (blue row
  // first), red lies in the odd columns.  Both 0 for a non-Bayer format.
  static void BayerPhase(unsigned format, int* redRowFlag, int* redColFlag);

  // One nearest-neighbour row: src[0] the upper, src[1] the lower source row.
  // Returns width minus the pixels written (0).
  template <class S, class D>
  int DemosaicTemplate_NNLUT(int matrixSize, int row, int width, const S* const* src, const demosaic::RowOut<D>& dst,
                             int phase);
  // One 5x5 row from the window src[0..4] (top to bottom): plain (lut null:
  // shift to 8 bits and clamp) or through the tables (lut set).
  template <class S, class D>
  int DemosaicTemplate_HQBLLUT(int matrixSize, int row, int width, const S* const* src,
                               const demosaic::RowOut<D>& dst, int phase, int shift, const demosaic::Luts* lut);
  // The whole source region into a mono destination by the 5x5 luminance
  // kernel; each value clamped to the source's range and mapped onto the
  // destination's depth.  False when a row cannot be addressed.
  template <class S, class D>
  bool BayerToMonoTemplate_LUT(int matrixSize);

  int miDemosaicType;
  int miMatrixSize;
  unsigned char** mppRowRing;
  unsigned short* mpLutRed;
  unsigned short* mpLutGreen;
  unsigned short* mpLutBlue;

 private:
  template <class S>
  bool ColourRows(int type, int matrix, int klass, bool dst16, int redRow, int redCol);
  template <class S, class D>
  bool ColourRowsTo(int type, int matrix, int klass, int redRow, int redCol);
  template <class S, class D>
  bool BayerRows(int redRow, int redCol);
  // Gives every destination pixel outside the written block [x0, x1] x
  // [y0, y1] the value of the nearest written one, so that the border
  // mirror never copies a pixel nobody wrote (images just above the minimum
  // size).
  void FillUnwritten(int x0, int x1, int y0, int y1, int bytes, int planes);

  // What the 8-bit vector rows may assume of this conversion's tables; made
  // once per conversion, not per row.
  demosaic::Plan8 mPlan8;
  bool mbPlan8Valid = false;
  unsigned miPlan8Version = 0;
  demosaic::Luts mPlan8Luts{nullptr, nullptr, nullptr};
  // Rows of the source and of each destination plane for this conversion.
  CRowAddress mSrcRows;
  CRowAddress mDstRows[3];
};

#endif
