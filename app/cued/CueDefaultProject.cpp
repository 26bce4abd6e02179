// CueDefaultProject.cpp: building the factory-default project.
#include "app/cued/CueDefaultProject.h"

#include <cstdio>
#include <string>

#include "app/cued/CueServer.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/db/VexoTrajectory.h"

namespace vexo {

using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;

namespace {

// The categories of the default subcue types.
constexpr const char* kInputs = "Inputs";
// The category text goes into the subcue type headers as written, case included. The tests compare
// "Inputs", "bus/matrix", "system" and "trim" exactly, so even a change of case changes the saved
// project.
constexpr const char* kBusMatrix = "bus/matrix";
constexpr const char* kOutputs = "outputs";
constexpr const char* kSystem = "system";
constexpr const char* kTrim = "trim";

// AddStandardParameterSets compares its token with this one to switch on the rows that exist for
// inputs alone, such as phantom power, aux sends and pans.
constexpr korvel::int16 kInputToken = -114;
constexpr korvel::uint32 kLockMask = 0xA;  // the bits the console's lock command clears
constexpr korvel::uint32 kEnabledMask = 0x4;
// Every option but debug reprocessing of externals and modification times.
constexpr korvel::uint32 kBuildOptions = 0xFFFFFFFF & ~(1u << 3) & ~(1u << 4);

// Puts kind in place of "%1": with kind "Input", "%1 EQ Label * *" becomes "Input EQ Label * *".
// Text without "%1", such as "Phantom Power", comes back unchanged, so fixed and patterned names
// can go through the same call.
String WithKind(const char* text, const String& kind) {
  std::string out(text);
  for (size_t at = out.find("%1"); at != std::string::npos; at = out.find("%1", at + 1)) {
    out.replace(at, 2, kind.Cstr());
  }
  return String(out.c_str());
}

struct DefaultChannelSet {
  // Fixed by hand instead of taken as the next free ID, because the sets arrays of the parameter
  // sets refer to these numbers. Renumbering a row means changing those references too.
  long id;
  // Address text, parsed by AddChannelSet; a row whose category does not parse is not stored.
  const char* category;
  const char* name;
  const char* ranges;
};
// The id, not the row position, decides where a set is stored, so rows may stand out of order (26
// comes before 25) and 20 may be left unused. Two rows with one id would be written to the same
// path.
constexpr DefaultChannelSet kChannelSets[] = {
    {0, "Input", "All Channels", "*"},
    {1, "Output", "All Channels", "*"},
    {2, "Aux", "All Channels", "*"},
    {26, "Automation", "No Cue List Players", "None"},
    {25, "Automation", "All Cue List Players", "*"},
    {3, "VGroup", "All VGroups", "*"},
    {4, "Bus", "All Buses", "*"},
    {5, "Assign", "All Assigns", "*"},
    {6, "Input EQ", "All Bands", "*"},
    {7, "Output EQ", "All Bands", "*"},
    {8, "Aux EQ", "All Bands", "*"},
    {9, "Input Dynamics", "All Bands", "*"},
    {10, "Output Dynamics", "All Bands", "*"},
    {11, "Aux, Dynamics", "All Bands", "*"},
    {12, "AMBR", "All AMBR", "*"},
    {13, "AMBR EarlyReflection", "All AMBR EarlyReflections", "*"},
    {14, "AMBR Reverb", "All AMBR Reverb Subtypes", "*"},
    {15, "VGroup Index", "All VGroup Indices", "*"},
    {16, "Tapeloom", "First Tape Loom Device", "1"},
    {17, "Tapeloom", "All Tape Loom Devices", "*"},
    {18, "Tapeloom Deck", "First Tape Loom Deck", "1"},
    {19, "Tapeloom Deck", "All Tape Loom Decks", "*"},
    {21, "Sonoplot Bus", "No Sonoplot Buses", "None"},
    {22, "Sonoplot Bus", "All Sonoplot Buses", "*"},
    {23, "PageGroup", "All Page Groups", "1-128"},
    {24, "Script", "All Scripts", "*"},
};

// The parameter sets made one by one between the standard families.
struct DefaultParameterSet {
  const char* name;
  const char* contents;
  const char* category;
  // Ids from kChannelSets, with -1 for an unused slot. Unused slots have to be spelled out: one
  // left out of the braces would become 0, which is the id of the Input channel set.
  long sets[3];
};
// Kept out of the arrays below because it is added between the Bus and Aux families, which gives
// it display order 20. Its sets 4 and 1 are the Bus and Output channel sets.
constexpr DefaultParameterSet kMatrixLevels = {"Matrix Levels", "Bus Output Level * *",
                                               kBusMatrix, {4, 1, -1}};
constexpr DefaultParameterSet kSystemSets[] = {
    {"System Level", "(System Level)", kSystem, {-1, -1, -1}},
    {"System Mute", "(System Mute) (System Aux Mute)", kSystem, {-1, -1, -1}},
};
// Added last, in this order, so these fourteen rows take display orders 47 to 60. Inserting a row
// moves the ones after it.
constexpr DefaultParameterSet kLaterSets[] = {
    {"Input Trims", "(Input Trim *)", kTrim, {0, -1, -1}},
    {"Bus Trims", "(Bus Trim *)", kTrim, {4, -1, -1}},
    {"Aux Trims", "(Aux Trim *)", kTrim, {2, -1, -1}},
    {"Output Trims", "(Output Trim *)", kTrim, {1, -1, -1}},
    {"VGroup Trims", "(VGroup Trim *)", kTrim, {3, -1, -1}},
    {"System Trim", "(System Trim)", kTrim, {-1, -1, -1}},
    {"AMBR Inputs",
     "(AMBR Channel Attenuation * *) (AMBR Channel Input * *) (AMBR Channel Mute * *) (AMBR "
     "Channel VGroup * * 1-2)",
     kSystem,
     {12, 13, -1}},
    {"AMBR Processing",
     "(AMBR Label *) (AMBR Type *) (AMBR EarlyReflection Frequency *) (AMBR EarlyReflection Input "
     "Config *) (AMBR EarlyReflection Output Config *) (AMBR EarlyReflection Attenuation *) (AMBR "
     "Channel EarlyReflection Delay * *) (AMBR Channel EarlyReflection Level * *) (AMBR Reverb "
     "Duration *) (AMBR Reverb Input Config *) (AMBR Reverb Level *) (AMBR Reverb DeltaMax * *) "
     "(AMBR Reverb ShapeFactor * *) (AMBR Reverb Channel Count *) (AMBR Reverb Damping Type * 2) "
     "(AMBR Reverb Damping Frequency * 1-2) (AMBR Reverb Damping Level * 1-2)",
     kSystem,
     {12, 13, 14}},
    {"Input Patch", "(Input Patch *)", kTrim, {0, -1, -1}},
    {"Sonoplot Trajectory",
     "(Bus Trajectory Enable *) (Bus Trajectory Scale X *) (Bus Trajectory Scale Y *) (Set Bus "
     "Trajectory Repetitions *) (Bus Trajectory Rate *) (Bus Trajectory Rotation *) (Set Bus "
     "Trajectory PositionPercent *) (Bus Trajectory Pan *) (Bus Trajectory Offset X *) (Bus "
     "Trajectory Offset Y *) (Bus Trajectory Level *) (Bus Trajectory ID *) (Bus Trajectory "
     "Divergence *) (Bus Sonoplot A *) (Bus Sonoplot B *)",
     kBusMatrix,
     {21, -1, -1}},
    {"Sonoplot Position", "(Bus Position *) (Bus Sonoplot A *) (Bus Sonoplot B *)", kBusMatrix,
     {21, -1, -1}},
    {"Tape Loom Deck", "(Tapeloom Deck Media * *)", kSystem, {16, 18, -1}},
    {"Python Script", "(Script Command *) (Script Status *) (Script Label *)", kSystem,
     {24, -1, -1}},
    {"Cue List Player",
     "(Automation Active CueList ID *) (Automation Next CueEntry Index *)",
     kSystem,
     {26, -1, -1}},
};

}  // namespace

// Runs a throwaway server for the length of one attach and detach: attaching the session builds
// the node tree, and detaching it saves that tree into state.
status_t GenerateDefaultProjectState(korvel::uint64 serverID, Message& state) {
  if (state.ReplaceInt32(true, "proj_format", 0, 9) != 0) return -1;
  Message logState;
  // Declared after logState so that it is destroyed before it; state belongs to the caller. Both
  // messages handed to the session therefore still exist while the server is torn down.
  CueServer server;
  SetupDefaultProjectSession* session =
      new (std::nothrow) SetupDefaultProjectSession(serverID, state, logState);
  if (session == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return -1;
  }
  // The Ref takes over the new session, so no return below needs a delete.
  korvel::Ref<SetupDefaultProjectSession> ref(session);
  const status_t result = server.AddNewSession(ref, -1);
  // The project reaches state when the session detaches, so this has to run before the return. The
  // attach status was kept beforehand and is what the caller gets.
  server.Cleanup();
  return result;
}

// The options keep every bit but 3 and 4, which makes 0xFFFFFFE7. The word "default" given to the
// base appears again in the "vtproj/default/" paths that AddItem and AddParameterSet spell out.
SetupDefaultProjectSession::SetupDefaultProjectSession(korvel::uint64 serverID,
                                                       Message& projectState, Message& logState)
    : CueProjectSession("", nullptr, serverID, projectState, logState, "default", kBuildOptions) {}

SetupDefaultProjectSession::~SetupDefaultProjectSession() = default;

// Builds the project in dependency order once the base session is attached. The results of the
// single items are dropped, so an item that fails is missing from the project while the rest is
// still built and the attach still returns 0.
status_t SetupDefaultProjectSession::AttachedToServer() {
  if (CueProjectSession::AttachedToServer() != 0) return -1;
  // The channel sets come first because AddParameterSet reads them back from the node tree to
  // learn their categories.
  for (const DefaultChannelSet& c : kChannelSets) {
    (void)AddChannelSet(c.category, c.name, c.ranges, "*", c.id, nullptr);
  }
  // One counter runs through all the calls below by reference, so the order of the calls is the
  // display order of the subcue types.
  float order = 0.0f;
  auto add = [&](const DefaultParameterSet& p) {
    (void)AddParameterSet(order, p.contents, p.name, p.category, p.sets[0], p.sets[1], p.sets[2],
                          nullptr, true);
  };
  // The input family makes all fifteen rows and takes display orders 0 to 14. The Bus family that
  // follows has no EQ set, makes five rows and ends at 19.
  AddStandardParameterSets(kInputs, order, kInputToken, 0, 6, 9, 15);
  AddStandardParameterSets(kBusMatrix, order, -110, 4, -1, -1, 15);
  add(kMatrixLevels);
  AddStandardParameterSets(kOutputs, order, -112, 2, 8, 11, 15);
  AddStandardParameterSets(kOutputs, order, -113, 1, 7, 10, 15);
  for (const DefaultParameterSet& p : kSystemSets) add(p);
  // With EQ, dynamics and VGroup sets all below 0, only labels, mutes, polarity and levels are
  // made, at display orders 43 to 46.
  AddStandardParameterSets(kSystem, order, -111, 3, -1, -1, -1);
  for (const DefaultParameterSet& p : kLaterSets) add(p);

  // The three starter objects are stored with lock false, so they keep the permission bits that
  // the channel sets, parameter sets and subcue types lose.
  VexoSonoplot map;
  (void)map.SetName("Default Sonoplot");
  (void)AddItem("maps/", map, false, true);
  VexoTrajectory trajectory;
  (void)trajectory.SetName("Default Trajectory");
  (void)AddItem("traj/", trajectory, false, true);
  VexoCueList list;
  (void)list.SetName("Default Cue List");
  (void)AddItem("cuelists/", list, false, true);
  return 0;
}

int32 SetupDefaultProjectSession::AddItem(const String& path, VexoDBObject& object, bool lock,
                                          bool enabled) {
  // The permissions change on the caller's own object, and before it is archived, since the
  // archive is what gets stored.
  if (lock) object.SetPermissions(object.GetPermissions() & ~kLockMask);
  if (!enabled) object.SetPermissions(object.GetPermissions() & ~kEnabledMask);
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || object.SaveToArchive(*archive) != 0) return -1;
  // A path of "csets/5" ends up at "vtproj/default/csets/5", while "psets/" leaves the number to
  // SetProjectItem.
  String full("vtproj/default/");
  full += path;
  return SetProjectItem(full, archive);
}

int32 SetupDefaultProjectSession::AddChannelSet(const String& category, const char* name,
                                                const char* ranges, const char* allowed, long id,
                                                const char* comment) {
  ControlPointAddress address;
  // The category and both ranges are parsed before anything is stored, so text that does not read
  // returns -1 and leaves no partial channel set behind.
  if (address.FromString(category, false) != 0) return -1;
  VexoChannelSet set;
  set.SetCategory(address);
  (void)set.SetName(name);
  if (set.GetDefaultRanges().FromString(ranges, true) != 0) return -1;
  if (allowed != nullptr && set.GetAllowedRanges().FromString(allowed, true) != 0) return -1;
  if (comment != nullptr) (void)set.SetComment(comment);
  // Large enough for any 64-bit id: 6 characters of prefix, at most 20 for the number and the
  // terminator make 27.
  char path[32];
  snprintf(path, sizeof(path), "csets/%li", id);
  return AddItem(path, set, true, true);
}

// Stores three linked items: the parameter set, the subcue type header, and the type data below
// the header's node. Each step needs the ID from an earlier one, so a failure returns at once and
// leaves what was already stored in place. The enabled flag reaches only the header.
int32 SetupDefaultProjectSession::AddParameterSet(float& displayOrder, const String& contents,
                                                  const String& name, const String& category,
                                                  long set1, long set2, long set3,
                                                  const char* comment, bool enabled) {
  VexoParameterSet parameters;
  (void)parameters.SetName(name);
  if (parameters.SetContentsFromString(contents) != 0) return -1;
  const int32 parameterSetID = AddItem("psets/", parameters, true, true);
  if (parameterSetID < 0) return -1;

  VexoSubcueTypeHeader header;
  (void)header.SetName(name);
  header.SetDisplayOrder(displayOrder);
  // Moved on before the header is stored: a failure from here on leaves a gap in the numbering,
  // whereas a failure above leaves the order unused for the next type.
  displayOrder += 1.0f;
  (void)header.SetCategory(category);
  if (comment != nullptr) (void)header.SetComment(comment);
  const int32 typeID = AddItem("stypes/", header, true, enabled);
  if (typeID < 0) return -1;

  VexoSubcueTypeData data;
  if (data.GetParameterSetIDs().AddTail(parameterSetID) != 0) return -1;
  for (long set : {set1, set2, set3}) {
    // Only negative values mean no set; 0 is the Input channel set and must pass.
    if (set < 0) continue;
    char path[48];
    snprintf(path, sizeof(path), "vtproj/default/csets/%li", set);
    // A channel set that is missing or does not restore is logged and left out, and the subcue
    // type is still stored with its other selectors.
    const korvel::DataNode* node = GetDataNode(path);
    VexoChannelSet channels;
    if (node == nullptr) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, couldn't find ChannelSet [%s]!\n", path);
    } else if (!node->GetData().IsValid()) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, ChannelSet [%s] had no data!\n", path);
    } else if (channels.SetFromArchive(*node->GetData()) != 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error restoring ChannelSet [%s]!\n", path);
    } else {
      // The selector is filed under the category read back from the stored channel set and carries
      // the set's id, so the caller passes ids alone.
      SelectorSavedState selector;
      selector.channelSetID = static_cast<int32>(set);
      selector.inUse = true;
      (void)data.GetSelectorStates().Put(channels.GetCategory(), selector);
    }
  }
  char path[48];
  // The data hangs below the header's node: type 7 has its header at "stypes/7" and its data at
  // "stypes/7/stdata".
  snprintf(path, sizeof(path), "stypes/%li/stdata", static_cast<long>(typeID));
  return AddItem(path, data, true, true);
}

// Lays out the possible rows of a family in display order, each with a flag saying whether this
// kind gets it, then adds the flagged ones. Skipped rows use up no display order.
void SetupDefaultProjectSession::AddStandardParameterSets(const String& category,
                                                          float& displayOrder, korvel::int16 token,
                                                          int mainSet, int eqSet, int dynamicsSet,
                                                          int vgroupSet) {
  // The address words of the current translator supply the kind, which then appears in both the
  // names and the contents, as in "Input Labels" and "Input Label *".
  const String kind = ControlPointAddress(token).ToString();
  const bool input = (token == kInputToken);
  // Having an EQ set also switches on scales and delays, so passing -1 for eqSet removes more than
  // the EQ rows.
  const bool eq = (eqSet >= 0);
  const struct {
    const char* name;
    String contents;
    const char* category;  // null: the family's
    long sets[3];
    bool made;
  } rows[] = {
      {"%1 Labels", WithKind("%1 Label *", kind), nullptr, {mainSet, -1, -1}, true},
      {"%1 Scales", WithKind("Analog %1 Scale *", kind), kTrim, {mainSet, -1, -1}, eq},
      {"Phantom Power", "Analog Input Phantom Enable *", kTrim, {mainSet, -1, -1}, eq && input},
      {"Input Aux Sends", "(Input Aux Level * *) (Input Aux EffectPre * *) (Input Aux Pan * *)",
       nullptr, {mainSet, 2, -1}, eq && input},
      {"Input Bus Assigns", "(Input Assign Index * *) (Input Assign Enable * *)", nullptr,
       {mainSet, 5, -1}, eq && input},
      {"Input Pans", "Input Pans *", nullptr, {mainSet, -1, -1}, eq && input},
      {"%1 EQs", MakeEQString(kind), nullptr, {mainSet, eqSet, -1}, eq},
      {"%1 EQ Labels", WithKind("%1 EQ Label * *", kind), nullptr, {mainSet, eqSet, -1}, eq},
      {"%1 Dynamics", MakeDynString(kind), nullptr, {mainSet, dynamicsSet, -1},
       eq && dynamicsSet >= 0},
      {"%1 Delays", WithKind("%1 Delay * *", kind), nullptr, {mainSet, -1, -1}, eq},
      {"%1 Mutes", WithKind("%1 Mute *", kind), nullptr, {mainSet, -1, -1}, true},
      {"%1 Polarity", WithKind("%1 Invert *", kind), nullptr, {mainSet, -1, -1}, true},
      {"%1 VGroups", WithKind("%1 VGroup * *", kind), nullptr, {mainSet, vgroupSet, -1},
       vgroupSet >= 0},
      {"Input On/Off", "(Input Channel Enable *)", nullptr, {mainSet, -1, -1}, input},
      {"%1 Levels", WithKind("%1 Level *", kind), nullptr, {mainSet, -1, -1}, true},
  };
  for (const auto& r : rows) {
    if (!r.made) continue;
    (void)AddParameterSet(displayOrder, r.contents, WithKind(r.name, kind),
                          r.category != nullptr ? String(r.category) : category, r.sets[0],
                          r.sets[1], r.sets[2], nullptr, true);
  }
}

String SetupDefaultProjectSession::MakeSubstring(const String& a, const String& b,
                                                 const String& c) {
  String out("(");
  out += a;
  out += " ";
  out += b;
  out += " ";
  out += c;
  // The closing space separates one group from the next when the callers join them; they trim the
  // last one.
  out += " * *) ";
  return out;
}

String SetupDefaultProjectSession::MakeEQString(const String& kind) {
  String out;
  for (const char* word : {"Type", "Level", "Frequency", "Q"}) {
    out += MakeSubstring(kind, "EQ", word);
  }
  return out.Trim();
}

String SetupDefaultProjectSession::MakeDynString(const String& kind) {
  String out;
  // A word may hold a space: "Link Channel" gives "(Input Dynamics Link Channel * *)" for kind
  // "Input".
  for (const char* word : {"BandEnable", "Type", "Threshold", "AttackTime", "Hold", "ReleaseTime",
                           "Ratio", "Level", "Link Channel", "Link Enable"}) {
    out += MakeSubstring(kind, "Dynamics", word);
  }
  return out.Trim();
}

}  // namespace vexo
