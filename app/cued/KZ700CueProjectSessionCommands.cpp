// The project commands that need the frames or the mixer configuration: the report, merges and
// loads followed by pings, the send-configuration switch, forwarding to mixerd, the factory
// default, support files for controllers and the recall reports of mixerd.
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/KZ700CueProjectTrackFromTop.h"
#include "app/cued/KZ700CueProjectTypedSubcue.h"

#include <cstdio>
#include <new>

#include "app/cued/CueDefaultProject.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/KZ700CueProjectIsolatesWatcher.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/cued/LemurRebootDetectSession.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SendSupportFileSession.h"
#include "app/db/AutoSelectState.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoLogEntry.h"
#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/zlib/ZLibCodec.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSession;
using korvel::AbstractReflectSessionRef;
using korvel::B_NO_ERROR;
using korvel::ByteBufferRef;
using korvel::int16;
using korvel::int32;
using korvel::int8;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint16;
using korvel::uint32;

namespace {

// Only cued's link to mixerd reports recalls and asks for support files to be sent.
bool IsFromMixerMonitor(const AbstractReflectSession& from) {
  // The pointer form of dynamic_cast gives null for any other session class, so the answer rests
  // on the sender's runtime type and not on anything the message says.
  return dynamic_cast<const MixerMonitorSession*>(&from) != nullptr;
}

String DottedText(uint32 ip) {
  char dotted[16];
  korvel::Inet_NtoA(ip, dotted);
  return String(dotted);
}

// The error line of a support-file request that cannot be served.
void LogSupportFileError(const char* what, int32 proto, uint32 ip, uint16 port,
                         const String& title) {
  korvel::LogTime(korvel::LOG_LEVEL_ERROR, "%s (proto=%i ip=%s sendPort=%u fileName=[%s])\n",
                  what, static_cast<int>(proto), DottedText(ip).Cstr(),
                  static_cast<unsigned>(port), title.Cstr());
}

}  // namespace

// Commands are picked by their code; a code with no case of its own goes on to CueProjectSession.
// A null message is dropped before its code is read.
void KZ700CueProjectSession::MessageReceivedFromSession(AbstractReflectSession& from,
                                                        const MessageRef& msg, void* userData) {
  if (!msg.IsValid()) return;
  switch (msg->what) {
    case CUE_COMMAND_REPORT: {
      String text;
      (void)WriteReport(text);
      // The request itself becomes the reply: only its code changes and the text is added, so
      // fields such as a tag travel back to the requester as they came.
      msg->what = CUE_REPLY_REPORT;
      if (msg->AddString(CUE_NAME_REPORT_TEXT, text) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return;
      }
      // This reference keeps the requester alive until its handler has returned.
      AbstractReflectSessionRef keep(&from);
      from.MessageReceivedFromSession(*this, msg, nullptr);
      return;
    }
    case CUE_COMMAND_MERGE_PROJECT:
    case CUE_COMMAND_LOAD_PROJECT:
      // The base class does the load or merge first, so the pings that follow use the frame table
      // as that work left it.
      CueProjectSession::MessageReceivedFromSession(from, msg, userData);
      StartProjectPings(_framesWithProject);
      return;
    case CUE_COMMAND_SET_SEND_CONFIGURATION: {
      // Read only after FindBool has succeeded. A flag that is missing or of another type leaves
      // the switch at its former value.
      bool enabled;
      if (msg->FindBool(CUE_NAME_ENABLED, enabled) == B_NO_ERROR) {
        _sendConfigurationEnabled = enabled;
      }
      return;
    }
    case CUE_COMMAND_FORWARD_TO_MIXER: {
      IControlPointValueUpdateGateway* gateway = GetMixerGateway();
      MessageRef each;
      // The messages go out in the order they were added; the first index without a message ends
      // the loop.
      for (uint32 i = 0; msg->FindMessage(CUE_NAME_MESSAGES, i, each) == B_NO_ERROR; i++) {
        (void)gateway->SendMessageToGateway(each, nullptr);
      }
      return;
    }
    case CUE_COMMAND_FACTORY_DEFAULT:
      HandleFactoryDefault(from);
      return;
    case CUE_COMMAND_REPLACE_TAPELOOM_FILE_NAMES:
      HandleReplaceTapeloomFileNames(*msg);
      return;
    case CUE_COMMAND_UPDATE_TAPELOOM_SUBCUE_SENDS:
      (void)VisitRequestPaths(*msg, UpdateTapeloomSubcueSendsCallbackFunc, nullptr);
      return;
    case CUE_COMMAND_SWAP_TAPELOOM_CHANNELS:
      HandleSwapTapeloomChannels(from, *msg, userData);
      return;
    case CUE_COMMAND_TRACK_FROM_TOP:
      HandleTrackFromTop(from, msg);
      return;
    case CUE_COMMAND_NEW_SUBCUE_BY_TYPE:
      HandleNewSubcueByType(from, *msg);
      return;
    case CUE_COMMAND_SEND_SUPPORT_FILE:
    case CUE_INTERNAL_SUBCUES_RECALLED:
    case CUE_INTERNAL_CUES_RECALLED:
      // The three codes share one sender check, so a request from a console is logged and dropped
      // before its fields are looked at.
      if (!IsFromMixerMonitor(from)) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "Ignoring command 0x%08lx from %s: only mixerd's link may send it.\n",
                        static_cast<unsigned long>(msg->what),
                        from.GetSessionDescriptionString().Cstr());
        return;
      }
      if (msg->what == CUE_COMMAND_SEND_SUPPORT_FILE) {
        HandleSupportFileRequest(*msg);
      } else if (msg->what == CUE_INTERNAL_SUBCUES_RECALLED) {
        HandleSubcuesRecalled(*msg);
      } else {
        HandleCuesRecalled(*msg);
      }
      return;
    default:
      CueProjectSession::MessageReceivedFromSession(from, msg, userData);
      return;
  }
}

// Loads a freshly generated default project but carries the mixer configuration across, since that
// describes the hardware and not the show.
void KZ700CueProjectSession::HandleFactoryDefault(AbstractReflectSession& from) {
  const korvel::DataNode* configNode = GetDataNode(CUE_PATH_CONFIG);
  // Taken before the load: this reference keeps the configuration message alive even if the load
  // drops the node that held it.
  const MessageRef config = (configNode != nullptr) ? configNode->GetData() : MessageRef();

  korvel::LogTime(korvel::LOG_LEVEL_INFO, "Clearing Project to factory-default!\n");
  Message state;
  if (GenerateDefaultProjectState(GetServerID(), state) == B_NO_ERROR) {
    (void)LoadProjectFromMessage(from.GetHostName(), state, true);
  }
  SetDirty(nullptr, false);
  // Put back only when there was a configuration before; otherwise the node stays as the load left
  // it.
  if (config.IsValid()) (void)SetDataNode(CUE_PATH_CONFIG, config, false, true, true);
}

// Takes the file's bytes from the request or, failing that, from the stored support files, starts
// a session that sends them, and for a Lemur upload then updates the controller table and tells
// the reboot monitor.
void KZ700CueProjectSession::HandleSupportFileRequest(const Message& msg) {
  int32 proto;
  int32 ip;
  int16 port;
  String title;
  // These four fields are required; if one is missing the request ends here without a log line.
  if (msg.FindInt32(CUE_NAME_PROTO, proto) != B_NO_ERROR ||
      msg.FindInt32(CUE_NAME_IP, ip) != B_NO_ERROR ||
      msg.FindInt16(CUE_NAME_PORT, port) != B_NO_ERROR ||
      msg.FindString(CUE_NAME_TITLE, title) != B_NO_ERROR) {
    return;
  }
  // Optional fields, whose defaults stand when they are absent. The OSC address is the second "ip"
  // value and the OSC port the third "port" value. An action left at 0 equals LEMUR_ACTION_REMOVE.
  int32 oscIP = 0;
  int16 oscPort = 0;
  int8 lemurAction = 0;
  int16 lemurID = 0;
  (void)msg.FindInt32(CUE_NAME_IP, 1, oscIP);
  (void)msg.FindInt16(CUE_NAME_PORT, 2, oscPort);
  (void)msg.FindInt8(CUE_NAME_LEMUR_ACTION, lemurAction);
  (void)msg.FindInt16(CUE_NAME_LEMUR_ID, lemurID);
  // The message carries signed integers, and the casts restore the unsigned values: port 50000
  // travels as -15536 and becomes 50000 again.
  const uint32 address = static_cast<uint32>(ip);
  const uint16 sendPort = static_cast<uint16>(port);

  ByteBufferRef data;
  const void* bytes = nullptr;
  uint32 size = 0;
  // Bytes sent along with the request win over a stored file of the same title, and they are used
  // as they are, without inflating.
  if (msg.FindData(CUE_NAME_FILE_DATA, korvel::FourCC("RAWT"), 0, &bytes, &size) == B_NO_ERROR) {
    data = korvel::GetByteBufferFromPool(size, static_cast<const korvel::uint8*>(bytes));
    if (!data.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
  } else {
    const MessageRef file = GetSupportFileByName(title);
    if (!file.IsValid()) {
      LogSupportFileError("Error, couldn't find support file to send", proto, address, sendPort,
                          title);
      return;
    }
    if (file->FindData(CUE_NAME_FILE_DATA, korvel::FourCC("RAWT"), 0, &bytes, &size) !=
        B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, couldn't inflate support file [%s]\n",
                      title.Cstr());
      return;
    }
    korvel::ByteBuffer compressed;
    if (compressed.SetBuffer(size, static_cast<const korvel::uint8*>(bytes)) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    // Stored files are kept compressed, so they are inflated before sending; if that fails, no
    // session is started.
    korvel::ZLibCodec codec(6);
    data = codec.Inflate(compressed);
    if (!data.IsValid()) return;
  }

  // The nothrow form returns null when memory runs out, which the check below turns into a
  // warning.
  AbstractReflectSessionRef sender(new (std::nothrow) SendSupportFileSession(
      title, static_cast<unsigned long>(proto), address, sendPort, data, static_cast<uint32>(oscIP),
      static_cast<uint16>(oscPort), false));
  if (!sender.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Starts as an error, so a UDP socket that could not be created or prepared ends in the same log
  // line as a failed launch.
  status_t added = korvel::B_ERROR;
  if (proto == static_cast<int32>(SUPPORT_FILE_PROTOCOL_UDP)) {
    const int udp = korvel::CreateUDPSocket();
    if (udp >= 0 && korvel::SetSocketBlockingEnabled(udp, false) == B_NO_ERROR) {
      added = AddNewSession(sender, udp);
    } else if (udp >= 0) {
      // The socket was never handed to a session here, so it has to be closed on the spot.
      korvel::CloseSocket(udp);
    }
  } else {
    added = AddNewConnectSession(sender, address, sendPort);
  }
  if (added != B_NO_ERROR) {
    LogSupportFileError("Error launching SendSupportFileSession", proto, address, sendPort, title);
    return;
  }

  // Only Lemur uploads go further, and a failed launch has already returned, so the table follows
  // only uploads that were started.
  if (proto != static_cast<int32>(SUPPORT_FILE_PROTOCOL_LEMUR)) return;
  if (lemurAction == LEMUR_ACTION_REMOVE) {
    (void)_lemurControllers.Remove(address);
  } else if (lemurAction != LEMUR_ACTION_KEEP) {
    // The action sits above the 16 bits of the ID: action 1 with ID 5 gives 0x10005. The unsigned
    // casts stop a negative ID from spreading its sign bits over the action.
    const uint32 recall = (static_cast<uint32>(static_cast<korvel::uint8>(lemurAction)) << 16) |
                          static_cast<uint16>(lemurID);
    if (_lemurControllers.Put(address, recall) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
  }
  AbstractReflectSessionRef keep;
  LemurRebootDetectSession* monitor = FindRebootMonitor(*this, keep);
  if (monitor != nullptr) {
    // The flag is read from the table after the change, so LEMUR_ACTION_KEEP reports whichever
    // state the controller already had.
    monitor->SetLemurAddressActive(address, _lemurControllers.ContainsKey(address), sender);
  }
}

// Replays what each recalled subcue has cached: the wait/fade command goes out through the
// isolates watcher, the auto-selects go to the consoles.
void KZ700CueProjectSession::HandleSubcuesRecalled(const Message& msg) {
  int32 subcue;
  for (uint32 i = 0; msg.FindInt32(CUE_NAME_SUBCUE_IDS, i, subcue) == B_NO_ERROR; i++) {
    char path[64];
    (void)std::snprintf(path, sizeof(path), "vtproj/default/subcues/%li/scd",
                        static_cast<long>(subcue));
    const korvel::DataNode* payloadNode = GetDataNode(path);
    const korvel::DataNode* header = (payloadNode != nullptr) ? payloadNode->GetParent() : nullptr;
    // The enabled flag lives in the header, the parent of the "scd" node. Unknown and disabled
    // subcues are skipped, and the loop goes on with the next ID.
    if (header == nullptr || !IsArchiveEnabled(header->GetData()())) continue;
    const MessageRef& payload = payloadNode->GetData();
    if (!payload.IsValid()) continue;

    MessageRef waitFade;
    if (payload->FindMessage(CUE_NAME_WAIT_FADE_CACHE, waitFade) == B_NO_ERROR) {
      // A wrong code is only logged; the command is sent all the same.
      if (waitFade->what != RECALL_WAIT_FADE_COMMAND_CODE) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "WaitFadeMessage for subcue %li had wrong command code (%lu)!\n",
                        static_cast<long>(subcue), static_cast<unsigned long>(waitFade->what));
      }
      // The watcher is both the sender and the address filter, which is how isolated channels drop
      // out of the command.
      if (_isolatesWatcher.IsValid()) {
        (void)_isolatesWatcher->SendWaitFadeCommand(waitFade, AddressFilterRef(_isolatesWatcher));
      }
    }
    MessageRef autoSelects;
    // Unlike the wait/fade cache, auto-selects with another code are skipped without a log line.
    if (payload->FindMessage(CUE_NAME_AUTO_SELECT_CACHE, autoSelects) == B_NO_ERROR &&
        autoSelects->what == RECALL_AUTO_SELECTS_COMMAND_CODE) {
      // The cache is stored deflated, so it is inflated before being wrapped for the consoles.
      const MessageRef inflated = korvel::InflateMessage(autoSelects);
      MessageRef relay = korvel::GetMessageFromPool(CUE_REPLY_CONSOLE_MESSAGES);
      if (inflated.IsValid() && relay.IsValid() &&
          relay->AddMessage(CUE_NAME_MESSAGES, inflated) == B_NO_ERROR) {
        (void)SendMessageToGUIClients(0xFFFFFFFF, relay);
      }
    }
  }
}

// Writes one log line per recalled cue, for example "Recalled Cue #3 (Intro)". A cue that is
// unknown or has no name is still logged, by its number alone.
void KZ700CueProjectSession::HandleCuesRecalled(const Message& msg) {
  int32 cue;
  for (uint32 i = 0; msg.FindInt32(CUE_NAME_CUE_IDS, i, cue) == B_NO_ERROR; i++) {
    char text[64];
    (void)std::snprintf(text, sizeof(text), "Recalled Cue #%li", static_cast<long>(cue));
    String line(text);
    char path[48];
    (void)std::snprintf(path, sizeof(path), "vtproj/default/cues/%li", static_cast<long>(cue));
    const korvel::DataNode* node = GetDataNode(path);
    String name;
    if (node != nullptr && node->GetData().IsValid() &&
        node->GetData()->FindString(VEXO_DB_FIELD_NAME, name) == B_NO_ERROR) {
      line += " (";
      line += name;
      line += ")";
    }
    (void)AddLogEntry(VexoLogEntry(4, line, VEXO_LOG_SOURCE_CUED));
  }
}

}  // namespace vexo
