// TapeloomGainEnvelope.h: the level of one play channel of a multitrack deck entry over the
// entry's play time: points (position, gain in dB) between which the level moves in a straight
// line on the fader scale. A loop-aware envelope (type 1) keeps its points in three segments (the
// part before the loop, one pass of the loop, the part after the last loop); an absolute envelope
// (type 0) uses segment 0 alone over the whole play time. Envelopes travel inside the entry
// archive in the binary form 'TLge'.
//
// An envelope is shared by korvel::Ref (lists of envelopes share them when copied) and is not
// locked: one thread changes it at a time, and nobody reads it meanwhile.
#ifndef VEXO_DB_TAPELOOMGAINENVELOPE_H
#define VEXO_DB_TAPELOOMGAINENVELOPE_H

#include "korvel/util/FlatCountable.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::int64;
using korvel::int8;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

class TapeloomDeckEntry;
class TapeloomGainEnvelopeIterator;

// Type code of the flattened envelope.
constexpr uint32 TAPELOOM_GAIN_ENVELOPE_TYPE_CODE = korvel::FourCC("TLge");

// The largest int64: an endless length, or no position.
constexpr int64 TAPELOOM_ENDLESS = 0x7FFFFFFFFFFFFFFFLL;

// Envelope types.
enum : uint8 {
  TAPELOOM_ENVELOPE_TYPE_ABSOLUTE = 0,  // segment 0 over the whole play time
  TAPELOOM_ENVELOPE_TYPE_LOOPING = 1,   // before the loop, one loop pass, after the loops
};

constexpr uint32 NUM_TAPELOOM_ENVELOPE_SEGMENTS = 3;

// Gains are held within this floor and ceiling wherever text is read; the floor prints "-inf".
constexpr float TAPELOOM_GAIN_FLOOR_DB = -90.0f;
constexpr float TAPELOOM_GAIN_CEILING_DB = 10.0f;

// A table from a position (samples) to a gain in dB. The segments keep theirs sorted by position
// ascending; the absolute point tables are filled in ascending order.
using TapeloomGainPointTable = korvel::Hashtable<int64, float>;

// One point of a segment.
struct TapeloomGainPoint {
  int64 position = 0;
  float gain = 0.0f;
  bool operator==(const TapeloomGainPoint& o) const {
    return position == o.position && gain == o.gain;
  }
};

// TapeloomGainPointArray: a growable array of points on the C heap (TryMalloc), owned by the
// array; not copyable (Swap exchanges two arrays without allocating).
class TapeloomGainPointArray {
 public:
  TapeloomGainPointArray() = default;
  ~TapeloomGainPointArray();
  TapeloomGainPointArray(const TapeloomGainPointArray&) = delete;
  TapeloomGainPointArray& operator=(const TapeloomGainPointArray&) = delete;

  uint32 GetNumItems() const { return _count; }
  bool IsEmpty() const { return _count == 0; }
  // The items, valid until the array changes; index must be below GetNumItems().
  const TapeloomGainPoint& operator[](uint32 index) const;
  TapeloomGainPoint& operator[](uint32 index);
  const TapeloomGainPoint* GetItems() const { return _items; }
  TapeloomGainPoint* GetItems() { return _items; }

  // Room for count items in all; B_ERROR (logged, array unchanged) when memory runs out.
  status_t EnsureSize(uint32 count);
  // B_ERROR (logged, array unchanged) when memory runs out or index is above the count.
  status_t AddTail(const TapeloomGainPoint& point);
  status_t InsertItemAt(uint32 index, const TapeloomGainPoint& point);
  // Nothing happens for an index at or past the end.
  void RemoveItemAt(uint32 index);
  // Empties the array; its block is kept.
  void Clear() { _count = 0; }
  void SwapContents(TapeloomGainPointArray& other);

  // Same points in the same order.
  bool operator==(const TapeloomGainPointArray& other) const;

 private:
  TapeloomGainPoint* _items = nullptr;
  uint32 _count = 0;
  uint32 _capacity = 0;
};

class TapeloomGainEnvelope : public korvel::FlatCountable {
 public:
  // Type 1, three empty segments.
  TapeloomGainEnvelope();
  // Copies the type and every point; when memory runs out the copy has the type and no points
  // (logged). Use SetFrom to learn of that.
  TapeloomGainEnvelope(const TapeloomGainEnvelope& other);
  TapeloomGainEnvelope& operator=(const TapeloomGainEnvelope& other);
  ~TapeloomGainEnvelope() override;

  // SetFrom: this envelope becomes a copy of other; B_ERROR, nothing changed, when memory runs out.
  status_t SetFrom(const TapeloomGainEnvelope& other);

  // Same type and, per segment, the same positions with the same gains.
  bool operator==(const TapeloomGainEnvelope& other) const;
  bool operator!=(const TapeloomGainEnvelope& other) const { return !(*this == other); }

  uint8 GetType() const { return _type; }
  void SetType(uint8 type) { _type = type; }

  // The points of segment s (s below 3), sorted by position ascending; owned by the envelope and
  // valid until it changes. Change points only through the operations below.
  const TapeloomGainPointTable& GetSegment(uint32 s) const;
  const TapeloomGainPointArray& GetSortedPoints(uint32 s) const;
  uint32 GetNumPoints(uint32 s) const;

  // PutPoint: stores gain at position in segment s, replacing a gain already there. B_ERROR,
  // nothing changed, for s of 3 or more or when memory runs out (logged).
  status_t PutPoint(uint32 s, int64 position, float gain);
  // RemovePoint: B_ERROR when segment s holds no point at position.
  status_t RemovePoint(uint32 s, int64 position);
  // ClearPoints: empties all three segments; the type stays.
  void ClearPoints();

  // GetInitialGain: the gain of segment 0's first point when it lies at position 0, else 0.0.
  float GetInitialGain() const;

  // GetNumTrailingEmptySegments: how many segments are empty counting back from segment 2 to the
  // first non-empty one (3 for an envelope without points).
  uint32 GetNumTrailingEmptySegments() const;

  // IsSimpleGain: true when segment 0 holds at most one point, at position 0, and segments 1 and
  // 2 are empty; with firstSegmentOnly and a type other than 1, segments 1 and 2 are not looked
  // at. On true the initial gain goes to gainOut when it is not null.
  bool IsSimpleGain(bool firstSegmentOnly, float* gainOut) const;

  // IsDefault: type 1 and no points.
  bool IsDefault() const;

  // Fader scale: a gain in dB to a fader value 0 (-100 dB and below) to 1000 (+10 dB and above),
  // 760 being 0 dB, and back (held within -100 ... 10 dB). Single precision, as the frames do.
  static float ConvertDBtoMM(float db);
  static float ConvertMMtoDB(float mm);

  // Walking the unrolled points for an entry. The iterator-level operations set the iterator's
  // fields as its header says; see TapeloomGainEnvelopeIterator.h.
  //
  // FindGainAt: the level at it.position into it.gain, with it.position moved back to the point
  // before (or 0) and the next point found. FindNextGain(it) / FindPrevGain(it) step one point
  // forward (nothing when the position is endless) or back (nothing at 0 or below).
  void FindGainAt(TapeloomGainEnvelopeIterator& it) const;
  void FindNextGain(TapeloomGainEnvelopeIterator& it) const;
  void FindPrevGain(TapeloomGainEnvelopeIterator& it) const;

  // FindNextGain: the first unrolled point after it.position (with fromCurrentPoint: after the
  // point at it.position; when there is none there, position becomes endless and B_NO_ERROR is
  // returned) into position and gain. B_ERROR with position endless (gain unchanged) when the
  // points run out.
  status_t FindNextGain(const TapeloomGainEnvelopeIterator& it, bool fromCurrentPoint,
                        int64& position, float& gain) const;
  // FindPrevGain: the last unrolled point below it.position (with fromCurrentPoint: before the
  // point at it.position; none there gives position 0 and B_NO_ERROR). B_ERROR with position 0
  // and the initial gain when there is none.
  status_t FindPrevGain(const TapeloomGainEnvelopeIterator& it, bool fromCurrentPoint,
                        int64& position, float& gain) const;
  // The same into the iterator's next position and gain (Next) or its position and gain (Prev),
  // followed by the slope between the two; slope 0 after a failure.
  void FindNextGainAux(TapeloomGainEnvelopeIterator& it, bool fromCurrentPoint) const;
  void FindPrevGainAux(TapeloomGainEnvelopeIterator& it, bool fromCurrentPoint) const;

  // Absolute point tables: every point at its play-time position for loop 0 (Save; the table is
  // emptied first and filled in ascending order per segment), or the points of a table put back
  // into the segments their positions map to (Set; a later position that maps to a relative
  // position already stored replaces it). fileLength is the file length known to the caller,
  // negative when unknown. B_ERROR when memory runs out (Set then changes nothing).
  status_t SaveToAbsolutePointsTable(TapeloomGainPointTable& table, const TapeloomDeckEntry& entry,
                                     int64 fileLength) const;
  status_t SetFromAbsolutePointsTable(const TapeloomGainPointTable& table,
                                      const TapeloomDeckEntry& entry, int64 fileLength);

  // Text forms: "-6.0dB", "(-6.0dB)", "[0.0dB@00:00:00.00000, -20.0dB@L+00:00:01.00000]" ...
  // (time format 0 to 6; another number counts as 0). FromString accepts any text; B_ERROR only
  // when memory runs out (the envelope is then unchanged).
  korvel::String ToString(korvel::int32 timeFormat) const;
  status_t FromString(const korvel::String& text, korvel::int32 timeFormat);

  // "[" and "]" for type 1, "(" and ")" for every other type; constants of the program.
  static const korvel::String& GetLeftGroupingCharForEnvelopeType(uint8 type);
  static const korvel::String& GetRightGroupingCharForEnvelopeType(uint8 type);

  // Flattenable. Simple form (6 bytes): type, 0, float gain; point form: type, 1, then per
  // segment up to the last non-empty one a uint32 count and count × (int64 position, float gain).
  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return TAPELOOM_GAIN_ENVELOPE_TYPE_CODE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  // B_ERROR for fewer than 2 bytes or a type above 1 (envelope unchanged), for a short simple
  // form or an unknown form byte, and for a count or point running past the end (the envelope
  // then holds the new type and the points read before), or when memory runs out (unchanged).
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

 protected:
  // Another envelope is copied directly; anything else through its flattened form.
  status_t CopyFromImplementation(const korvel::Flattenable& source) override;

 private:
  struct Segment {
    Segment();
    TapeloomGainPointTable table;
    TapeloomGainPointArray sorted;  // the same points, for binary search
  };

  // Replaces all points by those of the three lists (any order; a later duplicate position of a
  // list wins) and the type by type. B_ERROR, nothing changed, when memory runs out.
  status_t SetPointsFromLists(uint8 type, TapeloomGainPointArray (&lists)[3]);

  // Index of the point at position in segment s, or -1.
  korvel::int32 IndexOfPoint(uint32 s, int64 position) const;
  // Number of points of segment s that lie below limit.
  uint32 CountPointsBelow(uint32 s, int64 limit) const;

  uint8 _type;
  Segment _segments[NUM_TAPELOOM_ENVELOPE_SEGMENTS];
};

using TapeloomGainEnvelopeRef = korvel::Ref<TapeloomGainEnvelope>;

}  // namespace vexo

#endif
