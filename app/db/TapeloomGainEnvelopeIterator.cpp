/*
 * Finds the level of a gain envelope at a play-time position and steps from point to point in both
 * directions. The iterator holds the cursor and a table saying where each of three segments starts
 * (for a looping envelope: before, in and after the loops) and which of their points count. The
 * envelope's Find methods read that table and write the cursor back. The constructor therefore
 * fills the table before it looks up the level. Positions that do not fit saturate to the endless
 * one instead of wrapping.
 */
#include "app/db/TapeloomGainEnvelopeIterator.h"

#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomSampleMath.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;

namespace {

// Fader-scale change per sample from (p0, g0) to (p1, g1); 0 when p1 does not lie after p0.
float SlopeBetween(int64 p0, float g0, int64 p1, float g1) {
  // Both ends become doubles before the subtraction, because an int64 difference could overflow
  // when they lie far apart.
  const double samples = static_cast<double>(p1) - static_cast<double>(p0);
  if (!(samples > 0.0)) return 0.0f;
  const double mm = static_cast<double>(TapeloomGainEnvelope::ConvertDBtoMM(g1)) -
                    static_cast<double>(TapeloomGainEnvelope::ConvertDBtoMM(g0));
  return static_cast<float>(mm / samples);
}

}  // namespace

// ----- TapeloomGainEnvelopeIterator

TapeloomGainEnvelopeIterator::TapeloomGainEnvelopeIterator(const TapeloomGainEnvelope& envelope,
                                                           int64 startPosition,
                                                           const TapeloomDeckEntry& entry,
                                                           int64 fileLength)
    : gain(envelope.GetInitialGain()),
      position(startPosition),
      slope(0.0f),
      type(envelope.GetType()),
      nextGain(gain),
      nextPosition(TAPELOOM_ENDLESS),
      loopStart(entry.loopStart),
      loopLength(0),
      loops(entry.loops) {
  int64 loopEnd;
  // The first end that is known wins, with the length hint as the last resort. With a loop start
  // of 100, no loop end or play length and a file of 500, the loop length is 400.
  if (entry.loopEnd >= 0) {
    loopEnd = entry.loopEnd;
  } else if (entry.playLength >= 0) {
    loopEnd = entry.playLength;
  } else if (fileLength >= 0) {
    loopEnd = fileLength;
  } else {
    loopEnd = entry.lengthHint;
  }
  // The absolute value allows a loop end before the loop start, so the length set here is not
  // negative.
  loopLength = SaturatingAbs(SaturatingSub(loopEnd, loopStart));
  InitSegmentLocations();
  envelope.FindGainAt(*this);
}

// A new field has to be added to this list by hand, whereas the defaulted assignment copies it,
// and the segment arrays, by itself.
TapeloomGainEnvelopeIterator::TapeloomGainEnvelopeIterator(
    const TapeloomGainEnvelopeIterator& other)
    : gain(other.gain),
      position(other.position),
      slope(other.slope),
      type(other.type),
      nextGain(other.nextGain),
      nextPosition(other.nextPosition),
      loopStart(other.loopStart),
      loopLength(other.loopLength),
      loops(other.loops) {
  InitSegmentLocations();
}

void TapeloomGainEnvelopeIterator::InitSegmentLocations() {
  switch (type) {
    case TAPELOOM_ENVELOPE_TYPE_LOOPING: {
      int64 endOfLoops;
      if (loopLength == TAPELOOM_ENDLESS) {
        endOfLoops = TAPELOOM_ENDLESS;
      } else if (loops < 0) {
        endOfLoops = (loopLength > 0) ? TAPELOOM_ENDLESS : loopStart;
      } else {
        // Loop start 100, length 100 and 2 loops give 300. With 0 loops this equals the loop
        // start, so no position maps into segment 1.
        endOfLoops = SaturatingAdd(loopStart, SaturatingMul(loops, loopLength));
      }
      segmentStarts[0] = 0;
      segmentStarts[1] = loopStart;
      segmentStarts[2] = endOfLoops;
      segmentLimits[0] = loopStart;
      // A point at or past the loop length would fall into the next pass, so it is left out.
      segmentLimits[1] = loopLength;
      segmentLimits[2] = TAPELOOM_ENDLESS;
      break;
    }
    case TAPELOOM_ENVELOPE_TYPE_ABSOLUTE:
      segmentStarts[0] = 0;
      // Starting segments 1 and 2 at the endless position leaves all positions below it to segment
      // 0.
      segmentStarts[1] = TAPELOOM_ENDLESS;
      segmentStarts[2] = TAPELOOM_ENDLESS;
      segmentLimits[0] = TAPELOOM_ENDLESS;
      segmentLimits[1] = 0;
      segmentLimits[2] = 0;
      break;
    default:
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "InitSegmentLocations:  bad envelope type %u\n",
                      static_cast<unsigned>(type));
      for (uint32 s = 0; s < NUM_TAPELOOM_ENVELOPE_SEGMENTS; s++) {
        segmentStarts[s] = 0;
        segmentLimits[s] = 0;
      }
      break;
  }
}

// Tests for the time before the loops, then for the time after them; what remains lies in a pass.
// For a loop from 100 to 200 played twice, 250 has offset 150, hence pass 1 and relative position
// 50.
int64 TapeloomGainEnvelopeIterator::GetRelativePositionFor(int64 absolute, uint32& segment,
                                                           int64& loop) const {
  if (absolute < segmentLimits[0]) {
    segment = 0;
    loop = -1;
    return absolute;
  }
  if (absolute >= segmentStarts[2]) {
    segment = 2;
    loop = loops;
    return SaturatingSub(absolute, segmentStarts[2]);
  }
  segment = 1;
  const int64 offset = SaturatingSub(absolute, segmentStarts[1]);
  // Segment 1 is only reached with a loop length above 0 (otherwise it starts where segment 2
  // does); the test keeps a bad table from dividing by zero all the same.
  loop = (loopLength > 0) ? offset / loopLength : 0;
  return offset - loop * loopLength;
}

int64 TapeloomGainEnvelopeIterator::GetAbsolutePositionFor(int64 relative, uint32 segment,
                                                           int64 loop) const {
  if (segment >= NUM_TAPELOOM_ENVELOPE_SEGMENTS || segmentStarts[segment] == TAPELOOM_ENDLESS) {
    return TAPELOOM_ENDLESS;
  }
  if (segment == 1) {
    if (loopLength == TAPELOOM_ENDLESS) {
      return (loop <= 0) ? SaturatingAdd(segmentStarts[1], relative) : TAPELOOM_ENDLESS;
    }
    return SaturatingAdd(SaturatingAdd(segmentStarts[1], relative),
                         SaturatingMul(loop, loopLength));
  }
  return SaturatingAdd(segmentStarts[segment], relative);
}

// ----- The envelope's walks over the unrolled points

status_t TapeloomGainEnvelope::FindNextGain(const TapeloomGainEnvelopeIterator& it,
                                            bool fromCurrentPoint, int64& outPosition,
                                            float& outGain) const {
  uint32 s;
  int64 loop;
  const int64 relative = it.GetRelativePositionFor(it.position, s, loop);
  uint32 index = 0;
  // With fromCurrentPoint the search goes on behind the point at it.position; if none is there, it
  // reports the endless position as success and leaves outGain alone.
  if (fromCurrentPoint) {
    const int32 at = IndexOfPoint(s, relative);
    if (at < 0) {
      outPosition = TAPELOOM_ENDLESS;
      return B_NO_ERROR;
    }
    index = static_cast<uint32>(at) + 1;
  }
  while (true) {
    const uint32 valid = CountPointsBelow(s, it.segmentLimits[s]);
    if (index < valid) {
      const TapeloomGainPoint& p = _segments[s].sorted[index];
      outPosition = it.GetAbsolutePositionFor(p.position, s, loop);
      outGain = p.gain;
      return B_NO_ERROR;
    }
    // A loop segment without points to visit is passed over, or the walk would never end.
    if (s == 1 && valid > 0 && loop < TAPELOOM_ENDLESS && (it.loops < 0 || loop + 1 < it.loops)) {
      // With 2 loops pass 0 is followed by pass 1, and then the walk leaves the segment. The test
      // against the endless value also keeps loop from overflowing here.
      loop++;
      index = 0;
      continue;
    }
    loop = 0;
    index = 0;
    do {
      s++;
    } while (s < NUM_TAPELOOM_ENVELOPE_SEGMENTS && CountPointsBelow(s, it.segmentLimits[s]) == 0);
    if (s >= NUM_TAPELOOM_ENVELOPE_SEGMENTS) {
      outPosition = TAPELOOM_ENDLESS;
      return B_ERROR;
    }
  }
}

// Looks for the nearest point strictly before it.position, going from the current segment and pass
// towards segment 0.
status_t TapeloomGainEnvelope::FindPrevGain(const TapeloomGainEnvelopeIterator& it,
                                            bool fromCurrentPoint, int64& outPosition,
                                            float& outGain) const {
  uint32 s;
  int64 loop;
  const int64 relative = it.GetRelativePositionFor(it.position, s, loop);
  // Highest index still to look at in segment s; -1 for none.
  int64 last;
  if (fromCurrentPoint) {
    const int32 at = IndexOfPoint(s, relative);
    if (at < 0) {
      outPosition = 0;
      return B_NO_ERROR;
    }
    last = static_cast<int64>(at) - 1;
  } else {
    last = static_cast<int64>(_segments[s].sorted.GetNumItems()) - 1;
  }
  while (true) {
    const uint32 valid = CountPointsBelow(s, it.segmentLimits[s]);
    if (last >= static_cast<int64>(valid)) last = static_cast<int64>(valid) - 1;
    const TapeloomGainPointArray& pts = _segments[s].sorted;
    if (s == 1 && valid > 0 && loop > 0) {
      // Loop passes whose points all lie at or past the largest position cannot hold a point
      // below it.position; starting below them keeps an endless loop count from stepping back
      // through 2^63 passes.
      int64 maxLoop = 0;
      if (it.loopLength == TAPELOOM_ENDLESS) {
        maxLoop = 0;
      } else if (it.loopLength > 0) {
        // room is the distance from the last counted point in pass 0 to the largest position below
        // the endless one. Divided by the loop length it gives the last pass where that point
        // fits; 1 is added for earlier points that still fit one pass later.
        const int64 room = SaturatingSub(SaturatingSub(TAPELOOM_ENDLESS - 1, it.segmentStarts[1]),
                                         pts[valid - 1].position);
        maxLoop = (room >= 0) ? SaturatingAdd(room / it.loopLength, 1) : 0;
      } else {
        maxLoop = loop;
      }
      if (loop > maxLoop) loop = maxLoop;
    }
    // Absolute positions grow with the index within one segment and loop: the last point below
    // it.position is found by bisection.
    int64 lo = 0;
    int64 hi = last + 1;
    while (lo < hi) {
      const int64 mid = lo + (hi - lo) / 2;
      const int64 a = it.GetAbsolutePositionFor(pts[static_cast<uint32>(mid)].position, s, loop);
      if (a < it.position) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo > 0) {
      const TapeloomGainPoint& p = pts[static_cast<uint32>(lo - 1)];
      outPosition = it.GetAbsolutePositionFor(p.position, s, loop);
      outGain = p.gain;
      return B_NO_ERROR;
    }
    // The walk of this pass ended: the pass before it, or the segment before. With a loop length
    // of 0 or less every pass has the same positions, so one failed pass means all fail.
    if (s == 1 && valid > 0 && loop > 0 && it.loopLength > 0) {
      loop--;
      last = static_cast<int64>(pts.GetNumItems()) - 1;
      continue;
    }
    if (s == 0) break;
    // Going back from the tail enters the last pass: pass 1 for 2 loops. An endless count starts
    // at the largest number and is cut down by maxLoop above. With 0 loops there is no pass to
    // enter.
    if (s == 2 && it.loops != 0) {
      s = 1;
      loop = (it.loops < 0) ? TAPELOOM_ENDLESS : it.loops - 1;
    } else {
      s = 0;
      loop = 0;
    }
    if (s == 1 && CountPointsBelow(1, it.segmentLimits[1]) == 0) {
      s = 0;
      loop = 0;
    }
    if (s == 0 && CountPointsBelow(0, it.segmentLimits[0]) == 0) break;
    last = static_cast<int64>(_segments[s].sorted.GetNumItems()) - 1;
  }
  outPosition = 0;
  outGain = GetInitialGain();
  return B_ERROR;
}

void TapeloomGainEnvelope::FindNextGainAux(TapeloomGainEnvelopeIterator& it,
                                           bool fromCurrentPoint) const {
  // Preset with the old values, because FindNextGain leaves the gain unset when it finds no point.
  int64 p = it.nextPosition;
  float g = it.nextGain;
  const status_t r = FindNextGain(it, fromCurrentPoint, p, g);
  it.nextPosition = p;
  it.nextGain = g;
  it.slope = (r == B_NO_ERROR) ? SlopeBetween(it.position, it.gain, p, g) : 0.0f;
}

void TapeloomGainEnvelope::FindPrevGainAux(TapeloomGainEnvelopeIterator& it,
                                           bool fromCurrentPoint) const {
  int64 p = it.position;
  float g = it.gain;
  const status_t r = FindPrevGain(it, fromCurrentPoint, p, g);
  it.position = p;
  it.gain = g;
  // The next point must already be the one the step came from; FindPrevGain sets it before calling
  // this.
  it.slope = (r == B_NO_ERROR) ? SlopeBetween(p, g, it.nextPosition, it.nextGain) : 0.0f;
}

// On a point the position stays as it is. In between it moves back to the point before, or to 0,
// while gain becomes the level at the position asked for.
void TapeloomGainEnvelope::FindGainAt(TapeloomGainEnvelopeIterator& it) const {
  const int64 at = it.position;
  uint32 s;
  int64 loop;
  const int64 relative = it.GetRelativePositionFor(at, s, loop);
  const int32 index = IndexOfPoint(s, relative);
  if (index >= 0 && static_cast<uint32>(index) < CountPointsBelow(s, it.segmentLimits[s])) {
    it.gain = _segments[s].sorted[static_cast<uint32>(index)].gain;
    FindNextGainAux(it, true);
    return;
  }
  int64 p = it.position;
  float g = it.gain;
  const bool found = (FindPrevGain(it, false, p, g) == B_NO_ERROR);
  it.position = p;
  it.gain = g;
  // Must run while it.gain still holds the earlier point's gain, so that the slope spans point to
  // point. If no earlier point was found, the search begins at the segment's first point instead
  // of after the current one.
  FindNextGainAux(it, found);
  float t = 0.0f;
  // Without a next point t stays 0 and the earlier gain holds. At 500 between points at 0 and
  // 1000, t is 0.5.
  if (it.nextPosition != TAPELOOM_ENDLESS && it.position < at && it.nextPosition > it.position) {
    t = static_cast<float>(
        (static_cast<double>(at) - static_cast<double>(it.position)) /
        (static_cast<double>(it.nextPosition) - static_cast<double>(it.position)));
  }
  // The level moves in a straight line on the fader scale, not in dB.
  it.gain = ConvertMMtoDB(t * ConvertDBtoMM(it.nextGain) + (1.0f - t) * ConvertDBtoMM(it.gain));
}

void TapeloomGainEnvelope::FindNextGain(TapeloomGainEnvelopeIterator& it) const {
  if (it.position == TAPELOOM_ENDLESS) return;
  // The next point becomes the current one before the lookup, which searches from it.position and
  // overwrites the next fields.
  it.gain = it.nextGain;
  it.position = it.nextPosition;
  FindNextGainAux(it, true);
}

void TapeloomGainEnvelope::FindPrevGain(TapeloomGainEnvelopeIterator& it) const {
  if (it.position <= 0) return;
  it.nextGain = it.gain;
  it.nextPosition = it.position;
  FindPrevGainAux(it, true);
}

}  // namespace vexo
