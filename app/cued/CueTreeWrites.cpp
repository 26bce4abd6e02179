// CueTreeWrites.cpp: what the project session does with every change of its tree (undo records,
// object dates, log-entry sources) and how project items are written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/db/LastGeneratedIDToken.h"
#include "korvel/regex/RegexTokens.h"
#include "korvel/util/NetworkUtilityFunctions.h"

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

// The highest ID a project object may have: the frames carry IDs in 14 bits, 16383 meaning none.
constexpr uint32 kMaxObjectID = 16382;

// The type path of an item path: what lies between its first '/' and its last ("vtproj/default/
// cues/5" and "vtproj/default/cues/" give "default/cues").
String GetTypeFromPath(const String& path) {
  // For "vtproj/default/cues/5" rest is "default/cues/5", and cutting at its last '/' leaves
  // "default/cues". A path with fewer than two slashes gives an empty string.
  const std::string text(path.Cstr());
  const size_t first = text.find('/');
  if (first == std::string::npos) return String();
  const std::string rest = text.substr(first + 1);
  const size_t last = rest.rfind('/');
  if (last == std::string::npos) return String();
  return String(rest.substr(0, last).c_str());
}

// A change one level below an object passes its date up to that object when the object lies in one
// of these folders.
bool IsObjectFolderName(const String& name) {
  return name == "subcues" || name == "stypes" || name == "cues" || name == "policies";
}

// The search resumes behind the inserted text, so a replacement that itself contains the token is
// not expanded again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Runs for creation, change and removal of a node. The steps edit the node's message in place, so
// they come before the base class call at the end, which then works with the final dates, use
// count and log source.
void CueProjectSession::NotifySubscribersThatNodeChanged(DataNode& node, const MessageRef& oldData,
                                                         bool isBeingRemoved) {
  // Depths count from the root: vtproj is 3, default 4, a folder such as cues 5, an object 6 and
  // its children 7. So "vtproj/default/cues/5/1" has depth 7, its parent is cue 5 and its
  // grandparent the cues folder.
  const uint32 depth = node.GetDepth();
  Message* data = isBeingRemoved ? nullptr : node.GetData().GetItemPointer();
  const DataNode* parent = node.GetParent();
  const DataNode* grandparent = (parent != nullptr) ? parent->GetParent() : nullptr;

  // References held by the node's old and new message.
  if (depth == 6 && parent != nullptr && parent->GetName() == "cues") {
    UpdateTapeloomCueReferences(
        static_cast<korvel::int16>(strtol(node.GetName().Cstr(), nullptr, 10)));
  }
  if (depth == 7 && grandparent != nullptr) {
    const String& folder = grandparent->GetName();
    const Message* old = oldData.GetItemPointer();
    if (folder == "cuelists") {
      // Old and new message are handed over together; data is null on removal, and old is null
      // when the node had no message before.
      UpdateUseCount("cuelist", old, data, "ce_cueid", _cueUseCounts, &_cueUseChanges);
    } else if (folder == "cues") {
      UpdateUseCount("cue", old, data, "se_scid", _subcueUseCounts, &_subcueUseChanges);
      const korvel::int16 cueID =
          static_cast<korvel::int16>(strtol(parent->GetName().Cstr(), nullptr, 10));
      // The entry's old message is reported before its new one, so changing an entry calls the
      // hook twice, creating or removing it once.
      if (oldData.IsValid()) UpdateTapeloomSubcueEntryReferences(cueID, oldData);
      if (data != nullptr) UpdateTapeloomSubcueEntryReferences(cueID, node.GetData());
    } else if (folder == "stypes") {
      UpdateUseCount("stype pset", old, data, "cps_ps", _psetUseCounts, nullptr);
      UpdateUseCount("stype cset", old, data, "cps_cs", _csetUseCounts, nullptr);
    } else if (folder == "subcues" && node.GetName() == "scd") {
      const korvel::int16 subcueID =
          static_cast<korvel::int16>(strtol(parent->GetName().Cstr(), nullptr, 10));
      // The old payload is counted with -1 and the new one with +1, so a reference that both
      // contain ends with an unchanged count.
      if (oldData.IsValid()) UpdateSubcueReferences(subcueID, oldData, -1);
      if (data != nullptr) UpdateSubcueReferences(subcueID, node.GetData(), 1);
    }
  }

  // Dates: creation filled, modification renewed, the enclosing object touched later; a load
  // keeps the dates it brings.
  if (_metaDataDepth == 0 && _loadFormat < 0) {
    // A date hold or a cleared option stops the modification date and the touch of the enclosing
    // object; a zero creation date is still filled.
    const bool touch = !IsDateTouchHeld() && (GetOptions() & CUE_OPTION_AUTO_MOD_TIMES) != 0;
    bool modifiedStamped = false;
    int64 created = 0;
    if (data != nullptr && data->FindInt64("o_cdate", 0, created) == 0) {
      const int64 t = static_cast<int64>(GetBatchChangeTime());
      if (created == 0) (void)data->ReplaceInt64(false, "o_cdate", 0, t);
      // The replace does not add a missing item, so a message without a second "o_cdate" value
      // leaves modifiedStamped false.
      if (touch) modifiedStamped = (data->ReplaceInt64(false, "o_cdate", 1, t) == 0);
    }
    // A child without its own modification date, or one being removed, queues its parent: a change
    // of cues/5/1 queues cue 5. The map keeps one item per path, so many changes below one cue
    // cause a single touch at the flush.
    if (touch && !modifiedStamped && depth == 7 && grandparent != nullptr &&
        IsObjectFolderName(grandparent->GetName())) {
      String objectPath;
      if (node.GetParent()->GetNodePath(objectPath) == 0) {
        (void)_pendingTouches.Put(objectPath, true);
      }
    }
  }

  // The server's count replaces whatever count a console wrote.
  if (data != nullptr && depth == 6 && parent != nullptr) {
    if (parent->GetName() == "cues") {
      SetNodeUseCount(node, _cueUseCounts, _cueUseChanges);
    } else if (parent->GetName() == "subcues") {
      SetNodeUseCount(node, _subcueUseCounts, _subcueUseChanges);
    }
  }

  // The undo record.
  if (_batchDepth > 0 && _undoStack.HasItems()) {
    // Records are made only inside a batch and go to the step at the tail of the stack. Opcode 0
    // stores the message the node had before the change, and the path starts at depth 3, so it
    // reads "vtproj/..." without the levels above.
    UndoOp op;
    op.opcode = 0;
    op.message = oldData;
    if (node.GetNodePath(op.path, 3) != 0 || op.path.Length() == 0 ||
        _undoStack.Tail()->AddOp(op) != 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "CueProjectSession:  Couldn't add undo op!\n");
    }
  }

  // Log entries: the source address of the console they were written for, and the trim.
  if (data != nullptr && depth == 5) {
    // At depth 5 clause 4 is the parent, so this picks the direct children of vtproj/log.
    const char* clause = node.GetPathClause(4);
    if (clause != nullptr && strcmp(clause, "log") == 0) {
      const korvel::AbstractReflectSession* requester = GetCurrentRequester();
      int32 src = -1;
      // The address is filled in when it is missing or -1; a source already present stays, and so
      // does everything written while a log relay is running.
      if (_logRelayDepth == 0 && requester != nullptr &&
          (data->FindInt32("le_src", src) != 0 || src == -1)) {
        (void)data->ReplaceInt32(
            true, "le_src", 0,
            static_cast<int32>(korvel::Inet_AtoN(requester->GetHostName().Cstr())));
      }
      // An ordered insert reports the new entry before it enters the index, so the entries are
      // counted as children (every log entry is an ordered one).
      const DataNode* log = node.GetParent();
      // This sets a flag and removes nothing, so the log's children do not change in the middle of
      // a notification.
      if (log != nullptr && log->CountChildren() > CUE_LOG_TRIM_ABOVE) SetLogTrimNeeded();
    }
  }

  CueSession::NotifySubscribersThatNodeChanged(node, oldData, isBeingRemoved);
}

// Index changes need undo records of their own, because the node's message does not hold the order
// of its children.
void CueProjectSession::NotifySubscribersThatNodeIndexChanged(DataNode& node, char op, uint32 index,
                                                              const char* key) {
  if (_batchDepth > 0 && _undoStack.HasItems()) {
    UndoOp record;
    // Opcode 2 stands for an insert and 1 for every other operation. For 'i' and 'r' the message
    // holds one int32 whose field name is the child's key: inserting "I5" at position 2 records
    // "I5" = 2. Other operations record an empty message.
    record.opcode = (op == 'i') ? 2 : 1;
    if (node.GetNodePath(record.path, 3) == 0 && record.path.Length() > 0) {
      record.message = korvel::GetMessageFromPool();
      bool ok = record.message.IsValid();
      if (ok && (op == 'i' || op == 'r')) {
        ok = record.message->AddInt32((key != nullptr) ? key : "", static_cast<int32>(index)) == 0;
      }
      if (!ok || _undoStack.Tail()->AddOp(record) != 0) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR, "CueProjectSession:  Couldn't add undo op!\n");
      }
    }
  }
  CueSession::NotifySubscribersThatNodeIndexChanged(node, op, index, key);
}

// Calls may nest and each needs its EndMetaDataUpdate. While the depth is above zero, node changes
// neither stamp dates nor queue touches, and reply suppression is overridden, so a console that
// asked for silence still hears of these writes.
void CueProjectSession::BeginMetaDataUpdate() {
  _metaDataDepth++;
  BeginOverrideReplySuppression();
}

void CueProjectSession::EndMetaDataUpdate() {
  EndOverrideReplySuppression();
  _metaDataDepth--;
}

// Writes the queued modification dates. Each SetData below comes back through
// NotifySubscribersThatNodeChanged; the metadata depth keeps that call from adding to
// _pendingTouches while the loop iterates over it. Within a batch the writes still become undo
// records of the open step.
void CueProjectSession::FlushPendingModificationDateTouches() {
  if (_pendingTouches.IsEmpty()) return;
  BeginMetaDataUpdate();
  const int64 t = static_cast<int64>(GetBatchChangeTime());
  auto it = _pendingTouches.GetIterator();
  String path;
  while (it.GetNextKey(path) == korvel::B_NO_ERROR) {
    DataNode* node = GetDataNode(path);
    // The object may have been removed after it was queued, for example when a cue goes together
    // with its entries.
    if (node == nullptr || !node->GetData().IsValid()) continue;
    const Message& data = *node->GetData();
    if (!data.HasName("o_cdate", korvel::TYPE_CODE_INT64)) continue;
    int64 modified = 0;
    (void)data.FindInt64("o_cdate", 1, modified);
    // An object that already carries this time is not written again, which saves a notification
    // and an undo record.
    if (modified == t) continue;
    // The date is changed in a copy, because the undo record keeps a reference to the old message
    // and must go on showing the old date.
    MessageRef copy = korvel::GetMessageFromPool(data);
    if (!copy.IsValid() || copy->ReplaceInt64(true, "o_cdate", 1, t) != 0) continue;
    node->SetData(copy, this, false);
  }
  EndMetaDataUpdate();
  _pendingTouches.Clear();
}

// Returns the ID at the end of the path, 0 when the last name does not start with a digit, and -1
// on failure. "vtproj/default/cues/5" is kept and gives 5. "vtproj/default/cues/" asks for a new
// ID: if 6 is unused, outPath becomes "vtproj/default/cues/6", or ".../I6" when indexed.
int32 CueProjectSession::PreprocessItemPath(const String& path, String& outPath, bool indexed) {
  outPath = path;
  if (ExpandLastGeneratedIDTokens(outPath, _lastGeneratedIDs, _batchDepth > 0) != 0) return -1;
  const korvel::AbstractReflectSession* requester = GetCurrentRequester();
  // The client tokens need a requester; without one they stay in the path as plain text.
  if (requester != nullptr) {
    std::string text(outPath.Cstr());
    ReplaceAll(text, "%clientip%", requester->GetHostName().Cstr());
    ReplaceAll(text, "%clientid%", requester->GetSessionIDString());
    outPath = text.c_str();
  }
  if (outPath.Length() == 0) return -1;
  if (!outPath.EndsWith("/")) {
    // Without any slash the index is -1, and adding 1 makes last point to the start of the path.
    const int32 slash = outPath.LastIndexOf('/');
    const char* last = outPath.Cstr() + slash + 1;
    return (*last >= '0' && *last <= '9') ? static_cast<int32>(strtoul(last, nullptr, 10)) : 0;
  }
  outPath = String(outPath.Cstr(), outPath.Length() - 1);
  uint32 id = 0;
  // GetUnusedID takes the folder's path, which is why the trailing slash is removed first.
  if (GetUnusedID(outPath.Cstr(), id) != 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't generate new ID for child of node [%s]!\n",
                    path.Cstr());
    return -1;
  }
  const String type = GetTypeFromPath(path);
  // Remembers the ID under its type, such as "default/cues", so that later paths can refer to it
  // through the last-generated-ID tokens.
  if (type.Length() > 0) (void)_lastGeneratedIDs.Put(type, id);
  char tail[24];
  snprintf(tail, sizeof(tail), "/%s%u", indexed ? "I" : "", id);
  outPath += tail;
  return static_cast<int32>(id);
}

// Returns the item's ID, or -1 when the path or the write fails. 0 is a success too: it means an
// explicit name that does not start with a digit.
int32 CueProjectSession::SetProjectItem(const String& path, const MessageRef& item, bool indexed,
                                        const char* optInsertBefore, const char* optNameSuffix) {
  String newPath;
  const int32 id = PreprocessItemPath(path, newPath, indexed);
  if (id < 0) return -1;
  String autoName;
  // An "autoname" of "Cue" with ID 6 becomes the "o_name" "Cue 6", followed by the suffix if there
  // is one. The caller's message itself is changed, and "autoname" is removed so that it is not
  // stored.
  if (item.IsValid() && item->FindString("autoname", autoName) == 0) {
    char number[24];
    snprintf(number, sizeof(number), " %u", static_cast<uint32>(id));
    autoName += number;
    if (optNameSuffix != nullptr) autoName += optNameSuffix;
    (void)item->ReplaceString(true, "o_name", autoName);
    (void)item->RemoveName("autoname");
  }
  // An item enters the index only when its ID was generated here; writing to an explicit path
  // leaves the order alone.
  const bool addToIndex = indexed && path.EndsWith("/");
  if (SetDataNode(newPath, item, true, true, false, addToIndex, optInsertBefore) != 0) return -1;
  return id;
}

void CueProjectSession::SetProjectTree(const String& path, const Message* tree) {
  String newPath;
  // The path is resolved as for a single item, so one ending in '/' restores the tree below a
  // newly generated ID.
  if (tree == nullptr || PreprocessItemPath(path, newPath, false) < 0) return;
  (void)RestoreNodeTreeFromMessage(*tree, newPath, true, false);
}

int32 CueProjectSession::GetLastGeneratedID(const String& typePath) const {
  uint32 id = 0;
  return (_lastGeneratedIDs.GetValue(typePath, id) == 0) ? static_cast<int32>(id) : -1;
}

status_t CueProjectSession::SetDataNode(const String& nodePath, const MessageRef& data,
                                        bool overwrite, bool create, bool quiet, bool addToIndex,
                                        const char* optInsertBefore) {
  // Paths outside the project prefix skip both checks and go straight to the base class.
  if (nodePath.StartsWith(CUE_PATH_PROJECT_PREFIX)) {
    // Stored paths are reused as patterns: a wildcard in a node name would make a later remove
    // or match take other nodes too.
    if (korvel::HasRegexTokens(nodePath.Cstr() + strlen(CUE_PATH_PROJECT_PREFIX))) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Refusing node name with wildcard characters [%s]!\n", nodePath.Cstr());
      return -1;
    }
    // A new object below vtproj/default/<folder>/ must have an ID the frames can carry.
    if (nodePath.StartsWith("vtproj/default/") && GetDataNode(nodePath) == nullptr) {
      const std::string text(nodePath.Cstr());
      size_t at = strlen("vtproj/default/");
      const size_t folderEnd = text.find('/', at);
      if (folderEnd != std::string::npos) {
        at = folderEnd + 1;
        const size_t idEnd = text.find('/', at);
        // For "vtproj/default/cues/16383/1" idText is "16383" and objectPath
        // "vtproj/default/cues/16383". Without a slash after the ID, both substr calls run to the
        // end of the path.
        const std::string idText = text.substr(at, idEnd == std::string::npos ? idEnd : idEnd - at);
        const char* p = idText.c_str();
        // Indexed children carry an 'I' before the number, so "I20" is checked as 20.
        if (*p == 'I') p++;
        const std::string objectPath = text.substr(0, idEnd);
        // 16382 passes and 16383 does not. The second condition lets new children be written below
        // a high-ID object that is already in the tree.
        if (*p >= '0' && *p <= '9' && strtoul(p, nullptr, 10) > kMaxObjectID &&
            GetDataNode(objectPath.c_str()) == nullptr) {
          if (_loadFormat < 0) {
            korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                            "Refusing project object with ID above %u [%s]!\n", kMaxObjectID,
                            nodePath.Cstr());
            return -1;
          }
          // A project being loaded keeps what it holds: such an object is reported once.
          if (!_keptHighIDObjects.ContainsKey(objectPath.c_str())) {
            (void)_keptHighIDObjects.Put(objectPath.c_str(), true);
            korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                            "Loaded project object with ID above %u [%s]: the frames cannot "
                            "address it!\n",
                            kMaxObjectID, objectPath.c_str());
          }
        }
      }
    }
  }
  return CueSession::SetDataNode(nodePath, data, overwrite, create, quiet, addToIndex,
                                 optInsertBefore);
}

// Expands the tokens in each key path of msg in place. It stops at the first failure, and the
// paths before that one are then already replaced.
status_t CueProjectSession::ExpandLastGeneratedIDTokensInMessage(Message& msg) const {
  String path;
  for (uint32 i = 0; msg.FindString(korvel::PR_NAME_KEYS, i, path) == korvel::B_NO_ERROR; i++) {
    if (ExpandLastGeneratedIDTokens(path, _lastGeneratedIDs, _batchDepth > 0) != 0 ||
        msg.ReplaceString(false, korvel::PR_NAME_KEYS, i, path) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
