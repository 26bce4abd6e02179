// TapeloomGainEnvelopeIterator.h: a cursor that walks one gain envelope for one deck entry along
// the entry's real play time, unrolling the loop segment once per loop pass. The multitrack
// display draws and edits envelopes with it; the envelope's Find operations move it.
//
// A plain value: copyable, owns nothing, keeps no pointer to the envelope or the entry (which the
// caller passes again to every Find operation). Not locked.
#ifndef VEXO_DB_TAPELOOMGAINENVELOPEITERATOR_H
#define VEXO_DB_TAPELOOMGAINENVELOPEITERATOR_H

#include "app/db/TapeloomGainEnvelope.h"

namespace vexo {

class TapeloomGainEnvelopeIterator {
 public:
  // Builds the iterator at position for envelope and entry (fileLength: the file length known to
  // the caller, negative when unknown) and finds the level there (TapeloomGainEnvelope::
  // FindGainAt). An envelope of an unknown type is logged and maps every position of 0 or more
  // into segment 2.
  TapeloomGainEnvelopeIterator(const TapeloomGainEnvelope& envelope, int64 position,
                               const TapeloomDeckEntry& entry, int64 fileLength);
  // Copies the fields and works the segment locations out again from them.
  TapeloomGainEnvelopeIterator(const TapeloomGainEnvelopeIterator& other);
  TapeloomGainEnvelopeIterator& operator=(const TapeloomGainEnvelopeIterator& other) = default;

  // GetRelativePositionFor: the segment (0 to 2) and loop pass (-1 in segment 0, the loops in
  // segment 2) of a play-time position, and the position relative to that segment's start.
  int64 GetRelativePositionFor(int64 position, uint32& segment, int64& loop) const;
  // GetAbsolutePositionFor: the play-time position of a relative one in a segment and loop pass;
  // endless for a segment above 2 or one that never starts, and wherever the sum does not fit.
  int64 GetAbsolutePositionFor(int64 relative, uint32 segment, int64 loop) const;

  float gain;          // current gain, dB
  int64 position;      // current position on the entry's play time
  float slope;         // fader-scale change per sample towards the next point; 0 without one
  uint8 type;          // the envelope's type
  float nextGain;      // gain of the next point
  int64 nextPosition;  // position of the next point; TAPELOOM_ENDLESS when there is none
  int64 loopStart;     // the entry's loop start
  int64 loopLength;    // |loop end - loop start|, the loop end as the constructor finds it
  int64 loops;         // the entry's loops; negative: without end
  int64 segmentLimits[NUM_TAPELOOM_ENVELOPE_SEGMENTS];  // relative positions from which points
                                                        // of each segment are ignored
  int64 segmentStarts[NUM_TAPELOOM_ENVELOPE_SEGMENTS];  // play-time position of each segment's 0

 private:
  // Works segmentStarts and segmentLimits out from type, loopStart, loopLength and loops.
  void InitSegmentLocations();
};

}  // namespace vexo

#endif
