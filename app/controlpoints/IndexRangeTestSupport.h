// IndexRangeTestSupport.h: index range sets from short lists of pairs, for the tests of this
// folder.
#ifndef VEXO_CONTROLPOINTS_INDEXRANGETESTSUPPORT_H
#define VEXO_CONTROLPOINTS_INDEXRANGETESTSUPPORT_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/controlpoints/IndexRange.h"

namespace vexo {
namespace testing {

// Inclusive (first, last) pairs, in the order they are added.
using Ranges = std::vector<std::pair<int, int>>;

inline IndexRangeSet MakeSet(const Ranges& ranges) {
  IndexRangeSet s;
  for (const auto& r : ranges) {
    EXPECT_EQ(0, s.AddRange(IndexRange(static_cast<int16>(r.first), static_cast<int16>(r.second))));
  }
  return s;
}

}  // namespace testing
}  // namespace vexo

#endif
