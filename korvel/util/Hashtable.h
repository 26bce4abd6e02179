// Hashtable.h: korvel::Hashtable, the library's chained hash map that keeps its entries in an
// iteration list (insertion order unless moved or sorted), korvel::HashtableIterator, and the hash
// functor that turns each key type into a 32-bit code.
#ifndef KORVEL_UTIL_HASHTABLE_H
#define KORVEL_UTIL_HASHTABLE_H

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace korvel {

// The entry hash that marks a free entry; a key's hash code of this value is stored as 0.
constexpr uint32 KORVEL_HASHTABLE_FREE_HASH = 0xFFFFFFFF;

namespace hashtable_detail {
template <typename K, typename = void>
struct HasHashCode : std::false_type {};
template <typename K>
struct HasHashCode<K, std::void_t<decltype(std::declval<const K&>().HashCode())>> : std::true_type {
};
template <typename K, typename = void>
struct HasItemPointer : std::false_type {};
template <typename K>
struct HasItemPointer<K, std::void_t<decltype(std::declval<const K&>().GetItemPointer())>>
    : std::true_type {};
}  // namespace hashtable_detail

// HashFunctor<K>: operator()(key) gives the key's 32-bit hash code.
// - integers: the value sign- or zero-extended to 32 bits; 64-bit values give their low 32 bits;
// - const char*: CStringHashFunc of the text; other pointers: the object's address;
// - class types with a HashCode() member (String and the application's key types): that code;
// - reference handles (anything with GetItemPointer()): the address of the object.
// A key type without any of these specialises HashFunctor itself.
template <typename K, typename = void>
struct HashFunctor {
  static_assert(hashtable_detail::HasHashCode<K>::value ||
                    hashtable_detail::HasItemPointer<K>::value,
                "key type needs a HashCode() member or a HashFunctor specialisation");
  uint32 operator()(const K& key) const {
    if constexpr (hashtable_detail::HasHashCode<K>::value) {
      return static_cast<uint32>(key.HashCode());
    } else {
      return static_cast<uint32>(reinterpret_cast<uintptr_t>(key.GetItemPointer()));
    }
  }
};

template <typename K>
struct HashFunctor<K, std::enable_if_t<std::is_integral<K>::value || std::is_enum<K>::value>> {
  // Conversion to uint32 is modular: small signed values sign-extend, 64-bit values keep their
  // low 32 bits.
  uint32 operator()(const K& key) const { return static_cast<uint32>(key); }
};

template <typename T>
struct HashFunctor<T*, void> {
  uint32 operator()(T* key) const { return static_cast<uint32>(reinterpret_cast<uintptr_t>(key)); }
};

template <>
struct HashFunctor<const char*, void> {
  uint32 operator()(const char* key) const { return CStringHashFunc(key); }
};

// Key equality: the key type's operator==, except that C texts are equal when their texts are
// (they hash by text, so pointer identity would make equal texts distinct keys).
template <typename K>
inline bool HashtableKeysEqual(const K& a, const K& b) {
  return a == b;
}
inline bool HashtableKeysEqual(const char* const& a, const char* const& b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

template <typename K, typename V, typename H>
class HashtableIterator;

// Hashtable<K, V, H>: a hash map of keys K to values V, both stored by value (default-
// constructible and assignable). All N entries live in one array that the table allocates at its
// first insertion and reallocates only when it grows: when an insertion finds all N entries in
// use, the table grows to NextPrime(2N) (7, 17, 37, 79, ... by default). Puts, removes and moves
// never allocate.
//
// Entries in use are linked into an iteration list: insertion order, unless moved, sorted, or
// kept sorted by the auto-sort mode. A free entry holds K() and V(), so a removed key or value
// (a Ref, say) is released at once.
//
// Registered iterators (HashtableIterator without its flag 2) survive every change of the table:
// removal or move of the entry they stand on, growth, Clear (after which they report the end) and
// SwapContents (they follow their entries to the other table).
//
// Failures return B_ERROR or null and leave the table as it was; an entry array that cannot be
// allocated is logged as out of memory. The table locks nothing: a caller that shares it between
// threads holds its own lock, also while iterating, since iterators register with the table.
template <typename K, typename V, typename H = HashFunctor<K>>
class Hashtable {
 public:
  using KeyCompareFunc = int (*)(const K& a, const K& b, void* context);
  using ValueCompareFunc = int (*)(const V& a, const V& b, void* context);
  using Iterator = HashtableIterator<K, V, H>;

  static constexpr uint32 AUTOSORT_DISABLED = 0;
  static constexpr uint32 AUTOSORT_BY_KEY = 1;
  static constexpr uint32 AUTOSORT_BY_VALUE = 2;

  // One slot of the entry array. Handed out by PutAux and GetEntry; owned by the table and valid
  // until its key is removed, the table grows, or the table is cleared or destroyed.
  class HashtableEntry {
   public:
    const K& GetKey() const { return _key; }
    V& GetValue() { return _value; }
    const V& GetValue() const { return _value; }

    // An array of size entries, every slot heading its own (empty) bucket and all of them on the
    // free list in array order; null when memory runs out. Freed by DeleteEntriesArray.
    static HashtableEntry* CreateEntriesArray(uint32 size) {
      const uint64 bytes = static_cast<uint64>(size) * sizeof(HashtableEntry);
      if (size == 0 || bytes > static_cast<uint64>(static_cast<size_t>(-1))) return nullptr;
      HashtableEntry* a = static_cast<HashtableEntry*>(TryMalloc(static_cast<size_t>(bytes)));
      if (a == nullptr) return nullptr;
      for (uint32 i = 0; i < size; i++) {
        HashtableEntry* e = new (&a[i]) HashtableEntry();
        e->_headLink = e;
        e->_ownerLink = e;
        e->_bucketPrev = (i > 0) ? &a[i - 1] : nullptr;
        e->_bucketNext = (i + 1 < size) ? &a[i + 1] : nullptr;
      }
      return a;
    }
    static void DeleteEntriesArray(HashtableEntry* array, uint32 size) {
      if (array == nullptr) return;
      for (uint32 i = 0; i < size; i++) array[i].~HashtableEntry();
      TryFree(array);
    }

   private:
    friend class Hashtable;
    friend class HashtableIterator<K, V, H>;

    uint32 _hash = KORVEL_HASHTABLE_FREE_HASH;
    K _key{};
    V _value{};
    // Bucket chain (or free list) links.
    HashtableEntry* _bucketPrev = nullptr;
    HashtableEntry* _bucketNext = nullptr;
    HashtableEntry* _iterPrev = nullptr;
    HashtableEntry* _iterNext = nullptr;
    // Slot links: this slot's head link names the entry heading bucket (slot number); the owner
    // link names the slot whose head link names this entry.
    HashtableEntry* _headLink = nullptr;
    HashtableEntry* _ownerLink = nullptr;
  };

  // initialCapacity: the table size of the first entry array and of the array after
  // Clear(true); used as given (not raised to a prime), 0 is taken as 1.
  Hashtable() : Hashtable(7) {}
  explicit Hashtable(uint32 initialCapacity)
      : _initialCapacity(initialCapacity > 0 ? initialCapacity : 1), _tableSize(_initialCapacity) {}

  // Copies other's capacity, table size, compare functions, sort mode and context, then its
  // entries in its iteration order.
  Hashtable(const Hashtable& other)
      : _initialCapacity(other._initialCapacity),
        _tableSize(other._tableSize),
        _keyCompare(other._keyCompare),
        _valueCompare(other._valueCompare),
        _autoSortMode(other._autoSortMode),
        _compareContext(other._compareContext) {
    *this = other;
  }
  ~Hashtable() { Clear(true); }

  // Replaces this table's entries with other's, put in other's iteration order; this table keeps
  // its own compare functions and sort mode. When memory runs out the table is left empty.
  Hashtable& operator=(const Hashtable& other) {
    if (&other == this) return *this;
    Clear(false);
    if (EnsureSize(other._count) != B_NO_ERROR) return *this;
    for (const HashtableEntry* e = other._iterHead; e != nullptr; e = e->_iterNext) {
      if (PutAux(e->_hash, e->_key, e->_value, nullptr, nullptr) == nullptr) break;
    }
    return *this;
  }

  // Put: stores value under key. An existing key keeps its place in the iteration order (unless
  // the table is kept sorted by value) and gets the new value; a new key goes to the end (or to
  // its sorted place). -1 with the table unchanged when memory runs out.
  status_t Put(const K& key, const V& value) {
    return (PutAux(ComputeHash(key), key, value, nullptr, nullptr) != nullptr) ? B_NO_ERROR
                                                                               : B_ERROR;
  }
  // As Put; oldValue receives the replaced value and optReplaced whether the key existed (when
  // it did not, oldValue is left alone).
  status_t Put(const K& key, const V& value, V& oldValue, bool* optReplaced = nullptr) {
    return (PutAux(ComputeHash(key), key, value, &oldValue, optReplaced) != nullptr) ? B_NO_ERROR
                                                                                     : B_ERROR;
  }
  // As Put, returning the stored value (valid as long as an entry pointer is), or null.
  V* PutAndGet(const K& key, const V& value = V()) {
    HashtableEntry* e = PutAux(ComputeHash(key), key, value, nullptr, nullptr);
    return (e != nullptr) ? &e->_value : nullptr;
  }

  // The insertion behind every put. hash must be the key's hash code with 0xFFFFFFFF mapped to 0.
  // replacedOut (when given) tells whether the key existed; oldValueOut (when given) receives the
  // value replaced. Returns the entry, or null when memory ran out (table unchanged).
  HashtableEntry* PutAux(uint32 hash, const K& key, const V& value, V* oldValueOut,
                         bool* replacedOut) {
    if (replacedOut != nullptr) *replacedOut = false;
    if (_entries == nullptr && CreateEntries() != B_NO_ERROR) return nullptr;
    HashtableEntry* e = GetEntry(hash, key);
    if (e != nullptr) {
      if (oldValueOut != nullptr) *oldValueOut = e->_value;
      if (replacedOut != nullptr) *replacedOut = true;
      e->_value = value;
      if (_autoSortMode == AUTOSORT_BY_VALUE && _valueCompare != nullptr) RepositionByValue(e);
      return e;
    }
    if (_count < _tableSize) return InsertNewEntry(hash, key, value);
    // key or value may live in this table, whose entries move when it grows.
    K keyCopy(key);
    V valueCopy(value);
    const uint64 doubled = static_cast<uint64>(_tableSize) * 2;
    if (doubled > 0xFFFFFFFBull || EnsureSize(static_cast<uint32>(doubled)) != B_NO_ERROR) {
      return nullptr;
    }
    return InsertNewEntry(hash, std::move(keyCopy), std::move(valueCopy));
  }

  // Remove: takes key's entry out of the table; -1 when the key is absent. removedValue receives
  // the value. A registered iterator standing on the entry moves on to the next one.
  status_t Remove(const K& key) { return RemoveAux(key, nullptr); }
  status_t Remove(const K& key, V& removedValue) { return RemoveAux(key, &removedValue); }
  status_t RemoveAux(const K& key, V* removedValueOut) {
    HashtableEntry* e = GetEntry(ComputeHash(key), key);
    if (e == nullptr) return B_ERROR;
    RemoveIterationEntry(e);
    if (removedValueOut != nullptr) *removedValueOut = std::move(e->_value);
    if (e->_bucketPrev != nullptr) {
      e->_bucketPrev->_bucketNext = e->_bucketNext;
      if (e->_bucketNext != nullptr) e->_bucketNext->_bucketPrev = e->_bucketPrev;
    } else if (e->_bucketNext != nullptr) {
      // e heads its bucket: its successor takes over e's slot.
      HashtableEntry* n = e->_bucketNext;
      SwapHeadLinks(e->_ownerLink, n->_ownerLink);
      n->_bucketPrev = nullptr;
    }
    ResetAndFree(e);
    _count--;
    return B_NO_ERROR;
  }

  // Lookups: the stored value or key (the table's own copy), or null / -1 when absent.
  V* GetValue(const K& key) {
    HashtableEntry* e = GetEntry(ComputeHash(key), key);
    return (e != nullptr) ? &e->_value : nullptr;
  }
  const V* GetValue(const K& key) const {
    const HashtableEntry* e = GetEntry(ComputeHash(key), key);
    return (e != nullptr) ? &e->_value : nullptr;
  }
  status_t GetValue(const K& key, V& out) const {
    const V* v = GetValue(key);
    if (v == nullptr) return B_ERROR;
    out = *v;
    return B_NO_ERROR;
  }
  const K* GetKey(const K& key) const {
    const HashtableEntry* e = GetEntry(ComputeHash(key), key);
    return (e != nullptr) ? &e->_key : nullptr;
  }
  status_t GetKey(const K& key, K& out) const {
    const K* k = GetKey(key);
    if (k == nullptr) return B_ERROR;
    out = *k;
    return B_NO_ERROR;
  }
  bool ContainsKey(const K& key) const { return GetEntry(ComputeHash(key), key) != nullptr; }

  // The entry of key under its hash code (0xFFFFFFFF mapped to 0), or null.
  HashtableEntry* GetEntry(uint32 hash, const K& key) const {
    if (_count == 0 || _entries == nullptr) return nullptr;
    const uint32 b = hash % _tableSize;
    HashtableEntry* e = _entries[b]._headLink;
    if (e->_hash == KORVEL_HASHTABLE_FREE_HASH || e->_hash % _tableSize != b) return nullptr;
    for (; e != nullptr; e = e->_bucketNext) {
      if (e->_hash == hash && KeysEqual(e->_key, key)) return e;
    }
    return nullptr;
  }

  // Positions in the iteration list (0 = first); -1 or null when absent or out of range.
  int32 IndexOfKey(const K& key) const {
    const HashtableEntry* e = GetEntry(ComputeHash(key), key);
    if (e == nullptr) return -1;
    int32 index = 0;
    for (const HashtableEntry* p = _iterHead; p != e; p = p->_iterNext) index++;
    return index;
  }
  int32 IndexOfValue(const V& value, bool fromTail = false) const {
    if (fromTail) {
      int32 index = static_cast<int32>(_count) - 1;
      for (const HashtableEntry* p = _iterTail; p != nullptr; p = p->_iterPrev, index--) {
        if (p->_value == value) return index;
      }
    } else {
      int32 index = 0;
      for (const HashtableEntry* p = _iterHead; p != nullptr; p = p->_iterNext, index++) {
        if (p->_value == value) return index;
      }
    }
    return -1;
  }
  bool ContainsValue(const V& value) const { return IndexOfValue(value) >= 0; }
  const K* GetKeyAt(uint32 index) const {
    const HashtableEntry* e = GetEntryAt(index);
    return (e != nullptr) ? &e->_key : nullptr;
  }
  V* GetValueAt(uint32 index) {
    HashtableEntry* e = GetEntryAt(index);
    return (e != nullptr) ? &e->_value : nullptr;
  }

  // The first and last entries of the iteration list, or null when the table is empty.
  const K* GetFirstKey() const { return (_iterHead != nullptr) ? &_iterHead->_key : nullptr; }
  const K* GetLastKey() const { return (_iterTail != nullptr) ? &_iterTail->_key : nullptr; }
  V* GetFirstValue() { return (_iterHead != nullptr) ? &_iterHead->_value : nullptr; }
  V* GetLastValue() { return (_iterTail != nullptr) ? &_iterTail->_value : nullptr; }

  // Moves change only the iteration list and ignore the auto-sort mode. -1 when the table is
  // empty, a key is absent, or key and anchor name the same entry; an entry already in the
  // requested place is left alone.
  status_t MoveToFront(const K& key) {
    HashtableEntry* e = GetEntry(ComputeHash(key), key);
    if (e == nullptr) return B_ERROR;
    if (e != _iterHead) MoveEntryBehind(e, nullptr);
    return B_NO_ERROR;
  }
  status_t MoveToBack(const K& key) {
    HashtableEntry* e = GetEntry(ComputeHash(key), key);
    if (e == nullptr) return B_ERROR;
    if (e != _iterTail) MoveEntryBehind(e, _iterTail);
    return B_NO_ERROR;
  }
  status_t MoveToBefore(const K& key, const K& anchor) {
    HashtableEntry* e = GetEntry(ComputeHash(key), key);
    HashtableEntry* a = GetEntry(ComputeHash(anchor), anchor);
    if (e == nullptr || a == nullptr || e == a) return B_ERROR;
    if (e->_iterNext != a) MoveEntryBefore(e, a);
    return B_NO_ERROR;
  }
  status_t MoveToBehind(const K& key, const K& anchor) {
    HashtableEntry* e = GetEntry(ComputeHash(key), key);
    HashtableEntry* a = GetEntry(ComputeHash(anchor), anchor);
    if (e == nullptr || a == nullptr || e == a) return B_ERROR;
    if (a->_iterNext != e) MoveEntryBehind(e, a);
    return B_NO_ERROR;
  }

  // Sorting of the iteration list: stable, without allocation, buckets untouched. -1 when no
  // compare function is given. SortByKey and SortByValue without a function use the installed one.
  status_t SortByKey(KeyCompareFunc func, void* context = nullptr) {
    return SortByAux(func, nullptr, context);
  }
  status_t SortByKey() { return SortByAux(_keyCompare, nullptr, _compareContext); }
  status_t SortByValue(ValueCompareFunc func, void* context = nullptr) {
    return SortByAux(nullptr, func, context);
  }
  status_t SortByValue() { return SortByAux(nullptr, _valueCompare, _compareContext); }
  status_t SortByAux(KeyCompareFunc keyFunc, ValueCompareFunc valueFunc, void* context) {
    if (keyFunc == nullptr && valueFunc == nullptr) return B_ERROR;
    if (_count < 2) return B_NO_ERROR;
    for (uint64 runLength = 1;; runLength *= 2) {
      HashtableEntry* p = _iterHead;
      HashtableEntry* newHead = nullptr;
      HashtableEntry* newTail = nullptr;
      uint32 merges = 0;
      while (p != nullptr) {
        merges++;
        HashtableEntry* q = p;
        uint64 leftLength = 0;
        while (leftLength < runLength && q != nullptr) {
          leftLength++;
          q = q->_iterNext;
        }
        uint64 rightLength = runLength;
        while (leftLength > 0 || (rightLength > 0 && q != nullptr)) {
          HashtableEntry* next;
          if (leftLength == 0) {
            next = q;
            q = q->_iterNext;
            rightLength--;
          } else if (rightLength == 0 || q == nullptr ||
                     CompareEntries(p, q, keyFunc, valueFunc, context) <= 0) {
            next = p;
            p = p->_iterNext;
            leftLength--;
          } else {
            next = q;
            q = q->_iterNext;
            rightLength--;
          }
          next->_iterPrev = newTail;
          if (newTail != nullptr) {
            newTail->_iterNext = next;
          } else {
            newHead = next;
          }
          newTail = next;
        }
        p = q;
      }
      newTail->_iterNext = nullptr;
      _iterHead = newHead;
      _iterTail = newTail;
      if (merges <= 1) break;
    }
    return B_NO_ERROR;
  }

  // Compare functions and sort mode. With a key compare function installed, keys are equal when
  // it returns 0 (their hash codes must still match). SetAutoSortMode sorts the present entries
  // by the new rule, so that new entries find a sorted list to go into.
  void SetKeyCompareFunction(KeyCompareFunc func) { _keyCompare = func; }
  void SetValueCompareFunction(ValueCompareFunc func) { _valueCompare = func; }
  void SetCompareContext(void* context) { _compareContext = context; }
  void SetAutoSortMode(uint32 mode) {
    _autoSortMode = (mode <= AUTOSORT_BY_VALUE) ? mode : AUTOSORT_DISABLED;
    if (_autoSortMode == AUTOSORT_BY_KEY) (void)SortByKey();
    if (_autoSortMode == AUTOSORT_BY_VALUE) (void)SortByValue();
  }
  KeyCompareFunc GetKeyCompareFunction() const { return _keyCompare; }
  ValueCompareFunc GetValueCompareFunction() const { return _valueCompare; }
  void* GetCompareContext() const { return _compareContext; }
  uint32 GetAutoSortMode() const { return _autoSortMode; }

  // Makes room for at least size entries without further growth; -1 with the table and its
  // iterators unchanged when memory runs out.
  status_t EnsureSize(uint32 size) {
    if (size <= _tableSize) return B_NO_ERROR;
    const uint32 newSize = NextPrime((_count > size) ? _count : size);
    if (_entries == nullptr) {
      // Nothing to move: the first insertion makes an array of the new size.
      _tableSize = newSize;
      return B_NO_ERROR;
    }
    HashtableEntry* newArray = HashtableEntry::CreateEntriesArray(newSize);
    if (newArray == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    HashtableEntry* oldArray = _entries;
    const uint32 oldSize = _tableSize;
    HashtableEntry* oldEntry = _iterHead;
    _entries = newArray;
    _tableSize = newSize;
    _freeHead = newArray;
    _iterHead = _iterTail = nullptr;
    _count = 0;
    // Appending in the old iteration order keeps that order (sorted when auto-sort is on). Each
    // old entry's bucket link, no longer needed, forwards to its new entry for the iterators.
    while (oldEntry != nullptr) {
      HashtableEntry* moved = InsertNewEntryAt(oldEntry->_hash, std::move(oldEntry->_key),
                                               std::move(oldEntry->_value), _iterTail);
      oldEntry->_bucketNext = moved;
      oldEntry = oldEntry->_iterNext;
    }
    for (Iterator* it = _iterators; it != nullptr; it = it->_nextIterator) {
      if (it->_nextKey != nullptr) it->_nextKey = it->_nextKey->_bucketNext;
      if (it->_nextValue != nullptr) it->_nextValue = it->_nextValue->_bucketNext;
    }
    HashtableEntry::DeleteEntriesArray(oldArray, oldSize);
    return B_NO_ERROR;
  }

  // Removes every entry and detaches every registered iterator (each then reports the end).
  // freeStorage frees the entry array and returns the table size to the initial capacity;
  // otherwise the array is kept for reuse.
  void Clear(bool freeStorage = false) {
    while (_iterators != nullptr) {
      Iterator* it = _iterators;
      _iterators = it->_nextIterator;
      it->Detach();
    }
    if (_entries != nullptr) {
      if (freeStorage) {
        HashtableEntry::DeleteEntriesArray(_entries, _tableSize);
        _entries = nullptr;
        _freeHead = nullptr;
        _tableSize = _initialCapacity;
      } else {
        HashtableEntry* e = _iterHead;
        while (e != nullptr) {
          HashtableEntry* next = e->_iterNext;
          e->_iterPrev = e->_iterNext = nullptr;
          // The slot links stay: a free entry heads no bucket, so every bucket reads as empty.
          ResetAndFree(e);
          e = next;
        }
      }
    } else if (freeStorage) {
      _tableSize = _initialCapacity;
    }
    _count = 0;
    _iterHead = _iterTail = nullptr;
  }

  // Exchanges the two tables' contents (not their initial capacities) in constant time, plus the
  // registered iterators, which follow the entries they iterate.
  void SwapContents(Hashtable& other) {
    if (&other == this) return;
    std::swap(_count, other._count);
    std::swap(_tableSize, other._tableSize);
    std::swap(_entries, other._entries);
    std::swap(_iterHead, other._iterHead);
    std::swap(_iterTail, other._iterTail);
    std::swap(_freeHead, other._freeHead);
    std::swap(_keyCompare, other._keyCompare);
    std::swap(_valueCompare, other._valueCompare);
    std::swap(_autoSortMode, other._autoSortMode);
    std::swap(_compareContext, other._compareContext);
    std::swap(_iterators, other._iterators);
    for (Iterator* it = _iterators; it != nullptr; it = it->_nextIterator) it->_table = this;
    for (Iterator* it = other._iterators; it != nullptr; it = it->_nextIterator) {
      it->_table = &other;
    }
  }

  // True for the same object, or the same keys with equal values; the order does not matter.
  bool operator==(const Hashtable& other) const {
    if (&other == this) return true;
    if (other._count != _count) return false;
    for (const HashtableEntry* e = _iterHead; e != nullptr; e = e->_iterNext) {
      const V* v = other.GetValue(e->_key);
      if (v == nullptr || !(*v == e->_value)) return false;
    }
    return true;
  }
  bool operator!=(const Hashtable& other) const { return !(*this == other); }

  uint32 GetNumItems() const { return _count; }
  bool IsEmpty() const { return _count == 0; }
  bool HasItems() const { return _count > 0; }
  // Number of entry slots N (the size the entry array has, or will have at the first insertion).
  uint32 GetTableSize() const { return _tableSize; }
  uint32 GetInitialCapacity() const { return _initialCapacity; }

  // An iterator over the entries, from the first (or with flag 1 from the last).
  Iterator GetIterator(uint32 flags = 0) const;

  // The smallest odd number at or above n with no odd divisor d, 3 <= d, d*d <= n (0 and 1 give 1,
  // 2 gives 3).
  static uint32 NextPrime(uint32 n) {
    uint64 candidate = (n % 2 == 0) ? static_cast<uint64>(n) + 1 : n;
    while (true) {
      bool prime = true;
      for (uint64 d = 3; d * d <= candidate; d += 2) {
        if (candidate % d == 0) {
          prime = false;
          break;
        }
      }
      if (prime || candidate >= 0xFFFFFFFBull) return static_cast<uint32>(candidate);
      candidate += 2;
    }
  }

 private:
  friend class HashtableIterator<K, V, H>;

  uint32 ComputeHash(const K& key) const {
    const uint32 h = H()(key);
    return (h == KORVEL_HASHTABLE_FREE_HASH) ? 0 : h;
  }
  bool KeysEqual(const K& a, const K& b) const {
    return (_keyCompare != nullptr) ? (_keyCompare(a, b, _compareContext) == 0)
                                    : HashtableKeysEqual(a, b);
  }

  status_t CreateEntries() {
    _entries = HashtableEntry::CreateEntriesArray(_tableSize);
    if (_entries == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    _freeHead = _entries;
    return B_NO_ERROR;
  }

  HashtableEntry* GetEntryAt(uint32 index) const {
    if (index >= _count) return nullptr;
    HashtableEntry* e;
    if (index < _count / 2) {
      e = _iterHead;
      for (uint32 i = 0; i < index; i++) e = e->_iterNext;
    } else {
      e = _iterTail;
      for (uint32 i = _count - 1; i > index; i--) e = e->_iterPrev;
    }
    return e;
  }

  // Points slot a at the entry slot b named and the other way round, fixing the owner links.
  static void SwapHeadLinks(HashtableEntry* slotA, HashtableEntry* slotB) {
    HashtableEntry* ea = slotA->_headLink;
    HashtableEntry* eb = slotB->_headLink;
    slotA->_headLink = eb;
    slotB->_headLink = ea;
    eb->_ownerLink = slotA;
    ea->_ownerLink = slotB;
  }

  void UnlinkFree(HashtableEntry* e) {
    if (e->_bucketPrev != nullptr) {
      e->_bucketPrev->_bucketNext = e->_bucketNext;
    } else {
      _freeHead = e->_bucketNext;
    }
    if (e->_bucketNext != nullptr) e->_bucketNext->_bucketPrev = e->_bucketPrev;
    e->_bucketPrev = e->_bucketNext = nullptr;
  }

  void ResetAndFree(HashtableEntry* e) {
    e->_hash = KORVEL_HASHTABLE_FREE_HASH;
    e->_key = K();
    e->_value = V();
    e->_bucketPrev = nullptr;
    e->_bucketNext = _freeHead;
    if (_freeHead != nullptr) _freeHead->_bucketPrev = e;
    _freeHead = e;
  }

  // Takes a free entry for a new key and links it into its bucket; requires count < N.
  template <typename KK, typename VV>
  HashtableEntry* TakeEntryFor(uint32 hash, KK&& key, VV&& value) {
    const uint32 b = hash % _tableSize;
    HashtableEntry* slot = &_entries[b];
    HashtableEntry* e = slot->_headLink;
    HashtableEntry* n;
    if (e->_hash != KORVEL_HASHTABLE_FREE_HASH && e->_hash % _tableSize == b) {
      n = _freeHead;
      UnlinkFree(n);
      n->_bucketPrev = e;
      n->_bucketNext = e->_bucketNext;
      if (e->_bucketNext != nullptr) e->_bucketNext->_bucketPrev = n;
      e->_bucketNext = n;
    } else if (e->_hash == KORVEL_HASHTABLE_FREE_HASH) {
      n = e;
      UnlinkFree(n);
    } else {
      // e is a chain member of another bucket: slot b trades it for the first free entry, whose
      // own slot heads no bucket (it named a free entry) and keeps heading none.
      n = _freeHead;
      SwapHeadLinks(slot, n->_ownerLink);
      UnlinkFree(n);
    }
    n->_hash = hash;
    n->_key = std::forward<KK>(key);
    n->_value = std::forward<VV>(value);
    _count++;
    return n;
  }

  template <typename KK, typename VV>
  HashtableEntry* InsertNewEntry(uint32 hash, KK&& key, VV&& value) {
    HashtableEntry* n = TakeEntryFor(hash, std::forward<KK>(key), std::forward<VV>(value));
    InsertSortedIterationEntry(n, (_autoSortMode == AUTOSORT_BY_KEY) ? _keyCompare : nullptr,
                               (_autoSortMode == AUTOSORT_BY_VALUE) ? _valueCompare : nullptr,
                               _compareContext);
    return n;
  }
  template <typename KK, typename VV>
  HashtableEntry* InsertNewEntryAt(uint32 hash, KK&& key, VV&& value, HashtableEntry* after) {
    HashtableEntry* n = TakeEntryFor(hash, std::forward<KK>(key), std::forward<VV>(value));
    InsertIterationEntry(n, after);
    return n;
  }

  // Links e into the iteration list after the entry after, or at the front when after is null.
  void InsertIterationEntry(HashtableEntry* e, HashtableEntry* after) {
    e->_iterPrev = after;
    e->_iterNext = (after != nullptr) ? after->_iterNext : _iterHead;
    if (e->_iterNext != nullptr) {
      e->_iterNext->_iterPrev = e;
    } else {
      _iterTail = e;
    }
    if (after != nullptr) {
      after->_iterNext = e;
    } else {
      _iterHead = e;
    }
  }

  // Links e in at its sorted place (after every entry it does not compare below), or at the end
  // when no compare function is given.
  void InsertSortedIterationEntry(HashtableEntry* e, KeyCompareFunc keyFunc,
                                  ValueCompareFunc valueFunc, void* context) {
    if ((keyFunc == nullptr && valueFunc == nullptr) || _iterHead == nullptr) {
      InsertIterationEntry(e, _iterTail);
    } else if (CompareEntries(e, _iterHead, keyFunc, valueFunc, context) < 0) {
      InsertIterationEntry(e, nullptr);
    } else if (CompareEntries(e, _iterTail, keyFunc, valueFunc, context) < 0) {
      HashtableEntry* p = _iterHead;
      while (p->_iterNext != nullptr &&
             CompareEntries(e, p->_iterNext, keyFunc, valueFunc, context) >= 0) {
        p = p->_iterNext;
      }
      InsertIterationEntry(e, p);
    } else {
      InsertIterationEntry(e, _iterTail);
    }
  }

  // Unlinks e from the iteration list. A registered iterator whose key or value position is e
  // moves on to e's neighbour in its direction, so it never returns a departed entry and skips
  // none of the remaining ones.
  void RemoveIterationEntry(HashtableEntry* e) {
    for (Iterator* it = _iterators; it != nullptr; it = it->_nextIterator) {
      const bool backwards = (it->_flags & Iterator::HTIT_FLAG_BACKWARDS) != 0;
      if (it->_nextKey == e) it->_nextKey = backwards ? e->_iterPrev : e->_iterNext;
      if (it->_nextValue == e) it->_nextValue = backwards ? e->_iterPrev : e->_iterNext;
    }
    if (e->_iterPrev != nullptr) {
      e->_iterPrev->_iterNext = e->_iterNext;
    } else {
      _iterHead = e->_iterNext;
    }
    if (e->_iterNext != nullptr) {
      e->_iterNext->_iterPrev = e->_iterPrev;
    } else {
      _iterTail = e->_iterPrev;
    }
    e->_iterPrev = e->_iterNext = nullptr;
  }

  void MoveEntryBefore(HashtableEntry* e, HashtableEntry* anchor) {
    RemoveIterationEntry(e);
    InsertIterationEntry(e, anchor->_iterPrev);
  }
  void MoveEntryBehind(HashtableEntry* e, HashtableEntry* anchor) {
    RemoveIterationEntry(e);
    InsertIterationEntry(e, anchor);
  }

  // After e's value changed in a table kept sorted by value: moves e in front of the run of
  // predecessors that its value compares below, or behind the run of successors it compares above.
  void RepositionByValue(HashtableEntry* e) {
    const V& v = e->_value;
    HashtableEntry* p = e->_iterPrev;
    if (p != nullptr && _valueCompare(v, p->_value, _compareContext) < 0) {
      while (p->_iterPrev != nullptr &&
             _valueCompare(v, p->_iterPrev->_value, _compareContext) < 0) {
        p = p->_iterPrev;
      }
      MoveEntryBefore(e, p);
      return;
    }
    HashtableEntry* n = e->_iterNext;
    if (n != nullptr && _valueCompare(v, n->_value, _compareContext) > 0) {
      while (n->_iterNext != nullptr &&
             _valueCompare(v, n->_iterNext->_value, _compareContext) > 0) {
        n = n->_iterNext;
      }
      MoveEntryBehind(e, n);
    }
  }

  static int CompareEntries(const HashtableEntry* a, const HashtableEntry* b,
                            KeyCompareFunc keyFunc, ValueCompareFunc valueFunc, void* context) {
    if (valueFunc != nullptr) return valueFunc(a->_value, b->_value, context);
    if (keyFunc != nullptr) return keyFunc(a->_key, b->_key, context);
    return 0;
  }

  uint32 _initialCapacity;
  uint32 _count = 0;
  uint32 _tableSize;
  HashtableEntry* _entries = nullptr;
  HashtableEntry* _iterHead = nullptr;
  HashtableEntry* _iterTail = nullptr;
  HashtableEntry* _freeHead = nullptr;
  KeyCompareFunc _keyCompare = nullptr;
  ValueCompareFunc _valueCompare = nullptr;
  uint32 _autoSortMode = AUTOSORT_DISABLED;
  void* _compareContext = nullptr;
  // Iterators register with const tables too, hence mutable.
  mutable Iterator* _iterators = nullptr;
};

// HashtableIterator: a cursor over a table's iteration list with two independent positions:
// GetNextKey advances only the key position, GetNextValue only the value position. Both start at
// the first entry in the iteration direction.
//
// Flags: HTIT_FLAG_BACKWARDS (1) walks from the last entry back; HTIT_FLAG_NOREGISTER (2) does not
// register with the table. A registered iterator survives every change of its table: when the
// entry at a position leaves the iteration list (removed, or moved), the position moves on to the
// next entry in its direction; growth re-points it; Clear or the table's destruction detach it (it
// then reports the end). Removing the entry just returned, the usual pattern, changes nothing.
// An unregistered iterator must not be used across a removal, move, clear or growth of its table.
// The iterator does not own its table, which must outlive every use of a registered iterator
// unless the table detaches it (Clear or destruction).
template <typename K, typename V, typename H = HashFunctor<K>>
class HashtableIterator {
 public:
  using Table = Hashtable<K, V, H>;
  static constexpr uint32 HTIT_FLAG_BACKWARDS = 1;
  static constexpr uint32 HTIT_FLAG_NOREGISTER = 2;

  // An iterator with no table: it reports the end.
  HashtableIterator() {}
  explicit HashtableIterator(const Table& table, uint32 flags = 0)
      : _flags(flags & (HTIT_FLAG_BACKWARDS | HTIT_FLAG_NOREGISTER)), _table(&table) {
    _nextKey = _nextValue = IsBackwards() ? table._iterTail : table._iterHead;
    Register();
  }
  HashtableIterator(const HashtableIterator& other) { *this = other; }
  HashtableIterator& operator=(const HashtableIterator& other) {
    if (&other == this) return *this;
    Unregister();
    _table = other._table;
    _flags = other._flags;
    _nextKey = other._nextKey;
    _nextValue = other._nextValue;
    Register();
    return *this;
  }
  ~HashtableIterator() { Unregister(); }

  // The key or value at its position, or null at the end; the position stays.
  const K* PeekNextKey() const { return (_nextKey != nullptr) ? &_nextKey->_key : nullptr; }
  V* PeekNextValue() const { return (_nextValue != nullptr) ? &_nextValue->_value : nullptr; }
  // True while the key position has an entry.
  bool HasData() const { return _nextKey != nullptr; }

  // The key (value) at its position, moving that position one entry on; null or -1 at the end.
  const K* GetNextKey() {
    if (_nextKey == nullptr) return nullptr;
    const K* k = &_nextKey->_key;
    _nextKey = Step(_nextKey);
    return k;
  }
  status_t GetNextKey(K& out) {
    const K* k = GetNextKey();
    if (k == nullptr) return B_ERROR;
    out = *k;
    return B_NO_ERROR;
  }
  V* GetNextValue() {
    if (_nextValue == nullptr) return nullptr;
    V* v = &_nextValue->_value;
    _nextValue = Step(_nextValue);
    return v;
  }
  status_t GetNextValue(V& out) {
    V* v = GetNextValue();
    if (v == nullptr) return B_ERROR;
    out = *v;
    return B_NO_ERROR;
  }

  // GetNextKey then GetNextValue; -1 when either has no entry left.
  status_t GetNextKeyAndValue(K& key, V& value) {
    const status_t r = GetNextKey(key);
    return (GetNextValue(value) == B_NO_ERROR && r == B_NO_ERROR) ? B_NO_ERROR : B_ERROR;
  }
  status_t GetNextKeyAndValue(const K*& key, const V*& value) {
    key = GetNextKey();
    value = GetNextValue();
    return (key != nullptr && value != nullptr) ? B_NO_ERROR : B_ERROR;
  }
  status_t GetNextKeyAndValue(K& key, const V*& value) {
    const status_t r = GetNextKey(key);
    value = GetNextValue();
    return (r == B_NO_ERROR && value != nullptr) ? B_NO_ERROR : B_ERROR;
  }
  status_t GetNextKeyAndValue(const K*& key, V& value) {
    key = GetNextKey();
    const status_t r = GetNextValue(value);
    return (key != nullptr && r == B_NO_ERROR) ? B_NO_ERROR : B_ERROR;
  }
  status_t GetNextKeyAndValue(K& key, V*& value) {
    const status_t r = GetNextKey(key);
    value = GetNextValue();
    return (r == B_NO_ERROR && value != nullptr) ? B_NO_ERROR : B_ERROR;
  }

  uint32 GetFlags() const { return _flags; }

 private:
  friend class Hashtable<K, V, H>;
  using Entry = typename Table::HashtableEntry;

  bool IsBackwards() const { return (_flags & HTIT_FLAG_BACKWARDS) != 0; }
  bool IsRegistered() const { return _table != nullptr && (_flags & HTIT_FLAG_NOREGISTER) == 0; }
  Entry* Step(Entry* e) const { return IsBackwards() ? e->_iterPrev : e->_iterNext; }

  void Register() {
    if (!IsRegistered()) return;
    _prevIterator = nullptr;
    _nextIterator = _table->_iterators;
    if (_nextIterator != nullptr) _nextIterator->_prevIterator = this;
    _table->_iterators = this;
  }
  void Unregister() {
    if (IsRegistered()) {
      if (_prevIterator != nullptr) {
        _prevIterator->_nextIterator = _nextIterator;
      } else {
        _table->_iterators = _nextIterator;
      }
      if (_nextIterator != nullptr) _nextIterator->_prevIterator = _prevIterator;
    }
    _prevIterator = _nextIterator = nullptr;
  }
  // Called by the table, which has already taken this iterator off its list.
  void Detach() {
    _table = nullptr;
    _nextKey = _nextValue = nullptr;
    _prevIterator = _nextIterator = nullptr;
  }

  Entry* _nextKey = nullptr;
  Entry* _nextValue = nullptr;
  uint32 _flags = 0;
  HashtableIterator* _prevIterator = nullptr;
  HashtableIterator* _nextIterator = nullptr;
  const Table* _table = nullptr;
};

template <typename K, typename V, typename H>
HashtableIterator<K, V, H> Hashtable<K, V, H>::GetIterator(uint32 flags) const {
  return HashtableIterator<K, V, H>(*this, flags);
}

}  // namespace korvel

#endif
