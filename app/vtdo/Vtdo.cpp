/*
 * VtdoMain sets up the library and the address translator, reads the ports, then either runs the
 * black-box collection or has the arguments turned into a request and delivers it. Status 2 means
 * unusable ports, arguments or shell port setting, 1 a refused request or a failed collection.
 * Otherwise the status is the one DeliverRequest or RunBlackBox returns.
 */
#include "app/vtdo/Vtdo.h"

#include <cstdlib>
#include <cstring>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/shell/BlackBox.h"
#include "app/util/ReleaseVersion.h"
#include "app/vtdo/CommandRelay.h"
#include "app/vtdo/CommandTranslation.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {

void PrintVtdoUsage(FILE* out) {
  // VtdoProcess_test.cpp compares the title and the usage lines character by character, so a
  // change here needs the same change there.
  fprintf(out, "%s\n\n", GetKZReleaseVersionTitle("vtdo", true));
  fputs(
      "Usage: vtdo (server_ip_address) (command)\n"
      "Where (command) is one of the following:\n"
      "  go [cuelistplayer]\n"
      "  stop [cuelistplayer]\n"
      "  top [cuelistplayer]\n"
      "  bottom [cuelistplayer]\n"
      "  prev [cuelistplayer]\n"
      "  next [cuelistplayer]\n"
      "  moveby (count) [cuelistplayer]\n"
      "  recall (subcue|cue) (id) [cuelistplayer]\n"
      "  update (subcue|cue) (id)\n"
      "  create (logentry|subcue|cue|cuelist|sonoplot|trajectory|etc) (id=-1) (args...)\n"
      "  duplicate (subcue|cue|cuelist|sonoplot|trajectory|etc) (id)\n"
      "  delete (subcue|cue|cuelist|sonoplot|trajectory) (id)\n"
      "  set (controlpointaddresses) = (controlpointvalue)\n"
      "  copyset (controlpointaddresses) = (controlpointaddresses)\n"
      "  blackbox [shellcommand]\n",
      out);
}

namespace {

int UsageError(const char* why) {
  PrintVtdoUsage(stdout);
  // Standard output is buffered when it goes to a file or pipe; the flush keeps the usage text
  // ahead of the reason on standard error.
  fflush(stdout);
  fprintf(stderr, "vtdo: %s\n", why);
  return 2;
}

// RunBlackBox: the collection for the server word, with the shell port from VTDO_BLACKBOX_PORT.
int RunBlackBox(const char* server, const char* command) {
  BlackBoxOptions options;
  const char* portText = getenv("VTDO_BLACKBOX_PORT");
  // An unset or empty variable leaves the default port of BlackBoxOptions in place.
  if (portText != nullptr && *portText != '\0') {
    char* end = nullptr;
    const long port = strtol(portText, &end, 10);
    // strtol stops at the first character that is not a digit, so "23x" leaves end at the x and is
    // refused. A number too large for long is clamped and fails the range check.
    if (*end != '\0' || port < 1 || port > 65535) {
      fprintf(stderr, "vtdo: VTDO_BLACKBOX_PORT must be a number from 1 to 65535, not [%s]\n",
              portText);
      return 2;
    }
    options.shellPort = static_cast<korvel::uint16>(port);
  }
  const int ret = DoBlackBox(server, nullptr, command, options);
  if (ret != 0) fprintf(stderr, "vtdo: the black-box collection failed\n");
  return (ret == 0) ? 0 : 1;
}

}  // namespace

int VtdoMain(int argc, char** argv) {
  korvel::CompleteSetupSystem css;
  // Address words in commands use the frames' keyword names.
  static const KZ700AddressProtocolTranslator translator;
  // The pointer stays set after this function returns, so the translator has to be static; a plain
  // local would leave it dangling.
  ControlPointAddress::_defaultTranslator = &translator;

  VtdoPorts ports;
  if (GetVtdoPorts(ports) != korvel::B_NO_ERROR) return 2;
  if (argc < 3) return UsageError("a server and a command are needed");
  // The match is case-sensitive, and only argv[3] is passed on, so a shell command with blanks
  // must arrive quoted as one argument.
  if (strcmp(argv[2], "blackbox") == 0) return RunBlackBox(argv[1], (argc > 3) ? argv[3] : nullptr);

  korvel::MessageRef request;
  switch (BuildCommandRequest(argc, argv, ports, request)) {
    case CommandResult::kRequest:
      return DeliverRequest(request, ports);
    case CommandResult::kRefused:
      fprintf(stderr, "vtdo: nothing was sent\n");
      return 1;
    case CommandResult::kUsage:
    default:
      break;
  }
  return UsageError("the command line is not one vtdo knows (see above)");
}

}  // namespace vexo
