// TableAddressSet.h: thin address sets that walk a gateway's hash table in place instead of
// copying it: TableAddressSet over a table keyed by addresses (own or viewed), and
// PointerTableAddressSet over a table keyed by pointers to addresses (always viewed). Both
// flatten as the compact address list of their addresses in table order ('csi3'), so a receiver
// rebuilds the factory's table set without knowing the wrapper.
//
// A wrapper that views a table does not own it: the owner keeps it alive and unchanged while the
// wrapper is used (the gateways make one for the duration of a call). Not locked.
#ifndef VEXO_GATEWAYS_TABLEADDRESSSET_H
#define VEXO_GATEWAYS_TABLEADDRESSSET_H

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValue.h"
#include "korvel/system/Log.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

namespace table_set_detail {

// Bytes of the compact list of the addresses that forEach hands to its callback.
template <typename ForEach>
uint32 CompactListSize(ForEach forEach) {
  uint32 size = 4;
  forEach([&size](const ControlPointAddress& a) { size += GetCompactAddressFlattenedSize(a); });
  return size;
}

template <typename ForEach>
void FlattenCompactList(ForEach forEach, uint32 count, uint8* buffer) {
  korvel::WriteLE32(buffer, count);
  uint32 offset = 4;
  forEach(
      [&](const ControlPointAddress& a) { offset += FlattenCompactAddress(a, buffer + offset); });
}

// A walk over the keys of a table of T keyed by K; Deref turns a key into its address. The
// registered table iterator survives the removal of the entry it stands on.
template <typename K, typename T, typename Deref>
class KeyWalk : public IControlPointAddressSetIteratorImplementation {
 public:
  explicit KeyWalk(const korvel::Hashtable<K, T>* table)
      : _it(table ? korvel::HashtableIterator<K, T>(*table) : korvel::HashtableIterator<K, T>()) {}
  ControlPointAddressSetIteratorImplementationRef Clone() const override {
    KeyWalk* copy = korvel::TryNew<KeyWalk>(*this);
    if (copy == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointAddressSetIteratorImplementationRef(copy);
  }
  const ControlPointAddress* GetNextAddress() override {
    const K* key = _it.GetNextKey();
    return (key != nullptr) ? Deref()(*key) : nullptr;
  }

 private:
  korvel::HashtableIterator<K, T> _it;
};

struct DerefAddress {
  const ControlPointAddress* operator()(const ControlPointAddress& a) const { return &a; }
};
struct DerefAddressPointer {
  const ControlPointAddress* operator()(const ControlPointAddress* a) const { return a; }
};

template <typename Walk, typename Table>
ControlPointAddressSetIteratorImplementationRef MakeWalk(const Table* table) {
  Walk* walk = korvel::TryNew<Walk>(table);
  if (walk == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return ControlPointAddressSetIteratorImplementationRef(walk);
}

}  // namespace table_set_detail

// TableAddressSet<T>: the addresses of a table from address to T, in table order.
template <typename T>
class TableAddressSet : public IControlPointAddressSet {
 public:
  using Table = korvel::Hashtable<ControlPointAddress, T>;

  // Walks its own (empty) table; defaultValue is what Unflatten enters for each address.
  explicit TableAddressSet(const T& defaultValue = T())
      : _inUse(&_own), _defaultValue(defaultValue) {}
  // Views viewed (not owned; must outlive the set); null views the own table.
  explicit TableAddressSet(Table* viewed, const T& defaultValue = T())
      : _inUse(viewed ? viewed : &_own), _defaultValue(defaultValue) {}
  TableAddressSet(const TableAddressSet&) = delete;
  TableAddressSet& operator=(const TableAddressSet&) = delete;

  Table& GetTable() { return *_inUse; }
  const Table& GetTable() const { return *_inUse; }
  bool IsViewing() const { return _inUse != &_own; }

  uint32 GetSize() const override { return _inUse->GetNumItems(); }
  // Empties the own table only: a viewed table belongs to someone else.
  void Clear() override { _own.Clear(); }
  const char* GetClassName() const override { return "TableAddressSet"; }
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override {
    return table_set_detail::MakeWalk<
        table_set_detail::KeyWalk<ControlPointAddress, T, table_set_detail::DerefAddress>>(_inUse);
  }

  uint32 TypeCode() const override { return TABLE_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override { return table_set_detail::CompactListSize(ForEach()); }
  void Flatten(uint8* buffer) const override {
    table_set_detail::FlattenCompactList(ForEach(), GetSize(), buffer);
  }
  // Empties the table in use and enters each address of the compact list with the default
  // value, in list order; -1 when the list does not read or an entry cannot be stored (the
  // entries made so far stay).
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override {
    _inUse->Clear();
    korvel::Queue<ControlPointAddress> addresses;
    const status_t read = UnflattenControlPointAddressesFromBuffer(addresses, buffer, numBytes);
    if (read != korvel::B_NO_ERROR) return korvel::B_ERROR;
    for (uint32 i = 0; i < addresses.GetNumItems(); i++) {
      if (_inUse->Put(addresses[i], _defaultValue) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    }
    return korvel::B_NO_ERROR;
  }

 private:
  auto ForEach() const {
    return [this](auto&& f) {
      for (auto it = _inUse->GetIterator(
               korvel::HashtableIterator<ControlPointAddress, T>::HTIT_FLAG_NOREGISTER);
           it.HasData();) {
        f(*it.GetNextKey());
      }
    };
  }

  Table _own;
  Table* _inUse;
  T _defaultValue;
};

// PointerTableAddressSet<T>: the addresses that the keys of a viewed table point to, in table
// order; T is bool or a counted record reference. A null table is an empty set. Cannot be read
// from a body or an archive.
template <typename T>
class PointerTableAddressSet : public IControlPointAddressSet {
 public:
  using Table = korvel::Hashtable<const ControlPointAddress*, T>;

  // viewed (not owned, may be null) must outlive the set.
  explicit PointerTableAddressSet(const Table* viewed) : _table(viewed) {}
  PointerTableAddressSet(const PointerTableAddressSet&) = delete;
  PointerTableAddressSet& operator=(const PointerTableAddressSet&) = delete;

  uint32 GetSize() const override { return _table ? _table->GetNumItems() : 0; }
  void Clear() override {}
  const char* GetClassName() const override { return "PointerTableAddressSet"; }
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override {
    return table_set_detail::MakeWalk<table_set_detail::KeyWalk<
        const ControlPointAddress*, T, table_set_detail::DerefAddressPointer>>(_table);
  }

  uint32 TypeCode() const override { return TABLE_ADDRESS_SET_TYPE_CODE; }
  uint32 FlattenedSize() const override { return table_set_detail::CompactListSize(ForEach()); }
  void Flatten(uint8* buffer) const override {
    table_set_detail::FlattenCompactList(ForEach(), GetSize(), buffer);
  }
  status_t Unflatten(const uint8*, uint32) override { return korvel::B_ERROR; }
  status_t SetFromArchive(const korvel::Message&) override { return korvel::B_ERROR; }

 private:
  auto ForEach() const {
    return [this](auto&& f) {
      if (_table == nullptr) return;
      for (auto it = _table->GetIterator(
               korvel::HashtableIterator<const ControlPointAddress*, T>::HTIT_FLAG_NOREGISTER);
           it.HasData();) {
        f(**it.GetNextKey());
      }
    };
  }

  const Table* _table;
};

// The table set the address set factory makes for 'csi3'.
using ValueTableAddressSet = TableAddressSet<ControlPointValue>;

// InstallTableAddressSetPool: registers the pool of ValueTableAddressSet for 'csi3' with the
// default address set factory (30 idle sets, cleared when they return), so that received 'csi3'
// archives rebuild. Safe to call any number of times from any thread; 0 once installed by this
// function, -1 when another class already holds the code.
status_t InstallTableAddressSetPool();

}  // namespace vexo

#endif
