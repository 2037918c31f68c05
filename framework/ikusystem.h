// Interfaces through which the host drives the transport plug-in: the plug-in
// manager, one system object and its cameras.
//
// The host calls these operations by their position in the table of virtual
// operations, so the order below is the contract with the host: reordering,
// adding or removing an operation before the last one listed breaks the host's
// calls.  Implementations add their own virtual operations only after the last
// one of their interface.  The classes hold no data.
#ifndef KORVA_FRAMEWORK_IKUSYSTEM_H
#define KORVA_FRAMEWORK_IKUSYSTEM_H

#include "host/ikubasicapi.h"
#include "host/ikuimage.h"
#include "host/korva_types.h"

class IKUSystem;
class IKUCamera;

// Handed out by the plug-in's DllGetSysObject.
class IKUSysManager {
 public:
  virtual ~IKUSysManager() {}
  // Number of system objects the plug-in offers.
  virtual int count(int* count) = 0;
  // The system object at index.
  virtual int create(int index, IKUSystem** system) = 0;
  // Directory for the configuration file and local description files.  The
  // interface's own body keeps nothing.
  virtual int setSearchPath(const char* directory, int length) { return KORVA_OK; }
};

// One system object.  Slots after the destructors: the five IKUBasicAPI
// operations, then these.
class IKUSystem : public IKUBasicAPI {
 public:
  virtual ~IKUSystem() {}
  virtual int open() = 0;
  virtual int release() = 0;
  virtual int countCameras(int* count) = 0;
  virtual int createCamera(int index, IKUCamera** camera) = 0;
  virtual int releaseCamera(IKUCamera* camera) = 0;
  virtual int getNext(IKUSystem** system) = 0;
  // A null callback stops the notifications.
  virtual int registerPnPCallback(int (*callback)(void*, KORVA_Pnp*), void* context) = 0;
  virtual int registerActionCallback(int (*callback)(void*, KORVA_Action*), void* context) = 0;
  virtual int registerBusResetCallback(int (*callback)(void*), void* context) = 0;
};

// One camera.  Slots after the destructors: the five IKUBasicAPI operations,
// then these.
class IKUCamera : public IKUBasicAPI {
 public:
  virtual ~IKUCamera() {}
  virtual int open() = 0;
  // Attach a host image as acquisition buffer, or give a delivered one back.
  virtual int setImage(IKUImage* image) = 0;
  virtual int releaseImage(IKUImage* image) = 0;
  virtual int detachImages() = 0;
  virtual int registerCallback(int (*callback)(IKUImage*, void*), void* context) = 0;
  virtual int registerMessageCallback(int (*callback)(void*, KORVA_Message*), void* context) = 0;
};

#endif  // KORVA_FRAMEWORK_IKUSYSTEM_H
