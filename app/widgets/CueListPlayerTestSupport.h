// CueListPlayerTestSupport.h: for the tests of what sends the cue list players' commands: the
// player set of a command read back as the mixer server reads it.
#ifndef VEXO_WIDGETS_CUELISTPLAYERTESTSUPPORT_H
#define VEXO_WIDGETS_CUELISTPLAYERTESTSUPPORT_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/controlpoints/IndexRange.h"
#include "app/widgets/CueListPlayerCommands.h"

namespace vexo {
namespace testing {

// The "irs" field of a player command: (first, last) per range.
inline std::vector<std::pair<int16, int16>> PlayerSetRanges(const korvel::Message& msg) {
  IndexRangeSet set;
  EXPECT_EQ(set.SetFromArchive(kPlayerSetField, msg), korvel::B_NO_ERROR);
  std::vector<std::pair<int16, int16>> out;
  for (uint32 i = 0; i < set.GetNumRanges(); i++) {
    out.push_back({set.GetRangeAt(i).first, set.GetRangeAt(i).last});
  }
  return out;
}

}  // namespace testing
}  // namespace vexo

#endif
