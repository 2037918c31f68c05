// Constants, enumerations and plain records shared by the host library and
// both plug-ins.  Records that cross the plug-in boundary have a fixed layout;
// the static_asserts at the end pin the sizes the host and the plug-ins agree on.
#ifndef KORVA_HOST_KORVA_TYPES_H
#define KORVA_HOST_KORVA_TYPES_H

#include <stdint.h>

#include "host/korva_featureid.h"

// Symbols of the host library keep default visibility even when a plug-in that
// includes this header is built with hidden visibility.
#define KORVA_HOST_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Host result codes: the int every operation at the plug-in boundary returns.
enum KORVA_ResultCode : int {
  KORVA_OK = 1,                    // success
  KORVA_ALREADY = 2,               // success, the object or state already existed
  KORVA_OPENED_NO_CONTROL = 31,    // camera opened read-only (another application controls it)
  KORVA_FAILED = 0,
  KORVA_ERROR = -1,
  KORVA_INVALID_PARAMETER = -2,
  KORVA_NOT_IMPLEMENTED = -3,
  KORVA_INVALID_INDEX = -21,
  KORVA_NOT_OPENED = -23,
  KORVA_BUSY = -25,
  KORVA_DEVICE_NOT_REACHABLE = -31,
  KORVA_CAMERA_NOT_CREATED = -36,
  KORVA_OPEN_FAILED = -37,
  KORVA_CAMERA_RUNNING = -38,
  KORVA_DEVICE_BUSY = -39,
  KORVA_NOT_SUPPORTED = -50,
  KORVA_NOT_AVAILABLE = -56,
  KORVA_WRITE_FAILED = -57,
  KORVA_LOCKED = -58,
  KORVA_READ_ONLY = -60,
  KORVA_INVALID_SIZE = -70,
};

// ---------------------------------------------------------------------------
// Trace levels passed with every trace text: source digit plus severity digit.
// Severity: 1 error, 2 warning, 4 information.  Source: 0x10 camera and
// general, 0x20 feature tree, 0x40 buffer/image/event detail, 0x80 discovery
// and configuration; 0x0X are node-map texts passed on by a camera's port.
enum KORVA_TraceLevel : int {
  KORVA_TRACE_ERROR = 0x01,
  KORVA_TRACE_WARNING = 0x02,
  KORVA_TRACE_CAMERA_ERROR = 0x11,
  KORVA_TRACE_CAMERA_WARNING = 0x12,
  KORVA_TRACE_CAMERA_INFO = 0x14,
  KORVA_TRACE_FEATURE_ERROR = 0x21,
  KORVA_TRACE_FEATURE_INFO = 0x24,
  KORVA_TRACE_DETAIL_INFO = 0x44,
  KORVA_TRACE_SYSTEM_ERROR = 0x81,
  KORVA_TRACE_SYSTEM_WARNING = 0x82,
  KORVA_TRACE_SYSTEM_INFO = 0x84,
};

// ---------------------------------------------------------------------------
// Feature values.

// Element type of a value.
enum KORVA_Type : int {
  KORVA_TYPE_BOOL = 1,
  KORVA_TYPE_INT = 2,
  KORVA_TYPE_FLOAT = 3,
  KORVA_TYPE_STRING = 4,
  KORVA_TYPE_BYTE = 5,
  KORVA_TYPE_DATA = 8,
  KORVA_TYPE_PARAMETERLIST = 9,
};

// Kind of a value: one element, a list (parameter lists only), an array or a
// large array.
enum KORVA_ValueType : int {
  KORVA_VALUETYPE_SCALAR = 0,
  KORVA_VALUETYPE_LIST = 1,
  KORVA_VALUETYPE_ARRAY = 2,
  KORVA_VALUETYPE_LARGEARRAY = 3,
};

// Role of a value inside its feature's value chain.
enum KORVA_ValueId : int {
  KORVA_VALUEID_VALUE = 0,
  KORVA_VALUEID_NAME = 1,
  KORVA_VALUEID_ONOFF = 2,
  KORVA_VALUEID_TOP = 3,
  KORVA_VALUEID_LEFT = 4,
  KORVA_VALUEID_RIGHT = 5,
  KORVA_VALUEID_BOTTOM = 6,
  KORVA_VALUEID_POSX = 7,
  KORVA_VALUEID_POSY = 8,
  KORVA_VALUEID_SIZEX = 9,
  KORVA_VALUEID_SIZEY = 10,
  KORVA_VALUEID_WIDTH = 11,
  KORVA_VALUEID_HEIGHT = 12,
  KORVA_VALUEID_INDEX = 13,
  KORVA_VALUEID_IDENTIFIER = 14,
  KORVA_VALUEID_SELECTION = 15,
  KORVA_VALUEID_EXECUTE = 23,
  KORVA_VALUEID_RED = 24,
  KORVA_VALUEID_GREEN = 25,
  KORVA_VALUEID_BLUE = 26,
  KORVA_VALUEID_SCALEX = 28,
  KORVA_VALUEID_SCALEY = 29,
  KORVA_VALUEID_MINPACKETSIZE = 30,
  KORVA_VALUEID_MAXPACKETSIZE = 31,
  KORVA_VALUEID_PIXELFORMAT = 33,
  KORVA_VALUEID_NUMBER = 34,
};

// State record of a feature.  The caller sets size to 8 before getState and
// keeps it for setState.
struct KORVA_FeatureState {
  uint32_t size;
  bool implemented;
  bool available;
  bool locked;
  bool enabled;
};

// Description of one value, filled by IKUValue::getInfo.  The caller presets
// size to 308; the type sits at byte 8 and the name text starts at byte 16.
struct KORVA_ValueInfo {
  uint32_t size;       // 308
  int32_t id;          // KORVA_ValueId
  uint32_t type;       // KORVA_Type
  uint32_t valueType;  // KORVA_ValueType
  char name[256];      // NUL-terminated, cut to fit
  char unit[36];       // NUL-terminated, cut to fit
};

// ---------------------------------------------------------------------------
// Images.

enum KORVA_ImageStatus : int {
  KORVA_IMAGESTATUS_GOOD = 0,
  KORVA_IMAGESTATUS_TIMEOUT = 1,
  KORVA_IMAGESTATUS_SUPERSEDED = 2,
  KORVA_IMAGESTATUS_LENGTHMISMATCH = 3,
  KORVA_IMAGESTATUS_MISMATCH = 4,
  KORVA_IMAGESTATUS_TRANSFORMFAILED = 5,
};

// Ids of the data chunks an image carries beside (or around) its pixels.
enum KORVA_ChunkId : int {
  KORVA_CHUNKID_UNKNOWN = -1,
  KORVA_CHUNKID_IMAGEDATA = 1,
  KORVA_CHUNKID_HEADER = 2,
  KORVA_CHUNKID_AUXILIARY = 3,
};

// Per-image state information: size must be 132; the 128 bytes behind it are
// stored and returned unchanged.  The transport fills words[0..3] with resend
// requests, resent packets received, missing packets and total packets.
struct KORVA_ImageInformation {
  uint32_t size;  // 132
  union {
    unsigned char bytes[128];
    uint32_t words[32];
  };
};

// Demosaicing methods.  100 and 101 exist without names.
enum KORVA_Demosaic : int {
  KORVA_DEMOSAIC_NONE = 0,
  KORVA_DEMOSAIC_NEARESTNEIGHBOR = 1,
  KORVA_DEMOSAIC_BILINEAR = 2,
  KORVA_DEMOSAIC_KERNEL5X5 = 3,
  KORVA_DEMOSAIC_HQBILINEAR = 102,
};

enum KORVA_ImageFilter : int {
  KORVA_IMAGEFILTER_BOX3X3 = 1,
  KORVA_IMAGEFILTER_BOX5X5 = 2,
  KORVA_IMAGEFILTER_LAPLACE3X3 = 3,
  KORVA_IMAGEFILTER_LAPLACE5X5 = 4,
  KORVA_IMAGEFILTER_CUSTOM = 5,
};

// Scale modes 1..6; the system gives them no names.
typedef int KORVA_Scale;

// Pixel format codes: colour flag (0x01000000 mono, 0x02000000 colour), bits
// per pixel in bits 16..23, an id in the low 16 bits; the look-up-table
// variants of 8- and 12-bit mono set bit 31.
enum KORVA_PixelType : uint32_t {
  KORVA_PIXTYPE_MONO8 = 0x01080001u,
  KORVA_PIXTYPE_MONO8_LUT = 0x81080001u,
  KORVA_PIXTYPE_MONO8_SIGNED = 0x01080002u,
  KORVA_PIXTYPE_MONO10 = 0x01100003u,
  KORVA_PIXTYPE_MONO10_PACKED = 0x010C0004u,
  KORVA_PIXTYPE_MONO12 = 0x01100005u,
  KORVA_PIXTYPE_MONO12_LUT = 0x81100005u,
  KORVA_PIXTYPE_MONO12_PACKED = 0x010C0006u,
  KORVA_PIXTYPE_MONO16 = 0x01100007u,
  KORVA_PIXTYPE_BAYGR8 = 0x01080008u,
  KORVA_PIXTYPE_BAYRG8 = 0x01080009u,
  KORVA_PIXTYPE_BAYGB8 = 0x0108000Au,
  KORVA_PIXTYPE_BAYBG8 = 0x0108000Bu,
  KORVA_PIXTYPE_BAYGR10 = 0x0110000Cu,
  KORVA_PIXTYPE_BAYRG10 = 0x0110000Du,
  KORVA_PIXTYPE_BAYGB10 = 0x0110000Eu,
  KORVA_PIXTYPE_BAYBG10 = 0x0110000Fu,
  KORVA_PIXTYPE_BAYGR12 = 0x01100010u,
  KORVA_PIXTYPE_BAYRG12 = 0x01100011u,
  KORVA_PIXTYPE_BAYGB12 = 0x01100012u,
  KORVA_PIXTYPE_BAYBG12 = 0x01100013u,
  KORVA_PIXTYPE_RGB8_PACKED = 0x02180014u,
  KORVA_PIXTYPE_BGR8_PACKED = 0x02180015u,
  KORVA_PIXTYPE_RGBA8_PACKED = 0x02200016u,
  KORVA_PIXTYPE_BGRA8_PACKED = 0x02200017u,
  KORVA_PIXTYPE_RGB10_PACKED = 0x02300018u,
  KORVA_PIXTYPE_BGR10_PACKED = 0x02300019u,
  KORVA_PIXTYPE_RGB12_PACKED = 0x0230001Au,
  KORVA_PIXTYPE_BGR12_PACKED = 0x0230001Bu,
  KORVA_PIXTYPE_RGB10V1_PACKED = 0x0220001Cu,
  KORVA_PIXTYPE_RGB10V2_PACKED = 0x0220001Du,
  KORVA_PIXTYPE_YUV411_PACKED = 0x020C001Eu,
  KORVA_PIXTYPE_YUV422_PACKED = 0x0210001Fu,
  KORVA_PIXTYPE_YUV444_PACKED = 0x02180020u,
  KORVA_PIXTYPE_RGB8_PLANAR = 0x02180021u,
  KORVA_PIXTYPE_RGB10_PLANAR = 0x02300022u,
  KORVA_PIXTYPE_RGB12_PLANAR = 0x02300023u,
  KORVA_PIXTYPE_RGB16_PLANAR = 0x02300024u,
  KORVA_PIXTYPE_MONO14 = 0x01100025u,
};

// ---------------------------------------------------------------------------
// Camera data access modes (feature KORVA_FEATUREID_CAMERA_DATAACCESS).
enum KORVA_DataAccess : int {
  NORMALINTERN = 10,  // buffers allocated by the camera's buffer table
  NORMALEXTERN = 11,  // buffers allocated by the camera's buffer table
  QUEUEDINTERN = 12,  // buffers allocated by the camera's buffer table (default)
  QUEUEDEXTERN = 13,  // the host images' own buffers
};

// Host enumerations whose values the selection features carry as plain ints.
// The feature translation maps them to and from GenICam entry names by number.
typedef int KORVA_Activation;
typedef int KORVA_AutomaticMode;
typedef int KORVA_Counters;
typedef int KORVA_Filter;
typedef int KORVA_GVSDriverModel;
typedef int KORVA_HDRParameter;
typedef int KORVA_Line;
typedef int KORVA_Lines;
typedef int KORVA_LineGate;
typedef int KORVA_LineMode;
typedef int KORVA_LineOutputSource;
typedef int KORVA_LinePotential;
typedef int KORVA_LookUpTable;
typedef int KORVA_PWM;
typedef int KORVA_ReadoutMode;
typedef int KORVA_SensorDigitizationTaps;
typedef int KORVA_TestPattern;
typedef int KORVA_Timers;
typedef int KORVA_ToFModulationFrequency;
typedef int KORVA_TriggerSource;
typedef int KORVA_UserOutput;
typedef int KORVA_UserSet;
typedef int KORVA_MessageId;     // event codes of KORVA_Message::eventId
typedef int KORVA_MessageState;  // 0 Off, 1 GigEVisionEvent, 2 GigEVisionEventData
typedef int KORVAX_DeviceType;   // vendor type of the device vendor features

// ---------------------------------------------------------------------------
// Records handed to host callbacks.

// One camera event, handed to the message callback.  For an event with data,
// size data bytes follow the 16-byte record directly in memory; the record is
// valid only during the callback.
struct KORVA_Message {
  uint32_t size;           // number of data bytes behind the record
  uint16_t requestId;      // request id of the GVCP event command
  uint16_t eventId;        // KORVA_MessageId
  uint32_t timestampHigh;
  uint32_t timestampLow;
};

// Plug-and-play notification.
enum KORVA_PnpEvent : uint32_t {
  KORVA_PNP_DEVICE_REMOVED = 0,  // the camera stopped answering
  KORVA_PNP_DEVICE_ADDED = 1,    // the camera answers (again)
};

struct KORVA_Pnp {
  uint32_t event;          // KORVA_PnpEvent
  char serialNumber[32];   // at most 31 characters, always NUL-terminated
};

// A received action command.  Bytes 0-1 are never written by the plug-in.
struct KORVA_Action {
  uint16_t reserved;
  uint16_t requestId;      // request id of the ACTION_CMD
  uint32_t sourceAddress;  // sender's IPv4 address, first dotted number in the top byte
  uint32_t groupKey;
  uint32_t groupMask;
};

static_assert(sizeof(KORVA_FeatureState) == 8, "KORVA_FeatureState layout");
static_assert(sizeof(KORVA_ValueInfo) == 308, "KORVA_ValueInfo layout");
static_assert(__builtin_offsetof(KORVA_ValueInfo, type) == 8, "KORVA_ValueInfo type at byte 8");
static_assert(__builtin_offsetof(KORVA_ValueInfo, name) == 16, "KORVA_ValueInfo name at byte 16");
static_assert(sizeof(KORVA_ImageInformation) == 132, "KORVA_ImageInformation layout");
static_assert(sizeof(KORVA_Message) == 16, "KORVA_Message layout");
static_assert(sizeof(KORVA_Pnp) == 36, "KORVA_Pnp layout");
static_assert(sizeof(KORVA_Action) == 16, "KORVA_Action layout");

#endif  // KORVA_HOST_KORVA_TYPES_H
