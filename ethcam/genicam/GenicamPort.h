// The register port of the GenICam node map: the only way from a node to the
// device.  Register nodes move raw bytes through it and every node hands its
// trace texts to it.  The camera object supplies the implementation.
#pragma once

#include <string>

// Results of node and port operations: null means success, anything else is
// one of these constant texts (compare by pointer or by text), or a text that
// the port or the formula library passed up unchanged.
extern const char* const eNodeNotImplemented;  // "The node is not implemented!"
extern const char* const eAccessMode;          // "Wrong access mode for current node!"
extern const char* const eNodeNotAvailable;    // "The node is currently not available!"
extern const char* const eNodeLocked;          // "The node is currently locked!"
extern const char* const eValueOutOfRange;     // "#Value is out of range!"
extern const char* const eNoValue;             // "This node does not have the requested value!"
extern const char* const eMethodeNotSupprted;  // "#Methode not supproted for this Node!"
extern const char* const eParserError;         // "#An internal Error occured ... Maybe xml is corrupted!"
extern const char* const eInvalidObject;       // "An object is invalid or not corectly initialized!"
extern const char* const eCamAccessError;      // "The Access to the device failed!"
// A chain of linked nodes nested deeper than a description can sensibly
// need: almost certainly a ring of links in a faulty description.
extern const char* const eLinkDepth;
// One access needed more node operations than any sensible description
// does: links that fan out make the work grow exponentially with the depth.
extern const char* const eAccessBudget;
// One access made more port transactions (register reads and writes) than
// any sensible description does: links that fan out over a register cost a
// round trip to the device for every path.
extern const char* const ePortTransactions;

// True for the texts of the limits above: an access that ran into one was
// stopped by the node map, not refused by the device.  A walk over many
// entries stops at the first such answer instead of paying it again per entry.
bool genicamLimitError(const char* error);

// Trace levels a node passes to its port.
enum {
  GENICAM_TRACE_ERROR = 1,     // the operation failed
  GENICAM_TRACE_WARNING = 10,  // not implemented, not available or locked
  GENICAM_TRACE_INFO = 20      // the operation succeeded
};

class CGenicamPort {
 public:
  explicit CGenicamPort(std::string name) : mPortName(std::move(name)) {}
  virtual ~CGenicamPort();

  std::string getName() { return mPortName; }

  // Fill `length` bytes of `buffer` from device `address`, byte i being the
  // device byte at address + i.  Null on success, else an error text.
  virtual const char* Read(unsigned char* buffer, long address, long length) = 0;
  // Write `length` bytes of `buffer` to the device at `address`.
  virtual const char* Write(unsigned char* buffer, long address, long length) = 0;
  // Pass on a node trace; `level` is one of the GENICAM_TRACE_ values.
  virtual void Trace(int level, std::string text) = 0;

 protected:
  std::string mPortName;
};
