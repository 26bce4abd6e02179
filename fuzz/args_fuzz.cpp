// Fuzz target: argument and settings-file parsing. The input is read as a settings file (nested
// "begin"/"end" sections included), and each of its lines as a command line; the port and
// connect words are then read from what was parsed.
#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/String.h"

using namespace korvel;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  seeds.Add(
      "# cued settings\n"
      "port=9999\n"
      "connect = kz700-1:2222\n"
      "log=debug \"display=info\" localhost\n"
      "begin frame\n"
      "  name=\"front of house\" # comment\n"
      "  begin inner\n"
      "    x=1\n"
      "  end\n"
      "end\n"
      "end\n"
      "after=ignored\n");
  seeds.Add("--port=70000 -connect=host \\\"quoted\\\" a=b=c\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  Message fromFile;
  if (size > 0) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr) return 0;
    (void)ParseFile(f, fromFile);
    fclose(f);
  }
  vantrel_fuzz::CheckMessageRoundTrip(fromFile);

  const std::string text(reinterpret_cast<const char*>(data), size);
  Message fromLines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    (void)ParseArgs(String(text.substr(start, end - start).c_str()), fromLines);
    start = end + 1;
  }
  for (const Message* m : {&fromFile, &fromLines}) {
    uint16 port = 0;
    (void)ParsePortArg(*m, "port", port);
    String host;
    (void)ParseConnectArg(*m, "connect", host, port);
  }
  return 0;
}
