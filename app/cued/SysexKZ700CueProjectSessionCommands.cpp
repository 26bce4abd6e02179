// The commands the sysex project session takes before the frame session: the recalls of cue
// lists, cues, entries, subcues and trajectories (the frames run the players), the hardware
// query, the multitrack subcue check, the web-page archive, the flash and boot commands, the
// bookkeeping of a project load, and the console request to open a layout.
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cued/CueProtocol.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/VexoLogEntry.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;

namespace {

// The clauses of a recalled item's path that the recall reads: the category (clause 2), the item
// (3) and the sub-item (4, empty without one).
struct ItemPath {
  String category;
  long item = 0;
  String sub;
  bool hasSub = false;
};

// ReadItemPath: false for a path of fewer than four clauses.
bool ReadItemPath(const String& path, ItemPath& out) {
  // Splits the path on slashes without changing it: each clause is a start pointer and a length.
  // "vtproj/default/cues/5/1" gives clauses[2] = "cues", [3] = "5" and [4] = "1". The loop stops
  // after five clauses, so a deeper path is cut off there.
  const char* clauses[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  uint32 lengths[5] = {0, 0, 0, 0, 0};
  uint32 n = 0;
  for (const char* at = path.Cstr(); n < 5;) {
    const char* slash = strchr(at, '/');
    clauses[n] = at;
    lengths[n] = (slash != nullptr) ? static_cast<uint32>(slash - at) : static_cast<uint32>(strlen(at));
    n++;
    if (slash == nullptr) break;
    at = slash + 1;
  }
  // With fewer than four clauses there is no item to recall, and out is left untouched.
  if (n < 4) return false;
  out.category = String(clauses[2], lengths[2]);
  // strtol gives 0 for a clause that does not start with a number, so such a path addresses item 0
  // and is not rejected here.
  out.item = strtol(String(clauses[3], lengths[3]).Cstr(), nullptr, 10);
  // A path with a trailing slash has an empty fifth clause, which still counts as a sub-item.
  out.hasSub = (n == 5);
  out.sub = out.hasSub ? String(clauses[4], lengths[4]) : String();
  return true;
}

// Data bytes inside a sysex must keep their top bit clear, so just the low seven bits of the
// player are sent: player 130 goes out as 2.
uint8 PlayerByte(int32 player) { return static_cast<uint8>(player & 0x7F); }

void LogIgnored(const Message& msg, const AbstractReflectSession& from, const char* who) {
  korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Ignoring command 0x%08lx from %s: only %s may send it.\n",
                  static_cast<unsigned long>(msg.what), from.GetSessionDescriptionString().Cstr(),
                  who);
}

}  // namespace

// Takes this session's own commands and passes the others, and invalid references, to the frame
// session. The paths that break out of the switch end in EnsureProjectChecksumSent; the early
// returns skip it, because a refused command has changed nothing.
void SysexKZ700CueProjectSession::MessageReceivedFromSession(AbstractReflectSession& from,
                                                             const MessageRef& msg,
                                                             void* userData) {
  if (msg.IsValid()) {
    // This must come before the switch: the handlers parse paths out of the message, and an
    // unexpanded token would be read as an item number.
    if (ExpandLastGeneratedIDTokensInMessage(*msg) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                      "SysexKZ700CueProjectSession::MessageReceivedFromSession:  Error expanding "
                      "paths, msg %lu not processed!\n",
                      static_cast<unsigned long>(msg->what));
      return;
    }
    switch (msg->what) {
      case CUE_COMMAND_LOAD_FROM_FLASH:
        (void)LoadProjectFromFlash();
        break;
      case CUE_COMMAND_SAVE_TO_FLASH:
        (void)SaveProjectToFlash(true);
        break;
      case CUE_COMMAND_SAVE_UNMANAGED_TO_FLASH:
        (void)SaveProjectToFlash(false);
        break;
      case CUE_COMMAND_WANT_HW_CONFIG: {
        // The query is built by hand because it addresses all frames, whatever target set is
        // current.
        LegacySysex sx;
        if (sx.PutHead(SYSEX_TARGET_ALL, SYSSUB, SX_SYSTEM_HARDWARE_QUERY) == B_NO_ERROR) {
          (void)FinishAndSend(sx);
        }
        break;
      }
      case CUE_COMMAND_CHECK_TAPELOOM_SUBCUES:
        SendNumbersMessage(SX_HOST_SUBSYSTEM, SX_HOST_CHECK_TAPELOOM_SUBCUES, {});
        break;
      case CUE_COMMAND_STORE_HTML_ARCHIVE:
        // The handler rewrites the message's code in place, so msg no longer carries the store
        // command afterwards.
        HandleHTMLArchive(*msg);
        break;
      // The code under which the archive was stored: a read-back is unpacked here without being
      // uploaded a second time.
      case CUE_INTERNAL_HTML_ARCHIVE:
        (void)UnpackHTML(*msg);
        break;
      case CUE_INTERNAL_BOOT_PARAMETERS:
        // Boot parameters recall cues at start-up: only the local frame's flash holds them.
        if (&from != this) {
          LogIgnored(*msg, from, "the flash read-back");
          return;
        }
        BootParametersFromFlash(msg);
        break;
      case CUE_INTERNAL_MIXER_PONG: {
        // The sender is judged by its class, since mixerd's answer is relayed by the session that
        // holds the link.
        if (dynamic_cast<const MixerMonitorSession*>(&from) == nullptr) {
          LogIgnored(*msg, from, "mixerd's link");
          return;
        }
        MessageRef params;
        // An answer without boot parameters is normal and starts nothing.
        if (msg->FindMessage(CUE_NAME_BOOT_PARAMETERS, params) == B_NO_ERROR) {
          ExecuteBootParameters(params, false);
        }
        break;
      }
      case CUE_COMMAND_RECALL:
        HandleRecallCommand(*msg);
        break;
      case CUE_COMMAND_LOAD_PROJECT: {
        // The counter moves on, and the checksum step runs, before the load itself, so that the
        // new counter is dealt with first; the call at the end of the method then covers the
        // loaded content.
        AdvanceProjectCounter();
        EnsureProjectChecksumSent();
        // A project read back from flash comes with this session's gateway as its user data.
        const bool fromFlash = (userData != nullptr && userData == GetGateway()());
        // The gateway pointer serves as a mark here and is no request context, so the frame
        // session gets null in its place.
        KZ700CueProjectSession::MessageReceivedFromSession(from, msg,
                                                           fromFlash ? nullptr : userData);
        if (fromFlash) {
          // The parameters may run only once the project they refer to is loaded, hence after the
          // call above. They are moved before the ping because the ping works from
          // _bootParamsAwaitingMixer. A load from a console leaves both fields alone.
          _bootParamsAwaitingMixer = _bootParamsAwaitingProject;
          _bootParamsAwaitingProject.Reset();
          SendPendingBootParamsPing();
        }
        break;
      }
      default:
        KZ700CueProjectSession::MessageReceivedFromSession(from, msg, userData);
        break;
    }
  } else {
    KZ700CueProjectSession::MessageReceivedFromSession(from, msg, userData);
  }
  EnsureProjectChecksumSent();
}

// Runs the recalls in the order of the message's key strings. One player and one delay flag apply
// to all of them; without the fields these are player 0 and normal delays. A path that is too
// short is skipped silently, an unknown category is logged, and the loop goes on in both cases.
void SysexKZ700CueProjectSession::HandleRecallCommand(const Message& msg) {
  int32 player = 0;
  bool noDelay = false;
  (void)msg.FindInt32(CUE_NAME_PLAYER, player);
  (void)msg.FindBool(CUE_NAME_NO_DELAY, noDelay);
  const int16 p = static_cast<int16>(player);
  String path;
  for (uint32 i = 0; msg.FindString(korvel::PR_NAME_KEYS, i, path) == B_NO_ERROR; i++) {
    ItemPath item;
    if (!ReadItemPath(path, item)) continue;
    const int32 id = static_cast<int32>(item.item);
    // The subcue is recalled even when the project has no node for it; only the log entry depends
    // on the node.
    if (item.category == "subcues") {
      RecallSubcue(p, id, noDelay);
      LogSubcueRecall(id);
    } else if (item.category == "cues") {
      if (!item.hasSub) {
        RecallCue(p, id, noDelay);
        continue;
      }
      // "cues/5/1" recalls entry 1 of cue 5.
      RecallCueEntry(p, id, static_cast<int32>(strtol(item.sub.Cstr(), nullptr, 10)), noDelay);
      VexoSubcueEntry entry;
      // The log names the subcue that the entry points to, so the entry has to be read from the
      // tree. If that fails, the recall has already been sent and just the log entry is missing.
      if (ReadObject(path, entry) == B_NO_ERROR) LogSubcueRecall(entry.GetSubcueID());
    } else if (item.category == "cuelists") {
      if (!item.hasSub) {
        RecallCueList(p, id);
      } else if (item.sub.StartsWith("I")) {
        // Entry nodes of a cue list are named with a leading I, which is skipped before the number
        // is read: "I3" is entry 3. A child with another first letter is ignored without a log
        // line.
        RecallCueListEntry(p, id, static_cast<int32>(strtol(item.sub.Cstr() + 1, nullptr, 10)),
                           noDelay);
      }
    } else if (item.category == "traj") {
      int32 map = 0;
      // Without a bus field the trajectory runs on the bus numbered like the player.
      int32 bus = player;
      (void)msg.FindInt32(CUE_NAME_MAP, map);
      (void)msg.FindInt32(CUE_NAME_BUS, bus);
      RecallTrajectory(id, map, static_cast<int16>(bus));
    } else {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "cued:  Couldn't execute item %li of type %s\n",
                      item.item, item.category.Cstr());
    }
  }
}

void SysexKZ700CueProjectSession::RecallCueList(int16 player, int32 cueList) {
  SendShowMessage(SX_SHOW_RECALL_CUE_LIST, {static_cast<uint32>(cueList)}, {PlayerByte(player)});
}

void SysexKZ700CueProjectSession::RecallCue(int16 player, int32 cue, bool noDelay) {
  SendShowMessage(noDelay ? SX_SHOW_RECALL_CUE_NOW : SX_SHOW_RECALL_CUE,
                  {static_cast<uint32>(cue)}, {PlayerByte(player)});
}

// The two forms differ in layout as well as in code: the player byte follows two zero bytes in the
// immediate form and six in the delayed one. Subcue 300 for player 2 is 2C 02 00 00 02 at once.
void SysexKZ700CueProjectSession::RecallSubcue(int16 player, int32 subcue, bool noDelay) {
  if (noDelay) {
    SendShowMessage(SX_SHOW_RECALL_SUBCUE_NOW, {static_cast<uint32>(subcue)},
                    {0, 0, PlayerByte(player)});
  } else {
    SendShowMessage(SX_SHOW_RECALL_SUBCUE, {static_cast<uint32>(subcue)},
                    {0, 0, 0, 0, 0, 0, PlayerByte(player)});
  }
}

void SysexKZ700CueProjectSession::RecallCueEntry(int16 player, int32 cue, int32 entry,
                                                 bool noDelay) {
  SendShowMessage(noDelay ? SX_SHOW_RECALL_CUE_ENTRY_NOW : SX_SHOW_RECALL_CUE_ENTRY,
                  {static_cast<uint32>(cue), static_cast<uint32>(entry)}, {PlayerByte(player)});
}

void SysexKZ700CueProjectSession::RecallCueListEntry(int16 player, int32 cueList, int32 entry,
                                                     bool noDelay) {
  SendShowMessage(noDelay ? SX_SHOW_RECALL_CUE_LIST_ENTRY_NOW : SX_SHOW_RECALL_CUE_LIST_ENTRY,
                  {static_cast<uint32>(cueList), static_cast<uint32>(entry)},
                  {PlayerByte(player)});
}

void SysexKZ700CueProjectSession::RecallTrajectory(int32 trajectory, int32 map, int16 bus) {
  SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, SX_SPATIAL_RECALL_TRAJECTORY,
                     {static_cast<uint32>(trajectory), static_cast<uint32>(map)},
                     {PlayerByte(bus)});
}

void SysexKZ700CueProjectSession::LogSubcueRecall(int32 subcue) {
  // The prefix takes 23 characters and an int32 at most 11, so 48 bytes hold every path.
  char path[48];
  (void)snprintf(path, sizeof(path), "vtproj/default/subcues/%li", static_cast<long>(subcue));
  const korvel::DataNode* node = GetDataNode(path);
  if (node == nullptr) return;
  char text[48];
  (void)snprintf(text, sizeof(text), "Recalled Subcue #%li: ", static_cast<long>(subcue));
  String line(text);
  VexoSubcueHeader header;
  // The validity test comes first because the node's data reference is dereferenced right after
  // it.
  const bool read =
      node->GetData().IsValid() && header.SetFromArchive(*node->GetData()) == B_NO_ERROR;
  line += read ? header.GetName() : String("???");
  (void)AddLogEntry(VexoLogEntry(4, line, VEXO_LOG_SOURCE_CUED));
}

status_t SysexKZ700CueProjectSession::UnpackHTML(const Message&) const { return B_ERROR; }

// Stores the archive in the local frame's flash and then hands it to UnpackHTML.
void SysexKZ700CueProjectSession::HandleHTMLArchive(Message& msg) {
  // The code is changed before flattening so that the stored bytes carry it. Flattened under the
  // store command, a read-back would start another upload.
  msg.what = CUE_INTERNAL_HTML_ARCHIVE;
  const uint32 size = msg.FlattenedSize();
  korvel::ByteBufferRef flat = korvel::GetByteBufferFromPool(size);
  if (!flat.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  msg.Flatten(flat->GetData());
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "Uploading %lu bytes of zip'd HTML data to KZ-700 flash storage...\n",
                  static_cast<unsigned long>(size));
  // The upload names its own target, so the session's current target set plays no part.
  TargetDSPSet local;
  local.SetDSPTargetted(SX_LOCAL_FRAME, true);
  if (_batchSender.UploadBytesToFlash(local, flat->GetData(), size, SX_FLASH_KIND_HTML) !=
      B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "HTML ZIP File upload failed!\n");
  }
  (void)UnpackHTML(msg);
}

// Sends the named support file, with both flags, to the consoles at the given address. It fails
// when the file is unknown, when the request can't be built, or when no console received it.
status_t SysexKZ700CueProjectSession::TellClientToOpenLayout(uint32 ip, bool moreLayout,
                                                             bool loadPorts, const String& name) {
  const MessageRef file = GetSupportFileByName(name);
  if (!file.IsValid()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "TellClientToOpenLayout:  Couldn't find file [%s] in the project's support "
                    "files list!\n",
                    name.Cstr());
    return B_ERROR;
  }
  MessageRef request = korvel::GetMessageFromPool(CUE_REPLY_OPEN_LAYOUT);
  if (!request.IsValid() || request->AddMessage(CUE_NAME_FILE_DATA, file) != B_NO_ERROR ||
      request->AddBool(CUE_NAME_MORE_LAYOUT, moreLayout) != B_NO_ERROR ||
      request->AddBool(CUE_NAME_LOAD_PORTS, loadPorts) != B_NO_ERROR) {
    return B_ERROR;
  }
  return (SendMessageToGUIClients(ip, request) > 0) ? B_NO_ERROR : B_ERROR;
}

}  // namespace vexo
