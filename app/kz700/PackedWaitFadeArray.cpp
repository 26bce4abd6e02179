/*
 * Keeps one wait time and one fade time for each row and column of a matrix and uses them to drop
 * rows that hold only zeros from address sets. SetSize allocates the zero-filled planes and must
 * succeed before SetValue can store anything. SetValue counts the nonzero cells of each row, waits
 * and fades together, and marks the row set stale when a row becomes empty or stops being empty.
 * RemoveZeroRows rebuilds that row set when it is stale and intersects the row slot of an address
 * set with it.
 */
#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"
#include "korvel/system/Log.h"

namespace vexo {

using namespace kz;

KZ700SubscriptionScheduler::PackedWaitFadeArray::PackedWaitFadeArray(
    const ControlPointAddress& pattern)
    : _pattern(pattern), _patternLength(pattern.GetSignificantLength()) {
  // CellFor reads the two slots after the pattern, so the cap keeps its highest slot index at 8.
  if (_patternLength > 7) _patternLength = 7;
}

KZ700SubscriptionScheduler::PackedWaitFadeArray::~PackedWaitFadeArray() {
  delete[] _cells;
  delete[] _rowCounts;
}

status_t KZ700SubscriptionScheduler::PackedWaitFadeArray::SetSize(uint32 rows, uint32 columns) {
  // Old values are dropped before anything is allocated, so a failure leaves an empty 0 x 0 array,
  // not the former one.
  delete[] _cells;
  delete[] _rowCounts;
  _cells = nullptr;
  _rowCounts = nullptr;
  _rows = rows;
  _columns = columns;
  _nonZeroRows = 0;
  _dirty = true;
  const uint64 numCells = uint64(rows) * columns;
  if (numCells == 0) return korvel::B_NO_ERROR;
  // Each plane must stay addressable by a uint32 index.
  if (numCells > 0x7FFFFFFF / 2) {
    _cells = nullptr;
  } else {
    _cells = new (std::nothrow) int32[2 * numCells]();
    _rowCounts = new (std::nothrow) int32[rows]();
  }
  if (_cells == nullptr || _rowCounts == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    delete[] _cells;
    delete[] _rowCounts;
    _cells = nullptr;
    _rowCounts = nullptr;
    _rows = _columns = 0;
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

bool KZ700SubscriptionScheduler::PackedWaitFadeArray::BeginsWithPattern(
    const ControlPointAddress& a) const {
  // Slot 0 may be either keyword whatever the pattern holds; CellFor uses it to choose the plane.
  const int16 s0 = a.GetSlot(0);
  if (s0 != WaitTime && s0 != FadeTime) return false;
  for (uint32 i = 1; i < _patternLength; i++) {
    if (a.GetSlot(i) != _pattern.GetSlot(i)) return false;
  }
  return true;
}

int32* KZ700SubscriptionScheduler::PackedWaitFadeArray::CellFor(
    const ControlPointAddress& a) const {
  if (_cells == nullptr || !BeginsWithPattern(a)) return nullptr;
  const int16 row = a.GetSlot(_patternLength);
  const int16 column = a.GetSlot(_patternLength + 1);
  if (row < 0 || column < 0 || uint32(row) >= _rows || uint32(column) >= _columns) return nullptr;
  // Waits come first, fades after them: in a 4 x 3 array the fade of row 2, column 1 is cell 12 +
  // 3 * 2 + 1 = 19.
  const uint32 plane = (a.GetSlot(0) == FadeTime) ? _rows * _columns : 0;
  return _cells + plane + _columns * uint32(row) + uint32(column);
}

const int32* KZ700SubscriptionScheduler::PackedWaitFadeArray::GetCell(
    const ControlPointAddress& a) const {
  return CellFor(a);
}

status_t KZ700SubscriptionScheduler::PackedWaitFadeArray::SetValue(const ControlPointAddress& a,
                                                                   uint32 value,
                                                                   bool* optChanged) {
  int32* cell = CellFor(a);
  if (cell == nullptr) return korvel::B_ERROR;
  const int32 v = static_cast<int32>(value);
  if (*cell == v) return korvel::B_NO_ERROR;
  // Only a step between zero and nonzero moves the row's count; 5 to 7 leaves it alone.
  if ((*cell == 0) != (v == 0)) {
    int32& count = _rowCounts[a.GetSlot(_patternLength)];
    if (v != 0) {
      if (count++ == 0) {
        _dirty = true;
        _nonZeroRows++;
      }
    } else if (--count == 0) {
      _dirty = true;
      _nonZeroRows--;
    }
  }
  // Set on a change only and never cleared, so the caller has to start it at false.
  if (optChanged) *optChanged = true;
  *cell = v;
  return korvel::B_NO_ERROR;
}

void KZ700SubscriptionScheduler::PackedWaitFadeArray::RegenerateRowSets() const {
  if (!_dirty) return;
  _dirty = false;
  _rowSet.Clear();
  for (uint32 r = 0; r < _rows && r <= 0x7FFF;) {
    if (_rowCounts[r] <= 0) {
      r++;
      continue;
    }
    // Neighbouring nonzero rows are merged: counts 1, 2, 0, 3 give the ranges 0-1 and 3-3. Rows
    // stop at 0x7FFF because address slots are int16.
    uint32 last = r;
    while (last + 1 < _rows && last + 1 <= 0x7FFF && _rowCounts[last + 1] > 0) last++;
    (void)_rowSet.AddRange(IndexRange(static_cast<int16>(r), static_cast<int16>(last)));
    r = last + 1;
  }
}

// Whatever cannot be narrowed is returned as set itself. A matching set gives a null reference
// when every cell is zero, and that test has to follow the pattern check so that unrelated sets
// pass through.
ControlPointAddressSetRef KZ700SubscriptionScheduler::PackedWaitFadeArray::RemoveZeroRows(
    const ControlPointAddressSetRef& set) const {
  if (!set() || uint32(_nonZeroRows) == _rows) return set;
  ControlPointAddressSetIterator it;
  if (set()->GetIterator(it) != korvel::B_NO_ERROR) return set;
  const ControlPointAddress* first = it.GetNextAddress();
  if (first == nullptr || !BeginsWithPattern(*first)) return set;

  const uint32 code = set()->TypeCode();
  const IndexedBlockAddressSet* indexed = nullptr;
  IndexedBlockAddressSet converted;
  if (code == BLOCK_ADDRESS_SET_TYPE_CODE) {
    const BlockAddressSet* block = dynamic_cast<const BlockAddressSet*>(set());
    if (block == nullptr || converted.SetFromBlockAddressSet(*block) != korvel::B_NO_ERROR) {
      return set;
    }
    indexed = &converted;
  } else if (code == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE) {
    indexed = dynamic_cast<const IndexedBlockAddressSet*>(set());
    if (indexed == nullptr) return set;
  } else {
    return set;
  }
  if (indexed->GetNumSlots() <= _patternLength) return set;
  if (_nonZeroRows == 0) return ControlPointAddressSetRef();

  ControlPointAddressSetRef result =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
  IndexedBlockAddressSet* out = dynamic_cast<IndexedBlockAddressSet*>(result());
  if (out == nullptr) return set;
  out->GetSlots() = indexed->GetSlots();
  if (out->GetSlots().GetNumItems() != indexed->GetNumSlots()) return set;
  RegenerateRowSets();
  // Only the row slot shrinks; zero cells in a row that survives stay in the result.
  if (out->GetSlots()[_patternLength].Intersect(_rowSet) != korvel::B_NO_ERROR) return set;
  return result;
}

}  // namespace vexo
