/*
 * Stores keyed entries in one slot array and threads them on linked lists: bucketPrev and
 * bucketNext carry a bucket chain or, for a free entry, the free list, while iterPrev and iterNext
 * carry the iteration order. A put runs through Lookup, growth when the table is full, TakeEntry
 * for a place and InsertSortedIterationEntry for the order; RemoveAux undoes this. mapTo and
 * mappedFrom stay exact inverses of each other throughout, which lets a chain change its head
 * without moving an entry in memory. UnlinkIteration tells the registered iterators before it
 * takes an entry out of the order.
 */
#include "kz700/prax/PraxHashtable.h"

namespace prax {

namespace {

// Every entry of a new slot array free, mapped from its own slot, chained in slot order.
template <typename Entry>
void InitFreeSlots(Entry* slots, uint32 n) {
  for (uint32 i = 0; i < n; i++) {
    // hash is not set here: the entries must arrive with kFreeHash, which is Entry's default.
    slots[i].mapTo = slots[i].mappedFrom = &slots[i];
    slots[i].bucketPrev = (i > 0) ? &slots[i - 1] : nullptr;
    slots[i].bucketNext = (i + 1 < n) ? &slots[i + 1] : nullptr;
  }
}

}  // namespace

template <typename V>
bool PraxHashtable<V>::MakeSlots() {
  slots_ = PraxNewArray<Entry>(tableSize_);
  if (slots_ == nullptr) return false;
  InitFreeSlots(slots_, tableSize_);
  freeHead_ = slots_;
  return true;
}

// Goes from the home slot through mapTo to the chain's head, then along bucketNext. With 7 slots,
// keys 3 and 10 share home slot 3 and so one chain.
template <typename V>
typename PraxHashtable<V>::Entry* PraxHashtable<V>::Lookup(uint32 key) const {
  if ((count_ == 0) || (slots_ == nullptr)) return nullptr;
  const uint32 hash = HashOf(key);
  Entry* e = slots_[hash % tableSize_].mapTo;
  // Only the head of this slot's own chain is mapped from it and in use without a predecessor.
  if ((e->hash == kFreeHash) || (e->bucketPrev != nullptr)) return nullptr;
  for (; e != nullptr; e = e->bucketNext) {
    // Keys 0 and 0xFFFFFFFF both hash to 0, so equal hashes alone do not settle it. A keyCompare_
    // can only equate keys whose hashes are equal.
    if ((e->hash == hash) && KeysEqual(e->key, key)) return e;
  }
  return nullptr;
}

template <typename V>
void PraxHashtable<V>::UnlinkFree(Entry* e) {
  if (e->bucketPrev != nullptr) {
    e->bucketPrev->bucketNext = e->bucketNext;
  } else {
    freeHead_ = e->bucketNext;
  }
  if (e->bucketNext != nullptr) e->bucketNext->bucketPrev = e->bucketPrev;
  // Cleared links make the taken entry a chain of its own; a null bucketPrev is what marks a head.
  e->bucketPrev = e->bucketNext = nullptr;
}

template <typename V>
void PraxHashtable<V>::PushFree(Entry* e) {
  e->bucketPrev = nullptr;
  e->bucketNext = freeHead_;
  if (freeHead_ != nullptr) freeHead_->bucketPrev = e;
  freeHead_ = e;
}

// Finds a place for a new key and links it into its bucket; the caller fills in hash, key and
// value. At least one entry must be free, since freeHead_ is used unchecked; PutAux grows a full
// table first.
template <typename V>
typename PraxHashtable<V>::Entry* PraxHashtable<V>::TakeEntry(uint32 hash) {
  Entry* home = &slots_[hash % tableSize_];
  Entry* mapped = home->mapTo;
  if (mapped->hash == kFreeHash) {
    UnlinkFree(mapped);
    return mapped;
  }
  Entry* f = freeHead_;
  UnlinkFree(f);
  if (mapped->bucketPrev == nullptr) {
    // A key with this home slot exists: follow its chain's head.
    f->bucketPrev = mapped;
    // The new entry goes second in the chain, so the head and the home slot's mapping stay
    // untouched.
    f->bucketNext = mapped->bucketNext;
    if (mapped->bucketNext != nullptr) mapped->bucketNext->bucketPrev = f;
    mapped->bucketNext = f;
    return f;
  }
  // The home slot maps to a follower of another chain: hand that entry to f's slot instead.
  Entry* fSlot = f->mappedFrom;
  // With 7 slots and keys 3 and 10 put first, 10 sits in entry 0 as a follower of 3. Key 7 then
  // has home slot 0, which maps to that entry: slot 0 is remapped to free entry 1 and slot 1 to
  // entry 0. Key 10 is still found, through slot 3 and the chain.
  home->mapTo = f;
  f->mappedFrom = home;
  fSlot->mapTo = mapped;
  mapped->mappedFrom = fSlot;
  return f;
}

template <typename V>
int PraxHashtable<V>::CompareForSortMode(const Entry* a, const Entry* b) const {
  if (autoSortMode_ == 1) {
    if (keyCompare_ != nullptr) return keyCompare_(a->key, b->key, cookie_);
    // Compared rather than subtracted, because the difference of two unsigned 32-bit keys need not
    // fit an int.
    return (a->key < b->key) ? -1 : ((a->key > b->key) ? 1 : 0);
  }
  if ((autoSortMode_ == 2) && (valueCompare_ != nullptr)) {
    return valueCompare_(a->value, b->value, cookie_);
  }
  return 0;
}

template <typename V>
void PraxHashtable<V>::LinkIterationBefore(Entry* e, Entry* before) {
  if (before == nullptr) {
    e->iterPrev = iterTail_;
    e->iterNext = nullptr;
    if (iterTail_ != nullptr) {
      iterTail_->iterNext = e;
    } else {
      iterHead_ = e;
    }
    iterTail_ = e;
    return;
  }
  e->iterNext = before;
  e->iterPrev = before->iterPrev;
  if (before->iterPrev != nullptr) {
    before->iterPrev->iterNext = e;
  } else {
    iterHead_ = e;
  }
  before->iterPrev = e;
}

template <typename V>
void PraxHashtable<V>::UnlinkIteration(Entry* e) {
  // Must come first: an iterator standing on e steps on through e's links, which are cleared
  // below.
  for (PraxHashtableIterator<V>* it = iterators_; it != nullptr; it = it->next_) {
    it->EntryLeaving(e);
  }
  if (e->iterPrev != nullptr) {
    e->iterPrev->iterNext = e->iterNext;
  } else {
    iterHead_ = e->iterNext;
  }
  if (e->iterNext != nullptr) {
    e->iterNext->iterPrev = e->iterPrev;
  } else {
    iterTail_ = e->iterPrev;
  }
  e->iterPrev = e->iterNext = nullptr;
}

// Relies on the list being in order already. With keys 2, 4, 8 in mode 1, key 5 passes 2 and 4 and
// is linked before 8. Trying both ends first spares the walk for keys that arrive in rising or
// falling order.
template <typename V>
void PraxHashtable<V>::InsertSortedIterationEntry(Entry* e) {
  const bool sorts = (autoSortMode_ == 1) || ((autoSortMode_ == 2) && (valueCompare_ != nullptr));
  if (!sorts || (iterHead_ == nullptr)) {
    LinkIterationBefore(e, nullptr);
  } else if (CompareForSortMode(e, iterHead_) < 0) {
    LinkIterationBefore(e, iterHead_);
  } else if (CompareForSortMode(e, iterTail_) >= 0) {
    LinkIterationBefore(e, nullptr);
  } else {
    // Behind the last entry whose successor does not compare above e: equals keep their order.
    Entry* p = iterHead_;
    while ((p->iterNext != nullptr) && (CompareForSortMode(p->iterNext, e) <= 0)) p = p->iterNext;
    LinkIterationBefore(e, p->iterNext);
  }
}

// before must not be e itself, as e would then be linked to itself; the callers rule that out.
template <typename V>
void PraxHashtable<V>::MoveEntryBefore(Entry* e, Entry* before) {
  UnlinkIteration(e);
  LinkIterationBefore(e, before);
}

template <typename V>
void PraxHashtable<V>::MoveEntryBehind(Entry* e, Entry* behind) {
  UnlinkIteration(e);
  // Read after e is unlinked, so the successor is right even if e stood directly behind this
  // entry.
  LinkIterationBefore(e, behind->iterNext);
}

// Restores value order after one entry's value changed, taking the rest as sorted. If 7 in 2, 5, 7
// becomes 3, the walk stops at 5 and e goes before it, giving 2, 3, 5. The strict comparisons
// leave an entry in place when it equals its neighbour.
template <typename V>
void PraxHashtable<V>::ReorderForValue(Entry* e) {
  if ((autoSortMode_ != 2) || (valueCompare_ == nullptr)) return;
  Entry* prev = e->iterPrev;
  if ((prev != nullptr) && (valueCompare_(e->value, prev->value, cookie_) < 0)) {
    Entry* last = prev;
    while ((last->iterPrev != nullptr) && (valueCompare_(last->iterPrev->value, e->value, cookie_) > 0)) {
      last = last->iterPrev;
    }
    MoveEntryBefore(e, last);
    return;
  }
  Entry* next = e->iterNext;
  if ((next != nullptr) && (valueCompare_(e->value, next->value, cookie_) > 0)) {
    Entry* last = next;
    while ((last->iterNext != nullptr) && (valueCompare_(last->iterNext->value, e->value, cookie_) < 0)) {
      last = last->iterNext;
    }
    MoveEntryBehind(e, last);
  }
}

// hash has to be HashOf(key): Lookup computes it from the key, so an entry stored under another
// hash would not be found again.
template <typename V>
typename PraxHashtable<V>::Entry* PraxHashtable<V>::PutAux(uint32 hash, uint32 key,
                                                           const V& value, V* oldValue,
                                                           bool* replaced) {
  if (replaced != nullptr) *replaced = false;
  // Stored as kFreeHash, the entry would pass for a free one.
  if (hash == kFreeHash) hash = 0;
  // value may live in this table, whose growth below would move it.
  const V newValue = value;
  if ((slots_ == nullptr) && !MakeSlots()) return nullptr;
  if (Entry* e = Lookup(key)) {
    if (oldValue != nullptr) *oldValue = e->value;
    if (replaced != nullptr) *replaced = true;
    e->value = newValue;
    // In mode 1 a replacement needs no reordering, since the stored key stays.
    ReorderForValue(e);
    return e;
  }
  if (count_ == tableSize_) {
    // Above 0x7FFFFFFF, doubling would overflow 32 bits. Otherwise a full table of 7 asks for 14
    // and gets 17 slots.
    if ((tableSize_ > 0x7FFFFFFF) || !EnsureSize(2 * tableSize_)) return nullptr;
  }
  Entry* e = TakeEntry(hash);
  e->hash = hash;
  e->key = key;
  e->value = newValue;
  InsertSortedIterationEntry(e);
  count_++;
  return e;
}

template <typename V>
bool PraxHashtable<V>::RemoveAux(uint32 key, V* value) {
  Entry* e = Lookup(key);
  if (e == nullptr) return false;
  UnlinkIteration(e);
  if (value != nullptr) *value = std::move(e->value);
  // A follower just leaves the chain. Its slot goes on mapping to it, now as a free entry.
  if (e->bucketPrev != nullptr) {
    e->bucketPrev->bucketNext = e->bucketNext;
    if (e->bucketNext != nullptr) e->bucketNext->bucketPrev = e->bucketPrev;
  } else if (Entry* follower = e->bucketNext) {
    // The follower becomes the head reached from the home slot.
    Entry* homeSlot = e->mappedFrom;
    Entry* followerSlot = follower->mappedFrom;
    // The two entries trade slots, keeping the mapping one to one: the home slot gets the
    // follower, and the follower's former slot gets e, which is about to be free.
    homeSlot->mapTo = follower;
    follower->mappedFrom = homeSlot;
    followerSlot->mapTo = e;
    e->mappedFrom = followerSlot;
    follower->bucketPrev = nullptr;
  }
  // TakeEntry and Lookup tell a free entry by this hash alone.
  e->hash = kFreeHash;
  e->key = 0;
  e->value = V();
  PushFree(e);
  count_--;
  return true;
}

template <typename V>
int32 PraxHashtable<V>::IndexOfKey(uint32 key) const {
  const Entry* e = Lookup(key);
  if (e == nullptr) return -1;
  if (e == iterTail_) return static_cast<int32>(count_ - 1);
  int32 index = 0;
  while ((e = e->iterPrev) != nullptr) index++;
  return index;
}

// Walks from the nearer end. With 7 entries, n = 5 becomes 7 - 1 - 5 = 1, one step back from the
// tail.
template <typename V>
const typename PraxHashtable<V>::Entry* PraxHashtable<V>::GetEntryAt(uint32 n) const {
  if (n >= count_) return nullptr;
  const Entry* e;
  if (n < count_ / 2) {
    for (e = iterHead_; n > 0; n--) e = e->iterNext;
  } else {
    for (e = iterTail_, n = count_ - 1 - n; n > 0; n--) e = e->iterPrev;
  }
  return e;
}

template <typename V>
bool PraxHashtable<V>::SortByAux(KeyCompareFunc keyCompare, ValueCompareFunc valueCompare,
                                 void* cookie) {
  if ((keyCompare == nullptr) && (valueCompare == nullptr)) return false;
  if (count_ < 2) return true;
  auto above = [&](const Entry* a, const Entry* b) {
    return ((valueCompare != nullptr) ? valueCompare(a->value, b->value, cookie)
                                      : keyCompare(a->key, b->key, cookie)) > 0;
  };
  Entry* list = iterHead_;
  // Each pass merges neighbouring runs of runLength entries and doubles the length. Five entries
  // take passes of 3, 2 and 1 merges; a pass with a single merge has put the whole list in order.
  for (uint32 runLength = 1;; runLength *= 2) {
    Entry* p = list;
    Entry* tail = nullptr;
    list = nullptr;
    uint32 merges = 0;
    while (p != nullptr) {
      merges++;
      Entry* q = p;
      uint32 leftSize = 0;
      while ((leftSize < runLength) && (q != nullptr)) {
        leftSize++;
        q = q->iterNext;
      }
      uint32 rightSize = runLength;
      while ((leftSize > 0) || ((rightSize > 0) && (q != nullptr))) {
        Entry* e;
        // From the right run only when the left entry compares above it: stable.
        if ((leftSize > 0) && ((rightSize == 0) || (q == nullptr) || !above(p, q))) {
          e = p;
          // The run advances before e is relinked, because the next round overwrites e's iterNext.
          p = p->iterNext;
          leftSize--;
        } else {
          e = q;
          q = q->iterNext;
          rightSize--;
        }
        e->iterPrev = tail;
        if (tail != nullptr) {
          tail->iterNext = e;
        } else {
          list = e;
        }
        tail = e;
      }
      p = q;
    }
    tail->iterNext = nullptr;
    if (merges < 2) {
      // Iterators keep the entries they stood on and go on from those entries' new positions.
      iterHead_ = list;
      iterTail_ = tail;
      return true;
    }
  }
}

template <typename V>
bool PraxHashtable<V>::MoveToFront(uint32 key) {
  Entry* e = Lookup(key);
  if (e == nullptr) return false;
  if (e != iterHead_) MoveEntryBefore(e, iterHead_);
  return true;
}

template <typename V>
bool PraxHashtable<V>::MoveToBack(uint32 key) {
  Entry* e = Lookup(key);
  if (e == nullptr) return false;
  if (e != iterTail_) MoveEntryBehind(e, iterTail_);
  return true;
}

template <typename V>
bool PraxHashtable<V>::MoveToBefore(uint32 key, uint32 otherKey) {
  return MoveNextTo(key, otherKey, true);
}

template <typename V>
bool PraxHashtable<V>::MoveToBehind(uint32 key, uint32 otherKey) {
  return MoveNextTo(key, otherKey, false);
}

template <typename V>
bool PraxHashtable<V>::MoveNextTo(uint32 key, uint32 otherKey, bool before) {
  Entry* e = Lookup(key);
  Entry* other = Lookup(otherKey);
  if ((e == nullptr) || (other == nullptr) || (e == other)) return false;
  // An entry already in the right place is not unlinked, so iterators on it do not skip it.
  if (before && (e->iterNext != other)) MoveEntryBefore(e, other);
  if (!before && (other->iterNext != e)) MoveEntryBehind(e, other);
  return true;
}

// Each Detach takes the first iterator off the list, which ends the loop. The slot mappings are
// kept as they are, since a rearranged mapping serves an empty table just as well.
template <typename V>
void PraxHashtable<V>::Clear(bool releaseCachedData) {
  while (iterators_ != nullptr) iterators_->Detach();
  for (Entry* e = iterHead_; e != nullptr;) {
    Entry* next = e->iterNext;
    e->hash = kFreeHash;
    e->key = 0;
    e->value = V();
    e->iterPrev = e->iterNext = nullptr;
    PushFree(e);
    e = next;
  }
  iterHead_ = iterTail_ = nullptr;
  count_ = 0;
  if (releaseCachedData) {
    PraxDeleteArray(slots_);
    slots_ = nullptr;
    freeHead_ = nullptr;
    // The next put makes a new array of this size through MakeSlots.
    tableSize_ = initialCapacity_;
  }
}

template <typename V>
bool PraxHashtable<V>::EnsureSize(uint32 n) {
  if (tableSize_ >= n) return false;
  const uint32 wanted = (n > count_) ? n : count_;
  const uint32 newSize = NextPrime(wanted);
  if (newSize < wanted) return false;
  // Allocated before any member changes, so a failure leaves the table as it was.
  Entry* newSlots = PraxNewArray<Entry>(newSize);
  if (newSlots == nullptr) return false;
  InitFreeSlots(newSlots, newSize);

  Entry* oldSlots = slots_;
  Entry* oldEntry = iterHead_;
  slots_ = newSlots;
  tableSize_ = newSize;
  freeHead_ = newSlots;
  iterHead_ = iterTail_ = nullptr;
  count_ = 0;
  // Re-put in iteration order without sorting, so the order stays whatever it was; each old
  // entry keeps its new place in bucketPrev for the iterators.
  while (oldEntry != nullptr) {
    // Old keys are known to be distinct, so they go straight to TakeEntry without a Lookup.
    Entry* e = TakeEntry(oldEntry->hash);
    e->hash = oldEntry->hash;
    e->key = oldEntry->key;
    e->value = std::move(oldEntry->value);
    LinkIterationBefore(e, nullptr);
    count_++;
    oldEntry->bucketPrev = e;
    oldEntry = oldEntry->iterNext;
  }
  for (PraxHashtableIterator<V>* it = iterators_; it != nullptr; it = it->next_) {
    // The old array must still exist here, as the new places are read from its entries.
    if (it->nextKey_ != nullptr) it->nextKey_ = it->nextKey_->bucketPrev;
    if (it->nextValue_ != nullptr) it->nextValue_ = it->nextValue_->bucketPrev;
  }
  PraxDeleteArray(oldSlots);
  return true;
}

template <typename V>
void PraxHashtable<V>::SwapContents(PraxHashtable& other) {
  if (&other == this) return;
  std::swap(initialCapacity_, other.initialCapacity_);
  std::swap(count_, other.count_);
  std::swap(tableSize_, other.tableSize_);
  std::swap(slots_, other.slots_);
  std::swap(iterHead_, other.iterHead_);
  std::swap(iterTail_, other.iterTail_);
  std::swap(freeHead_, other.freeHead_);
  std::swap(keyCompare_, other.keyCompare_);
  std::swap(valueCompare_, other.valueCompare_);
  std::swap(autoSortMode_, other.autoSortMode_);
  std::swap(cookie_, other.cookie_);
  std::swap(iterators_, other.iterators_);
  // Without this, an iterator's Detach would change the list head of the wrong table.
  for (PraxHashtableIterator<V>* it = iterators_; it != nullptr; it = it->next_) it->table_ = this;
  for (PraxHashtableIterator<V>* it = other.iterators_; it != nullptr; it = it->next_) {
    it->table_ = &other;
  }
}

template <typename V>
uint32 PraxHashtable<V>::NextPrime(uint32 n) {
  // Held in 64 bits so that stepping past 0xFFFFFFFF does not wrap; such a result is cut to
  // 0xFFFFFFFF. For n = 14, 15 fails on 3 and 17 is returned.
  uint64_t candidate = n | 1u;
  for (;; candidate += 2) {
    bool prime = true;
    for (uint64_t d = 3; d * d <= candidate; d += 2) {
      if (candidate % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return (candidate > 0xFFFFFFFFu) ? 0xFFFFFFFFu : static_cast<uint32>(candidate);
  }
}

// The member templates are defined in this source, so another value type needs its own
// instantiation here and its extern declaration in the header.
template class PraxHashtable<void*>;
template class PraxHashtable<VT4SubscriptionRecord>;

}  // namespace prax
