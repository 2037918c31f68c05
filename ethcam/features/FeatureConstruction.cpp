// Construction of one camera feature: its description, its chain of values
// with their name and unit texts, initial values, ranges and selection
// lists, and its state.
#include <cstdio>
#include <exception>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
// Builds a feature's value chain in order.  Every value is attached as soon
// as it exists, so that deleting the feature after a failure frees all of it.
class ChainBuilder {
 public:
  explicit ChainBuilder(IKUFeature* feature) : mFeature(feature) {}

  // Appends one value to the chain and returns it so the caller can set its initial value. The
  // first value is attached with setValue, and every later one with setNext on the value before
  // it. For example, the three adds for the serial number give the chain feature → text → low int
  // → high int. The value is attached before the caller's setter runs, so a throw from that setter
  // still leaves the value reachable from the feature.
  IKUValue* add(KORVA_ValueId id, KORVA_Type type, KORVA_ValueType kind, const char* name,
                const char* unit = "") {
    // The text pair of the construction: name and unit, reassigned for every
    // value, so no text carries over from the value before.
    mName = name;
    mUnit = unit;
    // The value gets the current name and unit of the pair, which were assigned just above.
    IKUValue* v = new IKUValue(id, type, kind, mName.GetString(), mUnit.GetString());
    // mLast is null only before the first add, so the feature's first value is set exactly once.
    if (mLast)
      mLast->setNext(v);
    else
      mFeature->setValue(v);
    mLast = v;
    return v;
  }

  // Parameter list ("name" of the list value) with an int array list value.
  IKUValue* addList(IKUValue* owner, KORVA_ValueId listId, const char* listName, const char* paramName = "") {
    // Hangs a parameter-list value off owner rather than off the chain, and hangs an int array
    // list value under that. It returns the list so the caller can fill in its elements. mLast is
    // not touched, so the next add still links after the last chained value and not after the
    // list.
    mName = paramName;
    mUnit = "";
    IKUValue* params = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_PARAMETERLIST, KORVA_VALUETYPE_LIST,
                                    mName.GetString(), mUnit.GetString());
    // The parameter list is attached to owner as soon as it exists, so a failure in the steps that
    // follow still frees it with the feature.
    owner->setParameterList(params);
    // Only the name changes for the list value; the unit stays the empty text set above.
    mName = listName;
    IKUValue* list =
        new IKUValue(listId, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, mName.GetString(), mUnit.GetString());
    params->setListValue(list);
    return list;
  }

 private:
  // The feature whose value chain is being built. The builder never deletes it.
  IKUFeature* mFeature;
  // The last value in the chain, or null before the first add.
  IKUValue* mLast = nullptr;
  CKuString mName, mUnit;
};

// Gives a feature the state that every feature built by createKorvaFeature receives once its chain
// is complete.
void standardState(IKUFeature* f) {
  KORVA_FeatureState s{8, true, true, false, true};
  f->setState(&s);
}

// A 32-bit address, most significant byte first, as four bytes in dotted order.
void setAddress(IKUValue* v, unsigned int address) {
  // Takes the most significant byte first. For example, 0xC0A80001 becomes {0xC0, 0xA8, 0x00,
  // 0x01}.
  unsigned char b[4] = {static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
                        static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
  v->setArrayByte(b, 4);
}
}  // namespace

// Builds the feature for id into *out and returns true. It returns false, with *out untouched,
// when out is null or the id has no case. When any step throws, it deletes what was built, sets
// *out to null and traces an error.
bool CGigeCameraBase::createKorvaFeature(KORVA_FeatureId id, IKUFeature** out) {
  if (!out) return false;
  // Mirrors *out so that the catch block can delete whatever part of the tree exists at the time
  // of the throw.
  IKUFeature* feature = nullptr;
  try {
    switch (id) {
      case KORVA_FEATUREID_CAMERA_GIGEREGACCESS: {
        feature = *out = new IKUFeature(id, "Genicam Registers");
        ChainBuilder c(feature);
        c.add(KORVA_VALUEID_ONOFF, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "Write OnOff Switch")->setBool(false);
        c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Register");
        // The most words one memory transfer carries.
        int values[134] = {};
        // The array starts as 134 zero words.
        c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_LARGEARRAY, "Values")
            ->setLargeArrayInt(values, 134);
        // The access length starts at one word.
        c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Lenght of access")->setInt(1);
        break;
      }
      case KORVA_FEATUREID_CAMERA_DEVICEMODELNAME: {
        feature = *out = new IKUFeature(id, "Name of camera.");
        ChainBuilder c(feature);
        c.add(KORVA_VALUEID_NAME, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Name of camera.");
        break;
      }
      case KORVA_FEATUREID_CAMERA_GIGEMACADDRESS: {
        feature = *out = new IKUFeature(id, "MAC address of camera.");
        ChainBuilder c(feature);
        c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY,
              "MAC address of camera. First 6 Byte of array are valid.");
        break;
      }
      case KORVA_FEATUREID_CAMERA_DEVICEID: {
        feature = *out = new IKUFeature(id, "Serial Number of camera.");
        ChainBuilder c(feature);
        c.add(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Serial number in string format.");
        c.add(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Low part of serial number.");
        c.add(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "High part of serial number.");
        break;
      }
      case KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS: {
        feature = *out = new IKUFeature(id, "Current IP Address");
        ChainBuilder c(feature);
        unsigned int address = 0;
        if (mEvisionCamera) mEvisionCamera->GetIPAddress(&address);
        setAddress(c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "Current IP address"), address);
        address = 0;
        if (mEvisionCamera) mEvisionCamera->GetSubnet(&address);
        setAddress(c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "Current subnet mask"), address);
        address = 0;
        if (mEvisionCamera) mEvisionCamera->GetGateway(&address);
        setAddress(c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "Current gateway address"),
                   address);
        break;
      }
      case KORVA_FEATUREID_CAMERA_CONFIGFILE: {
        feature = *out = new IKUFeature(id, "config file of camera");
        ChainBuilder c(feature);
        c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Config file")->setBool(false);
        break;
      }
      case KORVA_FEATUREID_CAMERA_DATAACCESS: {
        feature = *out = new IKUFeature(id, "access mode to data with selection list KORVA_DataAccess");
        ChainBuilder c(feature);
        // The initial 3 is none of the four modes: the host chooses one.
        IKUValue* mode = c.add(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Data access mode.");
        mode->setInt(3);
        // The list is attached to the mode value, not to the chain, so the buffer count added next
        // follows the mode value in the chain.
        const int modes[4] = {NORMALINTERN, NORMALEXTERN, QUEUEDINTERN, QUEUEDEXTERN};
        c.addList(mode, KORVA_VALUEID_VALUE,
                  "Array with supported data access modies (see KORVA_DataAccess structure).", "Parameter list.")
            ->setArrayInt(modes, 4);
        c.add(KORVA_VALUEID_NUMBER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "number of internal used buffers")
            ->setInt(10);
        break;
      }
      case KORVA_FEATUREID_CAMERA_STATISTIC: {
        feature = *out = new IKUFeature(id, "Camera statistic");
        ChainBuilder c(feature);
        c.add(KORVA_VALUEID_EXECUTE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Reset statistic.")->setBool(true);
        // The statistic starts as 32 zero ints.
        int zeros[32] = {};
        c.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "Statistic")->setArrayInt(zeros, 32);
        break;
      }
      case KORVA_FEATUREID_CAMERA_START: {
        feature = *out = new IKUFeature(id, "starts/stops the data transfer");
        ChainBuilder c(feature);
        c.add(KORVA_VALUEID_ONOFF, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "on off switch")->setBool(false);
        break;
      }
      default: {
        char line[96];
        // snprintf cuts the text to fit the 96-byte buffer.
        std::snprintf(line, sizeof line, "KORVA_FEATUREID %d currently not supported!\n", static_cast<int>(id));
        traceOutput(KORVA_TRACE_CAMERA_WARNING, line);
        return false;
      }
    }
    // This is reached only when the switch completed without a throw. It stays inside the try, so
    // a throw from setState is also handled below.
    standardState(feature);
    return true;
  } catch (...) {
    DeleteFeatureTree(feature);
    *out = nullptr;
    char line[96];
    std::snprintf(line, sizeof line, "GigECamera::createKorvaFeature with ID:%d failed.", static_cast<int>(id));
    traceOutput(KORVA_TRACE_FEATURE_ERROR, line);
    return false;
  }
}
