// Fuzz target: query filters rebuilt from archives by the global factory, as a client's
// subscription or traversal brings them. The input is a flattened archive. A filter that builds
// must save to an archive that builds a filter saving to the same bytes, and must match sample
// messages without fault.
#include "fuzz/FuzzSupport.h"
#include "korvel/regex/MessageQueryFilter.h"
#include "korvel/regex/MultiQueryFilter.h"
#include "korvel/regex/NumericQueryFilter.h"
#include "korvel/regex/QueryFilter.h"
#include "korvel/regex/QueryFilterFactory.h"
#include "korvel/regex/RawDataQueryFilter.h"
#include "korvel/regex/StringQueryFilter.h"

using namespace korvel;

namespace {

// A filter that fails to save adds no seed. The others are added as flattened archives, the form
// the target unflattens.
void AddSeed(vantrel_fuzz::SeedWriter& seeds, const QueryFilter& filter) {
  Message archive;
  if (filter.SaveToArchive(archive) == B_NO_ERROR) seeds.AddFlattened(archive);
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  AddSeed(seeds, WhatCodeQueryFilter(FourCC("samp"), FourCC("samz")));
  AddSeed(seeds, StringQueryFilter("s", SQF_OP_SIMPLE_WILDCARD_MATCH, "fad*"));
  AddSeed(seeds, StringQueryFilter("s", SQF_OP_REGEX_MATCH, "^f(a|e)der [0-9]+$"));
  AddSeed(seeds, Int32QueryFilter("i32", NQF_OP_GREATER_THAN, 5, 1));
  AddSeed(seeds, DoubleQueryFilter("d", NQF_OP_LESS_THAN, 0.0));
  // The count of 4 covers 0x01, 0x02, 'r' and 'a' and leaves out the literal's closing NUL; 'r' is
  // no hex digit, so it ends the \x02 escape.
  ByteBufferRef raw = GetByteBufferFromPool(4, reinterpret_cast<const uint8*>("\x01\x02ra"));
  AddSeed(seeds, RawDataQueryFilter("raw", RDQF_OP_STARTS_WITH, raw));
  // Three levels deep (this filter, the message filter in it, the exists filter in that), so
  // rebuilding has to go through nested archives.
  AndOrQueryFilter both;
  (void)both.GetChildren().AddTail(
      QueryFilterRef(new Int32QueryFilter("i32", NQF_OP_EQUAL_TO, 32)));
  (void)both.GetChildren().AddTail(
      QueryFilterRef(new MessageQueryFilter("m", QueryFilterRef(new ValueExistsQueryFilter("n")))));
  AddSeed(seeds, both);
  NandNotQueryFilter neither;
  (void)neither.GetChildren().AddTail(QueryFilterRef(new WhatCodeQueryFilter(1, 2)));
  AddSeed(seeds, neither);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  Message archive;
  if (archive.Unflatten(data, static_cast<uint32>(size)) != B_NO_ERROR) return 0;
  const QueryFilterFactoryRef factory = GetGlobalQueryFilterFactory();
  QueryFilterRef filter = factory->CreateQueryFilter(archive);
  // Refusing an archive is a valid outcome; the checks below bind only filters that were built.
  if (!filter.IsValid()) return 0;

  Message saved;
  FUZZ_CHECK(filter->SaveToArchive(saved) == B_NO_ERROR);
  QueryFilterRef rebuilt = factory->CreateQueryFilter(saved);
  FUZZ_CHECK(rebuilt.IsValid());
  Message savedAgain;
  FUZZ_CHECK(rebuilt->SaveToArchive(savedAgain) == B_NO_ERROR);
  // Compared with the first save, not with the input, which may hold fields that the filter does
  // not write back.
  FUZZ_CHECK(vantrel_fuzz::Flattened(savedAgain) == vantrel_fuzz::Flattened(saved));

  // Built once, by the first input that gets this far, and shared by later ones.
  static const std::vector<MessageRef> samples = vantrel_fuzz::SampleMessages();
  for (const MessageRef& m : samples) {
    // A setting lost in saving would be missing from both saves and leave their bytes equal; a
    // differing match can still reveal it.
    FUZZ_CHECK(filter->Matches(*m, nullptr) == rebuilt->Matches(*m, nullptr));
  }
  // The input doubles as a sample, so field names and types beyond the fixed samples get matched
  // too.
  FUZZ_CHECK(filter->Matches(archive, nullptr) == rebuilt->Matches(archive, nullptr));
  return 0;
}
