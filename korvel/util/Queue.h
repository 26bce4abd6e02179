// Queue.h: korvel::Queue, the library's growable ring buffer: a double-ended sequence with indexed
// access that keeps up to three items inside the object before it allocates.
#ifndef KORVEL_UTIL_QUEUE_H
#define KORVEL_UTIL_QUEUE_H

#include <cassert>
#include <new>
#include <utility>

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// Queue<T> stores items by value; T must be default-constructible and assignable. Item i
// (0 <= i < count) lives in slot (head + i) mod array size. Every slot that holds no item holds a
// default-constructed T, so an item (a Ref, say) is released the moment it is removed.
//
// Storage: nothing until the first item, then the 3 inline slots, then one heap array that the
// queue owns and frees. A full queue grows to twice (count + 1) slots: 3, 8, 18, 38, ...
// Every operation that can fail returns B_ERROR (-1) and leaves the queue as it was: an index out
// of range, an empty queue, or a heap array that cannot be allocated (logged as out of memory).
// The queue locks nothing; a caller that shares one between threads holds its own lock.
template <typename T>
class Queue {
 public:
  // Three-way compare used by Sort: negative, 0 or positive as a orders before, with or after b.
  using ItemCompareFunc = int (*)(const T& a, const T& b, void* context);

  // minimumSize: no storage is ever made smaller than this; a value above 3 makes the first
  // storage a heap array of that many slots.
  Queue() : Queue(kInlineSlots) {}
  explicit Queue(uint32 minimumSize) : _minimumSize(minimumSize) {}

  // Copies other's minimum size, then its items (on allocation failure the copy stays empty).
  Queue(const Queue& other) : _minimumSize(other._minimumSize) { *this = other; }
  virtual ~Queue() { ReleaseStorage(); }

  // Makes this queue hold exactly other's items; on allocation failure this queue is unchanged.
  Queue& operator=(const Queue& other) {
    if (&other == this) return *this;
    if (EnsureSize(other._count, true) != B_NO_ERROR) return *this;
    for (uint32 i = 0; i < _count; i++) (*this)[i] = other[i];
    return *this;
  }

  // Appends (AddTail) or prepends (AddHead) a copy of item. item may be an item of this queue.
  status_t AddTail(const T& item) {
    if (NeedsGrowthForOneMore()) {
      T copy(item);
      if (GrowForOneMore() != B_NO_ERROR) return B_ERROR;
      return AddTailAux(std::move(copy));
    }
    return AddTailAux(item);
  }
  status_t AddHead(const T& item) {
    if (NeedsGrowthForOneMore()) {
      T copy(item);
      if (GrowForOneMore() != B_NO_ERROR) return B_ERROR;
      return AddHeadAux(std::move(copy));
    }
    return AddHeadAux(item);
  }

  // Appends other's items from startIndex on, at most numItems of them. other may be this queue.
  // -1 (nothing appended) when startIndex > other's count or the room cannot be allocated.
  status_t AddTail(const Queue& other, uint32 startIndex = 0, uint32 numItems = 0xFFFFFFFF) {
    if (startIndex > other._count) return B_ERROR;
    const uint32 available = other._count - startIndex;
    const uint32 n = (numItems < available) ? numItems : available;
    if (n == 0) return B_NO_ERROR;
    if (static_cast<uint64>(_count) + n > 0xFFFFFFFFull) return B_ERROR;
    if (EnsureSize(_count + n) != B_NO_ERROR) return B_ERROR;
    // The source indices stay valid even when other is this queue: items are added at the tail.
    for (uint32 i = 0; i < n; i++) (void)AddTailAux(T(other[startIndex + i]));
    return B_NO_ERROR;
  }

  // Removes the item at the head or the tail; -1 when the queue is empty. The out forms copy the
  // item to out first.
  status_t RemoveHead() {
    if (_count == 0) return B_ERROR;
    _array[_head] = T();
    _head = NextSlot(_head);
    _count--;
    return B_NO_ERROR;
  }
  status_t RemoveHead(T& out) {
    if (_count == 0) return B_ERROR;
    out = std::move(_array[_head]);
    return RemoveHead();
  }
  status_t RemoveTail() {
    if (_count == 0) return B_ERROR;
    _array[_tail] = T();
    _tail = PrevSlot(_tail);
    _count--;
    return B_NO_ERROR;
  }
  status_t RemoveTail(T& out) {
    if (_count == 0) return B_ERROR;
    out = std::move(_array[_tail]);
    return RemoveTail();
  }

  // Removes the item at index, moving whichever side of it is shorter; -1 when index >= count.
  status_t RemoveItemAt(uint32 index) {
    if (index >= _count) return B_ERROR;
    if (index < _count / 2) {
      for (uint32 i = index; i > 0; i--) (*this)[i] = std::move((*this)[i - 1]);
      return RemoveHead();
    }
    for (uint32 i = index; i + 1 < _count; i++) (*this)[i] = std::move((*this)[i + 1]);
    return RemoveTail();
  }
  status_t RemoveItemAt(uint32 index, T& out) {
    if (index >= _count) return B_ERROR;
    out = std::move((*this)[index]);
    return RemoveItemAt(index);
  }

  // Inserts item so that it becomes item index; index == count appends. -1 when index > count or
  // the room cannot be allocated. item may be an item of this queue.
  status_t InsertItemAt(uint32 index, const T& item) {
    if (index > _count) return B_ERROR;
    if (index == _count) return AddTail(item);
    if (index == 0) return AddHead(item);
    T copy(item);
    if (index < _count / 2) {
      if (AddHead(T()) != B_NO_ERROR) return B_ERROR;
      for (uint32 i = 0; i < index; i++) (*this)[i] = std::move((*this)[i + 1]);
    } else {
      if (AddTail(T()) != B_NO_ERROR) return B_ERROR;
      for (uint32 i = _count - 1; i > index; i--) (*this)[i] = std::move((*this)[i - 1]);
    }
    (*this)[index] = std::move(copy);
    return B_NO_ERROR;
  }

  // Replaces the item at index; -1 when index >= count.
  status_t ReplaceItemAt(uint32 index, const T& item) {
    if (index >= _count) return B_ERROR;
    (*this)[index] = item;
    return B_NO_ERROR;
  }

  // Copies the item at index to out; -1 when index >= count.
  status_t GetItemAt(uint32 index, T& out) const {
    if (index >= _count) return B_ERROR;
    out = (*this)[index];
    return B_NO_ERROR;
  }

  // Unchecked access: the caller must pass index < count. The pointer stays valid until the queue
  // grows or the item is moved or removed.
  T* GetItemAt(uint32 index) { return &(*this)[index]; }
  const T* GetItemAt(uint32 index) const { return &(*this)[index]; }
  T& operator[](uint32 index) {
    assert(index < _count && "Invalid index to Queue::[]");
    return _array[SlotOf(index)];
  }
  const T& operator[](uint32 index) const {
    assert(index < _count && "Invalid index to Queue::[]");
    return _array[SlotOf(index)];
  }

  // The first and last items; the queue must not be empty.
  T& Head() { return (*this)[0]; }
  const T& Head() const { return (*this)[0]; }
  T& Tail() { return (*this)[_count - 1]; }
  const T& Tail() const { return (*this)[_count - 1]; }

  uint32 GetNumItems() const { return _count; }
  bool IsEmpty() const { return _count == 0; }
  bool HasItems() const { return _count > 0; }
  // Number of slots of the current storage: 0 before the first item, 3 while inline.
  uint32 GetNumAllocatedItemSlots() const { return _arraySize; }
  // True while the items live in the inline slots inside the object.
  bool IsUsingInlineStorage() const { return _array == _inline; }

  // The highest index whose item equals item (searching from the tail), or -1.
  int32 IndexOf(const T& item) const {
    for (uint32 i = _count; i > 0; i--) {
      if ((*this)[i - 1] == item) return static_cast<int32>(i - 1);
    }
    return -1;
  }

  // Removes the lowest-indexed item equal to item; -1 when there is none.
  status_t RemoveFirstInstanceOf(const T& item) {
    for (uint32 i = 0; i < _count; i++) {
      if ((*this)[i] == item) return RemoveItemAt(i);
    }
    return B_ERROR;
  }

  // Removes every item equal to item, keeping the order of the others; returns how many went.
  uint32 RemoveAllInstancesOf(const T& item) {
    // item may be one of our own items, which the compaction below overwrites.
    const T match(item);
    uint32 kept = 0;
    for (uint32 i = 0; i < _count; i++) {
      if ((*this)[i] == match) continue;
      if (kept != i) (*this)[kept] = std::move((*this)[i]);
      kept++;
    }
    const uint32 removed = _count - kept;
    for (uint32 i = 0; i < removed; i++) (void)RemoveTail();
    return removed;
  }

  // Makes room for at least size items (plus extraSlots more when storage must be made). With
  // setCount the count becomes exactly size: default items are added at the tail, or items are
  // removed from the tail. -1 with the queue unchanged when the storage cannot be allocated.
  status_t EnsureSize(uint32 size, bool setCount = false, uint32 extraSlots = 0) {
    if (_array == nullptr || _arraySize < size) {
      uint64 wanted = static_cast<uint64>(size) + extraSlots;
      if (wanted < kInlineSlots) wanted = kInlineSlots;
      if (wanted < _minimumSize) wanted = _minimumSize;
      if (wanted > 0xFFFFFFFFull) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return B_ERROR;
      }
      uint32 newSize = static_cast<uint32>(wanted);
      T* newArray;
      if (_array == nullptr && newSize <= kInlineSlots) {
        newArray = _inline;
        newSize = kInlineSlots;
      } else {
        newArray = AllocateArray(newSize);
        if (newArray == nullptr) {
          KORVEL_WARN_OUT_OF_MEMORY;
          return B_ERROR;
        }
      }
      for (uint32 i = 0; i < _count; i++) newArray[i] = std::move((*this)[i]);
      ReleaseStorage();
      const uint32 newCount = setCount ? size : _count;
      _array = newArray;
      _arraySize = newSize;
      _head = 0;
      _tail = (newCount > 0) ? newCount - 1 : 0;
      _count = newCount;
    }
    if (setCount && size != _count) {
      if (size > _count) {
        // Free slots already hold default items, so growing the count only moves the tail.
        if (_count == 0) {
          _head = 0;
          _tail = size - 1;
        } else {
          _tail = static_cast<uint32>((static_cast<uint64>(_tail) + size - _count) % _arraySize);
        }
        _count = size;
      } else {
        while (_count > size) (void)RemoveTail();
      }
    }
    return B_NO_ERROR;
  }

  // Removes every item. freeStorage also gives up the storage, so the next add starts again with
  // the inline slots; otherwise a heap array is kept for reuse.
  void Clear(bool freeStorage = false) {
    if (freeStorage) {
      ReleaseStorage();
      _array = nullptr;
      _arraySize = 0;
    } else {
      while (_count > 0) (void)RemoveTail();
    }
    _count = 0;
    _head = 0;
    _tail = 0;
  }

  // Sorts the items with indices in [from, min(to, count)) by compareFunc, stably (items that
  // compare equal keep their order) and without extra storage.
  void Sort(ItemCompareFunc compareFunc, uint32 from = 0, uint32 to = 0xFFFFFFFF,
            void* context = nullptr) {
    if (to > _count) to = _count;
    if (from >= to) return;
    SortAux(compareFunc, from, to, context);
  }

  // Exchanges the items at indices a and b; both must be < count.
  void Swap(uint32 a, uint32 b) {
    if (a == b) return;
    T temp(std::move((*this)[a]));
    (*this)[a] = std::move((*this)[b]);
    (*this)[b] = std::move(temp);
  }

  // The first position in [from, to) whose item does not compare below item (Lower), or whose
  // item compares above item (Upper); to when there is none. [from, to) must be sorted.
  uint32 Lower(ItemCompareFunc compareFunc, uint32 from, uint32 to, const T& item,
               void* context) const {
    uint32 len = to - from;
    while (len > 0) {
      const uint32 half = len / 2;
      const uint32 middle = from + half;
      if (compareFunc((*this)[middle], item, context) < 0) {
        from = middle + 1;
        len = len - half - 1;
      } else {
        len = half;
      }
    }
    return from;
  }
  uint32 Upper(ItemCompareFunc compareFunc, uint32 from, uint32 to, const T& item,
               void* context) const {
    uint32 len = to - from;
    while (len > 0) {
      const uint32 half = len / 2;
      const uint32 middle = from + half;
      if (compareFunc(item, (*this)[middle], context) < 0) {
        len = half;
      } else {
        from = middle + 1;
        len = len - half - 1;
      }
    }
    return from;
  }

  // Reverses the order of the items with indices in [from, min(to, count)).
  void ReverseItemOrdering(uint32 from = 0, uint32 to = 0xFFFFFFFF) {
    if (to > _count) to = _count;
    while (from + 1 < to) Swap(from++, --to);
  }

  // True for the same object, or equal counts and equal items at every index.
  bool operator==(const Queue& other) const {
    if (&other == this) return true;
    if (other._count != _count) return false;
    for (uint32 i = 0; i < _count; i++) {
      if (!((*this)[i] == other[i])) return false;
    }
    return true;
  }
  bool operator!=(const Queue& other) const { return !(*this == other); }

  // True when this queue's first items equal all of prefix's items.
  bool StartsWith(const Queue& prefix) const {
    if (prefix._count > _count) return false;
    for (uint32 i = 0; i < prefix._count; i++) {
      if (!((*this)[i] == prefix[i])) return false;
    }
    return true;
  }

  // The stored items as at most two contiguous runs, in order: run 0 starts at the head item;
  // run 1 exists only when the ring wraps past the end of the storage. Any other run, or an empty
  // queue, gives null. The pointers stay valid until the queue is changed.
  T* GetArrayPointerAux(uint32 run, uint32& runLength) const {
    runLength = 0;
    if (_count == 0) return nullptr;
    const bool wraps = _head > _tail;
    if (run == 0) {
      runLength = wraps ? (_arraySize - _head) : (_tail - _head + 1);
      return &_array[_head];
    }
    if (run == 1 && wraps) {
      runLength = _tail + 1;
      return _array;
    }
    return nullptr;
  }

 private:
  static constexpr uint32 kInlineSlots = 3;

  uint32 SlotOf(uint32 index) const {
    const uint64 slot = static_cast<uint64>(_head) + index;
    return static_cast<uint32>((slot >= _arraySize) ? slot - _arraySize : slot);
  }
  uint32 NextSlot(uint32 slot) const { return (slot + 1 >= _arraySize) ? 0 : slot + 1; }
  uint32 PrevSlot(uint32 slot) const { return (slot == 0) ? _arraySize - 1 : slot - 1; }

  bool NeedsGrowthForOneMore() const { return _array == nullptr || _count + 1 > _arraySize; }
  status_t GrowForOneMore() {
    if (_count == 0xFFFFFFFF) return B_ERROR;
    return EnsureSize(_count + 1, false, _count + 1);
  }

  // Both require room for one more item.
  template <typename U>
  status_t AddTailAux(U&& item) {
    if (NeedsGrowthForOneMore() && GrowForOneMore() != B_NO_ERROR) return B_ERROR;
    if (_count == 0) {
      _head = _tail = 0;
    } else {
      _tail = NextSlot(_tail);
    }
    _array[_tail] = std::forward<U>(item);
    _count++;
    return B_NO_ERROR;
  }
  template <typename U>
  status_t AddHeadAux(U&& item) {
    if (NeedsGrowthForOneMore() && GrowForOneMore() != B_NO_ERROR) return B_ERROR;
    if (_count == 0) {
      _head = _tail = 0;
    } else {
      _head = PrevSlot(_head);
    }
    _array[_head] = std::forward<U>(item);
    _count++;
    return B_NO_ERROR;
  }

  // A heap array of size default-constructed items, or null.
  static T* AllocateArray(uint32 size) {
    const uint64 bytes = static_cast<uint64>(size) * sizeof(T);
    if (bytes > static_cast<uint64>(static_cast<size_t>(-1))) return nullptr;
    T* array = static_cast<T*>(TryMalloc(static_cast<size_t>(bytes)));
    if (array == nullptr) return nullptr;
    for (uint32 i = 0; i < size; i++) new (&array[i]) T();
    return array;
  }

  // Releases the current storage: inline slots are reset to T(), a heap array is freed. Leaves
  // the array fields for the caller to set.
  void ReleaseStorage() {
    if (_array == _inline) {
      for (uint32 i = 0; i < kInlineSlots; i++) _inline[i] = T();
    } else if (_array != nullptr) {
      for (uint32 i = 0; i < _arraySize; i++) _array[i].~T();
      TryFree(_array);
    }
  }

  void SortAux(ItemCompareFunc compareFunc, uint32 from, uint32 to, void* context) {
    if (to - from < 12) {
      for (uint32 i = from + 1; i < to; i++) {
        for (uint32 j = i; j > from; j--) {
          if (compareFunc((*this)[j], (*this)[j - 1], context) >= 0) break;
          Swap(j, j - 1);
        }
      }
      return;
    }
    const uint32 middle = from + (to - from) / 2;
    SortAux(compareFunc, from, middle, context);
    SortAux(compareFunc, middle, to, context);
    Merge(compareFunc, from, middle, to, middle - from, to - middle, context);
  }

  // Merges the sorted runs [from, pivot) and [pivot, to) in place, stably.
  void Merge(ItemCompareFunc compareFunc, uint32 from, uint32 pivot, uint32 to, uint32 len1,
             uint32 len2, void* context) {
    if (len1 == 0 || len2 == 0) return;
    if (len1 + len2 == 2) {
      if (compareFunc((*this)[pivot], (*this)[from], context) < 0) Swap(pivot, from);
      return;
    }
    uint32 firstCut, secondCut, len11, len22;
    if (len1 > len2) {
      len11 = len1 / 2;
      firstCut = from + len11;
      secondCut = Lower(compareFunc, pivot, to, (*this)[firstCut], context);
      len22 = secondCut - pivot;
    } else {
      len22 = len2 / 2;
      secondCut = pivot + len22;
      firstCut = Upper(compareFunc, from, pivot, (*this)[secondCut], context);
      len11 = firstCut - from;
    }
    Rotate(firstCut, pivot, secondCut);
    const uint32 newMiddle = firstCut + len22;
    Merge(compareFunc, from, firstCut, newMiddle, len11, len22, context);
    Merge(compareFunc, newMiddle, secondCut, to, len1 - len11, len2 - len22, context);
  }

  // Rotates [from, to) so that [middle, to) comes first, by gcd cycles through one temporary.
  void Rotate(uint32 from, uint32 middle, uint32 to) {
    if (from == middle || middle == to) return;
    const uint32 n = to - from;
    const uint32 shift = middle - from;
    uint32 a = n, b = shift;
    while (b != 0) {
      const uint32 r = a % b;
      a = b;
      b = r;
    }
    const uint32 cycles = a;
    for (uint32 c = 0; c < cycles; c++) {
      T temp(std::move((*this)[from + c]));
      uint32 hole = c;
      while (true) {
        uint32 next = hole + shift;
        if (next >= n) next -= n;
        if (next == c) break;
        (*this)[from + hole] = std::move((*this)[from + next]);
        hole = next;
      }
      (*this)[from + hole] = std::move(temp);
    }
  }

  T _inline[kInlineSlots];
  T* _array = nullptr;
  uint32 _arraySize = 0;
  uint32 _count = 0;
  uint32 _head = 0;
  uint32 _tail = 0;
  uint32 _minimumSize;
};

}  // namespace korvel

#endif
