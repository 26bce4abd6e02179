// The rules of a deck entry that the deck editor, the multitrack display and the publishing code
// share: its play channels, how long it plays when it loops, whether it collides with another
// entry, whether two entries play the same material, and the title it suggests.
#include <cstdio>

#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomSampleMath.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;

namespace {

bool Within(int64 value, int64 first, int64 last) { return value >= first && value <= last; }

}  // namespace

status_t TapeloomDeckEntry::AddPlayChannel(int16 channel) {
  // IndexOf gives a negative result for an absent channel. Placeholders skip this search, so
  // adding -1 twice leaves two items and later channels keep their positions in the list.
  if (channel >= 0 && playChannels.IndexOf(channel) >= 0) return B_NO_ERROR;
  return playChannels.AddTail(channel);
}

// A placeholder wins over every real channel: a list of 4, -1, 2 gives -1, so callers must be
// ready for a negative result even when real channels are present.
int16 TapeloomDeckEntry::GetMinimumPlayChannel(int16 defaultChannel) const {
  const uint32 n = playChannels.GetNumItems();
  if (n == 0) return defaultChannel;
  int16 m = playChannels[0];
  for (uint32 i = 1; i < n; i++) {
    if (playChannels[i] < m) m = playChannels[i];
  }
  return m;
}

int TapeloomDeckEntry::ComparePlayChannels(const TapeloomDeckEntry& other) const {
  const uint32 mine = playChannels.GetNumItems();
  const uint32 theirs = other.playChannels.GetNumItems();
  // Length only decides when all shared positions are equal: 1,2 orders before 1,2,5, but 3 orders
  // after 1,2,5 at the first position.
  const uint32 common = (mine < theirs) ? mine : theirs;
  for (uint32 i = 0; i < common; i++) {
    if (playChannels[i] > other.playChannels[i]) return 1;
    if (playChannels[i] < other.playChannels[i]) return -1;
  }
  if (mine > theirs) return 1;
  if (mine < theirs) return -1;
  return 0;
}

int64 TapeloomDeckEntry::GetLoopingPlayLength(int64 passLength) const {
  // With one loop the loop points have no effect. A negative or endless pass goes back unchanged,
  // which keeps it out of the arithmetic below.
  if (passLength < 0 || passLength == TAPELOOM_ENDLESS || loops == 1) return passLength;
  // Held within 0 and passLength, so the part before the loop is never longer than the pass.
  const int64 start = (loopStart < 0) ? 0 : ((loopStart > passLength) ? passLength : loopStart);
  int64 tail = (loopEnd >= 0) ? SaturatingSub(passLength, loopEnd) : 0;
  // A loop end beyond the pass would make the tail negative; it counts as no tail.
  if (tail < 0) tail = 0;
  // The body is the only part that repeats; start and tail play once. A pass of 1000 with loop
  // start 200, loop end 700 and 3 loops has start 200, tail 300 and body 500, which gives 200 +
  // 300 + 3 × 500 = 2000.
  const int64 body = SaturatingSub(SaturatingSub(passLength, start), tail);
  // An empty body cannot fill time however often it repeats, so an endless loop over it still ends
  // after start and tail.
  if (loops < 0) return (body > 0) ? TAPELOOM_ENDLESS : SaturatingAdd(start, tail);
  return SaturatingAdd(SaturatingAdd(start, tail), SaturatingMul(loops, body));
}

bool TapeloomDeckEntry::OverlapsWithAux(int64 length, const TapeloomDeckEntry& other,
                                        int64 otherLength) const {
  // Orders the two by start time, so that s1 <= s2 holds for the tests below; on a tie this entry
  // comes first.
  const bool thisFirst = playAt <= other.playAt;
  const int64 s1 = thisFirst ? playAt : other.playAt;
  const int64 l1 = thisFirst ? length : otherLength;
  const int64 s2 = thisFirst ? other.playAt : playAt;
  const int64 l2 = thisFirst ? otherLength : length;
  // The endless marker must be handled before the sums, which treat lengths as sample counts. An
  // endless first entry reaches every later start; an endless second one collides only if it
  // starts before the first has ended.
  if (l1 == TAPELOOM_ENDLESS) return true;
  if (l2 == TAPELOOM_ENDLESS) return s2 < SaturatingAdd(s1, l1);
  // Ends are the last sample played, not the one after it: start 0 and length 100 end at 99, so an
  // entry starting at 100 follows without overlapping.
  const int64 e1 = SaturatingSub(SaturatingAdd(s1, l1), 1);
  const int64 e2 = SaturatingSub(SaturatingAdd(s2, l2), 1);
  return Within(s2, s1, e1) || Within(e2, s1, e1) || Within(s1, s2, e2) || Within(e1, s2, e2);
}

bool TapeloomDeckEntry::OverlapsWith(int64 length, const TapeloomDeckEntry& other,
                                     int64 otherLength) const {
  // Identity is by address, so a copy of this entry counts as a different one and can collide with
  // it.
  if (&other == this || !enabled || !other.enabled) return false;
  if (!DoesTapeloomActionGenerateSound(action) || !DoesTapeloomActionGenerateSound(other.action)) {
    return false;
  }
  if (!OverlapsWithAux(length, other, otherLength)) return false;
  for (uint32 i = 0; i < playChannels.GetNumItems(); i++) {
    const int16 c = playChannels[i];
    // Placeholders stand for no channel, so two entries that both hold -1 do not collide through
    // it.
    if (c >= 0 && other.playChannels.IndexOf(c) >= 0) return true;
  }
  return false;
}

// Start time, play length, loop count, channels and gains are left out, so entries that differ
// only in these still count as equal.
bool TapeloomDeckEntry::IsEqualBase(const TapeloomDeckEntry& other) const {
  if (enabled != other.enabled || argument != other.argument || fileOffset != other.fileOffset ||
      loopStart != other.loopStart || loopEnd != other.loopEnd || action != other.action) {
    return false;
  }
  if (action == TAPELOOM_ACTION_RECORD) {
    return fileFormat == other.fileFormat && bitWidth == other.bitWidth;
  }
  return true;
}

korvel::String TapeloomDeckEntry::GetFileLengthHintIndexKey(uint8 n) const {
  // Room for the longest numbers: five 64-bit values of up to 20 characters, two codes of up to 3
  // and seven dashes make 113 characters plus the terminator.
  char buf[160];
  snprintf(buf, sizeof(buf), "%u-%u-%lli-%lli-%lli-%lli-%lli-", static_cast<unsigned>(n),
           static_cast<unsigned>(action), static_cast<long long>(fileOffset),
           static_cast<long long>(playLength), static_cast<long long>(loops),
           static_cast<long long>(loopStart), static_cast<long long>(loopEnd));
  korvel::String key(buf);
  // Appended outside the buffer, so a long file name is not cut off. For n 1, playback of a.wav
  // with default timing gives "1-0-0--1-1-0--1-a.wav".
  key += argument;
  return key;
}

korvel::String TapeloomDeckEntry::GetSuggestedTitle() const {
  if (action == TAPELOOM_ACTION_PLAYBACK || action == TAPELOOM_ACTION_RECORD) {
    return argument.Substring("/");
  }
  return GetActionDescription();
}

}  // namespace vexo
