// TapeloomTestSupport.h: for tests of the tape-deck payload: entries from short lists and their
// contents back as vectors.
#ifndef VEXO_DB_TAPELOOMTESTSUPPORT_H
#define VEXO_DB_TAPELOOMTESTSUPPORT_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "app/db/TapeloomDeckData.h"

namespace vexo {
namespace testing {

// A new entry playing channels, in that order, with the given mode and action.
inline TapeloomDeckEntryRef NewEntry(std::initializer_list<int16> channels, int32 mode = 0,
                                     uint8 action = TAPELOOM_ACTION_PLAYBACK) {
  TapeloomDeckEntryRef e(new TapeloomDeckEntry);
  for (int16 c : channels) EXPECT_EQ(B_NO_ERROR, e->playChannels.AddTail(c));
  e->channelMode = mode;
  e->action = action;
  return e;
}

inline std::vector<int16> Channels(const TapeloomDeckEntryRef& e) {
  std::vector<int16> v;
  for (uint32 i = 0; i < e->playChannels.GetNumItems(); i++) v.push_back(e->playChannels[i]);
  return v;
}

// The table's entry IDs in table order.
inline std::vector<uint8> Keys(const TapeloomDeckEntryTable& t) {
  std::vector<uint8> v;
  for (uint32 i = 0; i < t.GetNumItems(); i++) v.push_back(*t.GetKeyAt(i));
  return v;
}

}  // namespace testing
}  // namespace vexo

#endif
