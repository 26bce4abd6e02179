// Fuzz target: wildcard and path patterns as clients send them. The input is a pattern line, then
// names, one per line; the first byte picks simple or raw patterns. Every pattern compiles or is
// refused, and a compiled one matches every name without fault, the same way each time.
#include "fuzz/FuzzSupport.h"
#include "korvel/regex/PathMatcher.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/regex/StringMatcher.h"

using namespace korvel;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  seeds.Add("\x01*/fader*/<1-16>\nhost/fader/3\nhost/fader12/17\n/x\n");
  seeds.Add("\x01~mute*,solo?\nmute1\nsolo2\nlevel\n");
  seeds.Add("\x01[a-c]\\*{x}\na*\nb\\*\n");
  seeds.Add("\x00^(ch|bus)[0-9]+$\nch12\nbus\n");
  seeds.Add("\x01**/**\na/b/c\n//\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16 * 1024) return 0;
  const bool isSimple = (data[0] & 1) != 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= rest.size() && lines.size() < 64) {
    const size_t end = rest.find('\n', start);
    lines.push_back(
        rest.substr(start, (end == std::string::npos) ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const String pattern(lines[0].c_str());

  StringMatcher matcher;
  const bool compiled = (matcher.SetPattern(pattern, isSimple) == B_NO_ERROR);
  PathMatcher paths;
  const bool stored = (paths.PutPathString(pattern, QueryFilterRef()) == B_NO_ERROR);
  PathMatcher prefixed;
  (void)prefixed.PutPathFromString(pattern, QueryFilterRef(new WhatCodeQueryFilter(1, 5)), "root");
  (void)GetPathDepth(pattern.Cstr());

  const Message probe(3);
  for (size_t i = 1; i < lines.size(); i++) {
    const char* name = lines[i].c_str();
    if (compiled) FUZZ_CHECK(matcher.Match(name) == matcher.Match(name));
    if (stored) FUZZ_CHECK(paths.MatchesPath(name) == paths.MatchesPath(name));
    (void)prefixed.MatchesPath(name, &probe, nullptr);
    const int depth = GetPathDepth(name);
    for (int d = 0; d <= depth + 1; d++) (void)GetPathClauseString(d, name);
  }
  if (stored) FUZZ_CHECK(paths.RemovePathString(pattern) == B_NO_ERROR);
  return 0;
}
