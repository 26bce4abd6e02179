// CueEditCommands.cpp: the project commands that edit the tree: set items, insert ordered items
// (the log among them, with the consoles' log indicators), duplicate objects, remove objects
// while checking or removing the references to them, add the cue just created to cue lists and
// update items from the mixer.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CueSelectors.h"
#include "app/cued/CueSubcueSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/regex/PathMatcher.h"
#include "korvel/regex/RegexTokens.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;
using Matcher = korvel::StorageReflectSession::NodePathMatcher;

namespace {

constexpr const char* kProjectPathPrefix = "vtproj/default/";
constexpr const char* kSubcuesPathPrefix = "vtproj/default/subcues/";
// Every subcue entry of every cue.
constexpr const char* kAllSubcueEntriesPattern = "vtproj/default/cues/*/*";
// Log entries below this severity are shown on every console computer's indicator.
constexpr korvel::int8 kIndicatorSeverityBound = 4;

// The ID of an object node: its name as a decimal number after one optional leading 'I'.
int32 ObjectIDOf(const char* name) {
  // A name such as "I12" gives 12 and "7" gives 7. strtol stops at the first character that is not
  // a digit, and a name with no digits gives 0.
  if (*name == 'I') name++;
  return static_cast<int32>(strtol(name, nullptr, 10));
}

// The absolute paths of the nodes a request's "!SnKy" and "!SnFl" match below start, in match
// order. Collected before anything is changed: the commands change the tree they walk.
struct PathCollector {
  korvel::Queue<String> paths;
};

// Returns the node's own depth whether or not its path could be read, so a node that fails is left
// out of the queue and the walk goes on to the next match.
int CollectPathCallback(korvel::StorageReflectSession*, DataNode& node, void* userData) {
  String path;
  if (node.GetNodePath(path) == 0) (void)static_cast<PathCollector*>(userData)->paths.AddTail(path);
  return static_cast<int>(node.GetDepth());
}

// Without a session node this returns early and leaves out as the caller passed it. Otherwise out
// is replaced, not appended to, and stays empty when nothing matches.
void CollectMatchingPaths(korvel::StorageReflectSession& session, const Message& request,
                          korvel::Queue<String>& out) {
  DataNode* start = session.GetSessionNode();
  if (start == nullptr) return;
  Matcher matcher;
  (void)matcher.PutPathsFromMessage(korvel::PR_NAME_KEYS, korvel::PR_NAME_FILTERS, request);
  PathCollector collector;
  (void)matcher.DoTraversal(CollectPathCallback, &session, *start, true, &collector);
  out = collector.paths;
}

// The path below the project session's node ("vtproj/...") of an absolute node path.
String RelativePath(const String& absolute) {
  // The leading slash makes clause 0 empty, so clause 1 is the host, clause 2 the session and
  // clause 3 the rest: "/host/5/vtproj/default/cues/3" becomes "vtproj/default/cues/3". A path
  // with fewer clauses becomes an empty string.
  const char* tail = korvel::GetPathClause(3, absolute.Cstr());
  return String(tail != nullptr ? tail : "");
}

// The reference categories of the remove command.
struct ReferenceCategory {
  const char* name;
  const char* pattern;  // the referencing nodes, below the project session's node
  const char* field;
};
// HandleRemove picks the use count table by the position of the entry here, so a new or moved row
// needs the same change there. The last two rows walk the same nodes and differ in the field that
// is read.
constexpr ReferenceCategory kCategories[] = {
    {"cues", "vtproj/default/cuelists/*/*", "ce_cueid"},
    {"subcues", "vtproj/default/cues/*/*", "se_scid"},
    {"psets", "vtproj/default/stypes/*/*", "cps_ps"},
    {"csets", "vtproj/default/stypes/*/*", "cps_cs"},
};

// The reference check: the objects to remove (ID to absolute path, in match order), the IDs that
// are referenced (ID to the absolute path of the last referencing node found; empty until one
// is), the reference field, and the removal request that collects the referencing nodes.
struct ReferenceCheck {
  korvel::Hashtable<int32, String> targets;
  korvel::Hashtable<int32, String> references;
  const char* field = nullptr;
  Message* removal = nullptr;
};

// An ID without an entry in references is ignored, so references must be filled before the walk
// starts. A later node overwrites the path of an earlier one, while the removal request gains a
// key for each call; a node that names two of the objects is therefore listed twice.
void NoteReferencingNode(ReferenceCheck& check, const DataNode& node, int32 id) {
  String* last = check.references.GetValue(id);
  if (last == nullptr) return;
  String path;
  if (node.GetNodePath(path) != 0) return;
  *last = path;
  if (check.removal != nullptr) (void)check.removal->AddString(korvel::PR_NAME_KEYS, RelativePath(path));
}

int ReferencesCallback(korvel::StorageReflectSession*, DataNode& node, void* userData) {
  ReferenceCheck& check = *static_cast<ReferenceCheck*>(userData);
  const Message* data = node.GetData().GetItemPointer();
  if (data == nullptr) return static_cast<int>(node.GetDepth());
  // Channel set IDs sit inside nested selector messages, so they are reported through the helper.
  // When it returns false the field is read as a plain list of int32 IDs, which ends at the first
  // index not found.
  if (!ForEachChannelSetInUse(*data, check.field,
                              [&](int32 id) { NoteReferencingNode(check, node, id); })) {
    int32 id = 0;
    for (uint32 i = 0; data->FindInt32(check.field, i, id) == 0; i++) {
      NoteReferencingNode(check, node, id);
    }
  }
  return static_cast<int>(node.GetDepth());
}

// The subcue-type data node keeps its other references: only the removed objects leave it.
MessageRef WithoutReferences(const Message& data, const char* category,
                             const korvel::Hashtable<int32, String>& targets) {
  // Works on a copy, because the node's present message may still be held elsewhere. An invalid
  // result means that a copy or a replacement failed, and HandleRemove then does not write the
  // node.
  MessageRef copy = korvel::GetMessageFromPool(data);
  if (!copy.IsValid()) return copy;
  if (strcmp(category, "psets") == 0) {
    int32 id = 0;
    // Runs from the last value to the first, because removing a value moves the later ones down.
    // With {3, 5, 3} and target 3 it removes index 2, then index 0, and leaves {5}.
    for (uint32 i = copy->GetNumValuesInName("cps_ps", korvel::TYPE_CODE_INT32); i-- > 0;) {
      if (copy->FindInt32("cps_ps", i, id) == 0 && targets.ContainsKey(id)) {
        (void)copy->RemoveData("cps_ps", i);
      }
    }
    return copy;
  }
  // Channel sets: each selector naming a removed set is pointed at none. The selector messages
  // are shared with the old message (which the undo history may hold), so they are copied.
  for (uint32 i = copy->GetNumValuesInName("cps_cs", korvel::TYPE_CODE_MESSAGE); i-- > 0;) {
    MessageRef selectors;
    if (copy->FindMessage("cps_cs", i, selectors) != 0 || !selectors.IsValid()) continue;
    MessageRef newSelectors = korvel::GetMessageFromPool(*selectors);
    if (!newSelectors.IsValid()) return MessageRef();
    // Walks the names of the old message while values are replaced in the new one, so the
    // iteration does not depend on a message that is being changed.
    korvel::MessageFieldNameIterator it(*selectors, korvel::TYPE_CODE_MESSAGE);
    const String* name;
    while ((name = it.GetNextFieldNameString()) != nullptr) {
      MessageRef selector;
      int32 id = 0;
      // A selector that has no ID, or names a set that stays, needs no work: newSelectors already
      // carries it from the copy above.
      if (selectors->FindMessage(*name, selector) != 0 || !selector.IsValid() ||
          selector->FindInt32("sss_id", id) != 0 || !targets.ContainsKey(id)) {
        continue;
      }
      MessageRef none = korvel::GetMessageFromPool(*selector);
      // An ID of -1 stands for no channel set. The selector stays in place with its other fields,
      // so the input it belongs to keeps its entry.
      if (!none.IsValid() || none->ReplaceInt32(false, "sss_id", 0, -1) != 0 ||
          newSelectors->ReplaceMessage(false, *name, 0, none) != 0) {
        return MessageRef();
      }
    }
    if (copy->ReplaceMessage(false, "cps_cs", i, newSelectors) != 0) return MessageRef();
  }
  return copy;
}

}  // namespace

void CueProjectSession::RunAsStorageCommand(const MessageRef& request, void* userData) {
  // As if from this session's own client: inside an input pass the gateway batch is opened first.
  DeliverMessage(request, userData);
}

// Gives a shared subcue a twin before an item below it is written, so that the write affects one
// cue entry and not the others. HandleSetItems must call it ahead of the write, while the subcue
// still has its old content.
void CueProjectSession::CopySharedSubcueOnWrite(const String& itemPath, const String& cowKey) {
  const uint32 prefixLength = static_cast<uint32>(strlen(kSubcuesPathPrefix));
  if (itemPath.Length() <= prefixLength || !itemPath.StartsWith(kSubcuesPathPrefix) ||
      !isdigit(static_cast<unsigned char>(itemPath.CharAt(prefixLength)))) {
    return;
  }
  // The number ends at the first non-digit, so a path to the subcue itself and a path to a node
  // below it, as in "vtproj/default/subcues/7/x", both give 7.
  const long oldID = strtol(itemPath.Cstr() + prefixLength, nullptr, 10);
  uint32 uses = 0;
  // A subcue that is not counted, or is counted once, has nobody else to protect and is written
  // where it is.
  if (_subcueUseCounts.GetValue(static_cast<uint32>(oldID), uses) != korvel::B_NO_ERROR ||
      uses < 2) {
    return;
  }
  // The copy keeps what every other user plays; the entry being edited keeps the original, which
  // the item write is about to change.
  const String subcuePath = FolderChildPath(CUE_PATH_SUBCUES, static_cast<unsigned long>(oldID));
  uint32 newID = 0;
  // If the copy fails, no entry is redirected and the subcue is left unchanged here.
  if (DuplicateNode(subcuePath, newID, false, -1) != 0) return;
  DataNode* subcue = GetDataNode(subcuePath);
  if (subcue != nullptr) {
    StripArgs strip;
    strip.session = this;
    strip.rename = true;
    const MessageRef stripped = StripPermissionsAndDate(String(), subcue->GetData(), strip);
    if (stripped.IsValid()) subcue->SetData(stripped, this, false);
  }
  CopyOnWriteArgs args;
  args.oldID = static_cast<int32>(oldID);
  args.cowKey = cowKey;
  args.newID = static_cast<int32>(newID);
  args.remainingUses = uses;
  // The begin and end calls form a pair around the visit, so no return may be put between them.
  BeginOverrideReplySuppression();
  (void)VisitPattern(kAllSubcueEntriesPattern, UpdateSubcueEntriesCOWFunc, &args);
  EndOverrideReplySuppression();
}

// A separate method so that the tests can override it and record the requests. The flags travel as
// a pointer to this parameter, which is valid only during the call.
void CueProjectSession::UpdateItemFromMixer(DataNode& node, uint32 flags) {
  (void)UpdateItemsCallback(node, &flags);
}

// The request's message fields are the work list: the field name is the path and its values are
// the items to write there, in order. By now the paths start at "vtproj/", which is what the
// prefix test for marking relies on.
void CueProjectSession::HandleSetItems(AbstractReflectSession& from, const Message& request) {
  String cowKey;
  const bool copyOnWrite = (request.FindString("cowkey", cowKey) == 0);
  bool noDirty = false;
  if (request.FindBool("nodirty", noDirty) != 0) noDirty = false;
  bool changed = false;
  korvel::MessageFieldNameIterator it(request, korvel::TYPE_CODE_MESSAGE);
  const String* path;
  while ((path = it.GetNextFieldNameString()) != nullptr) {
    MessageRef item;
    for (uint32 i = 0; request.FindMessage(*path, i, item) == 0; i++) {
      if (copyOnWrite) CopySharedSubcueOnWrite(*path, cowKey);
      (void)SetProjectItem(*path, item);
      // Items outside "vtproj/default/", such as log entries, do not mark the project as changed.
      // The result of the write is not considered.
      if (!noDirty && path->StartsWith(kProjectPathPrefix)) changed = true;
    }
  }
  if (changed) SetDirty(&from, true);
}

// Makes missing parents, lets the storage layer insert the items, then records the new IDs by
// object type so that a later command of the same batch can find them. A request whose parents are
// in the log does not mark the project and goes on to the indicators instead.
void CueProjectSession::HandleInsertItems(AbstractReflectSession& from, const MessageRef& msg) {
  Message& request = *msg;
  bool changed = false;
  String path;
  for (uint32 i = 0; request.FindString(korvel::PR_NAME_KEYS, i, path) == 0; i++) {
    // Overwriting is off, so a parent that exists keeps its data and the refused write is ignored.
    // A path with wildcards names no single node that could be made.
    if (!korvel::HasRegexTokens(path.Cstr())) {
      (void)SetDataNode(path, korvel::GetMessageFromPool(), false, true, false);
    }
    // Clause 1 is what follows "vtproj/": "log" leaves changed as it is, while "default/cues" sets
    // it. One path outside the log is enough to mark the project.
    const char* tail = korvel::GetPathClause(1, path.Cstr());
    if (tail == nullptr || strncmp(tail, "log", 3) != 0) changed = true;
  }

  CueRequestContext* context = GetCurrentRequestContext();
  NewNodeTable local;
  // The request context's table outlives this call, which lets the console see what was inserted.
  // The local table serves when there is no context or it has no table.
  NewNodeTable& inserted = (context != nullptr && context->lastInsertedNodes != nullptr)
                               ? *context->lastInsertedNodes
                               : local;
  // InsertOrderedData gets the caller's own message under the storage command code. The code is
  // put back afterwards because the message is not a copy.
  request.what = korvel::PR_COMMAND_INSERTORDEREDDATA;
  (void)InsertOrderedData(msg, &inserted);
  request.what = CUE_COMMAND_INSERT_ITEMS;

  auto nodes = inserted.GetIterator();
  const String* key;
  while ((key = nodes.GetNextKey()) != nullptr) {
    const char* typeStart = korvel::GetPathClause(4, key->Cstr());
    const int32 slash = key->LastIndexOf('/');
    // For "/host/5/vtproj/default/cues/I12" the type is "default/cues" and the ID 12. For
    // "/host/5/vtproj/log/I7" clause 4 is already the name "I7", the last slash lies before it,
    // and the entry is skipped. A later node of the same type replaces the earlier ID, so the last
    // one inserted counts.
    if (typeStart == nullptr || slash < 0 || key->Cstr() + slash <= typeStart) continue;
    const String type(typeStart, static_cast<uint32>(key->Cstr() + slash - typeStart));
    (void)_lastGeneratedIDs.Put(type, static_cast<uint32>(ObjectIDOf(key->Cstr() + slash + 1)));
  }

  if (changed) {
    SetDirty(&from, true);
    return;
  }
  // Everything went into the log: each console computer's indicator shows the most severe entry.
  MessageRef chosen;
  korvel::int8 bound = kIndicatorSeverityBound;
  korvel::MessageFieldNameIterator fields(request, korvel::TYPE_CODE_MESSAGE);
  const String* name;
  while ((name = fields.GetNextFieldNameString()) != nullptr) {
    MessageRef entry;
    for (uint32 i = 0; request.FindMessage(*name, i, entry) == 0; i++) {
      korvel::int8 severity = 0;
      // A lower number is more severe, and equality lets the later entry win. Severities 5, 2, 2
      // skip the first, take the second and end with the third. A 4 can be chosen here too, but
      // leaves the bound at 4 and is turned away below.
      if (entry.IsValid() && entry->FindInt8("le_sev", severity) == 0 && severity <= bound) {
        chosen = entry;
        bound = severity;
      }
    }
  }
  if (!chosen.IsValid() || bound >= kIndicatorSeverityBound) return;
  BeginOverrideReplySuppression();
  auto it = GetSessions();
  const char* id;
  korvel::AbstractReflectSessionRef session;
  while (it.GetNextKeyAndValue(id, session) == korvel::B_NO_ERROR) {
    if (!session.IsValid() || session() == this) continue;
    String indicator("vtproj/logi/");
    indicator += session->GetHostName();
    const DataNode* node = GetDataNode(indicator);
    korvel::int8 shown = 0;
    // An indicator is written when its node is missing or shows a severity that is no worse than
    // the new one: 1 stays when a 2 arrives, 3 is replaced. A node without a readable severity is
    // left alone.
    if (node == nullptr ||
        (node->GetData().IsValid() && node->GetData()->FindInt8("le_sev", shown) == 0 &&
         shown >= bound)) {
      // A copy each: the write stamps its dates, which must not change the log's own entry.
      MessageRef copy = korvel::GetMessageFromPool(*chosen);
      if (copy.IsValid()) (void)SetDataNode(indicator, copy, true, true, false);
    }
  }
  EndOverrideReplySuppression();
}

void CueProjectSession::HandleDuplicate(AbstractReflectSession& from, const Message& request) {
  korvel::Queue<String> paths;
  CollectMatchingPaths(*this, request, paths);
  // Goes from the last match to the first, which decides who gets the lower free ID: with cues 3
  // and 4, cue 4 becomes 5 and cue 3 becomes 6. A failed copy is logged and does not stop the
  // rest.
  for (uint32 i = paths.GetNumItems(); i-- > 0;) {
    const String path = RelativePath(paths[i]);
    uint32 newID = 0;
    if (DuplicateNode(path, newID, true, -1) != 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error duplicating node [%s]!\n", path.Cstr());
    }
  }
  SetDirty(&from, true);
}

// Has three modes. "checkrefs" removes the unreferenced objects and reports the others,
// "removerefs" clears the references first and then removes the objects, and a request with
// neither removes at once. If both fields are present, "checkrefs" wins; an unknown category leads
// to the plain removal.
void CueProjectSession::HandleRemove(AbstractReflectSession& from, const MessageRef& msg,
                                     void* userData) {
  Message& request = *msg;
  const char* categoryName = nullptr;
  const bool checkOnly = (request.FindString("checkrefs", categoryName) == 0);
  if (!checkOnly && request.FindString("removerefs", categoryName) != 0) categoryName = nullptr;
  const ReferenceCategory* category = nullptr;
  for (const ReferenceCategory& c : kCategories) {
    if (categoryName != nullptr && strcmp(categoryName, c.name) == 0) category = &c;
  }

  if (category != nullptr) {
    // The chain follows the order of kCategories, with the channel sets as the remaining case.
    const UseCountTable& counts = (category == &kCategories[0])   ? _cueUseCounts
                                  : (category == &kCategories[1]) ? _subcueUseCounts
                                  : (category == &kCategories[2]) ? _psetUseCounts
                                                                  : _csetUseCounts;
    ReferenceCheck check;
    check.field = category->field;
    korvel::Queue<String> matched;
    CollectMatchingPaths(*this, request, matched);
    for (uint32 i = 0; i < matched.GetNumItems(); i++) {
      const int32 slash = matched[i].LastIndexOf('/');
      (void)check.targets.Put(ObjectIDOf(matched[i].Cstr() + slash + 1), matched[i]);
    }
    auto t = check.targets.GetIterator();
    int32 id;
    while (t.GetNextKey(id) == korvel::B_NO_ERROR) {
      // The use counts tell which objects are referenced without a walk of the tree. The empty
      // path marks an ID as wanted, and the walk below fills it in.
      if (counts.ContainsKey(static_cast<uint32>(id))) (void)check.references.Put(id, String());
    }

    // If none of the objects is referenced, both modes fall through to the plain removal at the
    // end, and no report is sent even for "checkrefs".
    if (check.references.HasItems()) {
      Matcher referencing;
      const bool scan = (referencing.PutPathString(category->pattern, korvel::QueryFilterRef()) == 0);
      MessageRef report;
      // The report holds the category in a nested "checkrefs" message, the number of matched
      // objects in "odcnt", and for each referenced object a field named by its absolute path with
      // the last referencing node as its value.
      if (checkOnly) {
        report = korvel::GetMessageFromPool(CUE_REPLY_REFERENCES);
        MessageRef which = korvel::GetMessageFromPool();
        if (!report.IsValid() || !which.IsValid() || which->AddString("checkrefs", categoryName) != 0 ||
            report->AddMessage("checkrefs", which) != 0 ||
            report->AddInt32("odcnt", static_cast<int32>(check.targets.GetNumItems())) != 0) {
          report.Reset();
        }
        if (scan) (void)referencing.DoTraversal(ReferencesCallback, this, *GetSessionNode(), false, &check);
        auto r = check.references.GetIterator();
        String last;
        while (report.IsValid() && r.GetNextKeyAndValue(id, last) == korvel::B_NO_ERROR) {
          const String* target = check.targets.GetValue(id);
          if (target != nullptr) (void)report->AddString(*target, last);
        }
      } else {
        // The walk fills this request with the referencing nodes. Those that must stay are edited
        // and struck from it, and the rest are removed as one storage command before the objects
        // themselves go.
        MessageRef removal = korvel::GetMessageFromPool(korvel::PR_COMMAND_REMOVEDATA);
        if (removal.IsValid()) {
          check.removal = removal();
          if (scan) (void)referencing.DoTraversal(ReferencesCallback, this, *GetSessionNode(), false, &check);
          // A subcue type's data node is edited, not removed.
          String path;
          // Counts down because a handled key is removed at its index. A data node listed twice is
          // edited twice, and the second pass finds nothing left to take out.
          for (uint32 i = removal->GetNumValuesInName(korvel::PR_NAME_KEYS, korvel::TYPE_CODE_STRING); i-- > 0;) {
            if (removal->FindString(korvel::PR_NAME_KEYS, i, path) != 0 || strstr(path.Cstr(), "/stdata") == nullptr) continue;
            const DataNode* node = GetDataNode(path);
            if (node != nullptr && node->GetData().IsValid()) {
              MessageRef edited = WithoutReferences(*node->GetData(), category->name, check.targets);
              if (edited.IsValid()) (void)SetDataNode(path, edited, true, true, false);
            }
            (void)removal->RemoveData(korvel::PR_NAME_KEYS, i);
          }
          // When the referencing nodes were all subcue type data, no key is left and there is
          // nothing to remove.
          if (removal->HasName(korvel::PR_NAME_KEYS)) RunAsStorageCommand(removal, userData);
        }
      }

      // The IDs in references are a subset of the targets, so a smaller count means that at least
      // one object is free to go. With "removerefs" the plain removal below then meets paths that
      // are already gone.
      if (check.references.GetNumItems() < check.targets.GetNumItems()) {
        korvel::Queue<String> unreferenced;
        auto u = check.targets.GetIterator();
        String target;
        while (u.GetNextKeyAndValue(id, target) == korvel::B_NO_ERROR) {
          if (!check.references.ContainsKey(id)) (void)unreferenced.AddTail(target);
        }
        for (uint32 i = unreferenced.GetNumItems(); i-- > 0;) {
          (void)RemoveDataNodes(RelativePath(unreferenced[i]));
        }
        SetDirty(&from, true);
      }
      if (report.IsValid()) {
        // Sends the pending node updates first, so the client learns of the removed objects before
        // it gets the report on those that stay.
        PushSubscriptionMessages();
        (void)AddOutgoingMessage(report);
      }
      // Without this return the plain removal would also delete the referenced objects, which a
      // check must keep.
      if (checkOnly) return;
    }
  }

  // Plain removal: the storage remove command with the request's own paths.
  bool noDirty = false;
  if (request.FindBool("nodirty", noDirty) != 0) noDirty = false;
  bool changed = false;
  String path;
  // The path text alone decides, so a path below "vtproj/default/" marks the project even when it
  // matches no node.
  for (uint32 i = 0; request.FindString(korvel::PR_NAME_KEYS, i, path) == 0; i++) {
    if (path.StartsWith(kProjectPathPrefix)) changed = true;
  }
  request.what = korvel::PR_COMMAND_REMOVEDATA;
  RunAsStorageCommand(msg, userData);
  request.what = CUE_COMMAND_REMOVE;
  if (changed && !noDirty) SetDirty(&from, true);
}

void CueProjectSession::HandleAddCueToLists(AbstractReflectSession& from, const Message& request) {
  AddCueEntryArgs args;
  // The pointer leads into the request's own string, so args must not outlive the request.
  if (request.FindString("addbefore", args.insertBefore) != 0) args.insertBefore = nullptr;
  // A negative ID means that no new cue is on record, as when the command comes without an insert
  // before it. The lists are then left alone, yet the project is marked.
  if (GetLastGeneratedID("default/cues") >= 0) {
    (void)VisitRequestPaths(request, AddCueEntryCallbackFunc, &args);
  }
  SetDirty(&from, true);
}

void CueProjectSession::HandleUpdateItems(AbstractReflectSession& from, const Message& request) {
  uint32 flags = 0;
  const char* const names[] = {"updatesubcue", "uquiet", "ublanks"};
  // The position in names is the bit number: "updatesubcue" is 1, "uquiet" 2 and "ublanks" 4, so
  // the first and last together give 5. An absent or false field leaves its bit clear.
  for (uint32 bit = 0; bit < 3; bit++) {
    bool on = false;
    if (request.FindBool(names[bit], on) == 0 && on) flags |= (1u << bit);
  }
  korvel::Queue<String> items;
  CollectMatchingPaths(*this, request, items);
  // Looks up each node again by path, because updating one item may change the tree and a kept
  // node pointer could be stale.
  for (uint32 i = 0; i < items.GetNumItems(); i++) {
    DataNode* node = GetDataNode(RelativePath(items[i]));
    if (node != nullptr && node->GetParent() != nullptr) UpdateItemFromMixer(*node, flags);
  }
  SetDirty(&from, true);
}

}  // namespace vexo
