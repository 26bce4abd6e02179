// PraxQueue.h: the ring-buffer queues of the frame's control layer. One design, PraxQueue<T>,
// serves every member of the family: JQueue (untyped pointers, not owned), IndexRangeQueue, and
// the mixer-parameter entry queues of PraxMixerParameterQueues.h.
//
// Element i lives in slot (head + i) modulo slots. Up to 3 slots live inside the object; larger
// storage is one array from korvel's accounting routine, growing to 2n + 2 slots when n are full
// (3 inline, then 8, 18, 38, ...; never fewer than initialSize). A removed element's slot keeps
// its contents until it is overwritten, Clear(true) or destruction.
//
// Elements are copied in (copy assignment) and moved about inside the storage by move
// assignment, never by raw byte copies, so an element type that owns memory (a text, a queue)
// must have a move assignment that neither allocates nor fails. Every operation that needs
// memory answers false and leaves the queue as it was when the storage cannot grow. The queue
// does not lock.
#ifndef KZ700_PRAX_PRAXQUEUE_H
#define KZ700_PRAX_PRAXQUEUE_H

#include <utility>

#include "kz700/prax/PraxAlloc.h"

namespace prax {

template <typename T>
class PraxQueue {
 public:
  // compare(a, b, cookie): negative when a comes before b.
  using ItemCompareFunc = int (*)(const T& a, const T& b, void* cookie);

  explicit PraxQueue(uint32 initialSize = 0) : initialSize_(initialSize) {}
  // Takes the source's initialSize, then assigns (an empty queue when room cannot be made).
  PraxQueue(const PraxQueue& rhs) : initialSize_(rhs.initialSize_) { *this = rhs; }
  // Takes everything of the source, which is left empty without storage.
  PraxQueue(PraxQueue&& rhs) noexcept : initialSize_(rhs.initialSize_) { SwapContents(rhs); }
  virtual ~PraxQueue() { FreeHeapArray(); }

  // Makes this an element-by-element copy of rhs; unchanged when room cannot be made.
  PraxQueue& operator=(const PraxQueue& rhs) {
    if (this == &rhs) return *this;
    if (!EnsureSize(rhs.count_, true, 0)) return *this;
    for (uint32 i = 0; i < count_; i++) Item(i) = rhs.Item(i);
    return *this;
  }
  // Exchanges contents with rhs: no allocation, cannot fail.
  PraxQueue& operator=(PraxQueue&& rhs) noexcept {
    if (this != &rhs) SwapContents(rhs);
    return *this;
  }

  bool operator==(const PraxQueue& rhs) const {
    if (count_ != rhs.count_) return false;
    for (uint32 i = 0; i < count_; i++) {
      if (!(Item(i) == rhs.Item(i))) return false;
    }
    return true;
  }
  bool operator!=(const PraxQueue& rhs) const { return !(*this == rhs); }

  uint32 GetNumItems() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // The number of slots of the storage (0 without storage) and whether they are the inline ones.
  uint32 GetNumSlots() const { return slots_; }
  bool IsUsingInlineSlots() const { return items_ == inline_; }
  uint32 GetInitialSize() const { return initialSize_; }

  bool AddTail(const T& item) { return InsertItemAt(count_, item); }
  bool AddHead(const T& item) { return InsertItemAt(0, item); }
  // AddTail(queue): appends all of q in its order; AddHead(queue) puts all of it in front,
  // keeping its order. q may be this queue. False (nothing added) when room cannot be made.
  bool AddTail(const PraxQueue& q) {
    const uint32 n = q.count_;
    if (!EnsureSize(count_ + n, false, 0)) return false;
    for (uint32 i = 0; i < n; i++) AddTail(q.Item(i));
    return true;
  }
  bool AddHead(const PraxQueue& q) {
    const uint32 n = q.count_;
    if (!EnsureSize(count_ + n, false, 0)) return false;
    // Adding to our own head shifts our positions by one per element added.
    for (uint32 added = 0; added < n; added++) {
      AddHead(q.Item(n - 1 - added + ((&q == this) ? added : 0)));
    }
    return true;
  }

  // InsertItemAt: item takes position index (count appends); false above count or when room
  // cannot be made. item may be an element of this queue.
  bool InsertItemAt(uint32 index, const T& item) {
    if (index > count_) return false;
    int32 source = PositionOf(&item);
    if (source == kStaleSlot) {
      T copy(item);
      return InsertItemAt(index, copy);
    }
    if (!EnsureSize(count_ + 1, false, count_ + 1)) return false;
    if (count_ == 0) {
      head_ = tail_ = 0;
      count_ = 1;
    } else if ((index != count_) && ((index == 0) || (index < count_ / 2))) {
      head_ = (head_ == 0) ? slots_ - 1 : head_ - 1;
      count_++;
      for (uint32 j = 0; j < index; j++) Item(j) = std::move(Item(j + 1));
    } else {
      tail_ = (tail_ + 1 == slots_) ? 0 : tail_ + 1;
      count_++;
      for (uint32 j = count_ - 1; j > index; j--) Item(j) = std::move(Item(j - 1));
    }
    // Positions at or past index moved up by one, either way.
    if (source >= 0) {
      if (static_cast<uint32>(source) >= index) source++;
      Item(index) = Item(source);
    } else {
      Item(index) = item;
    }
    return true;
  }

  bool RemoveHead() { return RemoveItemAt(0); }
  bool RemoveTail() { return (count_ > 0) && RemoveItemAt(count_ - 1); }
  bool RemoveHead(T& out) { return RemoveItemAt(0, out); }
  bool RemoveTail(T& out) { return (count_ > 0) && RemoveItemAt(count_ - 1, out); }

  // RemoveItemAt: removes position index, moving the shorter side; false when index is not
  // below count. The form with out moves the element there.
  bool RemoveItemAt(uint32 index) {
    if (index >= count_) return false;
    if (index < count_ / 2) {
      for (uint32 j = index; j > 0; j--) Item(j) = std::move(Item(j - 1));
      head_ = (head_ + 1 == slots_) ? 0 : head_ + 1;
    } else {
      for (uint32 j = index; j + 1 < count_; j++) Item(j) = std::move(Item(j + 1));
      tail_ = (tail_ == 0) ? slots_ - 1 : tail_ - 1;
    }
    count_--;
    return true;
  }
  bool RemoveItemAt(uint32 index, T& out) {
    if (index >= count_) return false;
    out = std::move(Item(index));
    return RemoveItemAt(index);
  }

  // ReplaceItemAt: copies item over position index; false out of range.
  bool ReplaceItemAt(uint32 index, const T& item) {
    if (index >= count_) return false;
    Item(index) = item;
    return true;
  }

  // GetItemAt: the element in its slot (valid until the queue changes), or null out of range.
  T* GetItemAt(uint32 index) { return (index < count_) ? &Item(index) : nullptr; }
  const T* GetItemAt(uint32 index) const { return (index < count_) ? &Item(index) : nullptr; }
  bool GetItemAt(uint32 index, T& out) const {
    if (index >= count_) return false;
    out = Item(index);
    return true;
  }
  // The slot of position index without a range check: callers keep index below count.
  T& operator[](uint32 index) { return Item(index); }
  const T& operator[](uint32 index) const { return Item(index); }

  // IndexOf: the last position holding an element equal to item, or -1.
  int32 IndexOf(const T& item) const {
    for (uint32 i = count_; i > 0; i--) {
      if (Item(i - 1) == item) return static_cast<int32>(i - 1);
    }
    return -1;
  }
  bool RemoveFirstInstanceOf(const T& item) {
    for (uint32 i = 0; i < count_; i++) {
      if (Item(i) == item) return RemoveItemAt(i);
    }
    return false;
  }
  bool RemoveLastInstanceOf(const T& item) {
    const int32 index = IndexOf(item);
    return (index >= 0) && RemoveItemAt(static_cast<uint32>(index));
  }
  // RemoveAllInstancesOf: removes every element equal to item, keeping the order of the rest;
  // answers how many. item may be an element of this queue.
  uint32 RemoveAllInstancesOf(const T& item) {
    int32 ref = PositionOf(&item);
    if (ref == kStaleSlot) {
      T copy(item);
      return RemoveAllInstancesOf(copy);
    }
    uint32 kept = 0;
    for (uint32 i = 0; i < count_; i++) {
      const T& match = (ref >= 0) ? Item(static_cast<uint32>(ref)) : item;
      if (Item(i) == match) continue;
      if (kept != i) {
        std::swap(Item(kept), Item(i));
        if (ref == static_cast<int32>(kept)) ref = static_cast<int32>(i);
      }
      kept++;
    }
    const uint32 removed = count_ - kept;
    if (removed > 0) {
      count_ = kept;
      tail_ = (kept == 0) ? head_ : (head_ + kept - 1) % slots_;
    }
    return removed;
  }

  // Swap: exchanges two positions; false when either is out of range.
  bool Swap(uint32 i, uint32 j) {
    if ((i >= count_) || (j >= count_)) return false;
    if (i != j) std::swap(Item(i), Item(j));
    return true;
  }
  // ReverseItemOrdering: reverses positions from up to (not including) to, to lowered to
  // count; false when from is then past to.
  bool ReverseItemOrdering(uint32 from, uint32 to) {
    if (to > count_) to = count_;
    if (from > to) return false;
    Reverse(from, to);
    return true;
  }

  // Sort: a stable in-place sort of positions from up to (not including) to (lowered to
  // count): insertion sort below 12 elements, else both halves sorted and merged in place.
  void Sort(ItemCompareFunc compare, uint32 from = 0, uint32 to = 0xFFFFFFFF,
            void* cookie = nullptr) {
    if (to > count_) to = count_;
    if (from >= to) return;
    if (to - from >= 12) {
      const uint32 middle = from + (to - from) / 2;
      Sort(compare, from, middle, cookie);
      Sort(compare, middle, to, cookie);
      Merge(compare, from, middle, to, middle - from, to - middle, cookie);
      return;
    }
    for (uint32 i = from + 1; i < to; i++) {
      for (uint32 j = i; (j > from) && (compare(Item(j), Item(j - 1), cookie) < 0); j--) {
        std::swap(Item(j), Item(j - 1));
      }
    }
  }
  // Lower: the first position in [from, to) whose element does not compare below value.
  uint32 Lower(ItemCompareFunc compare, uint32 from, uint32 to, const T& value,
               void* cookie) const {
    uint32 len = to - from;
    while (len > 0) {
      const uint32 half = len / 2;
      if (compare(Item(from + half), value, cookie) < 0) {
        from += half + 1;
        len -= half + 1;
      } else {
        len = half;
      }
    }
    return from;
  }
  // Upper: the first position in [from, to) whose element compares above value.
  uint32 Upper(ItemCompareFunc compare, uint32 from, uint32 to, const T& value,
               void* cookie) const {
    uint32 len = to - from;
    while (len > 0) {
      const uint32 half = len / 2;
      if (compare(value, Item(from + half), cookie) < 0) {
        len = half;
      } else {
        from += half + 1;
        len -= half + 1;
      }
    }
    return from;
  }
  // Merge: merges the sorted runs [from, pivot) and [pivot, to), of lengths len1 and len2, in
  // place; equal elements keep their order.
  void Merge(ItemCompareFunc compare, uint32 from, uint32 pivot, uint32 to, uint32 len1,
             uint32 len2, void* cookie) {
    if ((len1 == 0) || (len2 == 0)) return;
    if (len1 + len2 == 2) {
      if (compare(Item(pivot), Item(from), cookie) < 0) std::swap(Item(pivot), Item(from));
      return;
    }
    uint32 cut1, cut2;
    if (len2 < len1) {
      cut1 = from + len1 / 2;
      cut2 = Lower(compare, pivot, to, Item(cut1), cookie);
    } else {
      cut2 = pivot + len2 / 2;
      cut1 = Upper(compare, from, pivot, Item(cut2), cookie);
    }
    Rotate(cut1, pivot, cut2);
    const uint32 middle = cut1 + (cut2 - pivot);
    Merge(compare, from, cut1, middle, cut1 - from, middle - cut1, cookie);
    Merge(compare, middle, cut2, to, pivot - cut1, to - cut2, cookie);
  }

  // GetArrayPointerAux: the elements as at most two contiguous runs. Run 0 goes from the head
  // to the tail, or to the end of the storage when the elements wrap; run 1 from the start of
  // the storage to the tail, only when they wrap. Null (length 0) for an empty queue, a run that
  // does not exist, or any other which.
  T* GetArrayPointerAux(uint32 which, uint32& length) {
    length = 0;
    if (count_ == 0) return nullptr;
    const bool wraps = head_ + count_ > slots_;
    if (which == 0) {
      length = wraps ? slots_ - head_ : count_;
      return &items_[head_];
    }
    if ((which == 1) && wraps) {
      length = tail_ + 1;
      return items_;
    }
    return nullptr;
  }

  // Clear: empties the queue. With releaseCachedData a heap array is also freed (destroying its
  // elements) and the queue is left without storage.
  void Clear(bool releaseCachedData = false) {
    count_ = 0;
    head_ = tail_ = 0;
    if (releaseCachedData) {
      FreeHeapArray();
      items_ = nullptr;
      slots_ = 0;
    }
  }

  // EnsureSize: room for at least size elements. When storage is missing or short, a new one of
  // size + extraPreallocs slots (at least 3 with setNumItems or when that is at most 3, and at
  // least initialSize) is made: the inline slots when 3 suffice, else a heap array; the elements
  // move to its slots 0 .. count - 1. With setNumItems the count then becomes size, new
  // positions holding value-initialised elements. False, and nothing changed, when the array
  // cannot be made.
  bool EnsureSize(uint32 size, bool setNumItems = false, uint32 extraPreallocs = 0) {
    if ((items_ == nullptr) || (slots_ < size)) {
      if (extraPreallocs > 0xFFFFFFFF - size) return false;
      uint32 n = size + extraPreallocs;
      if ((setNumItems || (n <= 3)) && (n < 3)) n = 3;
      if (n < initialSize_) n = initialSize_;
      T* storage;
      if ((n <= 3) && (items_ != inline_)) {
        storage = inline_;
        n = 3;
      } else {
        storage = PraxNewArray<T>(n);
        if (storage == nullptr) return false;
      }
      for (uint32 i = 0; i < count_; i++) storage[i] = std::move(Item(i));
      FreeHeapArray();
      items_ = storage;
      slots_ = n;
      head_ = 0;
      tail_ = (count_ > 0) ? count_ - 1 : 0;
    }
    if (setNumItems) {
      for (uint32 i = count_; i < size; i++) items_[(head_ + i) % slots_] = T();
      count_ = size;
      tail_ = (size > 0) ? (head_ + size - 1) % slots_ : head_;
    }
    return true;
  }

  // SwapContents: exchanges elements, storage and initialSize with q; no allocation.
  void SwapContents(PraxQueue& q) noexcept {
    if (&q == this) return;
    const bool mineInline = (items_ == inline_);
    const bool theirsInline = (q.items_ == q.inline_);
    for (uint32 i = 0; i < 3; i++) std::swap(inline_[i], q.inline_[i]);
    std::swap(items_, q.items_);
    std::swap(slots_, q.slots_);
    std::swap(count_, q.count_);
    std::swap(head_, q.head_);
    std::swap(tail_, q.tail_);
    std::swap(initialSize_, q.initialSize_);
    if (theirsInline) items_ = inline_;
    if (mineInline) q.items_ = q.inline_;
  }

 private:
  // PositionOf answers this for an address inside the storage that holds no element.
  static constexpr int32 kStaleSlot = -2;

  // Positions are below count, so one subtraction wraps them (no division per access).
  uint32 SlotOf(uint32 i) const {
    const uint32 slot = head_ + i;
    return (slot >= slots_) ? slot - slots_ : slot;
  }
  T& Item(uint32 i) { return items_[SlotOf(i)]; }
  const T& Item(uint32 i) const { return items_[SlotOf(i)]; }

  // The position of the element at p, -1 when p is not in the storage, kStaleSlot when it is a
  // slot outside the elements.
  int32 PositionOf(const T* p) const {
    if ((items_ == nullptr) || (p < items_) || (p >= items_ + slots_)) return -1;
    const uint32 slot = static_cast<uint32>(p - items_);
    const uint32 position = (slot + slots_ - head_) % slots_;
    return (position < count_) ? static_cast<int32>(position) : kStaleSlot;
  }

  // Rotate: [first, last) becomes [middle, last) then [first, middle), following the
  // gcd(middle - first, last - middle) cycles of the permutation: one move per element.
  void Rotate(uint32 first, uint32 middle, uint32 last) {
    const uint32 left = middle - first, n = last - first;
    if ((left == 0) || (left == n)) return;
    uint32 a = left, b = n - left;
    while (b != 0) {
      const uint32 r = a % b;
      a = b;
      b = r;
    }
    for (uint32 start = 0; start < a; start++) {
      T carried = std::move(Item(first + start));
      uint32 hole = start;
      for (;;) {
        uint32 from = hole + left;
        if (from >= n) from -= n;
        if (from == start) break;
        Item(first + hole) = std::move(Item(first + from));
        hole = from;
      }
      Item(first + hole) = std::move(carried);
    }
  }

  void Reverse(uint32 from, uint32 to) {
    while ((from + 1 < to)) std::swap(Item(from++), Item(--to));
  }

  void FreeHeapArray() {
    if ((items_ != nullptr) && (items_ != inline_)) PraxDeleteArray(items_);
  }

  T inline_[3] = {};
  T* items_ = nullptr;
  uint32 slots_ = 0;
  uint32 count_ = 0;
  uint32 head_ = 0;
  uint32 tail_ = 0;
  uint32 initialSize_;
};

// JQueue: a queue of untyped pointers; the pointed-to objects are not owned.
class JQueue : public PraxQueue<void*> {
 public:
  using PraxQueue<void*>::PraxQueue;
};

// IndexRange: an inclusive range of indices.
struct IndexRange {
  uint16 first = 0;
  uint16 last = 0;
  bool operator==(const IndexRange& rhs) const {
    return (first == rhs.first) && (last == rhs.last);
  }
};

class IndexRangeQueue : public PraxQueue<IndexRange> {
 public:
  using PraxQueue<IndexRange>::PraxQueue;
};

}  // namespace prax

#endif
