// The image object interface and the image manager interface.
//
// The host creates image objects through the image plug-in's manager, the
// transport plug-in fills them, and applications convert them.  Nothing passes
// between the two plug-ins directly: the transport calls these operations on
// images the host hands it, so the order of the virtual operations below is
// the contract between the host, the transport and the image plug-in.  Slot 0
// and 1 are the two destructors, slots 2..6 the IKUBasicAPI operations, then
// the image operations from slot 7 (useExternalBuffer) to slot 62
// (getAverage).  Never reorder, insert or remove an operation.
#ifndef KORVA_HOST_IKUIMAGE_H
#define KORVA_HOST_IKUIMAGE_H

#include "host/ikubasicapi.h"
#include "host/korva_types.h"

// Selection list filled by the image's list getters.
struct KORVAX_TypeListINT {
  uint32_t size;     // left as the caller set it
  uint32_t tag;      // set to 481 by the image
  int32_t current;   // index of the current entry in values
  int32_t count;     // number of entries in values
  int32_t values[32];
};

struct KORVAX_RectINT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Region record filled by getDestinationRange.
struct KORVAX_TypeROI {
  uint32_t size;   // left as the caller set it
  uint32_t tag;    // set to 481 by the image
  KORVAX_RectINT current;
  KORVAX_RectINT minimum;
  KORVAX_RectINT maximum;
};

// Only passed through by pointer; nothing in the system fills them.
struct KORVAX_TypeMatrixINT;
struct KORVAX_TypeINT;

static_assert(sizeof(KORVAX_TypeListINT) == 144, "KORVAX_TypeListINT layout");
static_assert(sizeof(KORVAX_TypeROI) == 56, "KORVAX_TypeROI layout");

class IKUImage : public IKUBasicAPI {
 public:
  // slots 0, 1
  virtual ~IKUImage() {}

  // slots 2..6 are inherited from IKUBasicAPI: process_feature,
  // refresh_feature, validate_feature, isFeatureImplemented, enable_logging.

  virtual int useExternalBuffer(bool external) = 0;                         // 7
  virtual int allocateBuffer(int length) = 0;                               // 8
  virtual int freeBuffer() = 0;                                             // 9
  virtual int isExternBuffer(bool* external) = 0;                           // 10
  virtual int get(unsigned char** pixels) = 0;                              // 11
  virtual int getBuffer(unsigned char** buffer) = 0;                        // 12
  virtual int getExternalBuffer(unsigned char** buffer) = 0;                // 13
  virtual int setBuffer(unsigned char* buffer, int length) = 0;             // 14
  virtual int setSystemBuffer(unsigned char* buffer, int length) {          // 15
    return KORVA_NOT_IMPLEMENTED;
  }
  virtual int setFromFile(const char* fileName, int length) = 0;            // 16
  virtual int getBufferLength(int* maxLength, int* minLength, int* length) = 0;  // 17
  virtual int setMaxBufferLength(int length) = 0;                           // 18
  virtual int setMinBufferLength(int length) = 0;                           // 19
  virtual int getImageLength(int* length) = 0;                              // 20
  virtual int getSize(int* width, int* height) = 0;                         // 21
  virtual int setSize(int width, int height) = 0;                           // 22
  virtual int getBpp(int* bpp) = 0;                                         // 23
  virtual int getBppEff(int* bpp) = 0;                                      // 24
  virtual int getPixelFormat(int* format) = 0;                              // 25
  virtual int setPixelFormat(int format) = 0;                               // 26
  virtual int getDataOffset(int* offset) = 0;                               // 27
  virtual int setDataOffset(int offset) = 0;                                // 28
  virtual int setNumber(int software, int hardware) = 0;                    // 29
  virtual int getNumber(int* software, int* hardware) = 0;                  // 30
  virtual int getTimeStamp(int* first, int* second) = 0;                    // 31
  virtual int setTimeStamp(int first, int second) = 0;                      // 32
  virtual int setHeader(unsigned char* header, int length) = 0;             // 33
  virtual int getHeader(unsigned char** header) = 0;                        // 34
  virtual int getHeaderLength(int* length) = 0;                             // 35
  virtual int getCameraIndex(int* index) = 0;                               // 36
  virtual int setCameraIndex(int index) = 0;                                // 37
  virtual int doTransformImageObject(IKUImage* target) = 0;                 // 38
  virtual int resetTransformSettings() = 0;                                 // 39
  virtual int getChunkOfData(KORVA_ChunkId id, unsigned char** data,       // 40
                             int* length) {
    return KORVA_NOT_IMPLEMENTED;
  }
  virtual int setChunkOfData(KORVA_ChunkId id, unsigned char* data,        // 41
                             int length, int offset, int dataLength) {
    return KORVA_NOT_IMPLEMENTED;
  }
  virtual void freeChunkOfData() {}                                         // 42
  virtual int getState(KORVA_ImageStatus* status) {                        // 43
    return KORVA_NOT_IMPLEMENTED;
  }
  virtual int setState(KORVA_ImageStatus status) {                         // 44
    return KORVA_NOT_IMPLEMENTED;
  }
  virtual int getStateInformation(KORVA_ImageInformation* info) {          // 45
    return KORVA_NOT_IMPLEMENTED;
  }
  virtual int setStateInformation(KORVA_ImageInformation info) {           // 46
    return KORVA_NOT_IMPLEMENTED;
  }
  virtual int getTransformBufferLength(int* length) = 0;                    // 47
  virtual int doTransform(unsigned char* buffer, int length) = 0;           // 48
  virtual int setDestinationPixelFormat(int format) = 0;                    // 49
  virtual int getDestinationPixelFormat(int source, KORVA_FeatureState* state,  // 50
                                        KORVAX_TypeListINT* list) = 0;
  virtual int setDestinationRange(int left, int top, int right, int bottom) = 0;  // 51
  virtual int getDestinationRange(KORVA_FeatureState* state, KORVAX_TypeROI* roi) = 0;  // 52
  virtual int doCopy(unsigned char* buffer, int length) = 0;                // 53
  virtual int setFilter(KORVA_ImageFilter filter, int* custom, int customSize,  // 54
                        int width, int height) = 0;
  virtual int getFilter(KORVA_FeatureState* state, KORVAX_TypeListINT* list,  // 55
                        KORVAX_TypeMatrixINT* matrix, KORVAX_TypeINT* value) = 0;
  virtual int setDemosaic(KORVA_Demosaic method) = 0;                       // 56
  virtual int setDemosaicColorBalance(double red, double green, double blue) = 0;  // 57
  virtual int getDemosaicColorBalance(double* red, double* green, double* blue) = 0;  // 58
  virtual int getDemosaic(KORVA_FeatureState* state, KORVAX_TypeListINT* list) = 0;  // 59
  virtual int setScale(KORVA_Scale mode) = 0;                               // 60
  virtual int getScale(KORVA_FeatureState* state, KORVAX_TypeListINT* list) = 0;  // 61
  virtual int getAverage(double* mean, int left, int top, int right, int bottom) = 0;  // 62
};

// The image plug-in's manager: slot 0 and 1 destructors, 2 create, 3 destroy.
class IKUImgManager {
 public:
  virtual ~IKUImgManager() {}
  virtual int create(IKUImage** image) = 0;
  virtual int destroy(IKUImage* image) = 0;
};

#endif  // KORVA_HOST_IKUIMAGE_H
