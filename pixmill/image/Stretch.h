// CKuImageStretch: the image-stretch interface the scale converter calls.  No
// stretch is implemented: every operation does nothing and answers 0
// (failure), so scaling never succeeds.
#ifndef PIXMILL_IMAGE_STRETCH_H
#define PIXMILL_IMAGE_STRETCH_H

// Filter types of a stretch; the system gives them no meaning.
enum eKUIMGFILTYPE { KUIMGFILTYPE_DEFAULT = 0 };

class CKuImageStretch {
 public:
  CKuImageStretch() : miSrcWidth(0), miSrcHeight(0), miFilter(-1) {}

  int Transform(eKUIMGFILTYPE type, unsigned elements, unsigned bytesPerElement, char* src, unsigned srcWidth,
                unsigned srcHeight, char*& dst, unsigned dstWidth, unsigned dstHeight);
  int TransformFix(eKUIMGFILTYPE type, unsigned elements, unsigned bytesPerElement, char* src, unsigned srcWidth,
                   unsigned srcHeight, char* dst, unsigned dstWidth, unsigned dstHeight);
  int TransformFixByRoi(eKUIMGFILTYPE type, unsigned elements, double bytesPerPixel, char* src, unsigned roiWidth,
                        unsigned roiHeight, unsigned roiX, unsigned roiY, unsigned fullWidth, unsigned fullHeight,
                        char* dst, unsigned dstWidth, unsigned dstHeight);

 private:
  int miSrcWidth;
  int miSrcHeight;
  int miFilter;
};

#endif  // PIXMILL_IMAGE_STRETCH_H
