// Selection features: a host integer of a host enumeration against a GenICam
// enumeration node whose entries carry symbolic names ("Line0",
// "RisingEdge").  One descriptor per feature id holds everything the feature
// does: its node, the write table (host value -> entry name), the
// alternative table tried when the camera rejects the first name, the
// reverse table of the refresh (entry name -> host value, with alias
// groups), the refresh options, the write's result rule and the hooks of the
// few features that depart further.
//
//   constexpr Name kLineModeNames[] = {{0, "Output"}, {1, "Input"}};
//   const Selection kLineMode = {KORVA_FEATUREID_CAMERA_LINEMODE, "LineMode",
//       names(kLineModeNames), {}, inverse(kLineModeNames),
//       options("G1 R0 E0 F0 O0 N1"), ResultRule::kGetter, 0, &kLineModeHooks};
//
// A group file keeps its descriptors in one array and hands them to the frame
// with selectionGroup(), which makes one row per descriptor; its function is
// listed in featureGroups() like any other group.
//
// Write: the host int v (preset 0) is read; a missing node ends the write with
// the read's result (or 1, see ResultRule::kOwnOk); the hook may adjust v or
// end the write; v goes through the write table ("UNDEF" when it lacks v) to
// setValueString; when the node rejects the name and the feature has an
// alternative table, v goes through that one ("UNDEF" again when it lacks v)
// and the second answer decides.
//
// Refresh: state from the node, then the entries walked under the options
// (see Options), the current host value and the selectable list handed to
// the host, the state stored and the host notified.  The list grows as the
// camera's entries need.  A node whose entry map cannot be had (a
// placeholder, a node of another interface) is never walked; the refresh
// goes on as for an unusable node (option R), except that G0 features store
// their state with an empty list and notify true, and features that derive
// their value from the current entry still do so, with an empty list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {

// One pair of a write or reverse table.  In a reverse table, names of one
// alias group (group > 0) give one host value, and at most one of them is
// listed per refresh.
struct Name {
  int value;
  const char* name;
  unsigned char group = 0;
};

struct Names {
  const Name* items = nullptr;
  std::size_t count = 0;
  bool empty() const { return count == 0; }
};

template <std::size_t N>
constexpr Names names(const Name (&items)[N]) {
  return Names{items, N};
}

// The refresh options, in the notation "G1 R0 E0 F0 O0 V0 N1".
struct Options {
  // G: 1 lists only for an implemented and available node; 0 always.
  unsigned char guard = 1;
  // R: unusable node: 0 writes nothing, 1 stores and notifies the state, 2
  // also empties the list (and sets -1 with V1); R2 also for a missing node.
  unsigned char unusable = 0;
  // E: 0 enabled equals available, 1 enabled is true whenever the node exists.
  unsigned char enabled = 0;
  // F: 0 entries whose name can be read, 1 entries in access mode RW or RO.
  unsigned char filter = 0;
  // O: 0 entry-map order (entry node names as text), 1 description order.
  unsigned char order = 0;
  // V: 0 the value only when the current entry is listed, 1 always (-1).
  unsigned char current = 0;
  // N: 0 no notification, 1 notified with true, 2 with the enabled flag.
  unsigned char notify = 0;
};

// Parses "G1 R2 E0 F1 O0 V0 N0"; options left out keep their standard value.
constexpr Options options(const char* text) {
  Options o;
  for (const char* p = text; p[0] != '\0'; ++p) {
    if (p[1] < '0' || p[1] > '9') continue;
    const auto digit = static_cast<unsigned char>(p[1] - '0');
    switch (p[0]) {
      case 'G': o.guard = digit; break;
      case 'R': o.unusable = digit; break;
      case 'E': o.enabled = digit; break;
      case 'F': o.filter = digit; break;
      case 'O': o.order = digit; break;
      case 'V': o.current = digit; break;
      case 'N': o.notify = digit; break;
      default: break;
    }
  }
  return o;
}

// What a feature does beyond its tables and options.  Every member may be null.
struct SelectionHooks {
  // Write, after the node was found: adjusts *v before the table lookup, or
  // answers false to end the write at once with *result (nothing written).
  bool (*adjust)(Call& c, int* v, int* result) = nullptr;
  // Refresh, node missing: the whole case (replaces the standard course).
  int (*missing)(Call& c) = nullptr;
  // Refresh: the first value comes from the current entry's name alone (read
  // before the walk; empty when unreadable), not from the walk; the walk
  // then does not compare, and the error reported is the entry map's.
  int (*valueFromCurrent)(const std::string& current) = nullptr;
  // Refresh: called during the walk for the listed entry that is the
  // current one, before the state is stored.
  void (*onCurrent)(Call& c, const char* name, int value) = nullptr;
};

struct Selection {
  KORVA_FeatureId id;
  const char* node;
  Names write;
  Names alternative;  // empty: no second attempt
  Names reverse;
  Options options;
  ResultRule rule;     // kGetter: the read's result; kOwnOk: 1 of its own
  unsigned markers;    // frame markers (kTracedWhenMissing)
  const SelectionHooks* hooks;
};

// The rows of a group of descriptors.  The descriptors must outlive the
// program's feature calls (static arrays); the rows do.
RowGroup selectionGroup(const Selection* items, std::size_t count);
template <std::size_t N>
RowGroup selectionGroup(const Selection (&items)[N]) {
  return selectionGroup(items, N);
}
// The row of one descriptor (made on first use, then the same), for running
// it through the frame (featuretr::process / refresh with this row).
const Row& selectionRow(const Selection& s);
// The descriptor behind a row made here, null for any other row.
const Selection* selectionOf(const Row& row);

// The two operations (the cases of every selection row).
int writeSelection(Call& c, const Selection& s);
int refreshSelection(Call& c, const Selection& s);

// --- parts for features that write their own case ---

// The entry name of host value v, null when the table lacks it.
const char* entryName(const Names& table, int v);
// The reverse entry of a name, null when the table lacks it.
const Name* reverseEntry(const Names& table, const std::string& name);

// The listed entries of one walk.
struct Walk {
  std::vector<int> codes;         // host values in list order
  std::vector<std::string> names; // their entry names
  int position = -1;              // index of the current entry, -1 when not listed
  // The limit of the node map that ended the walk early (see
  // ranges::endsWalk), else null: the entries before it are listed.
  const char* limit = nullptr;
};
// Walks `map` as the refresh does: filter F and order O of `o`, names through
// `reverse` with its alias groups; `current` (may be null) is compared.  An
// entry read that runs into a limit of the node map ends the walk.
Walk walkEntries(const GenicamNodeMap& map, const Names& reverse, const Options& o, const std::string* current);
// Hands `codes` to the list value under the parameter list of `value`.
void handList(IKUValue* value, const std::vector<int>& codes);
// The first value and its list value exist (else the trace of a feature that
// lacks a value).
bool selectionChain(Call& c);

}  // namespace featuretr
