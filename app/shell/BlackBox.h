// BlackBox.h: the black-box collector: troubleshooting data from a frame controller, gathered
// through the controller's emergency debug shell (one TCP connection per shell command) into one
// text file that can be sent to support. Used by vtdo's blackbox command and by the console.
#ifndef VEXO_SHELL_BLACKBOX_H
#define VEXO_SHELL_BLACKBOX_H

#include <cstdio>

#include "korvel/message/Message.h"
#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace vexo {

// The controller's emergency debug shell port.
constexpr korvel::uint16 BLACKBOX_DEFAULT_SHELL_PORT = 24;
// How long the default command list is collected: 10 seconds.
constexpr korvel::uint64 BLACKBOX_DEFAULT_COLLECT_MICROS = 10000000;
// The most bytes of lines one buffered command keeps; what a shell sends beyond it is counted and
// noted at the end of its section, so a shell that never stops cannot fill the memory.
constexpr korvel::uint32 BLACKBOX_MAX_SECTION_BYTES = 8 * 1024 * 1024;

// The default command list, in the order its sections are made.
extern const char* const BLACKBOX_DEFAULT_COMMANDS[];
extern const korvel::uint32 BLACKBOX_NUM_DEFAULT_COMMANDS;  // 10

struct BlackBoxOptions {
  korvel::uint16 shellPort = BLACKBOX_DEFAULT_SHELL_PORT;
  korvel::uint64 collectMicros = BLACKBOX_DEFAULT_COLLECT_MICROS;
};

// GetDefaultBlackBoxFileName: "BlackBox_<address>_<local time>.txt" with every "/", ":" and blank
// of the address and the time replaced by "_", for the time timeMicros (microseconds since 1970).
korvel::String GetDefaultBlackBoxFileName(const char* address, korvel::uint64 timeMicros);

// DoBlackBox: the whole collection, in the calling thread. address: host name or dotted IPv4;
// fileName: null for the default name; command: null for the default list (collected for
// options.collectMicros, one section per command), else that command alone, written live to the
// file and standard output until the process is stopped. 0 after a normal end, -1 when the file
// could not be opened or the collection could not start, else the server loop's result.
int DoBlackBox(const char* address, const char* fileName, const char* command,
               const BlackBoxOptions& options = BlackBoxOptions());

// QuerySession: one shell command on its own connection: sends the command and keeps (or, live,
// writes at once) every line the shell answers; writes its section when it detaches.
class QuerySession : public korvel::AbstractReflectSession {
 public:
  QuerySession(FILE* file, const char* command, bool live);
  ~QuerySession() override;
  korvel::status_t AttachedToServer() override;
  void AboutToDetachFromServer() override;
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  const char* GetTypeName() const override { return "QuerySession"; }
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;
  void MessageReceivedFromSession(korvel::AbstractReflectSession&, const korvel::MessageRef&,
                                  void*) override {}

 private:
  FILE* _file;
  korvel::String _label;
  korvel::String _command;
  korvel::Queue<korvel::MessageRef> _lines;
  korvel::uint64 _keptBytes = 0;
  korvel::uint64 _droppedBytes = 0;
  bool _live;
};

// BlackBoxSession: the session without connection that starts the queries and ends the loop at
// the deadline.
class BlackBoxSession : public korvel::AbstractReflectSession {
 public:
  BlackBoxSession(FILE* file, korvel::uint32 controllerIP, const char* command,
                  const BlackBoxOptions& options);
  ~BlackBoxSession() override;
  korvel::status_t AttachedToServer() override;
  const char* GetTypeName() const override { return "BlackBoxSession"; }
  void MessageReceivedFromGateway(const korvel::MessageRef&, void*) override {}
  void MessageReceivedFromSession(korvel::AbstractReflectSession&, const korvel::MessageRef&,
                                  void*) override {}
  korvel::uint64 GetPulseTime(korvel::uint64 now, korvel::uint64 prevResult) override;
  void Pulse(korvel::uint64 now, korvel::uint64 scheduledTime) override;

  // SpawnQuerySession: a query for command, connected to the controller's shell port (without
  // connection when the controller's address is unknown, so that its section still appears).
  void SpawnQuerySession(const char* command, bool live);

 private:
  FILE* _file;
  korvel::uint32 _controllerIP;
  korvel::uint64 _deadline;
  const char* _command;
  BlackBoxOptions _options;
};

}  // namespace vexo

#endif
