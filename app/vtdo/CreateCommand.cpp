#include "app/vtdo/CreateCommand.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/db/AutoSelectState.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoKeyMapping.h"
#include "app/db/VexoLogEntry.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/db/VexoTrajectory.h"
#include "app/util/SetsCommand.h"
#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

// NewObject: a new object with its class defaults, or null (logged) when memory runs out.
template <typename T>
std::unique_ptr<T> NewObject() {
  std::unique_ptr<T> object(new (std::nothrow) T());
  if (!object) KORVEL_WARN_OUT_OF_MEMORY;
  return object;
}

// FindArg: the value of the string argument name, or null when the argument is absent.
const char* FindArg(const Message& args, const char* name) {
  const char* value = nullptr;
  return (args.FindString(name, value) == korvel::B_NO_ERROR) ? value : nullptr;
}

// The severity of a log level word: its place in the log-level keyword list ("error" and
// "warn" stand for their plurals), or -1 (255 in the entry's 8-bit field) for any other word.
int LogSeverityFromWord(const char* word) {
  String w = String(word).Trim().ToLowerCase();
  if (w == "error") w = "errors";
  if (w == "warn" || w == "warning") w = "warnings";
  return korvel::ParseLogLevelKeyword(w.Cstr());
}

// The fields of a subcue of a given type, which the project server builds itself.
MessageRef AddTypedSubcueFields(const Message& args, Message& request) {
  request.what = VTDO_NEW_TYPED_SUBCUE_CODE;
  if (FindArg(args, "noupdate") == nullptr &&
      request.AddBool("updatesubcue", true) != korvel::B_NO_ERROR) {
    return MessageRef();
  }
  const char* typeID = FindArg(args, "typeid");
  if (typeID != nullptr) {
    if (request.AddInt32("subcuetypeid", static_cast<korvel::int32>(atol(typeID))) !=
        korvel::B_NO_ERROR) {
      return MessageRef();
    }
  } else if (request.AddString("ststr", FindArg(args, "type")) != korvel::B_NO_ERROR) {
    return MessageRef();
  }
  const char* selects = FindArg(args, "selects");
  if (selects != nullptr) {
    AutoSelectState state;
    state.SetAutoSelectsFromString(selects);
    ControlPointAddressSetRef set = GetAddressSetFromSingleMappings(state.autoSelects);
    if (!set.IsValid()) return MessageRef();
    MessageRef command = MakeSetsCommand(0, set.GetItemPointer(), nullptr);
    MessageRef archive;
    if (!command.IsValid() ||
        command->FindMessage(SETS_COMMAND_ADDRESS_FIELD, archive) != korvel::B_NO_ERROR ||
        request.AddMessage(SETS_COMMAND_ADDRESS_FIELD, archive) != korvel::B_NO_ERROR) {
      return MessageRef();
    }
  }
  const char* subcueID = FindArg(args, "id");
  if (subcueID != nullptr &&
      request.AddInt32("subcueid", static_cast<korvel::int32>(atol(subcueID))) !=
          korvel::B_NO_ERROR) {
    return MessageRef();
  }
  return korvel::GetMessageFromPool();
}

// ParseRangesArg: a 1-based index range text into ranges (0-based); ranges keep their default
// when the text does not parse.
void ParseRangesArg(const char* text, IndexRangeSet& ranges) {
  if (text == nullptr) return;
  IndexRangeSet parsed;
  if (parsed.FromString(text, true) == korvel::B_NO_ERROR) ranges = parsed;
}

// NewObjectOfKind: a new object of the kind's class with its defaults and the kind's own
// arguments applied; null for a kind that cannot be created here.
std::unique_ptr<VexoDBObject> NewObjectOfKind(const String& kind, const Message& args) {
  if (kind == "cue") {
    auto cue = NewObject<VexoCue>();
    if (cue && FindArg(args, "overlap") != nullptr) cue->SetFlags(cue->GetFlags() | 1u);
    return cue;
  }
  if (kind == "subcue") return NewObject<VexoSubcueHeader>();
  if (kind == "cuelist") return NewObject<VexoCueList>();
  if (kind == "sonoplot") return NewObject<VexoSonoplot>();
  if (kind == "trajectory") return NewObject<VexoTrajectory>();
  if (kind == "parameterset") return NewObject<VexoParameterSet>();
  if (kind == "keymapping") return NewObject<VexoKeyMapping>();
  if (kind == "channelset") {
    auto set = NewObject<VexoChannelSet>();
    if (!set) return nullptr;
    ParseRangesArg(FindArg(args, "defaultindices"), set->GetDefaultRanges());
    ParseRangesArg(FindArg(args, "allowedindices"), set->GetAllowedRanges());
    const char* cat = FindArg(args, "cat");
    ControlPointAddress category;
    if (cat != nullptr && category.FromString(cat, false) == korvel::B_NO_ERROR) {
      set->SetCategory(category);
    }
    return set;
  }
  if (kind == "subcuetype") {
    auto type = NewObject<VexoSubcueTypeHeader>();
    if (!type) return nullptr;
    const char* cat = FindArg(args, "cat");
    if (cat != nullptr && type->SetCategory(cat) != korvel::B_NO_ERROR) return nullptr;
    const char* weight = FindArg(args, "weight");
    if (weight != nullptr) type->SetDisplayOrder(static_cast<float>(atof(weight)));
    return type;
  }
  if (kind == "logentry") {
    auto entry = NewObject<VexoLogEntry>();
    if (!entry) return nullptr;
    const char* level = FindArg(args, "level");
    if (level != nullptr) entry->SetSeverity(static_cast<korvel::uint8>(LogSeverityFromWord(level)));
    const char* source = FindArg(args, "source");
    if (source != nullptr) entry->SetSourceID(korvel::Inet_AtoN(source));
    const char* text = FindArg(args, "text");
    if (text != nullptr && entry->SetName(text) != korvel::B_NO_ERROR) return nullptr;
    return entry;
  }
  return nullptr;
}

}  // namespace

MessageRef ArchiveNewObject(VexoDBObject& object, const Message& args) {
  const char* name = FindArg(args, "name");
  if (name != nullptr && object.SetName(name) != korvel::B_NO_ERROR) return MessageRef();
  const char* comment = FindArg(args, "comment");
  if (comment != nullptr && object.SetComment(comment) != korvel::B_NO_ERROR) return MessageRef();
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || object.SaveToArchive(*archive) != korvel::B_NO_ERROR) return MessageRef();
  return archive;
}

MessageRef BuildCreateObjectMessage(const String& kind, const Message& args, Message& request) {
  request.what = VTDO_STORE_OBJECTS_CODE;
  if (kind == "subcue" && (FindArg(args, "typeid") != nullptr || FindArg(args, "type") != nullptr)) {
    return AddTypedSubcueFields(args, request);
  }
  std::unique_ptr<VexoDBObject> object = NewObjectOfKind(kind, args);
  if (!object) return MessageRef();
  if (kind == "logentry") request.what = VTDO_APPEND_LOG_ENTRY_CODE;
  return ArchiveNewObject(*object, args);
}

}  // namespace vexo
