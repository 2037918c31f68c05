/*
 * Implements the image object. A source view (mMemSrc) describes the pixels it holds and a
 * destination view (mMemDst) describes where a transform writes; both read rows from this image's
 * own format table. The constructor builds that table, wiring each row to an embedded converter,
 * and also builds a one-feature tree. Buffers are own, external or system, and only own buffers
 * are allocated here. Transforms run under mTransformMutex and write either into a caller buffer
 * or into another image, whose state TakeOver then replaces.
 */
#include "pixmill/image/Pixmill.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/CKuString.h"
#include "pixmill/image/PixelFormat.h"

namespace {
// This is the record size setStateInformation demands; a record declaring any other size is
// refused.
constexpr uint32_t kStateInfoSize = sizeof(KORVA_ImageInformation);  // 132
// The tag written into every list and range record that this image fills.
constexpr uint32_t kListTag = 481;

// A null state is skipped, so getFilter and getScale still return their codes when given none.
void FillState(KORVA_FeatureState* state, bool implemented, bool available, bool locked, bool enabled) {
  if (!state) return;
  state->implemented = implemented;
  state->available = available;
  state->locked = locked;
  state->enabled = enabled;
}

// Frees a value and, recursively, its next value, its parameter list and its list value; the
// recursion depth grows with the chain length.
void DeleteValue(IKUValue* value) {
  if (!value) return;
  IKUValue* next = nullptr;
  IKUValue* params = nullptr;
  IKUValue* list = nullptr;
  // The linked pointers are read before anything is deleted, because value itself goes last.
  value->getNext(&next);
  value->getParameterList(&params);
  value->getListValue(&list);
  DeleteValue(next);
  DeleteValue(params);
  DeleteValue(list);
  delete value;
}

// The same post-order teardown for features: sub-features, siblings and the attached value are
// freed before the feature itself.
void DeleteFeatureTree(IKUFeature* feature) {
  if (!feature) return;
  IKUFeature* sub = nullptr;
  IKUFeature* next = nullptr;
  IKUValue* value = nullptr;
  feature->getSub(&sub);
  feature->getNext(&next);
  feature->getValue(&value);
  DeleteFeatureTree(sub);
  DeleteFeatureTree(next);
  DeleteValue(value);
  delete feature;
}

// Keeps a view's region inside its image after its full size changed under it.
void FitRegion(CMemoryAccess& v) {
  // The sums are 64-bit so that x + width cannot overflow an int.
  const long long right = static_cast<long long>(v.miRoiX) + v.miRoiWidth;
  const long long bottom = static_cast<long long>(v.miRoiY) + v.miRoiHeight;
  // Any negative field, or a region reaching past the full size, resets the region to the whole
  // image. Example: full 640 x 480 with the region at x 600 and width 100 gives right 700 > 640,
  // so the region becomes 0,0,640,480.
  if (v.miRoiX < 0 || v.miRoiY < 0 || v.miRoiWidth < 0 || v.miRoiHeight < 0 || right > v.miFullWidth ||
      bottom > v.miFullHeight) {
    v.miRoiX = v.miRoiY = 0;
    v.miRoiWidth = v.miFullWidth;
    v.miRoiHeight = v.miFullHeight;
  }
}
}  // namespace

// ---------------------------------------------------------------- lifecycle

CPixmill::CPixmill()
    : mpRootFeature(nullptr),
      miBufferMode(BUFFERMODE_OWN),
      mMemSrc(&mPixelFormatTable),
      mMemDst(&mPixelFormatTable),
      miLutSrcFormat(0xFFFFFFFFu),
      miLutDstFormat(0xFFFFFFFFu),
      miNumber{-1, -1},
      miTimeStamp{-1, -1},
      mbTimeStampValid(false),
      miCameraIndex(-1),
      miMaxBufferLength(0),
      miMinBufferLength(0),
      miStatus(-1),
      mStateInfo(),
      mpLUT{mLutRed, mLutGreen, mLutBlue},
      mdColorBalance{1.0, 1.0, 1.0},
      mdLutGain{1.0, 1.0, 1.0},
      mpOwnedArray(nullptr) {
  // Size 0 marks the state information as never set; getStateInformation answers not implemented
  // until a record is stored.
  mStateInfo.size = 0;
  BuildFeatureTree();
  // Every converter gets this image and pointers to both views, not copies, so later changes to
  // the views are visible through those pointers.
  CPixmillConv* all[] = {&mConvCopy, &mConvDemosaic, &mConvFilter, &mConvScale,
                         &mConvMono, &mConvRGB,      &mConvRGBPlanar, &mConvYUV};
  for (CPixmillConv* c : all) {
    c->mpPixmill = this;
    c->mpMemSrc = &mMemSrc;
    c->mpMemDst = &mMemDst;
  }
  // The filter and scale converters are configured once and never run.
  mConvFilter.SetParameter(KORVA_IMAGEFILTER_BOX3X3, nullptr, 0, 0, 0);
  mConvScale.SetParameter(3);
  // Each row stores the address of one of this image's converters, so the table belongs to this
  // image alone; the call also fills mSupportedFormats.
  BuildPixelFormatTable();
}

CPixmill::~CPixmill() {
  {
    // The buffer is released under the transform lock, so it cannot be freed while a transform on
    // this image holds the lock.
    std::lock_guard<std::mutex> lock(mTransformMutex);
    ReleaseBuffer();
  }
  // The registered root is cleared before the tree is deleted, so it never points at freed
  // features.
  setRootFeature(nullptr);
  DeleteFeatureTree(mpRootFeature);
  mpRootFeature = nullptr;
}

void CPixmill::BuildFeatureTree() {
  // The texts live in strings while the value is built, as the host expects.
  CKuString description("File name.");
  CKuString unit("");
  // One feature carrying one string value. After setValue the value hangs off the feature, and
  // DeleteFeatureTree frees both together.
  IKUFeature* feature = new IKUFeature(KORVA_FEATUREID_IMAGE_LOADFROMFILE, "Load a image from file.");
  IKUValue* value = new IKUValue(KORVA_VALUEID_NAME, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR,
                                 static_cast<const char*>(description), static_cast<const char*>(unit));
  feature->setValue(value);
  KORVA_FeatureState state;
  // The record carries its own size, set before FillState writes the four flags.
  state.size = sizeof(state);
  FillState(&state, true, true, false, true);
  feature->setState(&state);
  // Kept here so that the destructor can free the tree.
  mpRootFeature = feature;
  int count = 0;
  feature->countElements(count);
  setFeatureCount(count);
  setRootFeature(feature);
}

void CPixmill::BuildPixelFormatTable() {
  // Rows are added in array order, and that order fixes mSupportedFormats: each code sits where it
  // is first seen as a row or as a destination.
  for (const sPixelFormatRow& row : kPixelFormatRows) {
    sPixelFormatNode node = MakePixelFormatNode(row);
    switch (row.converter) {
      case PIXMILL_CONV_MONO: node.pConverter = &mConvMono; break;
      case PIXMILL_CONV_DEMOSAIC: node.pConverter = &mConvDemosaic; break;
      case PIXMILL_CONV_RGB: node.pConverter = &mConvRGB; break;
      case PIXMILL_CONV_RGBPLANAR: node.pConverter = &mConvRGBPlanar; break;
      case PIXMILL_CONV_YUV: node.pConverter = &mConvYUV; break;
      case PIXMILL_CONV_NONE: node.pConverter = nullptr; break;
    }
    // Every destination of every row joins the image-wide supported list, which
    // setDestinationPixelFormat checks without regard to the source.
    AddSupportedPixelFormats(&node.destinations);
    mPixelFormatTable.Add(row.code, node);
  }
}

void CPixmill::AddSupportedPixelFormats(const std::vector<unsigned>* formats) {
  if (!formats) return;
  // Appends only codes not yet present, keeping first-seen order, so duplicates across rows are
  // skipped.
  for (unsigned f : *formats)
    if (std::find(mSupportedFormats.begin(), mSupportedFormats.end(), f) == mSupportedFormats.end())
      mSupportedFormats.push_back(f);
}

int CPixmill::CalculateImageSize(int format, int width, int height) {
  // Uses the table-free size rule: -1 for no size, 0 for an unknown bit count.
  return PixmillCalculateImageSize(format, width, height);
}

// Gives the channel count per format: Bayer and planar RGB count 1, YUV422 counts 2, packed
// RGB/BGR with or without alpha and YUV444 count 3. Any other code, for example YUV411_PACKED,
// MONO8_LUT or MONO14, gives 0.
int CPixmill::NumberOfCanals(int format) {
  switch (static_cast<unsigned>(format)) {
    case KORVA_PIXTYPE_YUV422_PACKED: return 2;
    case KORVA_PIXTYPE_MONO8: case KORVA_PIXTYPE_MONO8_SIGNED: case KORVA_PIXTYPE_MONO10:
    case KORVA_PIXTYPE_MONO10_PACKED: case KORVA_PIXTYPE_MONO12: case KORVA_PIXTYPE_MONO12_PACKED:
    case KORVA_PIXTYPE_MONO16:
    case KORVA_PIXTYPE_BAYGR8: case KORVA_PIXTYPE_BAYRG8: case KORVA_PIXTYPE_BAYGB8: case KORVA_PIXTYPE_BAYBG8:
    case KORVA_PIXTYPE_BAYGR10: case KORVA_PIXTYPE_BAYRG10: case KORVA_PIXTYPE_BAYGB10:
    case KORVA_PIXTYPE_BAYBG10: case KORVA_PIXTYPE_BAYGR12: case KORVA_PIXTYPE_BAYRG12:
    case KORVA_PIXTYPE_BAYGB12: case KORVA_PIXTYPE_BAYBG12:
    case KORVA_PIXTYPE_RGB8_PLANAR: case KORVA_PIXTYPE_RGB10_PLANAR: case KORVA_PIXTYPE_RGB12_PLANAR:
    case KORVA_PIXTYPE_RGB16_PLANAR: return 1;
    case KORVA_PIXTYPE_RGB8_PACKED: case KORVA_PIXTYPE_BGR8_PACKED: case KORVA_PIXTYPE_RGBA8_PACKED:
    case KORVA_PIXTYPE_BGRA8_PACKED: case KORVA_PIXTYPE_RGB10_PACKED: case KORVA_PIXTYPE_BGR10_PACKED:
    case KORVA_PIXTYPE_RGB12_PACKED: case KORVA_PIXTYPE_BGR12_PACKED: case KORVA_PIXTYPE_RGB10V1_PACKED:
    case KORVA_PIXTYPE_RGB10V2_PACKED: case KORVA_PIXTYPE_YUV444_PACKED: return 3;
    default: return 0;
  }
}

// An unknown code reads as the empty row, so this returns null instead of failing.
CPixmillConv* CPixmill::ConverterFor(unsigned format) const { return mPixelFormatTable.Lookup(format).pConverter; }

// ---------------------------------------------------------------- features

int CPixmill::process_feature(IKUFeature* feature) {
  // The id and value are read but not used; every call answers not implemented, with or without a
  // feature.
  if (feature) {
    KORVA_FeatureId id;
    IKUValue* value = nullptr;
    feature->getId(&id);
    feature->getValue(&value);
  }
  return KORVA_NOT_IMPLEMENTED;  // loading an image from a file is not supported
}

// Refreshing does no work; it only reports whether the feature is this image's one feature.
bool CPixmill::refresh_feature(IKUFeature* feature, void*) { return validate_feature(feature); }

bool CPixmill::validate_feature(IKUFeature* feature) {
  if (!feature) return false;
  // Initialised so that the comparison never reads an indeterminate id.
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(0);
  feature->getId(&id);
  return id == KORVA_FEATUREID_IMAGE_LOADFROMFILE;
}

// Every id reports unimplemented, the one the tree offers included.
bool CPixmill::isFeatureImplemented(KORVA_FeatureId) { return false; }
int CPixmill::enable_logging(bool) { return KORVA_FAILED; }

// ---------------------------------------------------------------- buffers

void CPixmill::ReleaseBuffer() {
  // The base is read before FreeBasePointer, which is told to free it only in own mode.
  unsigned char* base = mMemSrc.GetBasePointer();
  mMemSrc.FreeBasePointer(miBufferMode == BUFFERMODE_OWN);
  // An own array the image kept using in external mode is freed with it.
  if (mpOwnedArray) {
    // In own mode the base, when it is the same array, was already freed above, so it is deleted
    // here only when it differs or the mode is not own. Example: own array A kept into external
    // mode, then setBuffer(B): the base is B, A != B, so A is deleted.
    if (mpOwnedArray != base || miBufferMode != BUFFERMODE_OWN) delete[] mpOwnedArray;
    mpOwnedArray = nullptr;
  }
}

int CPixmill::useExternalBuffer(bool external) {
  // Once external, both directions do nothing; setBuffer with a null buffer is what returns the
  // image to own mode.
  if (miBufferMode == BUFFERMODE_EXTERNAL) return KORVA_OK;
  if (external) {
    // The array stays in use; remember that it is still ours to free.
    if (miBufferMode == BUFFERMODE_OWN && mMemSrc.GetBasePointer()) mpOwnedArray = mMemSrc.GetBasePointer();
    miBufferMode = BUFFERMODE_EXTERNAL;
  } else {
    // Going back to own mode drops whatever buffer is set, so the next allocateBuffer starts
    // empty.
    ReleaseBuffer();
    miBufferMode = BUFFERMODE_OWN;
  }
  return KORVA_OK;
}

int CPixmill::allocateBuffer(int length) {
  // Only an own buffer can be allocated; external and system buffers belong to the caller.
  if (miBufferMode == BUFFERMODE_EXTERNAL || miBufferMode == BUFFERMODE_SYSTEM) return KORVA_ERROR;
  if (length <= 0) return KORVA_INVALID_PARAMETER;
  // The same length with a buffer present keeps the array and its contents.
  if (length == mMemSrc.GetBufferLength() && mMemSrc.GetBasePointer()) return KORVA_OK;
  ReleaseBuffer();
  // nothrow new turns a failed allocation into an error code. The old buffer is already released
  // at that point, so the image is left without one.
  unsigned char* p = new (std::nothrow) unsigned char[static_cast<size_t>(length)];
  if (!p) {
    std::printf("KORVA CPixmill::allocateBuffer throw an exception for size %d, ptr 0x%p reason bad alloc\n", length,
                static_cast<void*>(nullptr));
    return KORVA_ERROR;
  }
  mMemSrc.SetBasePointer(p, length);
  return KORVA_OK;
}

int CPixmill::freeBuffer() {
  ReleaseBuffer();
  return KORVA_OK;
}

int CPixmill::isExternBuffer(bool* external) {
  if (!external) return KORVA_INVALID_PARAMETER;
  *external = miBufferMode == BUFFERMODE_EXTERNAL;
  return KORVA_OK;
}

int CPixmill::get(unsigned char** pixels) {
  if (!pixels) return KORVA_INVALID_PARAMETER;
  *pixels = mMemSrc.GetImagePointer(0, 0, 0);
  return *pixels ? KORVA_OK : KORVA_ERROR;
}

int CPixmill::getBuffer(unsigned char** buffer) {
  if (!buffer) return KORVA_INVALID_PARAMETER;
  *buffer = mMemSrc.GetBasePointer();
  return *buffer ? KORVA_OK : KORVA_ERROR;
}

int CPixmill::getExternalBuffer(unsigned char** buffer) {
  if (!buffer) return KORVA_INVALID_PARAMETER;
  *buffer = miBufferMode == BUFFERMODE_EXTERNAL ? mMemSrc.GetBasePointer() : nullptr;
  return *buffer ? KORVA_OK : KORVA_ERROR;
}

int CPixmill::SetBufferInMode(unsigned char* buffer, int length, int mode) {
  // A buffer and a length must come together: null with 0 clears, a pointer with a non-zero length
  // sets. Mixed pairs such as (p, 0) or (nullptr, 16) are refused.
  if ((buffer == nullptr) != (length == 0)) return KORVA_INVALID_PARAMETER;
  if (length < 0) return KORVA_INVALID_PARAMETER;  // no buffer has a negative length
  // The old buffer is released under the old mode before the new one is recorded.
  ReleaseBuffer();
  mMemSrc.SetBasePointer(buffer, length);
  // Clearing with a null buffer returns the image to own mode, whatever mode was asked for.
  miBufferMode = buffer ? mode : BUFFERMODE_OWN;
  return KORVA_OK;
}

int CPixmill::setBuffer(unsigned char* buffer, int length) {
  return SetBufferInMode(buffer, length, BUFFERMODE_EXTERNAL);
}
int CPixmill::setSystemBuffer(unsigned char* buffer, int length) {
  return SetBufferInMode(buffer, length, BUFFERMODE_SYSTEM);
}

int CPixmill::setFromFile(const char*, int) { return KORVA_FAILED; }

int CPixmill::getBufferLength(int* maxLength, int* minLength, int* length) {
  // Max and min are the stored limits; the third value is the source view's actual length.
  if (!maxLength || !minLength || !length) return KORVA_INVALID_PARAMETER;
  *maxLength = miMaxBufferLength;
  *minLength = miMinBufferLength;
  *length = mMemSrc.GetBufferLength();
  return KORVA_OK;
}

int CPixmill::setMaxBufferLength(int length) {
  // The limits are frozen in external mode but can still change in own and system mode.
  if (miBufferMode == BUFFERMODE_EXTERNAL) return KORVA_ERROR;
  miMaxBufferLength = length;
  return KORVA_OK;
}

int CPixmill::setMinBufferLength(int length) {
  if (miBufferMode == BUFFERMODE_EXTERNAL) return KORVA_ERROR;
  miMinBufferLength = length;
  return KORVA_OK;
}

// ---------------------------------------------------------------- geometry and metadata

int CPixmill::getImageLength(int* length) {
  if (!length) return KORVA_INVALID_PARAMETER;
  *length = 0;
  // No format or a zero dimension is not an error: the length is 0, with KORVA_OK.
  if (mMemSrc.miPixelFormat == 0 || mMemSrc.miFullWidth == 0 || mMemSrc.miFullHeight == 0) return KORVA_OK;
  const int n = CalculateImageSize(static_cast<int>(mMemSrc.miPixelFormat), mMemSrc.miFullWidth,
                                   mMemSrc.miFullHeight);
  // Only -1 fails. An unknown bit count gives 0 and is reported as a length of 0.
  if (n == -1) return KORVA_FAILED;
  *length = n;
  return KORVA_OK;
}

int CPixmill::getSize(int* width, int* height) {
  if (!width || !height) return KORVA_INVALID_PARAMETER;
  *width = mMemSrc.miFullWidth;
  *height = mMemSrc.miFullHeight;
  return KORVA_OK;
}

int CPixmill::setSize(int width, int height) {
  // Zero sizes are accepted; only negative ones are refused.
  if (width < 0 || height < 0) return KORVA_INVALID_PARAMETER;
  // Both regions become the whole image, so neither can reach outside it.
  mMemSrc.SetSize(width, height);
  mMemDst.SetSize(width, height);
  return KORVA_OK;
}

int CPixmill::getBpp(int* bpp) {
  if (!bpp) return KORVA_INVALID_PARAMETER;
  *bpp = static_cast<int>((mMemSrc.miPixelFormat >> 16) & 0xFF);
  return KORVA_OK;
}

int CPixmill::getBppEff(int* bpp) {
  if (!bpp) return KORVA_INVALID_PARAMETER;
  *bpp = mMemSrc.miSignificantBits;
  return KORVA_OK;
}

int CPixmill::getPixelFormat(int* format) {
  if (!format) return KORVA_INVALID_PARAMETER;
  *format = static_cast<int>(mMemSrc.miPixelFormat);
  return KORVA_OK;
}

int CPixmill::setPixelFormat(int format) {
  const unsigned code = static_cast<unsigned>(format);
  // Any code is stored, an unknown one with the empty row. The look-up tables are rebuilt only
  // when a destination format is also set, because createLookUpTables returns early otherwise.
  mMemSrc.SetPixelFormat(code, &mPixelFormatTable.Lookup(code));
  createLookUpTables(1.0, 1.0, 1.0, 1.0);
  return KORVA_OK;
}

int CPixmill::getDataOffset(int* offset) {
  if (!offset) return KORVA_INVALID_PARAMETER;
  *offset = mMemSrc.miDataOffset;
  return KORVA_OK;
}

int CPixmill::setDataOffset(int offset) {
  mMemSrc.miDataOffset = offset;
  return KORVA_OK;
}

int CPixmill::setNumber(int software, int hardware) {
  miNumber[0] = software;
  miNumber[1] = hardware;
  return KORVA_OK;
}

int CPixmill::getNumber(int* software, int* hardware) {
  if (!software || !hardware) return KORVA_INVALID_PARAMETER;
  // -1 in either slot means never set; both outputs then get -1 with KORVA_FAILED.
  if (miNumber[0] == -1 || miNumber[1] == -1) {
    *software = *hardware = -1;
    return KORVA_FAILED;
  }
  *software = miNumber[0];
  *hardware = miNumber[1];
  return KORVA_OK;
}

int CPixmill::getTimeStamp(int* first, int* second) {
  // Checked before the pointers: an unset timestamp answers not implemented even for null outputs.
  if (!mbTimeStampValid) return KORVA_NOT_IMPLEMENTED;
  if (!first || !second) return KORVA_INVALID_PARAMETER;
  *first = miTimeStamp[0];
  *second = miTimeStamp[1];
  return KORVA_OK;
}

int CPixmill::setTimeStamp(int first, int second) {
  miTimeStamp[0] = first;
  miTimeStamp[1] = second;
  // The flag, not the values, marks the timestamp as set, so any pair, -1,-1 included, can be
  // stored.
  mbTimeStampValid = true;
  return KORVA_OK;
}

int CPixmill::setHeader(unsigned char* header, int length) {
  if (!header || length <= 0) return KORVA_INVALID_PARAMETER;
  // Stored as a header chunk spanning all the given data: offset 0, data length equal to length.
  return mMemSrc.setChunkOfData(KORVA_CHUNKID_HEADER, header, length, 0, length);
}

int CPixmill::getHeader(unsigned char** header) {
  if (!header) return KORVA_INVALID_PARAMETER;
  // The chunk call needs a length, but it is dropped here; getHeaderLength answers it.
  int length = 0;
  return mMemSrc.getChunkOfData(KORVA_CHUNKID_HEADER, header, &length);
}

int CPixmill::getHeaderLength(int* length) {
  if (!length) return KORVA_INVALID_PARAMETER;
  unsigned char* p = nullptr;
  return mMemSrc.getChunkOfData(KORVA_CHUNKID_HEADER, &p, length);
}

int CPixmill::getCameraIndex(int* index) {
  if (!index) return KORVA_INVALID_PARAMETER;
  *index = miCameraIndex;
  return KORVA_OK;
}

int CPixmill::setCameraIndex(int index) {
  miCameraIndex = index;
  return KORVA_OK;
}

int CPixmill::getChunkOfData(KORVA_ChunkId id, unsigned char** data, int* length) {
  return mMemSrc.getChunkOfData(id, data, length);
}

int CPixmill::setChunkOfData(KORVA_ChunkId id, unsigned char* data, int length, int offset, int dataLength) {
  return mMemSrc.setChunkOfData(id, data, length, offset, dataLength);
}

void CPixmill::freeChunkOfData() { mMemSrc.freeChunkOfData(); }

int CPixmill::getState(KORVA_ImageStatus* status) {
  // -1 is the never-set marker, and it is checked before the pointer.
  if (miStatus == -1) return KORVA_NOT_IMPLEMENTED;
  if (!status) return KORVA_INVALID_PARAMETER;
  *status = static_cast<KORVA_ImageStatus>(miStatus);
  return KORVA_OK;
}

int CPixmill::setState(KORVA_ImageStatus status) {
  miStatus = status;
  return KORVA_OK;
}

int CPixmill::getStateInformation(KORVA_ImageInformation* info) {
  // Size 0 means no record is stored. The caller's record must declare the same size before any
  // bytes are copied.
  if (mStateInfo.size == 0) return KORVA_NOT_IMPLEMENTED;
  if (!info || info->size != mStateInfo.size) return KORVA_INVALID_PARAMETER;
  std::memcpy(info->bytes, mStateInfo.bytes, sizeof(mStateInfo.bytes));
  return KORVA_OK;
}

int CPixmill::setStateInformation(KORVA_ImageInformation info) {
  // Only records of exactly the host's size are accepted; a record declaring 128, for instance, is
  // refused.
  if (info.size != kStateInfoSize) return KORVA_INVALID_PARAMETER;
  std::memcpy(mStateInfo.bytes, info.bytes, sizeof(mStateInfo.bytes));
  mStateInfo.size = kStateInfoSize;
  return KORVA_OK;
}

// ---------------------------------------------------------------- look-up tables

void CPixmill::createLookUpTables(double gainR, double gainG, double gainB, double exponent) {
  const unsigned src = mMemSrc.miPixelFormat, dst = mMemDst.miPixelFormat;
  // Both formats must be set; until a destination is chosen, the tables are left as they are.
  if (src == 0 || dst == 0) return;
  // The exponent is not part of the key: every caller passes 1.0.
  if (src == miLutSrcFormat && dst == miLutDstFormat && gainR == mdLutGain[0] && gainG == mdLutGain[1] &&
      gainB == mdLutGain[2])
    return;
  // The new key is source, destination and the three gains. miLutVersion is bumped on every
  // rebuild, so a reader holding an older value can tell the tables changed.
  miLutSrcFormat = src;
  miLutDstFormat = dst;
  mdLutGain[0] = gainR;
  mdLutGain[1] = gainG;
  mdLutGain[2] = gainB;
  ++miLutVersion;

  // The input range and the output scale come from each view's significant bits. Example: a 12-bit
  // source and an 8-bit destination give srcMax 4095 and dstMax 255.
  const int srcMax = MaxForBits(mMemSrc.miSignificantBits);
  const int dstMax = MaxForBits(mMemDst.miSignificantBits);
  const double gains[3] = {gainR, gainG, gainB};
  for (int c = 0; c < 3; ++c) {
    unsigned short* table = mpLUT[c];
    const double g = gains[c];
    // Example with gain 1, exponent 1, 12 bits to 8 bits: i = 2048 gives 2048 / 4095 * 255 + 0.5 =
    // 128.03, which is stored as 128.
    for (int i = 0; i <= srcMax; ++i) {
      // Clamped before it becomes an integer, so no gain can overflow; a
      // gain that is not a number or negative yields black.
      double v = i * g;
      if (!(v >= 0.0)) v = 0.0;
      if (v > srcMax) v = srcMax;
      // Truncation drops the fraction of i * g before the value is scaled.
      const int iv = static_cast<int>(v);
      table[i] = static_cast<unsigned short>(
          static_cast<int>(std::pow(static_cast<double>(iv) / srcMax, exponent) * dstMax + 0.5));
    }
    // Every entry is defined: samples above the significant bits read as the maximum.
    for (int i = srcMax + 1; i < kPixmillLutSize; ++i) table[i] = table[srcMax];
  }
}

// ---------------------------------------------------------------- destination settings

int CPixmill::setDestinationPixelFormat(int format) {
  const unsigned code = static_cast<unsigned>(format);
  const sPixelFormatNode& row = mPixelFormatTable.Lookup(code);
  // A code without a row is refused.
  if (row.destinations.empty()) return KORVA_INVALID_PARAMETER;
  // The check is against the image-wide list, not the current source row's list;
  // isDestinationPixelFormatSupp is the one that checks the pair.
  if (std::find(mSupportedFormats.begin(), mSupportedFormats.end(), code) == mSupportedFormats.end())
    return KORVA_INVALID_PARAMETER;
  mMemDst.SetPixelFormat(code, &row);
  return KORVA_OK;
}

int CPixmill::isDestinationPixelFormatSupp(int format) {
  const unsigned code = static_cast<unsigned>(format);
  // A code without a row is refused before the pair is checked.
  const sPixelFormatNode& row = mPixelFormatTable.Lookup(code);
  if (row.destinations.empty()) return KORVA_INVALID_PARAMETER;
  // The code must be among the current source row's destinations. On success the destination
  // format is also set, so this query changes state.
  const std::vector<unsigned>& allowed = mPixelFormatTable.Lookup(mMemSrc.miPixelFormat).destinations;
  // An unknown source has no destinations, so every query then answers not implemented.
  if (std::find(allowed.begin(), allowed.end(), code) == allowed.end()) return KORVA_NOT_IMPLEMENTED;
  mMemDst.SetPixelFormat(code, &row);
  return KORVA_OK;
}

int CPixmill::getDestinationPixelFormat(int source, KORVA_FeatureState* state, KORVAX_TypeListINT* list) {
  if (!state || !list) return KORVA_INVALID_PARAMETER;
  FillState(state, true, true, false, true);
  list->tag = kListTag;
  list->current = 0;
  // Lists the destinations of the given source, not of the current one. current marks the
  // destination view's format, or stays 0 when that format is not listed.
  const std::vector<unsigned>& dst = mPixelFormatTable.Lookup(static_cast<unsigned>(source)).destinations;
  // An unknown source is refused only after state, tag and current were already written.
  if (dst.empty()) return KORVA_INVALID_PARAMETER;
  int n = 0;
  for (unsigned f : dst) {
    // The record holds at most 32 values; any further ones are not listed.
    if (n == 32) break;
    if (f == mMemDst.miPixelFormat) list->current = n;
    list->values[n++] = static_cast<int32_t>(f);
  }
  list->count = n;
  return KORVA_OK;
}

int CPixmill::setDestinationRange(int left, int top, int right, int bottom) {
  // Takes edges, not sizes: the width is right - left, computed in 64 bits. Example: left 10 and
  // right 14 give width 4, while right 10 gives 0 and fails.
  const long long w = static_cast<long long>(right) - left, h = static_cast<long long>(bottom) - top;
  if (left < 0 || top < 0 || w < 1 || h < 1) return KORVA_FAILED;
  // Any further limits are SetROI's; its false becomes KORVA_FAILED.
  return mMemDst.SetROI(left, top, static_cast<int>(w), static_cast<int>(h)) ? KORVA_OK : KORVA_FAILED;
}

int CPixmill::getDestinationRange(KORVA_FeatureState* state, KORVAX_TypeROI* roi) {
  if (!state || !roi) return KORVA_INVALID_PARAMETER;
  FillState(state, true, true, false, true);
  roi->tag = kListTag;
  // Reported as edges again: x + width and y + height.
  roi->current = {mMemDst.miRoiX, mMemDst.miRoiY, mMemDst.miRoiX + mMemDst.miRoiWidth,
                  mMemDst.miRoiY + mMemDst.miRoiHeight};
  roi->minimum = {0, 0, 4, 4};
  roi->maximum = {0, 0, mMemDst.miFullWidth, mMemDst.miFullHeight};
  return KORVA_OK;
}

int CPixmill::getTransformBufferLength(int* length) {
  if (!length) return KORVA_INVALID_PARAMETER;
  const int s = CalculateImageSize(static_cast<int>(mMemDst.miPixelFormat), mMemDst.miFullWidth,
                                   mMemDst.miFullHeight);
  if (s == -1) {
    *length = 0;
    return KORVA_FAILED;
  }
  // The destination image size plus every source chunk except the image data. Example: a 700-byte
  // destination image with chunks totalling 1200, of which 1000 are image data, gives 900.
  const long long n = static_cast<long long>(s) + mMemSrc.GetLengthOfAllChunks() -
                      mMemSrc.GetChunkDataLength(KORVA_CHUNKID_IMAGEDATA);
  if (n < 0 || n > INT_MAX) {
    *length = 0;
    return KORVA_FAILED;
  }
  *length = static_cast<int>(n);
  return KORVA_OK;
}

int CPixmill::resetTransformSettings() {
  std::lock_guard<std::mutex> lock(mTransformMutex);
  // Only the format is cleared; ConvertInto reads a 0 here as "keep the source format".
  mMemDst.miPixelFormat = 0;  // its sizes stay
  return KORVA_OK;
}

// ---------------------------------------------------------------- transforms

int CPixmill::doTransform(unsigned char* buffer, int length) {
  std::lock_guard<std::mutex> lock(mTransformMutex);
  const int n = CalculateImageSize(static_cast<int>(mMemDst.miPixelFormat), mMemDst.miFullWidth,
                                   mMemDst.miFullHeight);
  // 0 (an unknown bit count or an empty image) and -1 both fail; a buffer shorter than the image
  // is KORVA_ERROR instead.
  if (n <= 0) return KORVA_FAILED;
  if (n > length) return KORVA_ERROR;
  // The caller's buffer becomes the destination base and one image-data chunk covering all of it.
  mMemDst.SetBasePointer(buffer, length);
  mMemDst.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, buffer, length, 0, length);
  // The converter is chosen by the source format. Sources without one, such as RGB10V1_PACKED,
  // fail after the destination already points at the buffer.
  CPixmillConv* conv = ConverterFor(mMemSrc.miPixelFormat);
  if (!conv) return KORVA_FAILED;
  return conv->Convert() ? KORVA_OK : KORVA_FAILED;
}

int CPixmill::doCopy(unsigned char* buffer, int length) {
  std::lock_guard<std::mutex> lock(mTransformMutex);
  // Only into a buffer of the length the last transform used.
  if (length != mMemDst.GetBufferLength()) return KORVA_ERROR;
  // The base length stays the recorded one, which equals length after the check above.
  mMemDst.SetBasePointer(buffer, mMemDst.GetBufferLength());
  mMemDst.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, buffer, length, 0, length);
  return mConvCopy.Convert() ? KORVA_OK : KORVA_FAILED;
}

int CPixmill::doTransformImageObject(IKUImage* target) {
  if (!target) return KORVA_INVALID_PARAMETER;
  // Only another image of this module can be a target: its members are
  // written directly.  Into itself both locks would be one lock.
  CPixmill* other = dynamic_cast<CPixmill*>(target);
  if (!other || other == this) return KORVA_INVALID_PARAMETER;
  // Both locks at once, in an order that cannot deadlock when two images
  // transform into each other at the same time; released on every return.
  std::scoped_lock lock(other->mTransformMutex, mTransformMutex);
  // A source whose status is not good is copied byte for byte in its own format; only a good image
  // is converted.
  if (miStatus != KORVA_IMAGESTATUS_GOOD) return CopyRawInto(other);
  return ConvertInto(other);
}

int CPixmill::CopyRawInto(CPixmill* target) {
  // The destination format becomes the source format through the supported-list check, so a source
  // code without a row fails here.
  int r = setDestinationPixelFormat(static_cast<int>(mMemSrc.miPixelFormat));
  if (r != KORVA_OK) return r;
  int maxLen, minLen, len;
  // len is the source buffer's whole length, chunks included.
  r = getBufferLength(&maxLen, &minLen, &len);
  if (r != KORVA_OK) return r;
  unsigned char* tb = nullptr;
  r = target->getBuffer(&tb);
  // KORVA_ERROR here only means the target has no buffer yet, and that case is handled below.
  if (r != KORVA_OK && r != KORVA_ERROR) return r;
  // A target with an external or system buffer must already hold len bytes; such a buffer is never
  // reallocated.
  if (target->miBufferMode != BUFFERMODE_OWN) {
    if (!tb) return KORVA_ERROR;
    int tMax, tMin, tLen;
    r = target->getBufferLength(&tMax, &tMin, &tLen);
    if (r != KORVA_OK) return r;
    if (len > tLen) return KORVA_ERROR;
  } else if (!tb || target->mMemSrc.GetBufferLength() < len) {
    // An own target is given len bytes when it has no buffer or a shorter one; a longer buffer is
    // kept.
    r = target->allocateBuffer(len);
    if (r != KORVA_OK) return r;
    r = target->getBuffer(&tb);
    if (r != KORVA_OK) return r;
  }
  // The destination view now points at the target's array, so TakeOver can hand this layout over.
  mMemDst.SetBasePointer(tb, len);
  if (!mMemDst.CopyChunkDataMap(&mMemSrc)) return KORVA_FAILED;
  // memmove copies the whole source buffer, chunks included; a null source base copies nothing.
  if (len > 0 && mMemSrc.GetBasePointer()) std::memmove(tb, mMemSrc.GetBasePointer(), static_cast<size_t>(len));
  TakeOver(target);
  return KORVA_OK;
}

int CPixmill::ConvertInto(CPixmill* target) {
  // The format comes from the target's destination setting; 0, as left by resetTransformSettings,
  // means keep the source format.
  unsigned f = target->mMemDst.miPixelFormat;
  if (f == 0) f = mMemSrc.miPixelFormat;
  mMemDst.miPixelFormat = f;
  // A pair the table does not offer, or a code without row, fails the
  // target: status "transform failed" and no buffer.
  int r = isDestinationPixelFormatSupp(static_cast<int>(f));
  // Only a pair the source refuses skips the second call. An unknown code fails in both calls, and
  // an accepted pair is set again through the image-wide check.
  if (r != KORVA_NOT_IMPLEMENTED) r = setDestinationPixelFormat(static_cast<int>(f));
  if (r != KORVA_OK) {
    target->setState(KORVA_IMAGESTATUS_TRANSFORMFAILED);
    target->freeBuffer();
    return r;
  }

  int n = 0;
  // n is the destination image size plus the non-image chunks.
  r = getTransformBufferLength(&n);
  if (r != KORVA_OK) return r;
  unsigned char* tb = nullptr;
  r = target->getBuffer(&tb);
  if (r != KORVA_OK && r != KORVA_ERROR) return r;
  int result = KORVA_OK;
  if (target->miBufferMode != BUFFERMODE_OWN) {
    if (!tb) return KORVA_ERROR;
    int tMax, tMin, tLen;
    r = target->getBufferLength(&tMax, &tMin, &tLen);
    if (r != KORVA_OK) return r;
    if (n > tLen) {
      // Too small for the conversion: copy what fits in the source format.
      result = KORVA_FAILED;
      // Falling back to the source format makes the plain-copy branch below run; the result is
      // still reported as failed.
      mMemDst.SetPixelFormat(mMemSrc.miPixelFormat, &mPixelFormatTable.Lookup(mMemSrc.miPixelFormat));
      n = tLen;
    }
  } else if (!tb || target->mMemSrc.GetBufferLength() < n) {
    // An own target is grown to n when it has no buffer or a shorter one.
    r = target->allocateBuffer(n);
    if (r != KORVA_OK) return r;
    r = target->getBuffer(&tb);
    if (r != KORVA_OK) return r;
  }

  mMemDst.SetBasePointer(tb, n);
  if (!mMemDst.CopyChunkDataMap(&mMemSrc)) return KORVA_FAILED;
  // The image chunk takes what the target leaves beside the other chunks.
  const long long imageLen = static_cast<long long>(mMemSrc.GetChunkLength(KORVA_CHUNKID_IMAGEDATA)) + n -
                             mMemSrc.GetLengthOfAllChunks();
  // Example: an image chunk of 1000 bytes, chunks totalling 1200 and n = 900 give 1000 + 900 -
  // 1200 = 700 bytes for the target's image chunk.
  if (imageLen < 0 || imageLen > INT_MAX) return KORVA_FAILED;
  if (!mMemDst.AdjustChunkDataMap(KORVA_CHUNKID_IMAGEDATA, static_cast<int>(imageLen))) return KORVA_FAILED;

  // The target's image data, as far as it lies in the target buffer.
  unsigned char* t = mMemDst.GetImagePointer(0, 0, 0);
  unsigned char* tData = nullptr;
  unsigned char* tEnd = nullptr;
  if (unsigned char* chunk = mMemDst.GetChunkPointer(KORVA_CHUNKID_IMAGEDATA)) {
    const long long offset = mMemDst.GetChunkOffset(KORVA_CHUNKID_IMAGEDATA);
    // start is measured from the target base: chunk address minus base, plus the chunk's offset.
    // The end is cut at n so that the range stays inside the target buffer.
    const long long start = (chunk - tb) + offset;
    const long long end = std::min<long long>(start + mMemDst.GetChunkDataLength(KORVA_CHUNKID_IMAGEDATA), n);
    // A chunk starting before the base, or a negative span, leaves tData null, and then zeroFrom
    // never writes.
    if (start >= 0 && start <= end) {
      tData = tb + start;
      tEnd = tb + end;
    }
  }
  // What a transform did not write is zeroed: no stale bytes pass for pixels.
  auto zeroFrom = [&](unsigned char* from) {
    if (from && tData && from >= tData && from < tEnd) std::memset(from, 0, static_cast<size_t>(tEnd - from));
  };
  // Same format: the image data is copied byte for byte; otherwise the source format's converter
  // writes it.
  if (mMemDst.miPixelFormat == mMemSrc.miPixelFormat) {
    const long long d = mMemSrc.GetChunkDataLength(KORVA_CHUNKID_IMAGEDATA);
    unsigned char* s = mMemSrc.GetImagePointer(0, 0, 0);
    long long count = 0;
    if (s && t && tEnd) {
      // Never past the end of either image's data.
      unsigned char* sEnd = mMemSrc.GetChunkPointer(KORVA_CHUNKID_IMAGEDATA) +
                            mMemSrc.GetChunkOffset(KORVA_CHUNKID_IMAGEDATA) + d;
      // count is limited by the source data length, the target size n, the bytes left in the
      // source chunk after s, and the bytes left in the target range after t.
      count = std::min<long long>(d, n);
      count = std::min<long long>(count, sEnd - s);
      count = std::min<long long>(count, tEnd - t);
      if (count > 0) std::memmove(t, s, static_cast<size_t>(count));
      if (count < 0) count = 0;
    }
    // A source too large for the target, or too small to fill it.
    const bool filled = !t || !tEnd || t + count >= tEnd;
    // Whatever the copy did not reach is zeroed.
    if (t) zeroFrom(t + count);
    // The state is set on this image, and TakeOver then copies it to the target. Example: 500
    // source bytes into a 700-byte range copy 500, zero the other 200 and mark a mismatch.
    if (d > n || !filled) setState(KORVA_IMAGESTATUS_MISMATCH);
  } else {
    CPixmillConv* conv = ConverterFor(mMemSrc.miPixelFormat);
    if (!conv) return KORVA_FAILED;
    if (!conv->Convert()) {
      result = KORVA_FAILED;
      // A failed conversion zeroes the whole target image range and is still handed over, with the
      // failed status.
      setState(KORVA_IMAGESTATUS_TRANSFORMFAILED);
      zeroFrom(tData);
    }
  }
  // Runs after the pixels are in place and before TakeOver hands the views over.
  if (!mMemDst.CopyChunkData(&mMemSrc, KORVA_CHUNKID_IMAGEDATA)) return KORVA_FAILED;
  TakeOver(target);
  return result;
}

void CPixmill::TakeOver(CPixmill* target) {
  // The target's source view becomes a copy of this destination view, so it points at the buffer
  // just written.
  target->mMemSrc = mMemDst;
  // Only sizes reach the target's destination view; its format stays, so the target's own
  // destination choice survives.
  target->mMemDst.miFullWidth = mMemDst.miFullWidth;
  target->mMemDst.miFullHeight = mMemDst.miFullHeight;
  target->mMemDst.miRoiWidth = mMemDst.miRoiWidth;
  target->mMemDst.miRoiHeight = mMemDst.miRoiHeight;
  // Regions are refitted after the size change; one that no longer fits becomes the whole image.
  FitRegion(target->mMemDst);
  FitRegion(target->mMemSrc);
  // The target's source buffer is the buffer this transform wrote.
  target->mMemSrc.CopyChunkDataMap(&mMemDst);
  target->miNumber[0] = miNumber[0];
  target->miNumber[1] = miNumber[1];
  target->miTimeStamp[0] = miTimeStamp[0];
  target->miTimeStamp[1] = miTimeStamp[1];
  target->mbTimeStampValid = mbTimeStampValid;
  target->miCameraIndex = miCameraIndex;
  // Status and state information travel with the pixels, including a mismatch or failure set
  // during ConvertInto.
  target->miStatus = miStatus;
  target->mStateInfo = mStateInfo;
  // Only the balance gains are copied; the target's look-up tables are left as they are.
  for (int c = 0; c < 3; ++c) target->mdColorBalance[c] = mdColorBalance[c];
}

// ---------------------------------------------------------------- demosaic, filter, scale

int CPixmill::setDemosaic(KORVA_Demosaic method) {
  switch (static_cast<unsigned>(method)) {
    // Only these four values reach the converter, and SetType can still refuse one of them.
    case 0: case 1: case 2: case 102: break;
    default: return KORVA_INVALID_PARAMETER;
  }
  return mConvDemosaic.SetType(method) ? KORVA_OK : KORVA_FAILED;
}

int CPixmill::getDemosaic(KORVA_FeatureState* state, KORVAX_TypeListINT* list) {
  if (!state || !list) return KORVA_INVALID_PARAMETER;
  // The list order is fixed. current is the index of the converter's active method, or 0 when none
  // matches.
  static const int kMethods[4] = {KORVA_DEMOSAIC_NONE, KORVA_DEMOSAIC_NEARESTNEIGHBOR, KORVA_DEMOSAIC_HQBILINEAR,
                                  KORVA_DEMOSAIC_BILINEAR};
  FillState(state, true, true, false, true);
  list->tag = kListTag;
  list->count = 4;
  list->current = 0;
  for (int i = 0; i < 4; ++i) {
    list->values[i] = kMethods[i];
    if (kMethods[i] == mConvDemosaic.miDemosaicType) list->current = i;
  }
  return KORVA_OK;
}

int CPixmill::setDemosaicColorBalance(double red, double green, double blue) {
  // A gain must be a finite, non-negative number.
  for (double g : {red, green, blue})
    if (!std::isfinite(g) || g < 0.0) return KORVA_INVALID_PARAMETER;
  // An unchanged balance returns before the tables are touched.
  if (red == mdColorBalance[0] && green == mdColorBalance[1] && blue == mdColorBalance[2]) return KORVA_OK;
  mdColorBalance[0] = red;
  mdColorBalance[1] = green;
  mdColorBalance[2] = blue;
  // The balance is stored here. The tables are rebuilt with unit gains, and that call's key check
  // skips the rebuild when the formats and unit gains are unchanged.
  createLookUpTables(1.0, 1.0, 1.0, 1.0);
  return KORVA_OK;
}

int CPixmill::getDemosaicColorBalance(double* red, double* green, double* blue) {
  // Read back from the demosaic converter, not from mdColorBalance.
  return mConvDemosaic.GetBalance(red, green, blue) ? KORVA_OK : KORVA_FAILED;
}

// Filter settings are refused; the filter converter keeps the box setting the constructor gave it.
int CPixmill::setFilter(KORVA_ImageFilter, int*, int, int, int) { return KORVA_NOT_IMPLEMENTED; }

int CPixmill::getFilter(KORVA_FeatureState* state, KORVAX_TypeListINT*, KORVAX_TypeMatrixINT*, KORVAX_TypeINT*) {
  // Reported as implemented but not available, and the result is not implemented; a null state is
  // skipped.
  FillState(state, true, false, false, true);
  return KORVA_NOT_IMPLEMENTED;
}

// Scale settings are refused; the scale converter keeps the setting the constructor gave it.
int CPixmill::setScale(KORVA_Scale) { return KORVA_NOT_IMPLEMENTED; }

int CPixmill::getScale(KORVA_FeatureState* state, KORVAX_TypeListINT*) {
  FillState(state, true, false, false, true);
  return KORVA_NOT_IMPLEMENTED;
}

// getAverage: Brightness.cpp.
