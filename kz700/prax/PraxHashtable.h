// PraxHashtable.h: the keyed tables of the frame's control layer, from an unsigned 32-bit key
// to a value held in the entry. One design, PraxHashtable<V>, serves JHashtable (untyped
// pointers, never freed by the table) and VT4Hashtable (VT4SubscriptionRecord by value).
//
// Entries live in one slot array from korvel's accounting routine, made on the first put. They
// are kept in a doubly linked iteration list, in insertion order unless autoSortMode keeps them
// sorted by key (1) or by value (2). The hash of a key is the key, but 0xFFFFFFFF hashes to 0
// (0xFFFFFFFF marks a free slot). Every slot index maps to one entry and every entry knows the
// slot that maps to it; the head of a bucket's chain is the entry its home slot maps to, so
// entries never move in memory except when the table grows (to NextPrime of twice its size).
//
// A PraxHashtableIterator registers itself with its table, which keeps it valid through
// removals, moves and growth; Clear ends it. The table does not lock.
#ifndef KZ700_PRAX_PRAXHASHTABLE_H
#define KZ700_PRAX_PRAXHASHTABLE_H

#include <utility>

#include "kz700/prax/PraxAlloc.h"
#include "kz700/prax/VT4SubscriptionRecord.h"

namespace prax {

template <typename V>
class PraxHashtableIterator;

template <typename V>
class PraxHashtable {
 public:
  // Both answer negative, 0 or positive; a keyCompare result of 0 also decides key equality.
  using KeyCompareFunc = int (*)(const uint32& a, const uint32& b, void* cookie);
  using ValueCompareFunc = int (*)(const V& a, const V& b, void* cookie);

  static constexpr uint32 kFreeHash = 0xFFFFFFFF;

  struct Entry {
    uint32 hash = kFreeHash;
    uint32 key = 0;
    V value = V();
    Entry* bucketPrev = nullptr;  // a free entry links the free list through these two
    Entry* bucketNext = nullptr;
    Entry* iterPrev = nullptr;
    Entry* iterNext = nullptr;
    Entry* mapTo = nullptr;       // the entry this slot's index maps to
    Entry* mappedFrom = nullptr;  // the slot whose index maps to this entry
  };

  // An empty table without slots; a capacity of 0 is taken as 1.
  explicit PraxHashtable(uint32 initialCapacity = 7)
      : initialCapacity_((initialCapacity > 0) ? initialCapacity : 1),
        tableSize_(initialCapacity_) {}
  // Takes the source's capacities, compare functions, sort mode and cookie, then assigns.
  PraxHashtable(const PraxHashtable& rhs)
      : initialCapacity_(rhs.initialCapacity_),
        tableSize_(rhs.tableSize_),
        keyCompare_(rhs.keyCompare_),
        valueCompare_(rhs.valueCompare_),
        autoSortMode_(rhs.autoSortMode_),
        cookie_(rhs.cookie_) {
    *this = rhs;
  }
  virtual ~PraxHashtable() {
    Clear(false);
    PraxDeleteArray(slots_);
  }

  // Clears this table (keeping its slots) and puts every entry of rhs in rhs's iteration order;
  // this table keeps its own compare functions and sort mode. When memory runs out part way,
  // the entries put so far stay.
  PraxHashtable& operator=(const PraxHashtable& rhs) {
    if (this == &rhs) return *this;
    Clear(false);
    for (const Entry* e = rhs.iterHead_; e != nullptr; e = e->iterNext) {
      if (PutAux(e->hash, e->key, e->value, nullptr, nullptr) == nullptr) break;
    }
    return *this;
  }

  uint32 GetNumItems() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  uint32 GetTableSize() const { return tableSize_; }
  uint32 GetInitialCapacity() const { return initialCapacity_; }
  bool HasSlots() const { return slots_ != nullptr; }

  void SetKeyCompareFunction(KeyCompareFunc f) { keyCompare_ = f; }
  void SetValueCompareFunction(ValueCompareFunc f) { valueCompare_ = f; }
  void SetCompareCookie(void* cookie) { cookie_ = cookie; }
  // 0 none, 1 keep sorted by key, 2 keep sorted by value; applies to later puts.
  void SetAutoSortMode(int32 mode) { autoSortMode_ = mode; }
  int32 GetAutoSortMode() const { return autoSortMode_; }

  static uint32 HashOf(uint32 key) { return (key == kFreeHash) ? 0 : key; }

  // Put: stores value under key, replacing any value there; 0, or -1 when memory runs out (the
  // table is then as it was).
  int Put(uint32 key, const V& value) {
    return (PutAux(HashOf(key), key, value, nullptr, nullptr) != nullptr) ? 0 : -1;
  }
  // PutAux: inserts or replaces, handing the replaced value out through oldValue and setting
  // replaced when given; the entry, or null when memory runs out.
  Entry* PutAux(uint32 hash, uint32 key, const V& value, V* oldValue, bool* replaced);

  // Remove: 0, or -1 when the key is absent.
  int Remove(uint32 key) { return RemoveAux(key, nullptr) ? 0 : -1; }
  int Remove(uint32 key, V& value) { return RemoveAux(key, &value) ? 0 : -1; }
  // RemoveAux: removes the key, moving its value out when asked; false when absent.
  bool RemoveAux(uint32 key, V* value);

  bool ContainsKey(uint32 key) const { return Lookup(key) != nullptr; }
  // GetValue: the stored value (valid until the entry is removed or the table grows), or null.
  V* GetValue(uint32 key) {
    Entry* e = Lookup(key);
    return (e != nullptr) ? &e->value : nullptr;
  }
  const V* GetValue(uint32 key) const {
    const Entry* e = Lookup(key);
    return (e != nullptr) ? &e->value : nullptr;
  }
  bool GetValue(uint32 key, V& value) const { return CopyOut(GetValue(key), value); }
  const uint32* GetKey(uint32 key) const {
    const Entry* e = Lookup(key);
    return (e != nullptr) ? &e->key : nullptr;
  }
  bool GetKey(uint32 key, uint32& out) const { return CopyOut(GetKey(key), out); }

  // IndexOfKey: the entry's iteration position from 0, or -1.
  int32 IndexOfKey(uint32 key) const;
  // GetEntryAt: the entry at iteration position n, or null when n is not below count.
  const Entry* GetEntryAt(uint32 n) const;
  const uint32* GetKeyAt(uint32 n) const {
    const Entry* e = GetEntryAt(n);
    return (e != nullptr) ? &e->key : nullptr;
  }
  bool GetKeyAt(uint32 n, uint32& key) const { return CopyOut(GetKeyAt(n), key); }

  // SortByAux: a stable merge sort of the iteration list, by valueCompare when given, else by
  // keyCompare; false when both are null. autoSortMode is not changed.
  bool SortByAux(KeyCompareFunc keyCompare, ValueCompareFunc valueCompare, void* cookie);

  // Moves within the iteration list; false when a key is absent (or both keys are the same).
  bool MoveToFront(uint32 key);
  bool MoveToBack(uint32 key);
  bool MoveToBefore(uint32 key, uint32 otherKey);
  bool MoveToBehind(uint32 key, uint32 otherKey);

  // Clear: ends every registered iterator and frees every entry; with releaseCachedData also
  // frees the slot array and returns to the initial capacity.
  void Clear(bool releaseCachedData = false);

  // EnsureSize: grows the table to NextPrime(max(n, count)) slots, keeping the iteration order
  // and the registered iterators' places; false when it already has n slots or memory runs out
  // (the table is then as it was).
  bool EnsureSize(uint32 n);

  // SwapContents: exchanges everything, registered iterators included.
  void SwapContents(PraxHashtable& other);

  // NextPrime: the first prime at or above n made odd (0 and 1 give 1).
  static uint32 NextPrime(uint32 n);

 private:
  friend class PraxHashtableIterator<V>;

  template <typename T>
  static bool CopyOut(const T* found, T& out) {
    if (found == nullptr) return false;
    out = *found;
    return true;
  }

  Entry* Lookup(uint32 key) const;
  bool KeysEqual(uint32 a, uint32 b) const {
    return (keyCompare_ != nullptr) ? (keyCompare_(a, b, cookie_) == 0) : (a == b);
  }
  // The iteration-order comparison of autoSortMode, 0 when the mode has none.
  int CompareForSortMode(const Entry* a, const Entry* b) const;
  bool MakeSlots();
  Entry* TakeEntry(uint32 hash);
  void UnlinkFree(Entry* e);
  void PushFree(Entry* e);
  void InsertSortedIterationEntry(Entry* e);
  void LinkIterationBefore(Entry* e, Entry* before);  // null: at the tail
  void UnlinkIteration(Entry* e);
  void MoveEntryBefore(Entry* e, Entry* before);
  void MoveEntryBehind(Entry* e, Entry* behind);
  // Places key's entry right before (or behind) otherKey's; false when either is absent or
  // both are one.
  bool MoveNextTo(uint32 key, uint32 otherKey, bool before);
  void ReorderForValue(Entry* e);

  uint32 initialCapacity_;
  uint32 count_ = 0;
  uint32 tableSize_;
  Entry* slots_ = nullptr;
  Entry* iterHead_ = nullptr;
  Entry* iterTail_ = nullptr;
  Entry* freeHead_ = nullptr;
  KeyCompareFunc keyCompare_ = nullptr;
  ValueCompareFunc valueCompare_ = nullptr;
  int32 autoSortMode_ = 0;
  void* cookie_ = nullptr;
  PraxHashtableIterator<V>* iterators_ = nullptr;
};

// PraxHashtableIterator: walks a table's iteration list forwards (or backwards), keeping one
// place for keys and one for values. While it lives it is registered with its table: an entry
// it would return next that is removed or moved is replaced by that entry's successor (its
// predecessor backwards); the table's growth carries it over; Clear ends it. The table must
// outlive it or Clear it first.
template <typename V>
class PraxHashtableIterator {
 public:
  explicit PraxHashtableIterator(PraxHashtable<V>& table, bool backwards = false)
      : table_(&table), backwards_(backwards) {
    nextKey_ = nextValue_ = backwards ? table.iterTail_ : table.iterHead_;
    next_ = table.iterators_;
    if (next_ != nullptr) next_->prev_ = this;
    table.iterators_ = this;
  }
  ~PraxHashtableIterator() { Detach(); }
  PraxHashtableIterator(const PraxHashtableIterator&) = delete;
  PraxHashtableIterator& operator=(const PraxHashtableIterator&) = delete;

  bool HasMoreKeys() const { return nextKey_ != nullptr; }
  bool HasMoreValues() const { return nextValue_ != nullptr; }
  // GetNextKey: the next key and a step on; false at the end.
  bool GetNextKey(uint32& key) {
    if (nextKey_ == nullptr) return false;
    key = nextKey_->key;
    nextKey_ = Step(nextKey_);
    return true;
  }
  // GetNextValue: the next value (valid as PraxHashtable::GetValue's) and a step on; null at
  // the end.
  V* GetNextValue() {
    if (nextValue_ == nullptr) return nullptr;
    V* v = &nextValue_->value;
    nextValue_ = Step(nextValue_);
    return v;
  }
  // The table it is registered with; null once it ended.
  const PraxHashtable<V>* GetTable() const { return table_; }

 private:
  friend class PraxHashtable<V>;
  using Entry = typename PraxHashtable<V>::Entry;

  Entry* Step(const Entry* e) const { return backwards_ ? e->iterPrev : e->iterNext; }
  // An entry about to leave its place: places on it move past it.
  void EntryLeaving(const Entry* e) {
    if (nextKey_ == e) nextKey_ = Step(e);
    if (nextValue_ == e) nextValue_ = Step(e);
  }
  void Detach() {
    if (table_ == nullptr) return;
    if (prev_ != nullptr) {
      prev_->next_ = next_;
    } else {
      table_->iterators_ = next_;
    }
    if (next_ != nullptr) next_->prev_ = prev_;
    table_ = nullptr;
    prev_ = next_ = nullptr;
    nextKey_ = nextValue_ = nullptr;
  }

  PraxHashtable<V>* table_;
  bool backwards_;
  Entry* nextKey_ = nullptr;
  Entry* nextValue_ = nullptr;
  PraxHashtableIterator* prev_ = nullptr;
  PraxHashtableIterator* next_ = nullptr;
};

// JHashtable: key to untyped pointer; what the pointers point to is never freed by the table.
class JHashtable : public PraxHashtable<void*> {
 public:
  using JHashtableEntry = Entry;
  using PraxHashtable<void*>::PraxHashtable;
};

// VT4Hashtable: key to a VT4SubscriptionRecord, copied into and out of the entry.
class VT4Hashtable : public PraxHashtable<VT4SubscriptionRecord> {
 public:
  using VT4HashtableEntry = Entry;
  using PraxHashtable<VT4SubscriptionRecord>::PraxHashtable;
};

using JHashtableIterator = PraxHashtableIterator<void*>;
using VT4HashtableIterator = PraxHashtableIterator<VT4SubscriptionRecord>;

extern template class PraxHashtable<void*>;
extern template class PraxHashtable<VT4SubscriptionRecord>;

}  // namespace prax

#endif
