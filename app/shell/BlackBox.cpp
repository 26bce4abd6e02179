/*
 * Collects the answers of a controller's debug shell into one text file. DoBlackBox opens the
 * file, looks up the address and runs a server loop with a BlackBoxSession, which adds a
 * QuerySession for each command. The query sessions share the one FILE: a buffered query holds its
 * lines in memory and writes them as one block when it detaches, so sections do not mix, while a
 * live query writes its lines on arrival. The file must stay open until the server has been
 * cleaned up, because sections are still written while sessions detach.
 */
#include "app/shell/BlackBox.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "korvel/iogateway/PlainTextMessageIOGateway.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::AbstractReflectSessionRef;
using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;
using korvel::uint64;

// A const array at namespace scope is private to its source file by default; the extern
// declaration in the header, seen first, is what lets other files link to this list and its count.
const char* const BLACKBOX_DEFAULT_COMMANDS[] = {
    "top -d 1",
    "/root/kzgrxd mem",
    "/root/kzgrxd trace",
    "ps -aux",
    "cat /proc/kmsg",
    "/bin/smartctl -a /dev/sda",
    "/bin/smartctl -a /dev/sdb",
    "/bin/smartctl -a /dev/sdc",
    "/bin/smartctl -a /dev/sdd",
    "/bin/arpscan",
};
const uint32 BLACKBOX_NUM_DEFAULT_COMMANDS =
    sizeof(BLACKBOX_DEFAULT_COMMANDS) / sizeof(BLACKBOX_DEFAULT_COMMANDS[0]);

namespace {

String LocalTimeText() { return korvel::GetHumanReadableTimeString(korvel::GetCurrentTime64(), 0); }

// OpenOutputFile: the file replaced (never through a symbolic link), owner-only; null on failure.
FILE* OpenOutputFile(const char* name) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a link's
  // target is not truncated.
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  // fdopen takes the descriptor over only when it succeeds; after a failure it still has to be
  // closed here.
  if (f == nullptr) close(fd);
  return f;
}

}  // namespace

String GetDefaultBlackBoxFileName(const char* address, uint64 timeMicros) {
  std::string name = "BlackBox_";
  name += (address != nullptr) ? address : "";
  name += "_";
  name += korvel::GetHumanReadableTimeString(timeMicros, 0).Cstr();
  for (char& c : name) {
    if (c == '/' || c == ':' || c == ' ') c = '_';
  }
  name += ".txt";
  return String(name.c_str());
}

QuerySession::QuerySession(FILE* file, const char* command, bool live)
    : _file(file), _label(String("edebug ").Append(command)), _command(command), _live(live) {}

QuerySession::~QuerySession() = default;

status_t QuerySession::AttachedToServer() {
  if (AbstractReflectSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  if (!GetGateway().IsValid()) return B_NO_ERROR;  // no controller to ask: an empty section
  MessageRef request = korvel::GetMessageFromPool(korvel::PR_COMMAND_TEXT_STRINGS);
  if (!request.IsValid() ||
      request->AddString(korvel::PR_NAME_TEXT_LINE, _command.Append("\n\n\n\n")) != B_NO_ERROR) {
    return B_ERROR;
  }
  return AddOutgoingMessage(request);
}

void QuerySession::AboutToDetachFromServer() {
  fprintf(_file, "\n\n------------------------------------------\n");
  fprintf(_file, "Begin debug data dump for command [%s]\n", _label.Cstr());
  for (uint32 i = 0; i < _lines.GetNumItems(); i++) {
    const char* line = nullptr;
    for (uint32 j = 0; _lines[i]->FindString(korvel::PR_NAME_TEXT_LINE, j, line) == B_NO_ERROR; j++) {
      fprintf(_file, "%s\n", line);
    }
  }
  if (_droppedBytes > 0) {
    fprintf(_file, "[%llu further bytes not kept]\n", static_cast<unsigned long long>(_droppedBytes));
  }
  fflush(_file);
  _lines.Clear();
  AbstractReflectSession::AboutToDetachFromServer();
}

korvel::AbstractMessageIOGatewayRef QuerySession::CreateGateway() {
  korvel::PlainTextMessageIOGateway* gw = new (std::nothrow) korvel::PlainTextMessageIOGateway();
  if (gw == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractMessageIOGatewayRef(gw);
}

void QuerySession::MessageReceivedFromGateway(const MessageRef& msg, void*) {
  if (!msg.IsValid()) return;
  if (_live) {
    // One time is taken for the whole message, so lines that arrive together carry the same stamp.
    const String now = LocalTimeText();
    const char* line = nullptr;
    for (uint32 j = 0; msg->FindString(korvel::PR_NAME_TEXT_LINE, j, line) == B_NO_ERROR; j++) {
      fprintf(_file, "%s: [%s]\n", now.Cstr(), line);
      printf("%s: [%s]\n", now.Cstr(), line);
    }
    // Flushed after each message so that the output can be followed while the command runs.
    fflush(_file);
    fflush(stdout);
    return;
  }
  uint64 bytes = 0;
  const char* line = nullptr;
  for (uint32 j = 0; msg->FindString(korvel::PR_NAME_TEXT_LINE, j, line) == B_NO_ERROR; j++) {
    bytes += strlen(line) + 1;
  }
  // A message is kept or dropped whole, and reaching the limit exactly still fits: with 8388600
  // bytes kept, a 7-character line and its newline make 8388608 and stay, while an 8-character
  // line is counted as dropped. Dropped bytes do not raise _keptBytes, so a later, shorter message
  // can still be kept. A failed AddTail counts as dropped too.
  if (_keptBytes + bytes > BLACKBOX_MAX_SECTION_BYTES || _lines.AddTail(msg) != B_NO_ERROR) {
    _droppedBytes += bytes;
    return;
  }
  _keptBytes += bytes;
}

// file and command are borrowed pointers, and both must outlive the session. The deadline starts
// at never, so a live command is not ended by Pulse.
BlackBoxSession::BlackBoxSession(FILE* file, uint32 controllerIP, const char* command,
                                 const BlackBoxOptions& options)
    : _file(file),
      _controllerIP(controllerIP),
      _deadline(korvel::KORVEL_TIME_NEVER),
      _command(command),
      _options(options) {}

BlackBoxSession::~BlackBoxSession() = default;

status_t BlackBoxSession::AttachedToServer() {
  if (AbstractReflectSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  if (_command != nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Sending command [%s]...\n", _command);
    SpawnQuerySession(_command, true);
  } else {
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Retrieve GRX state data...  This will take about %llu seconds, please wait.\n",
                    static_cast<unsigned long long>(_options.collectMicros / 1000000));
    for (uint32 i = 0; i < BLACKBOX_NUM_DEFAULT_COMMANDS; i++) {
      SpawnQuerySession(BLACKBOX_DEFAULT_COMMANDS[i], false);
    }
    // The collection time starts after the queries were added. The new deadline changes what
    // GetPulseTime answers, so the earlier pulse time is invalidated.
    _deadline = korvel::GetRunTime64() + _options.collectMicros;
    InvalidatePulseTime();
  }
  return B_NO_ERROR;
}

uint64 BlackBoxSession::GetPulseTime(uint64 now, uint64 prevResult) {
  const uint64 base = AbstractReflectSession::GetPulseTime(now, prevResult);
  return (_deadline < base) ? _deadline : base;
}

void BlackBoxSession::Pulse(uint64 now, uint64 scheduledTime) {
  AbstractReflectSession::Pulse(now, scheduledTime);
  if (now >= _deadline && GetOwner() != nullptr) GetOwner()->EndServer();
}

void BlackBoxSession::SpawnQuerySession(const char* command, bool live) {
  QuerySession* q = new (std::nothrow) QuerySession(_file, command, live);
  // ref holds the session before any later step can fail, so no path has to delete it by hand.
  AbstractReflectSessionRef ref(q);
  status_t ret = B_ERROR;
  if (q != nullptr && GetOwner() != nullptr) {
    ret = (_controllerIP != 0)
              ? GetOwner()->AddNewConnectSession(ref, _controllerIP, _options.shellPort)
              : GetOwner()->AddNewSession(ref);
  }
  // A failed query is only logged; the remaining commands are still tried.
  if (ret != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't spawn emergency session for [%s]!\n", command);
  }
}

int DoBlackBox(const char* address, const char* fileName, const char* command,
               const BlackBoxOptions& options) {
  const String name = (fileName != nullptr)
                          ? String(fileName)
                          : GetDefaultBlackBoxFileName(address, korvel::GetCurrentTime64());
  FILE* file = OpenOutputFile(name.Cstr());
  if (file == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't open black box output file [%s]\n",
                    name.Cstr());
    return -1;
  }
  fprintf(file, "This file is the troubleshooting/black box information file for [%s]\n\n",
          name.Cstr());
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "Writing debug output to file: [%s]\n", name.Cstr());

  const uint32 ip = korvel::GetHostByName((address != nullptr) ? address : "", false);
  // Not a reason to stop: with address 0 the queries are added without a connection and the file
  // still gets its section headers.
  if (ip == 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't look up the controller address [%s]\n",
                    (address != nullptr) ? address : "");
  }
  int result = -1;
  {
    korvel::ReflectServer server;
    BlackBoxSession* session = new (std::nothrow) BlackBoxSession(file, ip, command, options);
    AbstractReflectSessionRef ref(session);
    if (session == nullptr || server.AddNewSession(ref) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't create black box session!\n");
    } else {
      // SIGTERM and SIGINT end a live collection cleanly: every section is still written.
      server.SetSignalHandlingEnabled(true);
      result = server.ServerProcessLoop();
      server.SetSignalHandlingEnabled(false);
      if (result != 0) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR, "blackbox server exiting with an error.\n");
      }
    }
    // Sessions still attached write their sections as they detach, so the cleanup and the end of
    // the server's scope have to come before fclose.
    server.Cleanup();
  }
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "Black box sequence complete.  Debug information is in file [%s]\n", name.Cstr());
  fclose(file);
  return result;
}

}  // namespace vexo
