// The subcue capture and query commands of the project session: captured payloads overwrite the
// matching subcues of a cue or become subcues of cues, questions about the subcue types and
// subcues of cues are answered, entries of known mixer subcue types are removed, re-captures are
// started by type string and cancelled by programming key.
#include "app/cued/CueCaptureProtocol.h"
#include "app/cued/CueProjectSession.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;

namespace {

// The project session's handlers for these commands, kept out of its class.
class CaptureCommands {
 public:
  CaptureCommands(CueProjectSession& project, AbstractReflectSession& from)
      : _project(project), _from(from) {}

  void OverwriteCaptures(const Message& request);
  void AddCaptures(const Message& request);
  void QuerySubcueTypes(const Message& request);
  void QuerySubcues(const MessageRef& request);
  void RemoveKnownMixerEntries(const Message& request);
  void CancelRecaptures(const Message& request);

 private:
  // Both references are borrowed; an object of this class lives only for one
  // DispatchCaptureCommand call.
  CueProjectSession& _project;
  AbstractReflectSession& _from;
};

// Tries each pair of type string and capture on the subcues played by the children of the first
// key. Captures that replace nothing are gathered in one follow-up request, which then goes
// through AddCaptures.
void CaptureCommands::OverwriteCaptures(const Message& request) {
  DataNode* subcues = _project.GetDataNode(CUE_PATH_SUBCUES);
  const char* key = nullptr;
  if (subcues == nullptr || request.FindString(korvel::PR_NAME_KEYS, key) != B_NO_ERROR) return;
  const String children = String(key) + "/*";
  MessageRef followUp;
  const char* typeString = nullptr;
  MessageRef capture;
  // Types and captures are paired by index, and the walk ends at the first index that lacks
  // either: two types with one capture handle one pair.
  for (uint32 i = 0; request.FindString(CUE_NAME_CAPTURE_TYPE, i, typeString) == B_NO_ERROR &&
                     request.FindMessage(CUE_NAME_CAPTURE_DATA, i, capture) == B_NO_ERROR;
       i++) {
    // Built anew for each pair, so that the replaced count tested below speaks of this capture
    // alone.
    CueProjectSession::OverwriteArgs args;
    args.payload = capture;
    args.typeString = typeString;
    args.subcues = subcues;
    if (_project.VisitPattern(children, CueProjectSession::OverwriteMatchingSubcueDataCallbackFunc,
                              &args) != B_NO_ERROR) {
      // A capture whose visit failed is not handed to the follow-up either; the next pair is still
      // tried.
      continue;
    }
    if (args.replaced > 0) {
      _project.SetDirty(&_from, true);
      continue;
    }
    // Made only once a capture found no match. Being a copy of the request, it keeps the keys and
    // options AddCaptures reads, while the type and capture lists are emptied so that matched
    // captures are not added again. With types Mix and Drums, where only Mix matches, it carries
    // just Drums.
    if (!followUp.IsValid()) {
      followUp = korvel::GetMessageFromPool(request);
      if (!followUp.IsValid()) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return;
      }
      followUp->what = CUE_COMMAND_ADD_CAPTURES;
      (void)followUp->RemoveName(CUE_NAME_CAPTURE_TYPE);
      (void)followUp->RemoveName(CUE_NAME_CAPTURE_DATA);
    }
    if (followUp->AddString(CUE_NAME_CAPTURE_TYPE, typeString) == B_NO_ERROR &&
        followUp->AddMessage(CUE_NAME_CAPTURE_DATA, capture) != B_NO_ERROR) {
      // Both lists stay paired.
      (void)followUp->RemoveData(CUE_NAME_CAPTURE_TYPE,
                                 followUp->GetNumValuesInName(CUE_NAME_CAPTURE_TYPE) - 1);
    }
  }
  // Sent after the loop, so that all unmatched captures travel in one request. It enters as a
  // message from the same session, so it is dispatched like a command the console had sent.
  if (followUp.IsValid()) _project.MessageReceivedFromSession(_from, followUp, nullptr);
}

// Works in two stages for each capture: first one subcue is found or created for all the cues,
// then the requested cues are visited to give each an entry playing it. With unifyMerge the first
// stage is skipped and the merging is left to the visit.
void CaptureCommands::AddCaptures(const Message& request) {
  const char* key = nullptr;
  if (request.FindString(korvel::PR_NAME_KEYS, key) != B_NO_ERROR) return;
  const String path(key);
  const korvel::int32 cues = path.IndexOf("cues");
  // Swaps the cue part of the key for the subcues beside it: "vtproj/default/cues/3" is cut at
  // index 15 to "vtproj/default/", to which "subcues/", the match and the payload node are
  // appended. A key without "cues" is used whole.
  String pattern = (cues >= 0) ? String(path.Cstr(), static_cast<uint32>(cues)) : path;
  pattern += "subcues/";
  // The default matches every subcue and stands when the request names no match.
  String match("*");
  (void)request.FindString(CUE_NAME_SUBCUE_MATCH, match);
  pattern += match;
  pattern += "/";
  pattern += CUE_NODE_SUBCUE_PAYLOAD;

  // These defaults hold when the request lacks the fields, as the results of the lookups are
  // ignored.
  bool unifyMerge = false;
  bool replaceByType = true;
  (void)request.FindBool(CUE_NAME_UNIFY_MERGE, unifyMerge);
  (void)request.FindBool(CUE_NAME_REPLACE_BY_TYPE, replaceByType);

  MessageRef capture;
  // The captures drive this loop, not the types: a capture without a type string is added with an
  // empty one, and a type without a capture does nothing.
  for (uint32 i = 0; request.FindMessage(CUE_NAME_CAPTURE_DATA, i, capture) == B_NO_ERROR; i++) {
    String typeString;
    (void)request.FindString(CUE_NAME_CAPTURE_TYPE, i, typeString);
    // Called once per capture and before any cue is visited, which is why all cues of the request
    // end up sharing one subcue. The value -1 tells the callback that there is no ready subcue.
    const korvel::int32 subcueID =
        unifyMerge ? -1
                   : _project.FindOrCreateSubcue(pattern, capture, request, typeString, nullptr);
    // Without unifyMerge a negative ID means that no subcue could be had; entries must not point
    // at it, so this capture is passed over and the others go on.
    if (!unifyMerge && subcueID < 0) continue;
    VexoSubcueEntry entryTemplate;
    MessageRef entryArchive;
    if (request.FindMessage(CUE_NAME_CAPTURE_ENTRIES, i, entryArchive) != B_NO_ERROR ||
        !entryArchive.IsValid() || entryTemplate.SetFromArchive(*entryArchive) != B_NO_ERROR) {
      // Covers a missing archive as well as a failed load, after which nothing half read may
      // remain in the template.
      entryTemplate = VexoSubcueEntry();
    }
    // Holds pointers to entryTemplate and request, so it must not be kept beyond the visit below.
    CueProjectSession::CaptureArgs args;
    args.subcueID = subcueID;
    args.typeString = typeString;
    args.entryTemplate = &entryTemplate;
    args.replaceByType = replaceByType;
    args.payloadPattern = pattern;
    args.payload = capture;
    args.request = &request;
    (void)_project.VisitRequestPaths(request, CueProjectSession::AddSubcueEntryCallbackFunc,
                                     &args);
    _project.SetDirty(&_from, true);
  }
}

void CaptureCommands::QuerySubcueTypes(const Message& request) {
  MessageRef reply = korvel::GetMessageFromPool(CUE_REPLY_SUBCUE_TYPES);
  if (!reply.IsValid()) return;
  CueProjectSession::SubcueTypesArgs args;
  // A plain pointer into the reply: the reference held above keeps the message alive while the
  // callback fills it cue by cue.
  args.result = reply();
  // With false the callback lists the IDs of the cue's entries and not those of the subcues they
  // play.
  args.listSubcueIDs = false;
  (void)_project.VisitRequestPaths(request, CueProjectSession::GetSubcueTypesInCueCallbackFunc,
                                   &args);
  (void)_project.AddOutgoingMessage(reply);
}

void CaptureCommands::QuerySubcues(const MessageRef& request) {
  // The request itself becomes the reply, so every field the console put in, such as a requestID,
  // comes back with the answer. Its code is therefore changed in place, and the caller must not
  // read it as a query afterwards.
  request->what = CUE_REPLY_SUBCUES;
  (void)_project.VisitRequestPaths(*request, CueProjectSession::GetSubcuesInCueCallbackFunc,
                                   request());
  (void)_project.AddOutgoingMessage(request);
}

// Collects the names of the subcue types in the project's library first and then visits the
// requested entries with that set. Without a types node the set is empty and the visit still takes
// place.
void CaptureCommands::RemoveKnownMixerEntries(const Message& request) {
  CueProjectSession::NameSet names;
  const DataNode* types = _project.GetDataNode(CUE_PATH_SUBCUE_TYPES);
  const DataNode::ChildTable* children = (types != nullptr) ? types->GetChildren() : nullptr;
  if (children != nullptr) {
    auto it = children->GetIterator();
    for (const korvel::DataNodeRef* child; (child = it.GetNextValue()) != nullptr;) {
      VexoSubcueTypeHeader header;
      // Children that cannot be read as a type header are passed over. A name that cannot be
      // stored is only logged, so entries of that type are then not recognised as known.
      if (ReadObject(child->GetItemPointer(), header) &&
          names.Put(header.GetName(), true) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
  }
  (void)_project.VisitRequestPaths(
      request, CueProjectSession::RemoveKnownMixerSubcueEntriesCallbackFunc, &names);
}

// Goes by text in the keys of the outstanding requests. For each programming key it cancels the
// requests at the mixer gateway and then forgets them.
void CaptureCommands::CancelRecaptures(const Message& request) {
  auto& outstanding = _project.GetOutstandingRequests();
  const char* progressKey = nullptr;
  for (uint32 i = 0; request.FindString(CUE_NAME_PROGRESS_KEY, i, progressKey) == B_NO_ERROR;
       i++) {
    // Looked for anywhere in the key, so "PROG_abc" also hits a request started with the key
    // "abcd".
    const String marker = String("PROG_") + progressKey;
    // The keys are copied out first, because removing entries while the iterator walks the table
    // would change it underfoot.
    korvel::Queue<String> cancelled;
    auto it = outstanding.GetIterator();
    for (const String* key; (key = it.GetNextKey()) != nullptr;) {
      if (key->IndexOf(marker) >= 0 && cancelled.AddTail(*key) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
    for (uint32 k = 0; k < cancelled.GetNumItems(); k++) {
      (void)_project.GetMixerGateway()->CancelControlPointValuesRequest(cancelled[k], &_project);
      (void)outstanding.Remove(cancelled[k]);
    }
  }
}

}  // namespace

// Returns true for every code listed here, whether or not the command achieved anything; false
// means only that the code belongs to someone else.
bool CueProjectSession::DispatchCaptureCommand(AbstractReflectSession& from,
                                               const MessageRef& msg) {
  CaptureCommands commands(*this, from);
  Message& request = *msg;
  switch (request.what) {
    case CUE_COMMAND_OVERWRITE_CAPTURES:
      commands.OverwriteCaptures(request);
      return true;
    case CUE_COMMAND_ADD_CAPTURES:
      commands.AddCaptures(request);
      return true;
    case CUE_COMMAND_QUERY_SUBCUE_TYPES:
      commands.QuerySubcueTypes(request);
      return true;
    case CUE_COMMAND_QUERY_SUBCUES:
      // Takes the reference rather than the plain message, since the same message is sent out
      // again as the reply.
      commands.QuerySubcues(msg);
      return true;
    case CUE_COMMAND_REMOVE_KNOWN_MIXER_ENTRIES:
      commands.RemoveKnownMixerEntries(request);
      return true;
    // The two codes differ only in the flag: for single cues each request key names its cue, as in
    // "US1:3:-1", otherwise one request serves them all, as in "US1:-1:-1".
    case CUE_COMMAND_RECAPTURE_BY_TYPE:
    case CUE_COMMAND_RECAPTURE_BY_TYPE_FOR_CUES:
      (void)UpdateSubcuesByType(request, request.what == CUE_COMMAND_RECAPTURE_BY_TYPE_FOR_CUES,
                                &from);
      return true;
    case CUE_COMMAND_CANCEL_RECAPTURES:
      commands.CancelRecaptures(request);
      return true;
    case CUE_COMMAND_FILTER_CONTROL_POINTS:
      (void)DoFilterCPs(request);
      return true;
    case CUE_COMMAND_UNIQUIFY_SUBCUES:
    case CUE_COMMAND_SHAREIFY_SUBCUES:
      // Both belong to the project merge, which this server does not have yet.
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "%s of subcues is not available yet; nothing was changed.\n",
                      request.what == CUE_COMMAND_UNIQUIFY_SUBCUES ? "Uniquifying" : "Shareifying");
      return true;
    default:
      return false;
  }
}

}  // namespace vexo
