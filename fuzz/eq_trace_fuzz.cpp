// Fuzz target: the EQ display's user-trace reader, fed the bytes as a trace file's text. Every
// point it keeps comes from a line of at least two tokens, so there are never more points than
// line pieces, and never more than the point limit.
#include <algorithm>
#include <vector>

#include "app/widgets/EQDisplayWidget.h"
#include "fuzz/FuzzSupport.h"

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  seeds.Add(std::string("100, -3.5\n# a comment\n1000; 0 ; extra\n5000\n"));
  seeds.Add(std::string("20 0\n20000,-12.5\n\t1 2\n;;,, 3e38 -3e38\n"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<QPointF> points;
  vexo::ParseEQTraceText(text, size, points, 64);
  FUZZ_CHECK(points.size() <= 64);
  const size_t newlines = static_cast<size_t>(std::count(text, text + size, '\n'));
  FUZZ_CHECK(points.size() <= newlines + 1 + size / 255);
  return 0;
}
