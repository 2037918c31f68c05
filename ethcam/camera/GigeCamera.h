// The camera object the host sees: CGigeCamera_QKT over CGigeCamera over
// CGigeCameraBase, one per discovered device.
//
// The host calls the camera by the position of its virtual operations: the
// two destructors, the five IKUBasicAPI operations, the six IKUCamera
// operations, then the camera's own operations, which only the plug-in calls.
// Keep that order.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "ethcam/camera/GigeBlockHandler.h"
#include "ethcam/camera/GigeDevice.h"
#include "ethcam/camera/GigeGenICamPort.h"
#include "ethcam/camera/GigeWorkerThread.h"
#include "ethcam/camera/MessageThread.h"
#include "framework/CKuString.h"
#include "framework/ikusystem.h"
#include "host/ikubasicapi.h"

class EvisionCamera;
class CGenICamParser;
class BufferContainer;
class CGigeImage;

// Key of the camera's GenICam feature tables.
typedef int GENICAM_FeatureId;

// A plain record shaped like a host feature, for feature trees of the
// plug-in's own.  Nothing builds one today; the tables that could hold them
// stay empty.
class CGenicamFeature {
 public:
  CGenicamFeature(int id, const char* text);
  int getId(int* id);
  int getDescriptionLength(int* length);
  int getDescription(char* buffer, int length);
  int getNext(CGenicamFeature** next);
  int getValue(IKUValue** value);
  int getSub(CGenicamFeature** sub);
  int setNext(CGenicamFeature* next);
  int setSub(CGenicamFeature* sub);
  int setValue(IKUValue* value);
  int setState(KORVA_FeatureState* state);
  int getState(KORVA_FeatureState* state);
  int countElements(int& n);

  int mId;
  char mDescription[256];
  uint32_t mStateSize;
  bool mImplemented, mAvailable, mLocked, mEnabled;
  CGenicamFeature* mNext;
  CGenicamFeature* mSub;
  IKUValue* mValue;
};

// Limits of what the camera reads from a device.
enum : uint32_t {
  // Description URL registers: 512 bytes each, the text need not end in NUL.
  GIGE_URL_REGISTER_1 = 0x0200,
  GIGE_URL_REGISTER_2 = 0x0400,
  GIGE_URL_BYTES = 512,
};
// Largest description the camera fetches (device memory, file or unzipped),
// the same cap as the ZIP reader's largest entry.
constexpr uint64_t GIGE_MAX_DESCRIPTION_BYTES = 64ull * 1024 * 1024;
// Device memory 0xA02C: the console guard word written before a console A
// command and cleared after it.
constexpr uint32_t GIGE_CONSOLE_GUARD_ADDRESS = 0xA02C;
constexpr uint32_t GIGE_CONSOLE_GUARD_WORD = 0x4B4F5256;  // "KORV"
// Device memory 0xA024: the privilege-override word.
constexpr uint32_t GIGE_CCP_OVERRIDE_ADDRESS = 0xA024;
constexpr uint32_t GIGE_CCP_OVERRIDE_WORD = 0x4F565244;  // "OVRD"
// Default keys of the action commands the camera answers.
constexpr uint32_t GIGE_DEFAULT_ACTION_DEVICE_KEY = 0;
constexpr uint32_t GIGE_DEFAULT_ACTION_GROUP_KEY = 1;

// A description URL as read from one URL register.
struct GigeDescriptionUrl {
  enum Form { kNone, kLocal, kWeb, kFile, kOther };
  Form form = kNone;
  bool usable = false;  // Local: address and length valid; File: a bare name
  bool zipped = false;  // ".zip" somewhere in the URL
  std::string text;     // the URL up to its NUL, at most 512 bytes
  std::string fileName; // File form
  uint32_t address = 0; // Local form
  uint32_t length = 0;  // Local form, as given (before rounding to words)
};
// Reads a URL from the raw bytes of a URL register (at most `size` bytes, no
// NUL needed) and sorts out its form.
GigeDescriptionUrl parseDescriptionUrl(const unsigned char* bytes, size_t size);
// A file name a File URL may name: not empty, no path separator, no "..",
// no NUL, at most NAME_MAX bytes.
bool isBareFileName(const std::string& name);

// Opens `name` in `directory` ("" or "." for the working directory), matched
// case-insensitively, without changing the working directory.  count is
// advanced once per candidate of the lower-case pass.  Null when nothing
// matches or the match is not a regular file that opens.
FILE* loadCaseInSensitiveFileName(CKuString directory, CKuString name, int& count);
// Finds `name` in the working directory, then in each directory of PATH; on
// a match in PATH writes directory/name into path (pathSize bytes).  True
// also when nothing matched (path untouched).
bool LoadConfigXML(const char* name, char* path, size_t pathSize = 1024);

// A console B request, parsed.
struct ConsoleBRequest {
  bool write = false;
  uint32_t address = 0;
  int length = 0;           // read: bytes to read (4: register)
  int dataLength = 0;       // write: bytes of data (4: register)
  uint32_t value = 0;       // register write value
  uint32_t words[134] = {}; // memory write words
  int wordCount = 0;
};
// KORVA_OK when the text parsed, KORVA_INVALID_PARAMETER otherwise (also for
// requests beyond 134 words, the most one memory transfer carries).
int parseConsoleB(const char* text, ConsoleBRequest* request);
// Console A: "%c %x %x" after trimming; false when not one field converts.
bool parseConsoleA(const char* text, char* letter, uint32_t* address, uint32_t* value);

class CGigeCameraBase : public IKUCamera {
 public:
  explicit CGigeCameraBase(EvisionCamera* device);
  ~CGigeCameraBase() override;

  // --- IKUBasicAPI ---
  int process_feature(IKUFeature* feature) override;
  bool refresh_feature(IKUFeature* feature, void* context) override = 0;
  bool validate_feature(IKUFeature* feature) override;
  bool isFeatureImplemented(KORVA_FeatureId id) override = 0;
  int enable_logging(bool enable) override;
  // --- IKUCamera ---
  int open() override;
  int setImage(IKUImage* image) override;
  int releaseImage(IKUImage* image) override;
  int detachImages() override;
  int registerCallback(int (*callback)(IKUImage*, void*), void* user) override;
  int registerMessageCallback(int (*callback)(void*, KORVA_Message*), void* user) override;

  int init(EvisionCamera* device);
  int refresh_feature(IKUFeature* feature);

  // --- device access ---
  int WriteRegister(int address, int value);
  int WriteRegisterSet(int* addresses, int* values, int n);
  int ReadRegister(int address, int* value);
  int ReadRegisterSet(int* addresses, int* values, int n);
  int WriteMemory(int address, int* words, int count, bool waitForAck);
  int ReadMemory(int address, int* words, int* count);
  int ReadCameraRegister(int address, int& value);
  int WriteCameraRegister(int address, int value);
  static int SwapString(unsigned int* words, int n);
  bool Command(CKuString text, CKuString& reply);
  int Command(CKuString text, CKuString& reply, unsigned int ignored);
  bool Serialize(char* request, unsigned int requestWords, char* response, unsigned int responseBytes,
                 int ignored);

  // --- feature tree ---
  bool parseGenICamXML(CKuString xml);
  bool createKorvaFeature(KORVA_FeatureId id, IKUFeature** out);
  // The feature groups, one file each in ethcam/features/; the dispatch of
  // createKorvaFeature calls the group of the id.
  bool createDeviceTransportFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createImageFormatFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createGeometryFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createTriggerLineFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createPulseTimerFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createExposureGainFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createImageProcessingFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createAcquisitionFeature(KORVA_FeatureId id, IKUFeature** out);
  bool createCounterEventActionFeature(KORVA_FeatureId id, IKUFeature** out);
  // An id without a case: one warning trace, false, out untouched.
  bool featureWithoutCase(KORVA_FeatureId id);
  void releaseFeatures();
  static void DeleteFeatureTree(IKUFeature* feature);
  static void DeleteFeatureTree(CGenicamFeature* feature);
  static void DeleteValue(IKUValue* value);

  // Trace with the camera's serial number put in with the "[SN: %s]" form.
  void traceCamera(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // The same with the "[SN %s]" form of the stream and feature texts.
  void traceStream(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // --- members, in order ---
  std::map<GENICAM_FeatureId, CGenicamFeature*>* mGenicamFeatureMap = nullptr;
  std::map<GENICAM_FeatureId, CGenicamFeature*>* mGenicamFeatureMap2 = nullptr;
  std::map<GENICAM_FeatureId, CGenicamFeature*>::iterator mGenicamFeatureIter;
  std::map<GENICAM_FeatureId, int>* mGenicamFeatureIndexMap = nullptr;
  std::map<GENICAM_FeatureId, int>::iterator mGenicamFeatureIndexIter;
  bool mGenicamParsed = false;
  bool mBigEndianDevice = false;
  CGigeBlockHandler mBlockHandler;
  CGigeGenICamPort mGenICamPort;
  // Read by the stream thread's block handler while feature writes change
  // them: atomics.
  std::atomic<uint32_t> mWidth{0}, mHeight{0};
  std::atomic<uint32_t> mOffsetX{0}, mOffsetY{0};
  std::atomic<uint32_t> mOffsetXMin{0}, mOffsetYMin{0};
  std::atomic<uint32_t> mPixelFormat{0};
  int mMTU = 16383;
  int mPacketSize = 576;
  int mResendTimeout = 500;
  bool mStreamOpened = false;
  bool mStreamRunning = false;
  int mMaxBufferSize = 0;
  int mMinBufferSize = 0;
  // Written by the block handler on the stream thread, read and reset by
  // feature calls.
  std::atomic<uint32_t> mLastSoftwareCounter{0}, mSoftwareCounter{0}, mHardwareCounter{0};
  bool mValid = false;
  bool mOpened = false;
  bool mControlAccess = false;
  int mExposureTime = 1;
  uint32_t mTimestampTickFrequency[2] = {0, 0};  // high, low
  bool mUseInfoHeader = false;
  bool mPartialScanEnabled = false;
  CKuString mSerialNumber;
  int mTriggerMode = 0;
  int mTestPattern = -1;
  bool mWhiteBalanceEnabled = false;
  bool mColorSensor = false;
  bool mSequencerStart = false, mSequencerEnabled = false;
  // GVCP capability register 0x0934.
  bool mCapUserName = false, mCapSerialNumber = false, mCapHeartbeatDisable = false,
       mCapLinkSpeed = false, mCapCcpApplicationPort = false, mCapManifestTable = false,
       mCapTestData = false, mCapDiscoveryAckDelay = false, mCapWritableDiscoveryAckDelay = false,
       mCapAction = false, mCapPendingAck = false, mCapEventData = false, mCapEvent = false,
       mCapPacketResend = false, mCapWriteMem = false, mCapConcatenation = false;
  int mSpecLevel = 0;
  int mActionSelector = 0;
  uint32_t mActionDeviceKey = GIGE_DEFAULT_ACTION_DEVICE_KEY;
  uint32_t mActionGroupKey = GIGE_DEFAULT_ACTION_GROUP_KEY;
  uint32_t mActionGroupMask = 0xFFFFFFFFu;
  int mHDRParameterSelector = -1;
  CGenICamParser* mGenICamParser = nullptr;
  bool mPlatformMarker = false;
  std::map<long, CKuString> mImageFormats;
  CKuString mModelName, mDeviceVersion;
  unsigned char mMacAddress[6] = {0, 0, 0, 0, 0, 0};
  CKuString mManufacturerInfo;
  CKuString mUserDefinedName;
  CKuString mFirmwareVersion, mGenicamXml;
  CKuString mManufacturerName;
  EvisionCamera* mEvisionCamera = nullptr;
  IKUFeature* mRootFeature = nullptr;

  // The device as the feature cases reach it: the camera's own wire device
  // unless a test installed another (null puts the wire device back).
  GigeDevice& device() { return mDevice ? *mDevice : mWireDevice; }
  void setDevice(GigeDevice* device) { mDevice = device; }

 private:
  CGigeWireDevice mWireDevice{*this};
  GigeDevice* mDevice = nullptr;

 protected:
  // The constructor's body, undone by the constructor when it throws.
  void construct();
  // Reads the capability register into the sixteen flags.
  void readCapabilities();
  // Fetches the description by the URL registers: true with the text in
  // `text` (after unzipping); false with `fatal` set when a Local read failed
  // (the camera then stays without node map).
  bool fetchDescription(std::string& text, bool& fatal);
  bool fetchLocal(const GigeDescriptionUrl& url, std::string& bytes);
  bool fetchFile(const GigeDescriptionUrl& url, std::string& bytes);
  static bool unzipFirstEntry(const std::string& zipped, std::string& text);
};

class CGigeCamera : public CGigeCameraBase {
 public:
  CGigeCamera(int cameraIndex, EvisionCamera* device);
  ~CGigeCamera() override;

  int process_feature(IKUFeature* feature) override;
  bool refresh_feature(IKUFeature* feature, void* context) override;
  bool validate_feature(IKUFeature* feature) override;
  bool isFeatureImplemented(KORVA_FeatureId id) override;
  int open() override;
  int setImage(IKUImage* image) override;
  int detachImages() override;
  int registerCallback(int (*callback)(IKUImage*, void*), void* user) override;
  int registerMessageCallback(int (*callback)(void*, KORVA_Message*), void* user) override;

  // The camera's own operations, called only inside the plug-in.
  virtual int gige_setPacketSize(int packetSize, int mtu);
  virtual int openStream();
  virtual int closeStream();
  virtual int gige_getUseInfoHeader(bool* on);
  virtual int gige_setUseInfoHeader(bool on);
  virtual int gige_setImageFormat(int format, unsigned int flags);
  virtual int getSartupValues();
  virtual bool calcMaxBufferSize();
  virtual int freeBufferTable() = 0;
  virtual int createBufferTable() = 0;

  int release();
  static int BytePerPixel(int pixelFormat);
  int calcMinBufferSize(int* size);

  // Image lists, each under its own lock.
  void AddFreedBuffer(CGigeImage* record);
  CGigeImage* RemoveFreedBuffer();
  void AddOutBuffer(CGigeImage* record);
  CGigeImage* RemoveOutBuffer();
  void AddFilledDataBuffer(CGigeImage* record);
  CGigeImage* RemoveFilledDataHead();
  size_t freedCount();
  size_t outCount();

  // True on the stream thread while it runs this camera's image callback:
  // what the callback must not do (stop the stream, rebuild the table,
  // release the camera) is refused then with KORVA_BUSY.
  bool inImageCallback() const;
  // Before the table's own buffers go: images that still use one of them
  // lose it (their system buffer is reset).
  void forgetTableBuffers();

  // --- members, in order ---
  std::mutex mImageListMutex;
  std::list<CGigeImage*> mFreedBufferList;
  std::list<CGigeImage*> mOutBufferList;
  std::mutex mFreedBufferListMutex;
  std::mutex mFilledDataListMutex;
  // Counted by the block handler (fetch_add), reset by feature calls.
  std::atomic<int> mStatistics[32]{};
  BufferContainer** mBufferTable = nullptr;
  int mBufferTableSize = 10;
  int mCameraIndex = 0;
  bool mInternalBuffers = false;
  int mDataAccessMode = QUEUEDINTERN;
  CHeartBeatThread mHeartBeatThread;
  // Taken by open, given back by release: a flag, not a mutex held across
  // calls (and threads).
  bool mOpenMutex = false;
  CMessageThread mMessageThread;
  std::list<CGigeImage*> mFilledDataList;
  std::mutex mOutBufferListMutex;
  struct ImageCallback {
    std::atomic<bool> registered{false};
    int (*function)(IKUImage*, void*) = nullptr;
    void* user = nullptr;
  } mImageCallback;
  bool mInfoHeaderAtOpen = false;

  // Set by the block handler around the image callback.
  std::atomic<bool> mInCallback{false};
  pthread_t mCallbackThread{};
};

class CGigeCamera_QKT : public CGigeCamera {
 public:
  CGigeCamera_QKT(int cameraIndex, EvisionCamera* device);
  ~CGigeCamera_QKT() override;

  int process_feature(IKUFeature* feature) override;
  bool refresh_feature(IKUFeature* feature, void* context) override;

  int gige_setPacketSize(int packetSize, int mtu) override;
  int openStream() override;
  int closeStream() override;
  int gige_getUseInfoHeader(bool* on) override;
  int gige_setUseInfoHeader(bool on) override;
  int getSartupValues() override;
  bool calcMaxBufferSize() override;
  int freeBufferTable() override;
  int createBufferTable() override;

 private:
  class CGenicamNode* userNode(const char* name);
};
