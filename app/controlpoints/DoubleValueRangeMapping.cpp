/*
 * Expands the keys of a table from index range sets to messages, either into a per-index table or
 * into one united list of indices, and prints the pairs. The three methods walk the table the same
 * way, taking one key and one value per round so that the two stay paired.
 */
#include "app/controlpoints/DoubleValueRangeMapping.h"

#include <cstdio>

namespace vexo {

namespace {
constexpr uint32 kNoRegister = DoubleValueRangeMapping::Table::Iterator::HTIT_FLAG_NOREGISTER;
}  // namespace

status_t DoubleValueRangeMapping::UnpackRanges(IndexValueTable& table) const {
  for (Table::Iterator it = GetIterator(kNoRegister); it.HasData();) {
    const IndexRangeSet& ranges = *it.GetNextKey();
    const korvel::MessageRef* message = it.GetNextValue();
    // A failure stops the walk at once; what earlier pairs put into the table stays there.
    if (ranges.UnpackValues(table, message) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t DoubleValueRangeMapping::UnpackRanges(korvel::Queue<int16>& out) const {
  IndexRangeSet all;
  for (Table::Iterator it = GetIterator(kNoRegister); it.HasData(); (void)it.GetNextValue()) {
    if (all.Unify(*it.GetNextKey()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  // Nothing reaches out until every key is united, so a failed union leaves it untouched.
  return all.UnpackValues(out);
}

void DoubleValueRangeMapping::PrintToStream() const {
  std::printf("DoubleValueRangeMapping: [");
  for (Table::Iterator it = GetIterator(kNoRegister); it.HasData();) {
    const IndexRangeSet& ranges = *it.GetNextKey();
    const korvel::MessageRef& message = *it.GetNextValue();
    std::printf("((%s): ", ranges.ToString(true, true).Cstr());
    if (message.IsValid()) {
      message->PrintToStream();
    } else {
      std::printf("<null>");
    }
    std::printf(")");
  }
  std::printf("]\n");
}

}  // namespace vexo
