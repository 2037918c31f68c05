// Process-wide face of the GigE Vision transport library: result codes and
// their texts, settings, request-id counters, address helpers, adapters and
// discovery. EvLib has static members only and is never instantiated.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Transport result codes. 0x8001..0x800E and 0x8FFF are device statuses
// passed through from a GVCP acknowledge; 0x8080 and above are our own.
enum EvLibResult : unsigned int {
  EVLIB_OK = 0x8000,
  GEV_STATUS_NOT_IMPLEMENTED = 0x8001,
  GEV_STATUS_INVALID_PARAMETER = 0x8002,
  GEV_STATUS_INVALID_ADDRESS = 0x8003,
  GEV_STATUS_WRITE_PROTECTED = 0x8004,
  GEV_STATUS_BAD_ALIGNMENT = 0x8005,
  GEV_STATUS_ACCESS_DENIED = 0x8006,
  GEV_STATUS_BUSY = 0x8007,
  GEV_STATUS_LOCAL_PROBLEM = 0x8008,
  GEV_STATUS_MSG_MISMATCH = 0x8009,
  GEV_STATUS_INVALID_PROTOCOL = 0x800A,
  GEV_STATUS_NO_MSG = 0x800B,
  GEV_STATUS_PACKET_UNAVAILABLE = 0x800C,
  GEV_STATUS_DATA_OVERRUN = 0x800D,
  GEV_STATUS_INVALID_HEADER = 0x800E,
  GEV_STATUS_ERROR = 0x8FFF,
  EVLIB_ERROR_SOCKET_NOT_INITIALIZED = 0x8080,
  EVLIB_ERROR_SEND = 0x8082,
  EVLIB_ERROR_RECEIVE = 0x8083,
  EVLIB_ERROR_NOT_IMPLEMENTED = 0x8084,
  EVLIB_ERROR_WRONG_ARGUMENT = 0x8085,
  EVLIB_ERROR_SOCKET_OPTION = 0x8086,
  EVLIB_ERROR_RECEIVE_TIMEOUT = 0x8087,
  EVLIB_ERROR_SYSTEM_CALL = 0x8089,
  EVLIB_ERROR_UNEXPECTED_PACKET = 0x808A,
  EVLIB_ERROR_ACK_NOT_INITIALIZED = 0x808B,
  EVLIB_ERROR_VALUE_NOT_FOUND = 0x808C,
  EVLIB_ERROR_ALLOCATION = 0x808D,
  EVLIB_ERROR_NO_ADAPTERS = 0x808E,
  EVLIB_ERROR_INVALID_VALUE = 0x808F,
  EVLIB_ERROR_THREAD = 0x8090,
  EVLIB_ERROR_STREAM_IN_USE = 0x8091,
  EVLIB_ERROR_STREAM_NOT_IN_USE = 0x8092,
  EVLIB_ERROR_NO_FREE_BLOCK = 0x8093,
  EVLIB_ERROR_STREAM_BUFFER_TOO_SMALL = 0x8094,
  EVLIB_ERROR_HANDLER_NOT_ADDED = 0x8095,
  EVLIB_ERROR_HANDLER_IN_USE = 0x8096,
  EVLIB_ERROR_ADAPTER_GONE = 0x8097,
  EVLIB_ERROR_DONT_FRAGMENT = 0x8098,
  EVLIB_ERROR_TOO_MANY_MISSED_PACKETS = 0x8099,
  EVLIB_ERROR_PACKETS_MISSING = 0x809A,
  EVLIB_ERROR_BUFFER_TABLE_EMPTY = 0x809B,
  EVLIB_ERROR_TRAILER_MISSING = 0x809C,
  EVLIB_ERROR_CAMERAS_IN_USE = 0x809D,
  EVLIB_ERROR_CONTROL_CHANNEL_INVALID = 0x809E,
};

class EvisionCamera;
class CommonSocketInterface;
struct iface_descr;

// The maker's MAC prefix: discovery lists only devices whose MAC starts with it.
extern const unsigned char EVLIB_VENDOR_MAC_PREFIX[3];

class EvLib {
public:
  EvLib() = delete;

  // --- settings (written by the system module when the system is opened) ---
  // Stream, message, heartbeat and plug-and-play threads read them while a
  // system is being opened on the host's thread: each is an atomic of its
  // own. They are independent of one another, so relaxed order is enough;
  // std::min/max and printf-style calls need an explicit load().
  // The port is fixed and never written.
  static unsigned short m_defPort;
  static std::atomic<int> m_dfl_ctrl_timeout;
  static std::atomic<int> m_dfl_retransmission_count;
  static std::atomic<int> mDiscoveryTimeOut;
  static std::atomic<int> mDiscoveryRetrys;
  static std::atomic<int> mWithBind;
  static std::atomic<bool> m_globalDiscMode;
  static std::atomic<int> mMaxResendsPerImage;
  static std::atomic<int> mMaxResendsPerPacket;
  static std::atomic<int> mFirstResendWaitPackets;
  static std::atomic<int> mFirstResendWaitTime;
  static std::atomic<int> mNextResendWaitPackets;
  static std::atomic<int> mNextResendWaitTime;
  static std::atomic<int> mMessageChannelTimeout;
  static std::atomic<int> mMessageChannelRetrys;
  static std::atomic<int> mGlobalSetMTU;
  static std::atomic<int> mGlobalMTU;
  static std::atomic<int> m_IMG_IN_SDRAM;
  static std::atomic<int> mGlobalUseInfoHeader;
  static std::atomic<int> mGlobalCheckInfoHeader;
  static std::atomic<int> mGlobalDiscardImagesWithWrongHeader;
  static std::atomic<int> mGlobalDiscardCoruptedImages;
  static std::atomic<int> mIncreaseThreadpriority;

  // --- request ids: pre-increment, 0 skipped, one indivisible step each ---
  static std::atomic<uint16_t> m_requ_id;
  static std::atomic<uint16_t> action_req_id;
  static std::atomic<uint16_t> pnp_req_id;
  static unsigned short getRequestId();
  static unsigned short getActionRequestId();
  static unsigned short getPnpRequestId();
  static unsigned short nextId(std::atomic<uint16_t>& counter);

  // --- library-owned objects ---
  // Device records are shared with the camera objects that hold them: the
  // list keeps one reference, every getCamera hands out one more, and a
  // record is freed only when the last holder calls putCamera.
  static std::vector<EvisionCamera*> m_cameras;
  static CommonSocketInterface* m_command_sock;
  static CommonSocketInterface* m_pnp_sock;
  static CommonSocketInterface* m_command_receice_sock;

  // --- texts and helpers ---
  static const char* getLastError(int code);
  static unsigned int ipStringToInt(const char* text, unsigned int* out);
  static char* ipIntToString(unsigned int address, char** out);
  static char* etherArrayToSTring(const unsigned char* mac, char** out);
  static void convert16BitHex(int value, char* out);
  static const char* getPayloadType(int type);
  static int setControlChannelDefaultTimeout(int ms);
  static int setControlChannelDefaultRetransmissionCount(int count);
  static int getCamera(unsigned int index, EvisionCamera** out);
  // Gives back a record obtained from getCamera; the last holder frees it.
  static void putCamera(EvisionCamera* camera);
  static bool closeOpenedCameras();
  static void Warning(const char* text);
  static void Abort(const char* text);

  // --- adapters and discovery ---
  // The adapter list is replaced, never changed in place (apart from each
  // adapter's enabled flag, an atomic): a detection builds a new list and
  // puts it in place of the old one, which lives on until its last holder
  // lets it go. Operations that run without the system's discovery lock
  // (action commands, ForceIP, the action port, the look-up of one camera)
  // hold such a snapshot for their whole run, so a rebuild on another
  // thread never frees the list under them.
  using AdapterList = std::vector<iface_descr*>;
  // The current list (null when there is none).
  static std::shared_ptr<AdapterList> adapterList();
  // The current list, detected first when there is none. A list detected
  // here is put in place only while there is still none, so it never
  // replaces one that a caller of getConfiguredAdapters is using.
  static std::shared_ptr<AdapterList> adapterListOrDetect();
  // Puts a list (null: none) in place of the current one; the library takes
  // ownership of the list and its adapters.
  static void setAdapters(AdapterList* list);
  static int init();
  static void cleanup();
  static void detectAvailableAdapters();
  // Hands out the current list itself. It stays valid until the next
  // detection or cleanup; the system calls both only under its discovery
  // lock, which it also holds while it uses the list handed out.
  static int getConfiguredAdapters(std::vector<iface_descr*>** list, int* count);
  static int enableBroadcast(int index, bool enabled);
  static int EnumerateDevices(unsigned int* count);
  static int EnumerateDevicesPnP(std::vector<EvisionCamera*>* cameras);
  static int getConnectedIPs(std::vector<int>* addresses, int passes);
  static int findSpecificCamera(unsigned int address, EvisionCamera** out);

  // --- ForceIP and action commands ---
  static int SendForceIP(int adapterIndex, unsigned char* mac, const char* ip, const char* mask,
                         const char* gateway);
  static int SendForceIP(unsigned char* mac, const char* ip, const char* mask, const char* gateway);
  static int SendAction(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask, bool acknowledge,
                        void* addresses, int* count);
  static int ReceiveAction(int timeoutMs, unsigned short* requestId, unsigned int* source, unsigned int* groupKey,
                           unsigned int* groupMask);
  static int createActionPort();
  static int getActionPort(unsigned short* port);
  static int releaseActionPort();

private:
  static void clearCameraList();
  // The current list's slot.  init makes it first, so it outlives the
  // plug-in's static manager, whose destruction cleans up through it.
  static std::shared_ptr<AdapterList>& adaptersSlot();
  static std::mutex m_adaptersLock;  // guards m_adapters itself, never held across I/O
};
