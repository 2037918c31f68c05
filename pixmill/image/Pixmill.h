// CPixmill: pixmill's image object behind the host's IKUImage interface.
//
// It owns its buffer or borrows it (own, external, system mode), holds the
// buffer's geometry, format and chunk map in its source view, keeps the
// image's metadata, owns its pixel-format table, one converter of each kind,
// three 16-bit look-up tables and one transform lock, and shows the host a
// feature tree with one feature.
//
// Converters read mMemSrc/mMemDst through their own pointers, the look-up
// tables through mpLUT (after createLookUpTables) and the demosaic colour
// balance through mdColorBalance.
#ifndef PIXMILL_IMAGE_PIXMILL_H
#define PIXMILL_IMAGE_PIXMILL_H

#include <list>
#include <mutex>

#include "host/ikuimage.h"
#include "pixmill/convert/PixmillConvCopy.h"
#include "pixmill/convert/PixmillConvDemosaic.h"
#include "pixmill/convert/PixmillConvFilter.h"
#include "pixmill/convert/PixmillConvMono.h"
#include "pixmill/convert/PixmillConvRGB.h"
#include "pixmill/convert/PixmillConvScale.h"
#include "pixmill/convert/PixmillConvYUV.h"
#include "pixmill/image/MemoryAccess.h"
#include "pixmill/image/PixelFormat.h"

enum ePixmillBufferMode {
  BUFFERMODE_OWN = 0,       // the image allocates and deletes its buffer
  BUFFERMODE_EXTERNAL = 1,  // a caller's buffer, never freed by the image
  BUFFERMODE_SYSTEM = 2,    // lent by the transport, never freed by the image
};

// Entries of each look-up table: one per 16-bit source sample.
constexpr int kPixmillLutSize = 65536;

class CPixmill : public IKUImage {
 public:
  CPixmill();
  ~CPixmill() override;

  // IKUBasicAPI
  int process_feature(IKUFeature* feature) override;
  bool refresh_feature(IKUFeature* feature, void* context) override;
  bool validate_feature(IKUFeature* feature) override;
  bool isFeatureImplemented(KORVA_FeatureId id) override;
  int enable_logging(bool enable) override;

  // IKUImage
  int useExternalBuffer(bool external) override;
  int allocateBuffer(int length) override;
  int freeBuffer() override;
  int isExternBuffer(bool* external) override;
  int get(unsigned char** pixels) override;
  int getBuffer(unsigned char** buffer) override;
  int getExternalBuffer(unsigned char** buffer) override;
  int setBuffer(unsigned char* buffer, int length) override;
  int setSystemBuffer(unsigned char* buffer, int length) override;
  int setFromFile(const char* fileName, int length) override;
  int getBufferLength(int* maxLength, int* minLength, int* length) override;
  int setMaxBufferLength(int length) override;
  int setMinBufferLength(int length) override;
  int getImageLength(int* length) override;
  int getSize(int* width, int* height) override;
  int setSize(int width, int height) override;
  int getBpp(int* bpp) override;
  int getBppEff(int* bpp) override;
  int getPixelFormat(int* format) override;
  int setPixelFormat(int format) override;
  int getDataOffset(int* offset) override;
  int setDataOffset(int offset) override;
  int setNumber(int software, int hardware) override;
  int getNumber(int* software, int* hardware) override;
  int getTimeStamp(int* first, int* second) override;
  int setTimeStamp(int first, int second) override;
  int setHeader(unsigned char* header, int length) override;
  int getHeader(unsigned char** header) override;
  int getHeaderLength(int* length) override;
  int getCameraIndex(int* index) override;
  int setCameraIndex(int index) override;
  int doTransformImageObject(IKUImage* target) override;
  int resetTransformSettings() override;
  int getChunkOfData(KORVA_ChunkId id, unsigned char** data, int* length) override;
  int setChunkOfData(KORVA_ChunkId id, unsigned char* data, int length, int offset, int dataLength) override;
  void freeChunkOfData() override;
  int getState(KORVA_ImageStatus* status) override;
  int setState(KORVA_ImageStatus status) override;
  int getStateInformation(KORVA_ImageInformation* info) override;
  int setStateInformation(KORVA_ImageInformation info) override;
  int getTransformBufferLength(int* length) override;
  int doTransform(unsigned char* buffer, int length) override;
  int setDestinationPixelFormat(int format) override;
  int getDestinationPixelFormat(int source, KORVA_FeatureState* state, KORVAX_TypeListINT* list) override;
  int setDestinationRange(int left, int top, int right, int bottom) override;
  int getDestinationRange(KORVA_FeatureState* state, KORVAX_TypeROI* roi) override;
  int doCopy(unsigned char* buffer, int length) override;
  int setFilter(KORVA_ImageFilter filter, int* custom, int customSize, int width, int height) override;
  int getFilter(KORVA_FeatureState* state, KORVAX_TypeListINT* list, KORVAX_TypeMatrixINT* matrix,
                KORVAX_TypeINT* value) override;
  int setDemosaic(KORVA_Demosaic method) override;
  int setDemosaicColorBalance(double red, double green, double blue) override;
  int getDemosaicColorBalance(double* red, double* green, double* blue) override;
  int getDemosaic(KORVA_FeatureState* state, KORVAX_TypeListINT* list) override;
  int setScale(KORVA_Scale mode) override;
  int getScale(KORVA_FeatureState* state, KORVAX_TypeListINT* list) override;
  int getAverage(double* mean, int left, int top, int right, int bottom) override;

  // Class members outside the interface.
  static int CalculateImageSize(int format, int width, int height);
  static int NumberOfCanals(int format);
  void AddSupportedPixelFormats(const std::vector<unsigned>* formats);
  int isDestinationPixelFormatSupp(int format);
  // Builds the three tables from the source and destination views'
  // significant bits and three gains; cached by formats and gains.
  void createLookUpTables(double gainR, double gainG, double gainB, double exponent);
  const CPixelFormatTable& PixelFormatTable() const { return mPixelFormatTable; }
  // Brightness helpers kept beside getAverage: a placeholder that answers
  // 128.0, and an S-shaped tone curve through (x0, y0) and (x1, y1) with its
  // bend at xm; nothing uses either.
  double GetDataAverage(int, int, int, int, int, double*, double*);
  static double Function_SCurve(double x, double e, double, double x0, double x1, double xm, double y0, double y1);
  const std::list<unsigned>& SupportedFormats() const { return mSupportedFormats; }
  int BufferMode() const { return miBufferMode; }

  IKUFeature* mpRootFeature;
  int miBufferMode;
  CMemoryAccess mMemSrc;
  CMemoryAccess mMemDst;
  unsigned miLutSrcFormat;
  unsigned miLutDstFormat;
  int miNumber[2];
  int miTimeStamp[2];
  bool mbTimeStampValid;
  int miCameraIndex;
  int miMaxBufferLength;
  int miMinBufferLength;
  CPixelFormatTable mPixelFormatTable;
  std::list<unsigned> mSupportedFormats;
  int miStatus;  // KORVA_ImageStatus; -1 = never set
  KORVA_ImageInformation mStateInfo;
  CPixmillConvCopy mConvCopy;
  CPixmillConvDemosaic mConvDemosaic;
  CPixmillConvFilter mConvFilter;
  CPixmillConvScale mConvScale;
  CPixmillConvMono mConvMono;
  CPixmillConvRGB mConvRGB;
  CPixmillConvRGBPlanar mConvRGBPlanar;
  CPixmillConvYUV mConvYUV;
  unsigned short mLutRed[kPixmillLutSize];
  unsigned short mLutGreen[kPixmillLutSize];
  unsigned short mLutBlue[kPixmillLutSize];
  std::mutex mTransformMutex;
  unsigned short* mpLUT[3];  // red, green, blue
  double mdColorBalance[3];  // red, green, blue
  double mdLutGain[3];
  // Counts the times the tables were rebuilt, so that what a converter
  // derives from them can be kept until they change.
  unsigned miLutVersion = 0;

 private:
  // Releases the buffer as the mode says: an own buffer (or an own array
  // kept across useExternalBuffer(true)) is deleted, a lent one forgotten.
  void ReleaseBuffer();
  int SetBufferInMode(unsigned char* buffer, int length, int mode);
  // Copy without conversion (an image whose status is not good).
  int CopyRawInto(CPixmill* target);
  int ConvertInto(CPixmill* target);
  void TakeOver(CPixmill* target);
  CPixmillConv* ConverterFor(unsigned format) const;
  void BuildPixelFormatTable();
  void BuildFeatureTree();

  // The array the image allocated itself while it now runs in external mode
  // (useExternalBuffer(true) on an own buffer): freed when that buffer is
  // released, never while it is in use.
  unsigned char* mpOwnedArray;
};

#endif  // PIXMILL_IMAGE_PIXMILL_H
