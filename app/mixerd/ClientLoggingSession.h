// ClientLoggingSession.h: the host daemon's automatic log of one project server. An outgoing
// connection that speaks the storage protocol, subscribes to the project's log, and writes every
// log entry that arrives as one line of text into a log file in the settings folder's "OKV_Logs"
// (or, when that folder cannot be made, into the daemon's working folder). It pings the server
// regularly; a start-logging command that finds it without a pong for too long makes it connect
// again (MixerClientSession.h). It also tells the project server the console user's chat name.
//
// Log files: "Vantrel_Log_<server>_<local time>.txt" with every "/", ":" and blank of the name
// replaced by "_" (a name already taken gets "_2", "_3" ... before ".txt"), mode 0644, at most
// 50,000 entry lines each between a begin and an end line.
//
// The session registers its name ("vtlogger-<server>" in the daemon's tree) as soon as it is
// attached, so a second start-logging command for the same server finds it even while its
// connection is still on its way.
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_CLIENTLOGGINGSESSION_H
#define VEXO_MIXERD_CLIENTLOGGINGSESSION_H

#include "app/db/VexoLogEntry.h"
#include "app/mixerd/MixerServerTimings.h"
#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/util/FileDataIO.h"

namespace vexo {

// The what codes it sends and answers beside the storage protocol.
constexpr uint32 PROJECT_COMMAND_INSERT = korvel::FourCC("CueC");
constexpr uint32 PROJECT_COMMAND_NAME_REQUEST = korvel::FourCC("Cp2r");

// The node prefix under which a logging session registers in the daemon's own tree.
extern const char* const LOGGING_SESSION_NODE_PREFIX;  // "vtlogger-"

// MakeLoggingServerName: the name a project server's log goes by: host, followed by "x" and the
// instance ((port - 14002) / 100, kept within 0 to 100) when that is not 0.
korvel::String MakeLoggingServerName(const korvel::String& host, korvel::uint16 port);

// Entry lines per log file.
constexpr uint32 kMaxLogFileLines = 50000;

class ClientLoggingSession : public korvel::StorageReflectSession {
 public:
  // serverName: the project server's address text, with "x" and the instance when that is not 0.
  ClientLoggingSession(const korvel::String& serverName,
                       const MixerServerTimings& timings = MixerServerTimings());
  // Closes an open file ("hostd exiting").
  ~ClientLoggingSession() override;

  // Attaches as a storage session and registers the session's name node.
  status_t AttachedToServer() override;
  // Closes the open file with the reason "hostd exiting", then detaches.
  void AboutToDetachFromServer() override;
  // Everything that other sessions of the daemon pass on is ignored.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // Sets "vtlogger" on the project server, sends the user-name hint and subscribes to the log.
  void AsyncConnectCompleted() override;
  bool ClientConnectionClosed() override;
  // Pongs, log entries ('!Pr2') and the name request ('Cp2r') from the project server.
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;
  const char* GetTypeName() const override { return "ClientLoggingSession"; }
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  // Pings the project server when the next ping is due.
  void Pulse(uint64 now, uint64 scheduledTime) override;

  // ReconnectToServer: connects again (queued output dropped); the silence timer starts anew.
  status_t ReconnectToServer();

  // SetNodeOnServer: queues a '!Pc4' setting node to a Message that holds key = value when both
  // are given (an empty Message otherwise). -1 when it cannot be built or queued.
  status_t SetNodeOnServer(const char* node, const char* key, const char* value);
  // SendUserNameHint: sets "unamehint" to the registry's "defaultchatname" "name", when present.
  // 0 also when there is nothing to send.
  status_t SendUserNameHint();

  // WriteLogEntry: writes one line, opening (or rotating to) a file as needed. -1 when no file
  // could be opened or the write failed (the rest of that line is dropped).
  status_t WriteLogEntry(const korvel::String& text);

  // FormatLogEntryLine: "<time>: [<source>] [<level>] [<text>]" plus " [<comment>]" when the
  // comment is not empty; the time "Unknown" for 0, else the creation time as UTC.
  static korvel::String FormatLogEntryLine(const VexoLogEntry& entry);
  // MakeLogFileName: "Vantrel_Log_" + server + "_" + localTimeText, every "/", ":" and blank
  // replaced by "_", with "_<counter>" when counter is above 1, then ".txt".
  static korvel::String MakeLogFileName(const korvel::String& serverName,
                                        const korvel::String& localTimeText, uint32 counter);

  const korvel::String& GetServerName() const { return _serverName; }
  const korvel::String& GetCurrentFilePath() const { return _currentFilePath; }
  uint32 GetLinesWritten() const { return _linesWritten; }
  uint64 GetLastPongTime() const { return _lastPong; }
  bool IsConnected() const { return _connected; }
  bool IsLogFileOpen() const { return _logFile() != nullptr; }

 private:
  // Opens or closes the log file; ending picks the end reason "hostd exiting".
  void SetLogFileOpen(bool open, bool ending);
  status_t OpenLogFile();
  status_t WriteRaw(const korvel::String& text);
  // Adds the entry "Vantrel is logging to file [path]" to the project's log.
  void AnnounceLogFile();
  void HandleDataItems(const korvel::Message& msg);

  korvel::String _serverName;
  MixerServerTimings _timings;
  korvel::String _currentFilePath;
  uint32 _linesWritten;
  korvel::Ref<korvel::FileDataIO> _logFile;
  uint64 _nextPing;
  uint64 _lastPong;
  bool _connected;
};

}  // namespace vexo

#endif
