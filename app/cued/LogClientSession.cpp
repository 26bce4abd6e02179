// The HTML log page: built once per connection from the project log, written, then the end.
#include "app/cued/LogClientSession.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/cued/CueProtocol.h"
#include "app/db/VexoLogEntry.h"
#include "korvel/iogateway/RawDataMessageIOGateway.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSessionRef;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::int32;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;
using korvel::uint64;

namespace {

uint64 DefaultLocalClock() { return korvel::GetCurrentTime64(1); }

// One clock serves all sessions in the process, and a change affects every page built afterwards.
LogClientSession::LocalClock gLocalClock = &DefaultLocalClock;

// The two leading wildcards stand for host and session, so the log is found whichever session
// holds it.
constexpr const char* kLogNodePattern = "*/*/vtproj/log";
constexpr uint32 kTimeColumn = 19;

// The width counts only what this call adds, not what out already holds. Longer text is kept
// whole, and text is not escaped, so pass only text without HTML characters.
void AppendPadded(std::string& out, const char* text, size_t width) {
  const size_t start = out.size();
  out += text;
  while (out.size() - start < width) out += ' ';
}

void AppendEntryLine(const VexoLogEntry& entry, std::string& out) {
  // Lower numbers are more severe, so this makes warnings and everything worse bold.
  const bool bold = entry.GetSeverity() <= korvel::LOG_LEVEL_WARNING;
  if (bold) out += "<b>";
  out += "<i>";
  char keyword[5] = {0, 0, 0, 0, 0};
  // At most 4 characters are copied into 5 zeroed bytes, so the keyword is always terminated.
  // Padding it to 5 then leaves at least one space before the time.
  std::strncpy(keyword, korvel::GetLogLevelKeyword(entry.GetSeverity()), 4);
  AppendPadded(out, keyword, 5);
  // The stored time is already local: it is printed as it is, without a zone conversion.
  const korvel::int64 created = entry.GetCreationTime();
  // A creation time of 0 means no time and prints 19 spaces, which keeps the names aligned. The
  // temporary String lives until the end of this whole call, so the pointer from Cstr stays valid
  // while it is copied.
  AppendPadded(out,
               created != 0
                   ? korvel::GetHumanReadableTimeString(static_cast<uint64>(created), 1).Cstr()
                   : "",
               kTimeColumn);
  out += "</i> ";
  AppendHtmlEscaped(entry.GetName().Cstr(), out);
  if (bold) out += "</b>";
  if (entry.GetComment().HasChars()) {
    out += "<i>[";
    AppendHtmlEscaped(entry.GetComment().Cstr(), out);
    out += "]</i>";
  }
  out += "\r\n";
}

}  // namespace

void AppendHtmlEscaped(const char* text, std::string& out) {
  // Each input character is looked at once and the output is never read again, so the "&" of a
  // reference is not escaped a second time: "<a>" becomes "&lt;a&gt;". The text must not be null.
  for (const char* c = text; *c != '\0'; c++) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += *c; break;
    }
  }
}

status_t BuildLogPageBody(const DataNode& logNode, const char* nowText, std::string& out) {
  const korvel::Queue<const char*>* index = logNode.GetIndex();
  // A pooled node may keep an emptied index object: an empty index counts as none.
  if (index == nullptr || index->IsEmpty()) return B_ERROR;
  out += "<html><body><h1>OKV Netspool Log -- generated at ";
  out += nowText;
  out += "</h1><hr><pre>";
  VexoLogEntry entry;
  // The counter runs from the number of items down to 1 and the index uses i - 1. An unsigned
  // counter tested with >= 0 would never stop.
  for (uint32 i = index->GetNumItems(); i > 0; i--) {
    const DataNode* child = logNode.GetChild((*index)[i - 1]);
    if (child == nullptr || !child->GetData().IsValid()) continue;
    // The entry is reused, so it is reset first; otherwise a field that the next archive doesn't
    // set could keep the previous entry's value.
    entry = VexoLogEntry();
    if (entry.SetFromArchive(*child->GetData()) != B_NO_ERROR) continue;
    AppendEntryLine(entry, out);
  }
  out += "</pre></body></html>\r\n";
  return B_NO_ERROR;
}

status_t BuildLogPageReply(const DataNode& logNode, const char* nowText, std::string& out) {
  std::string body;
  // Most entries are short: this saves most of the regrowth at the usual log sizes.
  if (logNode.GetIndex() != nullptr) body.reserve(256 + logNode.GetIndex()->GetNumItems() * 96);
  // The body is built first because the header states its length. On failure nothing has been
  // added to out yet.
  if (BuildLogPageBody(logNode, nowText, body) != B_NO_ERROR) return B_ERROR;
  // The fixed header text is 82 characters and a 64-bit length adds at most 20 digits, so 160
  // bytes always hold it and n is the full length.
  char header[160];
  const int n = std::snprintf(header, sizeof(header),
                              "HTTP/1.0 200  OK\r\ncontent-type: text/html\r\nconnection: "
                              "close\r\ncontent-length: %zu\r\n\r\n",
                              body.size());
  out.reserve(out.size() + static_cast<size_t>(n) + body.size() + 2);
  out.append(header, static_cast<size_t>(n));
  out += body;
  // These two bytes come after the content and are not counted in content-length.
  out += "\r\n";
  return B_NO_ERROR;
}

LogClientSession::LogClientSession() : _queued(0), _inputEnded(false) {}

void LogClientSession::SetLocalClock(LocalClock clock) {
  gLocalClock = (clock != nullptr) ? clock : &DefaultLocalClock;
}

status_t LogClientSession::AttachedToServer() {
  // The base attach has to come first, because the shared data tree is read right after it.
  if (CueSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  DataNode* root = (GetSharedData() != nullptr) ? GetSharedData()->root : nullptr;
  NodePathMatcher matcher;
  if (root != nullptr && matcher.PutPathString(kLogNodePattern, korvel::QueryFilterRef()) ==
                             B_NO_ERROR) {
    (void)matcher.DoTraversal(GetLogDataCallbackFunc, this, *root, false, nullptr);
  }
  // Without a queued reply DoOutput would have nothing to finish, so the session must be ended
  // here. The attach itself still counts as successful.
  if (_queued == 0) EndSession();
  return B_NO_ERROR;
}

int LogClientSession::GetLogDataCallbackFunc(korvel::StorageReflectSession* session,
                                             DataNode& node, void*) {
  // The cast holds because AttachedToServer passes its own this to the traversal.
  return static_cast<LogClientSession*>(session)->GetLogDataCallback(node);
}

int LogClientSession::GetLogDataCallback(DataNode& logNode) {
  const String now = korvel::GetHumanReadableTimeString(gLocalClock(), 1);
  std::string reply;
  // The node's own depth keeps the walk going; a smaller one would skip the logs of the other
  // sessions of the same host.
  const int goOn = static_cast<int>(logNode.GetDepth());
  // A log without entries is skipped without being counted, and the walk goes on, since another
  // session's log may still give a page.
  if (BuildLogPageReply(logNode, now.Cstr(), reply) != B_NO_ERROR) return goOn;
  MessageRef msg = korvel::GetMessageFromPool(korvel::PR_COMMAND_RAW_DATA);
  if (!msg.IsValid() ||
      msg->AddData(korvel::PR_NAME_RAW_DATA, korvel::TYPE_CODE_RAW, reply.data(),
                   static_cast<uint32>(reply.size())) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return goOn;
  }
  const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
  // Only replies that the gateway accepted are counted, so if every one fails AttachedToServer
  // sees 0 and ends the session.
  if (gateway.IsValid() && gateway->AddOutgoingMessage(msg) == B_NO_ERROR) _queued++;
  return goOn;
}

korvel::AbstractMessageIOGatewayRef LogClientSession::CreateGateway() {
  korvel::AbstractMessageIOGateway* gateway = new (std::nothrow) korvel::RawDataMessageIOGateway;
  if (gateway == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractMessageIOGatewayRef(gateway);
}

int32 LogClientSession::DoInput(korvel::AbstractGatewayMessageReceiver& receiver,
                                uint32 maxBytes) {
  if (_inputEnded) return 0;
  const int32 got = CueSession::DoInput(receiver, maxBytes);
  // A browser may close its sending side right after the request. A negative result passed on
  // would end the session with the page half sent, so it is turned into 0 while output is pending.
  // With nothing left to write, the error goes through as usual.
  if (got < 0 && HasBytesToOutput()) {
    _inputEnded = true;
    return 0;
  }
  return got;
}

bool LogClientSession::IsReadyForInput() const {
  // A socket at its end of stream stays readable, so without this check the server loop would wake
  // again and again for nothing.
  return !_inputEnded && CueSession::IsReadyForInput();
}

int32 LogClientSession::DoOutput(uint32 maxBytes) {
  const int32 written = CueSession::DoOutput(maxBytes);
  // A partial write leaves bytes in the gateway, and the session stays for the next call. A
  // negative result is only returned, and ending the session is then left to the caller.
  if (written >= 0 && !HasBytesToOutput()) EndSession();
  return written;
}

// The client's address is not looked at, so every connection gets a session of the same kind.
AbstractReflectSessionRef LogClientSessionFactory::CreateSession(const String&) {
  LogClientSession* session = new (std::nothrow) LogClientSession;
  if (session == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return AbstractReflectSessionRef();
  }
  return AbstractReflectSessionRef(session);
}

}  // namespace vexo
