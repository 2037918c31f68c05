// Camera features of one group: counters, events and action commands (the
// camera as receiver and as sender of action commands).  Built from
// constants alone: nothing of the camera is read, so every camera gets the
// same tree until the refresh fills it.
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

namespace {
constexpr KORVA_ValueId kIdentifier = KORVA_VALUEID_IDENTIFIER;

ValueRow identifierSelector(const char* name, const char* listName) {
  return selector(kIdentifier, name, kIdentifier, listName);
}
// Group key and mask with all 32 bits set, told apart by their place.
std::vector<ValueRow> groupKeyAndMask() {
  return {plainInt("Group key value.", -1),
          plainInt("Group mask. Every bit defines a group. Maximum 32 groups are possible.", -1)};
}
}  // namespace

bool CGigeCameraBase::createCounterEventActionFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    // Events.
    case KORVA_FEATUREID_CAMERA_EVENTSELECTOR:
      return buildFeature({id,
                           "This feature returns all available message id's.",
                           {identifierSelector("The message selector of Type KORVA_Message.",
                                               "Array with available message id's. (See KORVA_MessageId).")
                                .setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_EVENTNOTIFICATION:
      return buildFeature({id,
                           "This feature enable a message which should be signald through the message channel.",
                           {identifierSelector("The current state of KORVA_MessageId.",
                                               "Array with available message states (See KORVA_MessageState).")
                                .setInt(0)}},
                          out);

    // The camera as receiver of action commands.
    case KORVA_FEATUREID_CAMERA_RECEIVERACTIONCOMMAND:
      return buildFeature({id,
                           "The supported action commands of an action command receiver.",
                           {rangedInt("current action command").setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_RECEIVERDEVICEKEY:
      return buildFeature(
          {id, "Defines the device key for an action command receiver.", {plainInt("current device key", 0)}}, out);
    case KORVA_FEATUREID_CAMERA_RECEIVERGROUP:
      return buildFeature({id, "Defines the camera group for an action command receiver.", groupKeyAndMask()}, out);

    // The camera as sender of action commands.
    case KORVA_FEATUREID_CAMERA_SENDERACTIONCOMMAND:
      return buildFeature({id,
                           "The supported action commands of an action command sender.",
                           {rangedInt("current action command").setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_SENDERDEVICEKEY:
      return buildFeature(
          {id, "Defines the device key for an action command sender.", {plainInt("current device key", 0)}}, out);
    case KORVA_FEATUREID_CAMERA_SENDERGROUP:
      return buildFeature({id, "Defines the camera group for an action command sender.", groupKeyAndMask()}, out);
    case KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST:
      // The entry size, then the responders: a large byte array, empty and
      // without range.
      return buildFeature({id,
                           "Offers a list with responders for every defined action command.",
                           {rangedInt("Size of Entry.").setInt(4),
                            value(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_LARGEARRAY,
                                  "Group of cameras to answer action command.")}},
                          out);
    case KORVA_FEATUREID_CAMERA_SENDERACKTIMEOUT:
      return buildFeature(
          {id, "Defines a timeout of an action command sender.", {rangedInt("timeout for action command").setInt(0)}},
          out);
    case KORVA_FEATUREID_CAMERA_SENDERRETRYS:
      return buildFeature(
          {id, "Defines a retry value of an action command sender.", {rangedInt("action command retries").setInt(0)}},
          out);

    // Counters.
    case KORVA_FEATUREID_CAMERA_COUNTERSELECTOR:
      return buildFeature(
          {id,
           "Supported counters.",
           {identifierSelector("Set the current counter", "Array with available counters (See KORVA_Counters).")}},
          out);
    case KORVA_FEATUREID_CAMERA_COUNTEREVENTSOURCE:
      return buildFeature({id,
                           "Supported event sources for the selected counter.",
                           {identifierSelector("Set the current event source",
                                               "Array with available event sources (See KORVA_TriggerSource).")}},
                          out);
    case KORVA_FEATUREID_CAMERA_COUNTEREVENTACTIVATION:
      return buildFeature(
          {id,
           "Set the activation state of an counter event. See definition of KORVA_Activation.",
           {identifierSelector("Counter event activation.",
                               "Array with supported counter event activation identifiers for current selected "
                               "counter.")}},
          out);
    case KORVA_FEATUREID_CAMERA_COUNTERVALUE:
      return buildFeature({id, "Controls the counter value.", {rangedInt("counter value")}}, out);
    case KORVA_FEATUREID_CAMERA_COUNTERVALUEATRESET:
      return buildFeature({id,
                           "Reads the value of the selected counter when it was reset by a trigger or by an explicit "
                           "CounterReset command.",
                           {rangedInt("counter value at reset").setInt(4)}},
                          out);
    case KORVA_FEATUREID_CAMERA_COUNTERRESET:
      // The execute value starts at 0; created disabled.
      return buildFeature({id,
                           "Does a software reset of the selected counter and starts it.",
                           {command("One push action.").setInt(0)},
                           disabledState()},
                          out);
    case KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE:
      return buildFeature(
          {id,
           "Selects the signals that will be the source to reset the counter.",
           {identifierSelector("Set the current counter reset source",
                               "Array with available counter reset sources (See KORVA_TriggerSource).")}},
          out);
    case KORVA_FEATUREID_CAMERA_COUNTERRESETACTIVATION:
      return buildFeature(
          {id,
           "Selects the Activation mode of the Counter Reset Source signal.",
           {identifierSelector("counter reset activation.",
                               "Array with supported counter reset activation identifiers for current selected "
                               "counter.")}},
          out);
    case KORVA_FEATUREID_CAMERA_COUNTERDURATION:
      return buildFeature({id,
                           "Sets the duration (or number of events) before the CounterEnd event is generated.",
                           {rangedInt("counter duration", "us").setInt(4)}},
                          out);
    case KORVA_FEATUREID_CAMERA_COUNTERSTATUS:
      return buildFeature(
          {id,
           "Returns the current state of the counter.",
           {identifierSelector("counter status.",
                               "Array with supported counter status identifiers for current selected counter.")}},
          out);

    default:
      return featureWithoutCase(id);
  }
}
