/*
 * Stores the gain points of an envelope, converts gains to and from the fader scale, and reads and
 * writes the binary form. Each segment holds its points twice, in a hash table and in an array
 * sorted by position; lookups, comparison and flattening here use the array, so every change must
 * reach both. Single points go through PutPoint() and RemovePoint(), while copying and
 * unflattening collect lists and hand them to SetPointsFromLists(), which builds new segments
 * aside and swaps them in once complete.
 */
#include "app/db/TapeloomGainEnvelope.h"

#include <algorithm>
#include <cassert>

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::uint64;

namespace {

// Compares instead of subtracting, since the difference of two int64 positions can overflow and
// would not fit the int result.
int CompareInt64Keys(const int64& a, const int64& b, void*) {
  return (a < b) ? -1 : ((a > b) ? 1 : 0);
}

bool PositionBelow(const TapeloomGainPoint& p, int64 position) { return p.position < position; }

// Sizes of the flattened form.
constexpr uint32 kHeaderBytes = 2;
constexpr uint32 kSimpleBytes = 6;
constexpr uint32 kCountBytes = 4;
// An int64 position and a float, written field by field; the struct in memory may be larger
// because of padding, so it cannot be copied as a block.
constexpr uint32 kPointBytes = 12;

enum : uint8 { kFormSimple = 0, kFormPoints = 1 };

// The largest array the points of one segment may take: the element count stays within int32 so
// that indices fit the signed results of the lookups.
constexpr uint32 kMaxPoints = 0x7FFFFFFF / sizeof(TapeloomGainPoint);

}  // namespace

// ----- TapeloomGainPointArray

TapeloomGainPointArray::~TapeloomGainPointArray() { korvel::TryFree(_items); }

const TapeloomGainPoint& TapeloomGainPointArray::operator[](uint32 index) const {
  assert(index < _count && "TapeloomGainPointArray index out of range");
  return _items[index];
}

TapeloomGainPoint& TapeloomGainPointArray::operator[](uint32 index) {
  assert(index < _count && "TapeloomGainPointArray index out of range");
  return _items[index];
}

status_t TapeloomGainPointArray::EnsureSize(uint32 count) {
  if (count <= _capacity) return B_NO_ERROR;
  if (count > kMaxPoints) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // The result goes to a separate pointer so that, on failure, _items still owns the old block.
  // Only the capacity grows; the new slots hold no points until _count reaches them.
  void* block = korvel::TryRealloc(_items, static_cast<size_t>(count) * sizeof(TapeloomGainPoint));
  if (block == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  _items = static_cast<TapeloomGainPoint*>(block);
  _capacity = count;
  return B_NO_ERROR;
}

status_t TapeloomGainPointArray::InsertItemAt(uint32 index, const TapeloomGainPoint& point) {
  if (index > _count) return B_ERROR;
  if (_count == _capacity) {
    // Capacity starts at 4 and doubles, which keeps repeated appends cheap, until it is held at
    // kMaxPoints. Once the array is full at that limit, grown equals _count and the insert fails.
    // EnsureSize() logs its own failures, so the warning below covers just the case where it was
    // not called.
    const uint32 grown =
        (_capacity < 4) ? 4 : ((_capacity > kMaxPoints / 2) ? kMaxPoints : 2 * _capacity);
    if (grown <= _count || EnsureSize(grown) != B_NO_ERROR) {
      if (grown <= _count) KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  }
  const TapeloomGainPoint copy = point;  // point may be an item of this array
  for (uint32 i = _count; i > index; i--) _items[i] = _items[i - 1];
  _items[index] = copy;
  _count++;
  return B_NO_ERROR;
}

status_t TapeloomGainPointArray::AddTail(const TapeloomGainPoint& point) {
  return InsertItemAt(_count, point);
}

// Shifting the later items down, rather than moving the last one into the gap, keeps the ascending
// order that the binary searches need.
void TapeloomGainPointArray::RemoveItemAt(uint32 index) {
  if (index >= _count) return;
  for (uint32 i = index + 1; i < _count; i++) _items[i - 1] = _items[i];
  _count--;
}

void TapeloomGainPointArray::SwapContents(TapeloomGainPointArray& other) {
  std::swap(_items, other._items);
  std::swap(_count, other._count);
  std::swap(_capacity, other._capacity);
}

bool TapeloomGainPointArray::operator==(const TapeloomGainPointArray& other) const {
  if (_count != other._count) return false;
  for (uint32 i = 0; i < _count; i++) {
    if (!(_items[i] == other._items[i])) return false;
  }
  return true;
}

// ----- TapeloomGainEnvelope

TapeloomGainEnvelope::Segment::Segment() {
  table.SetKeyCompareFunction(CompareInt64Keys);
  table.SetAutoSortMode(TapeloomGainPointTable::AUTOSORT_BY_KEY);
}

TapeloomGainEnvelope::TapeloomGainEnvelope() : _type(TAPELOOM_ENVELOPE_TYPE_LOOPING) {}

// The type is set ahead of SetFrom(), which leaves the envelope untouched when memory runs out; a
// failed copy thus still has the right type.
TapeloomGainEnvelope::TapeloomGainEnvelope(const TapeloomGainEnvelope& other)
    : korvel::FlatCountable(other), _type(other._type) {
  (void)SetFrom(other);
}

// The status is dropped: after a failed assignment this envelope keeps its old type and points.
TapeloomGainEnvelope& TapeloomGainEnvelope::operator=(const TapeloomGainEnvelope& other) {
  (void)SetFrom(other);
  return *this;
}

TapeloomGainEnvelope::~TapeloomGainEnvelope() {}

// Works on copies because SetPointsFromLists() sorts and empties the lists it is given. Room is
// reserved first, so the AddTail() calls cannot fail and their status is ignored.
status_t TapeloomGainEnvelope::SetFrom(const TapeloomGainEnvelope& other) {
  if (&other == this) return B_NO_ERROR;
  TapeloomGainPointArray lists[NUM_TAPELOOM_ENVELOPE_SEGMENTS];
  for (uint32 s = 0; s < NUM_TAPELOOM_ENVELOPE_SEGMENTS; s++) {
    const TapeloomGainPointArray& from = other._segments[s].sorted;
    if (lists[s].EnsureSize(from.GetNumItems()) != B_NO_ERROR) return B_ERROR;
    for (uint32 i = 0; i < from.GetNumItems(); i++) (void)lists[s].AddTail(from[i]);
  }
  return SetPointsFromLists(other._type, lists);
}

bool TapeloomGainEnvelope::operator==(const TapeloomGainEnvelope& other) const {
  if (_type != other._type) return false;
  for (uint32 s = 0; s < NUM_TAPELOOM_ENVELOPE_SEGMENTS; s++) {
    if (!(_segments[s].sorted == other._segments[s].sorted)) return false;
  }
  return true;
}

const TapeloomGainPointTable& TapeloomGainEnvelope::GetSegment(uint32 s) const {
  assert(s < NUM_TAPELOOM_ENVELOPE_SEGMENTS && "envelope segment out of range");
  return _segments[s].table;
}

const TapeloomGainPointArray& TapeloomGainEnvelope::GetSortedPoints(uint32 s) const {
  assert(s < NUM_TAPELOOM_ENVELOPE_SEGMENTS && "envelope segment out of range");
  return _segments[s].sorted;
}

uint32 TapeloomGainEnvelope::GetNumPoints(uint32 s) const {
  return (s < NUM_TAPELOOM_ENVELOPE_SEGMENTS) ? _segments[s].sorted.GetNumItems() : 0;
}

// The caller checks s. For positions 0, 100 and 250, looking up 100 gives 1, while 120 lands on
// 250 and gives -1. In an empty segment p equals end, which is tested before p is read.
int32 TapeloomGainEnvelope::IndexOfPoint(uint32 s, int64 position) const {
  const TapeloomGainPointArray& pts = _segments[s].sorted;
  const TapeloomGainPoint* begin = pts.GetItems();
  const TapeloomGainPoint* end = begin + pts.GetNumItems();
  const TapeloomGainPoint* p = std::lower_bound(begin, end, position, PositionBelow);
  return (p != end && p->position == position) ? static_cast<int32>(p - begin) : -1;
}

// Also the index at which a new point keeps the order: with 0, 100 and 250, a limit of 120 gives
// 2. A point exactly at limit is not counted.
uint32 TapeloomGainEnvelope::CountPointsBelow(uint32 s, int64 limit) const {
  const TapeloomGainPointArray& pts = _segments[s].sorted;
  const TapeloomGainPoint* begin = pts.GetItems();
  const TapeloomGainPoint* end = begin + pts.GetNumItems();
  return static_cast<uint32>(std::lower_bound(begin, end, limit, PositionBelow) - begin);
}

status_t TapeloomGainEnvelope::PutPoint(uint32 s, int64 position, float gain) {
  if (s >= NUM_TAPELOOM_ENVELOPE_SEGMENTS) return B_ERROR;
  Segment& seg = _segments[s];
  const int32 index = IndexOfPoint(s, position);
  if (index >= 0) {
    // Replacing a value allocates nothing.
    seg.sorted[static_cast<uint32>(index)].gain = gain;
    return seg.table.Put(position, gain);
  }
  const uint32 at = CountPointsBelow(s, position);
  TapeloomGainPoint point;
  point.position = position;
  point.gain = gain;
  if (seg.sorted.InsertItemAt(at, point) != B_NO_ERROR) return B_ERROR;
  // The array was changed first, so a failed table insert has to be undone there; otherwise the
  // two copies of the segment would differ.
  if (seg.table.Put(position, gain) != B_NO_ERROR) {
    seg.sorted.RemoveItemAt(at);
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t TapeloomGainEnvelope::RemovePoint(uint32 s, int64 position) {
  if (s >= NUM_TAPELOOM_ENVELOPE_SEGMENTS) return B_ERROR;
  const int32 index = IndexOfPoint(s, position);
  if (index < 0) return B_ERROR;
  _segments[s].sorted.RemoveItemAt(static_cast<uint32>(index));
  return _segments[s].table.Remove(position);
}

void TapeloomGainEnvelope::ClearPoints() {
  for (Segment& seg : _segments) {
    seg.table.Clear();
    seg.sorted.Clear();
  }
}

status_t TapeloomGainEnvelope::SetPointsFromLists(uint8 type, TapeloomGainPointArray (&lists)[3]) {
  // All three segments are built here first, so a return on failure leaves the envelope's own
  // points and type as they were.
  Segment built[NUM_TAPELOOM_ENVELOPE_SEGMENTS];
  for (uint32 s = 0; s < NUM_TAPELOOM_ENVELOPE_SEGMENTS; s++) {
    TapeloomGainPointArray& list = lists[s];
    TapeloomGainPoint* items = list.GetItems();
    const uint32 n = list.GetNumItems();
    if (n == 0) continue;
    // Sorting once keeps bulk loads of unsorted points (hostile data included) at n log n; the
    // stable order lets the later of two equal positions win, as storing it again would.
    std::stable_sort(items, items + n, [](const TapeloomGainPoint& a, const TapeloomGainPoint& b) {
      return a.position < b.position;
    });
    // Closes up duplicates in place: points at 5, 5 and 9 become two, with the second gain kept
    // for 5. kept never passes i, so no unread item is overwritten.
    uint32 kept = 0;
    for (uint32 i = 0; i < n; i++) {
      if (kept > 0 && items[kept - 1].position == items[i].position) {
        items[kept - 1] = items[i];
      } else {
        items[kept++] = items[i];
      }
    }
    // Clear() resets only the count. The block stays, so items remains readable in the loop below.
    list.Clear();
    Segment& seg = built[s];
    if (seg.sorted.EnsureSize(kept) != B_NO_ERROR || seg.table.EnsureSize(kept) != B_NO_ERROR) {
      return B_ERROR;
    }
    for (uint32 i = 0; i < kept; i++) {
      // Ascending positions go to the end of the sorted table, so each put is constant time.
      if (seg.sorted.AddTail(items[i]) != B_NO_ERROR ||
          seg.table.Put(items[i].position, items[i].gain) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
  }
  for (uint32 s = 0; s < NUM_TAPELOOM_ENVELOPE_SEGMENTS; s++) {
    _segments[s].table.SwapContents(built[s].table);
    _segments[s].sorted.SwapContents(built[s].sorted);
  }
  _type = type;
  return B_NO_ERROR;
}

float TapeloomGainEnvelope::GetInitialGain() const {
  const TapeloomGainPointArray& pts = _segments[0].sorted;
  return (pts.GetNumItems() > 0 && pts[0].position == 0) ? pts[0].gain : 0.0f;
}

uint32 TapeloomGainEnvelope::GetNumTrailingEmptySegments() const {
  uint32 n = 0;
  for (int32 s = NUM_TAPELOOM_ENVELOPE_SEGMENTS - 1; s >= 0; s--) {
    if (!_segments[s].sorted.IsEmpty()) break;
    n++;
  }
  return n;
}

bool TapeloomGainEnvelope::IsSimpleGain(bool firstSegmentOnly, float* gainOut) const {
  const TapeloomGainPointArray& first = _segments[0].sorted;
  if (first.GetNumItems() > 1) return false;
  if (first.GetNumItems() == 1 && first[0].position != 0) return false;
  // The flag only matters for types other than 1; a looping envelope has segments 1 and 2 checked
  // regardless. Flattening passes false, so points left in those segments of an absolute envelope
  // are still written.
  const bool lookAtOthers = !(firstSegmentOnly && _type != TAPELOOM_ENVELOPE_TYPE_LOOPING);
  if (lookAtOthers && (!_segments[1].sorted.IsEmpty() || !_segments[2].sorted.IsEmpty())) {
    return false;
  }
  if (gainOut != nullptr) *gainOut = GetInitialGain();
  return true;
}

bool TapeloomGainEnvelope::IsDefault() const {
  return _type == TAPELOOM_ENVELOPE_TYPE_LOOPING && GetNumTrailingEmptySegments() == 3;
}

// Five linear pieces that meet at their borders: -10 dB gives d = 48 from either side, hence 520.
// For 0 dB, d is 24 and the result 760. Gains above +10 dB make d negative, and the clamp at the
// end holds them at 1000.
float TapeloomGainEnvelope::ConvertDBtoMM(float g) {
  // d: millimetres from the top of a 100 mm fader.
  float d;
  if (g > -10.0f) {
    d = 2.4f * (10.0f - g);
  } else if (g > -40.0f) {
    d = 48.0f - 1.2f * (g + 10.0f);
  } else if (g > -60.0f) {
    d = 84.0f - 0.6f * (g + 40.0f);
  } else if (g > -100.0f) {
    d = 96.0f - 0.1f * (g + 60.0f);
  } else {
    d = 100.0f;
  }
  const float mm = (100.0f - d) * 10.0f;
  if (mm < 0.0f) return 0.0f;
  if (mm > 1000.0f) return 1000.0f;
  return mm;
}

// The factors are the reciprocals of the slopes in ConvertDBtoMM(), so both tables must change
// together. 760 gives d = 24 and about 0 dB; rounding keeps the round trip from being exact.
float TapeloomGainEnvelope::ConvertMMtoDB(float mm) {
  const float d = 100.0f - mm / 10.0f;
  float g;
  if (d <= 0.0f) {
    g = 10.0f;
  } else if (d < 48.0f) {
    g = 10.0f - d * 0.41666666f;
  } else if (d < 84.0f) {
    g = -10.0f - (d - 48.0f) * 0.8333333f;
  } else if (d < 96.0f) {
    g = -40.0f - (d - 84.0f) * 1.6666666f;
  } else if (d < 100.0f) {
    g = -60.0f - (d - 96.0f) * 10.0f;
  } else {
    g = -100.0f;
  }
  if (g < -100.0f) return -100.0f;
  if (g > 10.0f) return 10.0f;
  return g;
}

uint32 TapeloomGainEnvelope::FlattenedSize() const {
  if (IsSimpleGain(false, nullptr)) return kSimpleBytes;
  uint64 size = kHeaderBytes;
  // Has to match Flatten(), which trusts the caller's buffer to be this large. An empty segment
  // before a used one still writes its count: 2, 0 and 1 points take 2 + 28 + 4 + 16 = 50 bytes.
  const uint32 written = NUM_TAPELOOM_ENVELOPE_SEGMENTS - GetNumTrailingEmptySegments();
  for (uint32 s = 0; s < written; s++) {
    size += kCountBytes + static_cast<uint64>(kPointBytes) * _segments[s].sorted.GetNumItems();
  }
  // kMaxPoints keeps three segments well below 4 GiB.
  return static_cast<uint32>(size);
}

void TapeloomGainEnvelope::Flatten(uint8* buffer) const {
  float g = 0.0f;
  buffer[0] = _type;
  if (IsSimpleGain(false, &g)) {
    buffer[1] = kFormSimple;
    korvel::WriteLEFloat(buffer + 2, g);
    return;
  }
  buffer[1] = kFormPoints;
  uint8* p = buffer + kHeaderBytes;
  const uint32 written = NUM_TAPELOOM_ENVELOPE_SEGMENTS - GetNumTrailingEmptySegments();
  for (uint32 s = 0; s < written; s++) {
    const TapeloomGainPointArray& pts = _segments[s].sorted;
    korvel::WriteLE32(p, pts.GetNumItems());
    p += kCountBytes;
    for (uint32 i = 0; i < pts.GetNumItems(); i++) {
      korvel::WriteLE64(p, static_cast<uint64>(pts[i].position));
      korvel::WriteLEFloat(p + 8, pts[i].gain);
      p += kPointBytes;
    }
  }
}

status_t TapeloomGainEnvelope::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (numBytes < kHeaderBytes || buffer[0] > TAPELOOM_ENVELOPE_TYPE_LOOPING) return B_ERROR;
  const uint8 type = buffer[0];
  TapeloomGainPointArray lists[NUM_TAPELOOM_ENVELOPE_SEGMENTS];
  // Format errors are collected here and the function goes on to store what was read; running out
  // of memory returns at once and changes nothing.
  status_t result = B_NO_ERROR;
  if (buffer[1] == kFormSimple) {
    if (numBytes < kSimpleBytes) {
      result = B_ERROR;
    } else {
      TapeloomGainPoint point;
      point.gain = korvel::ReadLEFloat(buffer + 2);
      // Zero is stored as no point, so a default envelope comes back as default.
      if (point.gain != 0.0f && lists[0].AddTail(point) != B_NO_ERROR) return B_ERROR;
    }
  } else if (buffer[1] == kFormPoints) {
    uint32 offset = kHeaderBytes;
    // Data may end after any segment, since trailing empty ones are not written. offset never
    // passes numBytes, which keeps the unsigned subtractions below from wrapping.
    for (uint32 s = 0;
         s < NUM_TAPELOOM_ENVELOPE_SEGMENTS && offset < numBytes && result == B_NO_ERROR; s++) {
      if (numBytes - offset < kCountBytes) {
        result = B_ERROR;
        break;
      }
      const uint32 count = korvel::ReadLE32(buffer + offset);
      offset += kCountBytes;
      // The count comes from the data: room is made only for the points that the bytes hold.
      const uint32 present = (numBytes - offset) / kPointBytes;
      // A count of 1000000 with 30 bytes left reserves room for 2 points; the loop reads those,
      // then reports the error at the third.
      if (lists[s].EnsureSize((count < present) ? count : present) != B_NO_ERROR) return B_ERROR;
      for (uint32 i = 0; i < count; i++) {
        if (numBytes - offset < kPointBytes) {
          result = B_ERROR;
          break;
        }
        TapeloomGainPoint point;
        point.position = static_cast<int64>(korvel::ReadLE64(buffer + offset));
        point.gain = korvel::ReadLEFloat(buffer + offset + 8);
        offset += kPointBytes;
        if (lists[s].AddTail(point) != B_NO_ERROR) return B_ERROR;
      }
    }
  } else {
    result = B_ERROR;
  }
  // Even after a format error the envelope takes the new type and the points read before it.
  if (SetPointsFromLists(type, lists) != B_NO_ERROR) return B_ERROR;
  return result;
}

status_t TapeloomGainEnvelope::CopyFromImplementation(const korvel::Flattenable& source) {
  const TapeloomGainEnvelope* other = dynamic_cast<const TapeloomGainEnvelope*>(&source);
  if (other != nullptr) return SetFrom(*other);
  return korvel::FlatCountable::CopyFromImplementation(source);
}

}  // namespace vexo
