// LogClientSession.h: the project log as a web page. Every connection to the log port gets one
// HTTP/1.0 reply with an HTML page listing the project log (vtproj/log), newest entry first, and
// is then closed. What the browser sends is read and dropped unlooked-at, so every path and every
// method gets the same page; with no log (or a log without entries in its ordered index) the connection closes
// without a byte. Every text taken from a log entry is HTML-escaped.
//
// One thread, the server loop's. The page is built when the connection is accepted, so it shows
// the log as it was then.
#ifndef VEXO_CUED_LOGCLIENTSESSION_H
#define VEXO_CUED_LOGCLIENTSESSION_H

#include <string>

#include "app/cued/CueServer.h"
#include "korvel/reflector/ReflectSessionFactory.h"

namespace vexo {

// AppendHtmlEscaped: text onto out with &, <, >, " and ' written as character references.
void AppendHtmlEscaped(const char* text, std::string& out);

// BuildLogPageBody: the page's HTML for one log node: the heading with nowText, then one line per
// log entry from the last of the node's ordered index to the first (children missing, without
// data or not log entries are left out), then the closing tags. -1, out untouched, when the node
// keeps no ordered index or an empty one.
korvel::status_t BuildLogPageBody(const korvel::DataNode& logNode, const char* nowText,
                                  std::string& out);

// BuildLogPageReply: the bytes on the connection for one log node: the header with the body's
// length, the body and the two trailing bytes "\r\n". -1 as BuildLogPageBody.
korvel::status_t BuildLogPageReply(const korvel::DataNode& logNode, const char* nowText,
                                   std::string& out);

class LogClientSession : public CueSession {
 public:
  // LocalClock: the current local wall-clock time in microseconds (GetCurrentTime64(1) by
  // default); tests fix it.
  using LocalClock = korvel::uint64 (*)();

  LogClientSession();
  ~LogClientSession() override = default;

  // AttachedToServer: the storage attach (-1 when it fails), then one reply queued per node
  // matching "*/*/vtproj/log"; with none queued the session ends at once. 0.
  korvel::status_t AttachedToServer() override;
  // CreateGateway: a raw-data gateway: the reply goes out unframed, the browser's bytes come in
  // as raw chunks that are dropped.
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  // DoInput: the browser's bytes are read and dropped (so that closing the connection does not
  // reset it under the reply). Its end of the stream, while the reply is still going out, only
  // stops the reading.
  korvel::int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver,
                        korvel::uint32 maxBytes) override;
  bool IsReadyForInput() const override;
  // DoOutput: the gateway writes; once nothing is left the session ends (the connection closes).
  korvel::int32 DoOutput(korvel::uint32 maxBytes) override;
  void MessageReceivedFromGateway(const korvel::MessageRef&, void*) override {}
  void MessageReceivedFromSession(korvel::AbstractReflectSession&, const korvel::MessageRef&,
                                  void*) override {}
  const char* GetTypeName() const override { return "Log Client"; }

  // GetLogDataCallback: builds and queues the reply for one log node. Always the node's depth
  // (the walk goes on to every other log).
  int GetLogDataCallback(korvel::DataNode& logNode);
  static int GetLogDataCallbackFunc(korvel::StorageReflectSession* session,
                                    korvel::DataNode& node, void* userData);

  static void SetLocalClock(LocalClock clock);

 private:
  korvel::uint32 _queued;
  bool _inputEnded;
};

class LogClientSessionFactory : public korvel::ReflectSessionFactory {
 public:
  // CreateSession: a new LogClientSession, or a null reference (logged) without memory.
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String& clientAddress) override;
};

}  // namespace vexo

#endif
