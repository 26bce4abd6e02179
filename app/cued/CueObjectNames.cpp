// CueObjectNames.cpp: the project session's free object IDs, unique object names and object copies.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cued/CueProjectSession.h"
#include "korvel/regex/StringQueryFilter.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::DataNode;
using korvel::int32;
using korvel::int64;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;

namespace {

// Object IDs travel to the frames in 14 bits, 16383 meaning none: the search stays below it.
constexpr uint32 kIDSpace = 16383;

// The number a child name carries after one optional leading "I"; 0 for a name that is none.
uint32 ChildNameNumber(const char* name) {
  // The prefix is skipped so that "I5" and "5" both give 5: ordered and plain children draw on one
  // range of numbers.
  if (*name == 'I') name++;
  // An empty name, a bare "I" and a word such as "sub" end here. The 0 they give never raises the
  // hint in GetUnusedID, which takes over greater numbers only.
  if (*name < '0' || *name > '9') return 0;
  return static_cast<uint32>(strtoul(name, nullptr, 10));
}

// An ID is free only when neither spelling exists: a folder holding "I5" must not be given a "5"
// as well, or the other way round.
bool IsChildIDTaken(const DataNode& folder, uint32 id) {
  char buf[24];
  snprintf(buf, sizeof(buf), "%u", id);
  if (folder.GetChild(buf) != nullptr) return true;
  snprintf(buf, sizeof(buf), "I%u", id);
  return folder.GetChild(buf) != nullptr;
}

using Matcher = korvel::StorageReflectSession::NodePathMatcher;

// Walks the nodes of scope whose "o_name" compares with value by op; false when the pattern
// cannot be set up.
bool TraverseNamed(const CueProjectSession& session, const String& scope, korvel::uint8 op,
                   const String& value, Matcher::TraversalCallback cb, void* userData) {
  DataNode* start = session.GetSessionNode();
  if (start == nullptr) return false;
  korvel::QueryFilterRef filter(new korvel::StringQueryFilter("o_name", op, value));
  Matcher matcher;
  // The result tells only whether the pattern could be set up. Whether a node matched is known
  // solely from what the callback leaves in userData.
  if (matcher.PutPathString(scope, filter) != 0) return false;
  (void)matcher.DoTraversal(cb, const_cast<CueProjectSession*>(&session), *start, true, userData);
  return true;
}

// Runs only for nodes that passed the equality filter, so it need not look at the node: being
// called at all is the answer. userData is the bool on the stack of DoesNameExist.
int NamePresentCallbackFunc(korvel::StorageReflectSession*, DataNode&, void* userData) {
  *static_cast<bool*>(userData) = true;
  return -1;  // the first match answers the question
}

// Keeps in userData the highest trailing number among the names that share the prefix. Only digits
// at the very end count: "Cue12 old 7" gives 7, not 12.
int GetUniqueObjectNameCallbackFunc(korvel::StorageReflectSession*, DataNode& node,
                                    void* userData) {
  const Message* data = node.GetData().GetItemPointer();
  const char* name = nullptr;
  // A node without a readable name leaves the maximum as it was. Returning the node's own depth
  // lets the walk go on, where the -1 of NamePresentCallbackFunc ends it.
  if (data == nullptr || data->FindString("o_name", name) != 0) return node.GetDepth();
  const size_t len = strlen(name);
  size_t start = len;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') start--;
  // A name without trailing digits counts as 1, so a lone "Cue" makes the next generated name "Cue
  // 2".
  const uint32 number = (start < len) ? static_cast<uint32>(strtoul(name + start, nullptr, 10)) : 1;
  uint32& highest = *static_cast<uint32*>(userData);
  if (number > highest) highest = number;
  return node.GetDepth();
}

uint32 CountClauses(const String& path) {
  if (path.Length() == 0) return 0;
  uint32 n = 1;
  for (uint32 i = 0; i < path.Length(); i++) {
    if (path.CharAt(i) == '/') n++;
  }
  return n;
}

// arg points to the StripArgs on the stack of DuplicateNode, which stays alive for the whole clone
// call.
MessageRef StripPrunerFunc(const String& path, const MessageRef& data, void* arg) {
  const CueProjectSession::StripArgs& args = *static_cast<CueProjectSession::StripArgs*>(arg);
  return args.session->StripPermissionsAndDate(path, data, args);
}

// The copy keeps its message as it is, but as a message of its own: the tree write stamps dates
// into the stored message, which must not reach the source.
MessageRef CopyPrunerFunc(const String&, const MessageRef& data, void*) {
  if (!data.IsValid()) return data;
  MessageRef copy = korvel::GetMessageFromPool(*data);
  return copy.IsValid() ? copy : data;
}

}  // namespace

// Starts at the highest number known for the folder and probes upward, wrapping, until a number is
// free in both spellings. idOut is written only on success. A missing folder is created first, so
// asking for an ID can change the tree.
status_t CueProjectSession::GetUnusedID(const char* folderPath, uint32& idOut) {
  const String path(folderPath);
  DataNode* folder = GetDataNode(path);
  if (folder == nullptr) {
    MessageRef blank = korvel::GetMessageFromPool();
    if (!blank.IsValid() || SetDataNode(path, blank, true, true, false) != 0) return -1;
    folder = GetDataNode(path);
    if (folder == nullptr) return -1;
  }

  // The hint: the highest child number the folder has been seen with, never lowered by removals.
  uint32 hint = 0;
  (void)_childIDHints.GetValue(path, hint);
  // A folder without a child table skips the scan; the remembered hint alone then decides where
  // the search starts.
  if (const DataNode::ChildTable* kids = folder->GetChildren()) {
    auto it = kids->GetIterator();
    const char* key;
    while (it.GetNextKey(key) == korvel::B_NO_ERROR) {
      const uint32 n = ChildNameNumber(key);
      if (n > hint) hint = n;
    }
  }
  (void)_childIDHints.Put(path, hint);

  // The hint itself is tried first, not the number after it. With children 0, 1 and 2 the hint is
  // 2, which is taken, so 3 is given; once the highest child is removed its own number is free and
  // comes back.
  uint32 candidate = hint % kIDSpace;
  // Stepping by one modulo kIDSpace for kIDSpace tries visits each ID exactly once, so the loop
  // ends even in a full folder.
  for (uint32 tries = 0; tries < kIDSpace; tries++) {
    if (!IsChildIDTaken(*folder, candidate)) {
      idOut = candidate;
      return 0;
    }
    candidate = (candidate + 1) % kIDSpace;
  }
  korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                  "Couldn't find available child ID for node path [%s]!\n", folderPath);
  return -1;
}

// False also stands for a scope that could not be searched, since found then keeps its starting
// value.
bool CueProjectSession::DoesNameExist(const String& scope, const String& name) const {
  bool found = false;
  (void)TraverseNamed(*this, scope, korvel::SQF_OP_EQUAL_TO, name, NamePresentCallbackFunc, &found);
  return found;
}

// Always changes the name, even one that is free, because the loop counts before it checks. A
// caller that wants to keep a free name asks DoesNameExist first.
void CueProjectSession::MakeObjectNameUnique(const String& scope, String& name) const {
  std::string text(name.Cstr());
  size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') start--;
  const bool hasDigits = start < text.size();
  // Trailing digits are a copy number only after '#' or when they are the whole name: "Lights#9"
  // becomes "Lights#10" and "12" becomes "13", but "Cue 12" becomes "Cue 12 #2".
  bool numbered = hasDigits && (start == 0 || text[start - 1] == '#');
  long number = numbered ? strtol(text.c_str() + start, nullptr, 10) : 2;
  size_t p = start;
  do {
    if (!numbered) {
      text += " #2";
      // p marks the '2' just added, so that the next pass replaces the number only: "Cue #2" has p
      // = 5, and keeping five characters gives "Cue #3".
      p = text.size() - 1;
      numbered = true;
    } else {
      number++;
      text = text.substr(0, p) + std::to_string(number);
    }
    // Written back on every pass, as the loop condition looks up name and not text.
    name = text.c_str();
  } while (DoesNameExist(scope, name));
}

// Goes past the highest number found and fills no holes: with "Cue 41" and "Cue 3" present, "Cue"
// gives "Cue 42".
String CueProjectSession::GenerateUniqueObjectName(const String& scope,
                                                   const String& baseName) const {
  uint32 highest = 0;
  (void)TraverseNamed(*this, scope, korvel::SQF_OP_STARTS_WITH, baseName,
                      GetUniqueObjectNameCallbackFunc, &highest);
  if (highest == 0) return baseName;
  char suffix[24];
  snprintf(suffix, sizeof(suffix), " %u", highest + 1);
  return baseName + suffix;
}

MessageRef CueProjectSession::StripPermissionsAndDate(const String& path, const MessageRef& msg,
                                                      const StripArgs& args) const {
  if (!msg.IsValid()) return msg;
  const Message& in = *msg.GetItemPointer();
  // A message with none of these three fields goes back as the same reference, so a caller may be
  // holding the source's own message.
  if (!in.HasName("o_cdate") && !in.HasName("o_per") && !in.HasName("o_name")) return msg;
  MessageRef copy = korvel::GetMessageFromPool(in);
  if (!copy.IsValid()) return msg;
  Message& out = *copy.GetItemPointer();

  String name;
  // Only the object itself is renamed: the empty path, or one with as many clauses as the scope.
  // Nodes further down keep their names.
  if (args.rename && (path.Length() == 0 || CountClauses(path) == args.objectDepth) &&
      out.FindString("o_name", name) == 0) {
    name = name.Trim();
    if (args.targetCueID < 0) {
      MakeObjectNameUnique(args.nameScope, name);
    } else {
      char cuePath[48];
      snprintf(cuePath, sizeof(cuePath), "vtproj/default/cues/%d", args.targetCueID);
      if (const DataNode* cue = GetDataNode(cuePath)) {
        const std::string text(name.Cstr());
        // The last ": " is used, so "A: B: Bell" is cut to "Bell" before the target cue's name
        // goes in front.
        const size_t colon = text.rfind(": ");
        if (colon != std::string::npos) name = String(text.c_str() + colon + 2).Trim();
        String cueName;
        const Message* cueData = cue->GetData().GetItemPointer();
        if (cueData != nullptr) (void)cueData->FindString("o_name", cueName);
        name = cueName + ": " + name;
      }
      // A trailing "#<digits>" of an earlier copy goes.
      const int32 hash = name.LastIndexOf('#');
      // At least one character must follow the '#', so "Bell #" is left alone; "Bell #3" has its
      // '#' at 5 and length 7 and goes on to the digit check.
      if (hash >= 0 && static_cast<uint32>(hash) + 1 < name.Length()) {
        bool digitsOnly = true;
        for (uint32 i = hash + 1; i < name.Length(); i++) {
          const char c = name.CharAt(i);
          if (c < '0' || c > '9') digitsOnly = false;
        }
        if (digitsOnly) name = String(name.Cstr(), hash).Trim();
      }
      // Asked first because MakeObjectNameUnique would number a free name too.
      if (DoesNameExist(args.nameScope, name)) MakeObjectNameUnique(args.nameScope, name);
    }
    (void)out.ReplaceString(false, "o_name", name);
  }
  (void)out.RemoveName("o_per");

  // Item 0 holds the creation date, item 1 the modification date. The second is renewed only while
  // no date hold is on and the session's option for it is set.
  const int64 now = static_cast<int64>(korvel::GetCurrentTime64(1));
  (void)out.ReplaceInt64(false, "o_cdate", 0, now);
  if (!IsDateTouchHeld() && (GetOptions() & CUE_OPTION_AUTO_MOD_TIMES) != 0) {
    (void)out.ReplaceInt64(false, "o_cdate", 1, now);
  }
  return copy;
}

status_t CueProjectSession::DuplicateNode(const String& path, uint32& newIDOut, bool strip,
                                          int32 cueID) {
  const DataNode* node = GetDataNode(path);
  if (node == nullptr) return -1;
  const int32 slash = path.LastIndexOf('/');
  // Without a '/' the path names no folder that could take the copy.
  if (slash < 0) return -1;
  const String folder(path.Cstr(), slash);
  if (GetUnusedID(folder.Cstr(), newIDOut) != 0) return -1;
  // An ordered folder: one whose index holds entries (a node taken from the pool keeps an
  // empty index from its earlier life, which makes no folder ordered).
  const bool indexed = node->GetParent() != nullptr && node->GetParent()->GetIndex() != nullptr &&
                       node->GetParent()->GetIndex()->HasItems();
  char tail[24];
  snprintf(tail, sizeof(tail), "/%s%u", indexed ? "I" : "", newIDOut);
  const String newPath = folder + tail;

  StripArgs args;
  args.session = this;
  args.rename = true;
  // The names to avoid are those of the siblings. The scope has as many clauses as the copy's own
  // path, which makes its count the depth at which StripPermissionsAndDate renames.
  args.nameScope = folder + "/*";
  args.objectDepth = CountClauses(args.nameScope);
  args.targetCueID = cueID;
  // The source's name is copied first: the source may be recycled while its subtree is cloned.
  const String sourceName = node->GetName();
  // Only StripPrunerFunc reads args. CopyPrunerFunc ignores it, so a copy made without strip keeps
  // its name although rename is set.
  return CloneDataNodeSubtree(*node, newPath, false, true, false, indexed, sourceName.Cstr(),
                              strip ? StripPrunerFunc : CopyPrunerFunc, &args);
}

}  // namespace vexo
