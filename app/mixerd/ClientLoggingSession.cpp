/*
 * Follows the log of one project server and copies it into local text files, moving to a new file
 * when the current one is full. Once the connection completes, the session queues its node, the
 * user-name hint and the log subscription; node data that then arrives is unpacked, formatted and
 * written line by line. The log file is opened by the first entry rather than by the connection,
 * and _logFile alone tells whether one is open, while _connected decides whether a newly opened
 * file is announced to the project server. Pulse sends the pings, and the time of the last pong is
 * kept for the decision to call ReconnectToServer.
 */
#include "app/mixerd/ClientLoggingSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/util/SettingsFolder.h"
#include "korvel/message/MessageFields.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

const char* const LOGGING_SESSION_NODE_PREFIX = "vtlogger-";

namespace {

constexpr const char* kLoggerNodeName = "vtlogger";
constexpr const char* kUserNameHintNode = "unamehint";
constexpr const char* kUserNameHintField = "uname";
constexpr const char* kChatNameKey = "defaultchatname";
constexpr const char* kChatNameField = "name";
constexpr const char* kLogSubscription = "SUBSCRIBE:vtproj/log/*";
constexpr const char* kProjectLogNode = "log";
constexpr const char* kInsertField = "append";
// Names taken within one second get a counter; past this many the open gives up.
constexpr uint32 kMaxFileNameCounter = 1000;

constexpr int32 kProjectServerBasePort = 14002;
constexpr int32 kMaxInstance = 100;

}  // namespace

korvel::String MakeLoggingServerName(const korvel::String& host, uint16 port) {
  // The division drops the remainder, so ports 14002 to 14101 give instance 0 and 14102 gives 1.
  // It is done in int32 because a port below the base makes the difference negative: 2980 gives
  // -110, which the next line raises to 0.
  int32 instance = (static_cast<int32>(port) - kProjectServerBasePort) / 100;
  if (instance < 0) instance = 0;
  if (instance > kMaxInstance) instance = kMaxInstance;
  korvel::String name = host;
  if (instance != 0) {
    char suffix[16];
    snprintf(suffix, sizeof(suffix), "x%u", static_cast<unsigned>(instance));
    name += suffix;
  }
  return name;
}

// A _nextPing of 0 makes the first ping due at the first pulse. _lastPong starts at the present
// time, so the silence of a session that has not heard a pong yet is measured from its creation.
ClientLoggingSession::ClientLoggingSession(const korvel::String& serverName,
                                           const MixerServerTimings& timings)
    : _serverName(serverName),
      _timings(timings),
      _linesWritten(0),
      _nextPing(0),
      _lastPong(korvel::GetRunTime64()),
      _connected(false) {}

// Has no effect when AboutToDetachFromServer has already closed the file, because SetLogFileOpen
// returns early if the file is in the wanted state.
ClientLoggingSession::~ClientLoggingSession() { SetLogFileOpen(false, true); }

status_t ClientLoggingSession::AttachedToServer() {
  if (korvel::StorageReflectSession::AttachedToServer() != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  korvel::String node(LOGGING_SESSION_NODE_PREFIX);
  node += _serverName;
  // The node's Message stays empty, as the node name alone says which server is logged. Failing to
  // register fails the whole attach, since a later start command could not find a session without
  // its node.
  korvel::MessageRef blank = korvel::GetMessageFromPool();
  if (!blank.IsValid() || SetDataNode(node, blank, true, true, false) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "ClientLoggingSession:  couldn't register the logging node for [%s]\n",
                    _serverName.Cstr());
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

void ClientLoggingSession::AboutToDetachFromServer() {
  SetLogFileOpen(false, true);
  korvel::StorageReflectSession::AboutToDetachFromServer();
}

void ClientLoggingSession::MessageReceivedFromSession(korvel::AbstractReflectSession&,
                                                      const korvel::MessageRef&, void*) {}

// Runs after a reconnect as well as after the first connection, so the project server is given the
// node, the hint and the subscription anew each time.
void ClientLoggingSession::AsyncConnectCompleted() {
  korvel::StorageReflectSession::AsyncConnectCompleted();
  _connected = true;
  (void)SetNodeOnServer(kLoggerNodeName, nullptr, nullptr);
  (void)SendUserNameHint();
  korvel::MessageRef subscribe = korvel::GetMessageFromPool(korvel::PR_COMMAND_SETPARAMETERS);
  if (!subscribe.IsValid() || subscribe->AddBool(kLogSubscription, true) != korvel::B_NO_ERROR ||
      AddOutgoingMessage(subscribe) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "ClientLoggingSession:  couldn't subscribe to the log of [%s]\n",
                    _serverName.Cstr());
  }
}

bool ClientLoggingSession::ClientConnectionClosed() {
  // The log file stays open, so entries that arrive after a reconnect go on in the same file.
  _connected = false;
  return korvel::StorageReflectSession::ClientConnectionClosed();
}

status_t ClientLoggingSession::ReconnectToServer() {
  _connected = false;
  // Restarting the pong time keeps the old silence from counting against the new connection;
  // otherwise the next start command could ask for yet another reconnect before a pong had time to
  // arrive. The ping becomes due at once, and InvalidatePulseTime makes the changed time count in
  // the pulse schedule.
  _lastPong = korvel::GetRunTime64();
  _nextPing = 0;
  InvalidatePulseTime();
  return Reconnect();
}

void ClientLoggingSession::MessageReceivedFromGateway(const korvel::MessageRef& msg, void*) {
  if (!msg.IsValid()) return;
  switch (msg->what) {
    case korvel::PR_RESULT_PONG:
      _lastPong = korvel::GetRunTime64();
      break;
    case korvel::PR_RESULT_NODEDATA:
      HandleDataItems(*msg);
      break;
    case PROJECT_COMMAND_NAME_REQUEST:
      (void)SendUserNameHint();
      break;
    default:
      break;
  }
}

// One field can carry several items, hence the inner loop, which ends at the first index that is
// not found. An item of another type or one that cannot be unpacked is skipped, and the items
// after it are still written.
void ClientLoggingSession::HandleDataItems(const korvel::Message& msg) {
  korvel::MessageFieldNameIterator names(msg);
  const korvel::String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    korvel::MessageRef item;
    for (uint32 i = 0; msg.FindMessage(*name, i, item) == korvel::B_NO_ERROR; i++) {
      if (!item.IsValid() || item->what != VEXO_DB_TYPE_LOG_ENTRY) continue;
      VexoLogEntry entry;
      if (entry.SetFromArchive(*item) != korvel::B_NO_ERROR) continue;
      (void)WriteLogEntry(FormatLogEntryLine(entry));
    }
  }
  // Flushing once per message instead of once per line keeps large batches cheap. No file may be
  // open here, either because the message held no log entry or because opening failed.
  if (_logFile()) _logFile->FlushOutput();
}

uint64 ClientLoggingSession::GetPulseTime(uint64 now, uint64 prevResult) {
  const uint64 base = korvel::StorageReflectSession::GetPulseTime(now, prevResult);
  // The earlier time wins, so that neither the base class's own schedule nor the ping is held up
  // by the other.
  return (_nextPing < base) ? _nextPing : base;
}

void ClientLoggingSession::Pulse(uint64 now, uint64 scheduledTime) {
  korvel::StorageReflectSession::Pulse(now, scheduledTime);
  // A pulse can also come for the base class's time, before the ping is due.
  if (now < _nextPing) return;
  korvel::MessageRef ping = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  if (ping.IsValid()) (void)AddOutgoingMessage(ping);
  // Counted from now and not from the time that was due, so a late pulse leads to one ping and not
  // to a burst of them.
  _nextPing = now + _timings.pingInterval;
  InvalidatePulseTime();
}

status_t ClientLoggingSession::SetNodeOnServer(const char* node, const char* key,
                                               const char* value) {
  korvel::MessageRef set = korvel::GetMessageFromPool(korvel::PR_COMMAND_SETDATA);
  korvel::MessageRef data = korvel::GetMessageFromPool();
  if (!set.IsValid() || !data.IsValid()) return korvel::B_ERROR;
  if (key != nullptr && value != nullptr && data->AddString(key, value) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (set->AddMessage(node, data) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return AddOutgoingMessage(set);
}

status_t ClientLoggingSession::SendUserNameHint() {
  // The registry is read on each call, so a name stored after connecting is found when the project
  // server sends PROJECT_COMMAND_NAME_REQUEST.
  korvel::Message chat;
  korvel::String name;
  if (LoadMessageFromRegistry(kChatNameKey, chat) != korvel::B_NO_ERROR ||
      chat.FindString(kChatNameField, name) != korvel::B_NO_ERROR) {
    return korvel::B_NO_ERROR;
  }
  return SetNodeOnServer(kUserNameHintNode, kUserNameHintField, name.Cstr());
}

korvel::String ClientLoggingSession::FormatLogEntryLine(const VexoLogEntry& entry) {
  const int64 created = entry.GetCreationTime();
  korvel::String line = (created == 0)
                            ? korvel::String("Unknown")
                            : korvel::GetHumanReadableTimeString(static_cast<uint64>(created), 1);
  line += ": [";
  line += VexoLogEntry::GetSourceIDString(entry.GetSourceID());
  line += "] [";
  line += korvel::GetLogLevelKeyword(entry.GetSeverity());
  line += "] [";
  line += entry.GetName();
  line += "]";
  if (!entry.GetComment().IsEmpty()) {
    line += " [";
    line += entry.GetComment();
    line += "]";
  }
  return line;
}

korvel::String ClientLoggingSession::MakeLogFileName(const korvel::String& serverName,
                                                     const korvel::String& localTimeText,
                                                     uint32 counter) {
  korvel::String name("Vantrel_Log_");
  name += serverName;
  name += "_";
  name += localTimeText;
  if (counter > 1) {
    char suffix[16];
    snprintf(suffix, sizeof(suffix), "_%u", static_cast<unsigned>(counter));
    name += suffix;
  }
  // The replacement covers the server name too, so a "/" in it cannot lead into another folder:
  // "../x" becomes ".._x".
  name.Replace('/', '_');
  name.Replace(':', '_');
  name.Replace(' ', '_');
  name += ".txt";
  return name;
}

status_t ClientLoggingSession::WriteRaw(const korvel::String& text) {
  if (!_logFile()) return korvel::B_ERROR;
  const char* p = text.Cstr();
  uint32 left = text.Length();
  // Write may take only part of the text: with 10 bytes left and 4 taken, the next round starts at
  // the fifth byte with 6 left. A result of 0 counts as a failure, as the loop would make no
  // progress on it.
  while (left > 0) {
    const int32 w = _logFile->Write(p, left);
    if (w <= 0) return korvel::B_ERROR;
    p += w;
    left -= static_cast<uint32>(w);
  }
  return (_logFile->Write("\n", 1) == 1) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

status_t ClientLoggingSession::WriteLogEntry(const korvel::String& text) {
  // The limit is checked before a line is written, so a file with 50,000 entry lines stays open
  // until the next entry comes. Closing it resets _linesWritten, and the call below then opens its
  // successor; with a file already open that call does nothing, and after a failed open it tries
  // again for each new entry.
  if (_logFile() && _linesWritten >= kMaxLogFileLines) SetLogFileOpen(false, false);
  SetLogFileOpen(true, false);
  if (!_logFile()) return korvel::B_ERROR;
  _linesWritten++;
  return WriteRaw(text);
}

status_t ClientLoggingSession::OpenLogFile() {
  korvel::String folder = GetSettingsFolder(SETTINGS_LOGS_FOLDER, true);
  if (!IsExistingFolder(folder)) folder = korvel::String();
  // Taken once, so that the names tried below differ only in their counter.
  const korvel::String when = korvel::GetHumanReadableTimeString(korvel::GetCurrentTime64(), 0);
  for (uint32 counter = 1; counter <= kMaxFileNameCounter; counter++) {
    korvel::String path = folder;
    if (!path.IsEmpty()) path += "/";
    path += MakeLogFileName(_serverName, when, counter);
    // O_EXCL makes the existence check and the creation one step, so an existing file is not
    // overwritten. Only EEXIST moves on to the next counter; another error would meet the next
    // name as well and ends the search.
    const int fd = open(path.Cstr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    FILE* file = (fd >= 0) ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
      // fdopen takes over the descriptor only when it succeeds, so after a failure it still has to
      // be closed here.
      if (fd >= 0) (void)close(fd);
      printf("Error, couldn't open log file [%s]!\n", path.Cstr());
      return korvel::B_ERROR;
    }
    _logFile.SetRef(new korvel::FileDataIO(file));
    _currentFilePath = path;
    return korvel::B_NO_ERROR;
  }
  printf("Error, couldn't open log file [%s]!\n", MakeLogFileName(_serverName, when, 1).Cstr());
  return korvel::B_ERROR;
}

void ClientLoggingSession::SetLogFileOpen(bool open, bool ending) {
  if (open == (_logFile() != nullptr)) return;
  // The begin and end lines go through WriteRaw, which does not count, so only entry lines use up
  // the limit.
  _linesWritten = 0;
  if (!open) {
    korvel::String end("------------ END LOGGING SESSION: [");
    end += _currentFilePath;
    end += "] (";
    end += ending ? "hostd exiting" : "maximum log file size reached";
    end += ")";
    (void)WriteRaw(end);
    _logFile->FlushOutput();
    _logFile.Reset();
    return;
  }
  if (OpenLogFile() != korvel::B_NO_ERROR) return;
  korvel::String begin("------------ BEGIN LOGGING SESSION: [");
  begin += _currentFilePath;
  begin += "]";
  (void)WriteRaw(begin);
  // This only queues a message. The announcement is written to the file when it comes back through
  // the subscription, and then counts as an ordinary entry line.
  if (_connected) AnnounceLogFile();
}

void ClientLoggingSession::AnnounceLogFile() {
  korvel::String text("Vantrel is logging to file [");
  text += _currentFilePath;
  text += "]";
  const VexoLogEntry entry(VEXO_LOG_ENTRY_DEFAULT_SEVERITY, text, VEXO_LOG_SOURCE_NONE);
  korvel::MessageRef archive = korvel::GetMessageFromPool();
  korvel::MessageRef insert = korvel::GetMessageFromPool(PROJECT_COMMAND_INSERT);
  if (!archive.IsValid() || !insert.IsValid() ||
      entry.SaveToArchive(*archive) != korvel::B_NO_ERROR ||
      insert->AddString(korvel::PR_NAME_KEYS, kProjectLogNode) != korvel::B_NO_ERROR ||
      insert->AddMessage(kInsertField, archive) != korvel::B_NO_ERROR ||
      AddOutgoingMessage(insert) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "ClientLoggingSession:  couldn't announce the log file of [%s]\n",
                    _serverName.Cstr());
  }
}

}  // namespace vexo
