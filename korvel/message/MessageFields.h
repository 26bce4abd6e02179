// MessageFields.h: the typed arrays behind a Message's fields. Each field holds all values of one
// type under one name in one array; the Message reaches them through AbstractDataArray without
// knowing their type. Arrays are counted, pooled (one pool of at most 100 idle arrays per class)
// and flattenable; each data block they write and read is that of the flattened Message form.
//
// An array belongs to one Message (and to the clones that share it by reference) and is used by
// one thread at a time; it has no lock. Its pool has per-thread caches (see ObjectPool.h): a
// thread takes and gives back arrays without a lock, and an array may go back on another thread
// than the one it came from.
#ifndef KORVEL_MESSAGE_MESSAGEFIELDS_H
#define KORVEL_MESSAGE_MESSAGEFIELDS_H

#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "korvel/message/Message.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/FlatCountable.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/Point.h"
#include "korvel/util/Queue.h"
#include "korvel/util/Rect.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace korvel {

// AbstractDataArray: the interface of every field array. Item data travels as an untyped pointer
// to one item of the array's item type together with that type's in-memory size; a size that does
// not match fails with B_ERROR and changes nothing. The order of the virtual operations is part
// of the contract: do not reorder, insert or remove any.
class AbstractDataArray : public FlatCountable {
 public:
  AbstractDataArray() = default;
  ~AbstractDataArray() override = default;

  // AddDataItem: appends a copy of the item at item (a reference item is shared, adding a count);
  // null item appends a default one (0, false, "", a null reference, (0,0), (0,0,-1,-1)).
  virtual status_t AddDataItem(const void* item, uint32 numBytes) = 0;

  // RemoveDataItem: removes and releases the item at index; B_ERROR when index >= GetNumItems().
  virtual status_t RemoveDataItem(uint32 index) = 0;

  // PrependDataItem: as AddDataItem, at index 0.
  virtual status_t PrependDataItem(const void* item, uint32 numBytes) = 0;

  // Clear: removes every item; releaseCachedBuffers also frees the storage.
  virtual void Clear(bool releaseCachedBuffers) = 0;

  // FindDataItem: *outPointer = the item in place (valid until the array changes); B_ERROR when
  // index >= GetNumItems().
  virtual status_t FindDataItem(uint32 index, const void** outPointer) const = 0;

  // ReplaceDataItem: overwrites the item at index with a copy of the item at item.
  virtual status_t ReplaceDataItem(uint32 index, const void* item, uint32 numBytes) = 0;

  // GetItemSize: the in-memory item size for arrays of one-size items; for string, message and
  // byte-buffer arrays the flattened size of the item at index (0 for a null reference).
  virtual uint32 GetItemSize(uint32 index) const = 0;

  virtual uint32 GetNumItems() const = 0;

  // ElementsAreFixedSize: whether all items have one size (false for strings, messages, buffers).
  virtual bool ElementsAreFixedSize() const = 0;

  // IsFixedSize: false for every array, in the Flattenable sense.
  bool IsFixedSize() const override { return false; }

  // Clone: a new array of the same class from its pool holding copies of the items (references
  // shared, nothing copied deeply; type code copied); a null reference when none can be had.
  virtual AbstractDataArrayRef Clone() const = 0;

  // IsFlattenable: false for pointer and tag arrays, which a Message never flattens.
  virtual bool IsFlattenable() const = 0;

  // AddToString: appends one line per item, each preceded by indent spaces.
  virtual void AddToString(String& s, bool recurse, int indent) const = 0;

  // AreContentsEqual: other is an array of the same class whose items equal these index by index.
  virtual bool AreContentsEqual(const AbstractDataArray* other) const = 0;

  // FieldTypeCode: TypeCode() without a virtual call, kept by every class as it changes; the
  // Message's own walks (flatten, unflatten, lookups) dispatch on it.
  uint32 FieldTypeCode() const { return _fieldTypeCode; }

 protected:
  uint32 _fieldTypeCode = 0;
};

// GetDataArrayPool: the pool of one concrete array class (defined for the fourteen classes below).
// Its recycle step empties the array, freeing the storage only when it held more than 100 items
// or has more than 200 slots (more than a 100-item array grows to).
template <class ArrayType>
ObjectPool<ArrayType>& GetDataArrayPool();

// MakeDataArrayPools: makes all fourteen pools now (the message pool does so before it is made
// itself, so that they outlive it: the Messages it deletes at exit give their arrays back).
void MakeDataArrayPools();

// ResetArrayForReuse: readies an array that a recycled Message keeps for its next use, taking the
// bytes of storage it keeps from budget. An array of references (nested Messages, buffers, tags)
// or pointers is emptied as its pool's recycle step would; one of at most 100 numbers, points,
// rectangles or texts keeps them while they fit in budget, since refilling overwrites them in
// place (texts reuse their blocks). False when others hold the array too or its storage does not
// fit in what is left of budget: it must then be given up.
bool ResetArrayForReuse(AbstractDataArray* array, uint32& budget);

// CreateDataArray: a new pooled array of the class for typeCode (any code outside the built-in
// table gets a ByteBufferDataArray carrying that code); a null reference when none can be had.
AbstractDataArrayRef CreateDataArray(uint32 typeCode);

// AppendFormattedText: appends printf-style text to target, produced in full however long.
void AppendFormattedText(String& target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// AppendTypeCodeText: appends the four characters of a code, most significant byte first, each
// byte below 32 or above 126 shown as '?'.
void AppendTypeCodeText(String& target, uint32 code);

// FixedSizeDataArray: items of type ItemType held by value in a Queue.
template <typename ItemType>
class FixedSizeDataArray : public AbstractDataArray {
 public:
  using Item = ItemType;

  status_t AddDataItem(const void* item, uint32 numBytes) override {
    if (numBytes != sizeof(ItemType)) return B_ERROR;
    return (item != nullptr) ? _data.AddTail(ItemFrom(item)) : _data.AddTail(ItemType());
  }
  status_t RemoveDataItem(uint32 index) override { return _data.RemoveItemAt(index); }
  status_t PrependDataItem(const void* item, uint32 numBytes) override {
    if (numBytes != sizeof(ItemType)) return B_ERROR;
    return (item != nullptr) ? _data.AddHead(ItemFrom(item)) : _data.AddHead(ItemType());
  }
  void Clear(bool releaseCachedBuffers) override { _data.Clear(releaseCachedBuffers); }
  status_t FindDataItem(uint32 index, const void** outPointer) const override {
    if (index >= _data.GetNumItems()) return B_ERROR;
    *outPointer = &_data[index];
    return B_NO_ERROR;
  }
  status_t ReplaceDataItem(uint32 index, const void* item, uint32 numBytes) override {
    if (numBytes != sizeof(ItemType) || index >= _data.GetNumItems()) return B_ERROR;
    return _data.ReplaceItemAt(index, (item != nullptr) ? ItemFrom(item) : ItemType());
  }
  uint32 GetItemSize(uint32 /*index*/) const override { return sizeof(ItemType); }
  uint32 GetNumItems() const override { return _data.GetNumItems(); }
  bool ElementsAreFixedSize() const override { return true; }
  bool IsFlattenable() const override { return true; }

  // Typed access for code that knows the array's class. ItemAt requires index < GetNumItems().
  const ItemType& ItemAt(uint32 index) const { return _data[index]; }
  ItemType& ItemAt(uint32 index) { return _data[index]; }
  status_t AddItem(const ItemType& item) { return _data.AddTail(item); }
  status_t PrependItem(const ItemType& item) { return _data.AddHead(item); }
  status_t ReplaceItem(uint32 index, const ItemType& item) {
    return _data.ReplaceItemAt(index, item);
  }
  const Queue<ItemType>& GetItems() const { return _data; }

  // CopyItemsFrom: this array's items become copies of source's (used by Clone).
  status_t CopyItemsFrom(const FixedSizeDataArray& source) {
    _data = source._data;
    return (_data.GetNumItems() == source._data.GetNumItems()) ? B_NO_ERROR : B_ERROR;
  }

 protected:
  // Numbers may come from any address (a raw block of 'LONG' items), so they are copied bytewise.
  static ItemType ItemFrom(const void* item) {
    if constexpr (std::is_same<ItemType, bool>::value) {
      // Any byte may arrive here; only 0 and 1 are valid bool representations.
      return *static_cast<const uint8*>(item) != 0;
    } else if constexpr (std::is_trivially_copyable<ItemType>::value) {
      ItemType v;
      std::memcpy(&v, item, sizeof(v));
      return v;
    } else {
      return *static_cast<const ItemType*>(item);
    }
  }

  // SameClassItems: other's items when it is an array of exactly this class with as many items,
  // else null.
  const Queue<ItemType>* SameClassItems(const AbstractDataArray* other) const {
    if (other == nullptr || typeid(*other) != typeid(*this)) return nullptr;
    const auto* o = static_cast<const FixedSizeDataArray<ItemType>*>(other);
    return (o->_data.GetNumItems() == _data.GetNumItems()) ? &o->_data : nullptr;
  }

  Queue<ItemType> _data;
};

// PrimitiveTypeDataArray: numbers (and pointers), flattened as runs of little-endian values.
template <typename NumberType>
class PrimitiveTypeDataArray : public FixedSizeDataArray<NumberType> {
 public:
  // Byte-order conversion of count numbers between host order and the flattened (little-endian)
  // order: plain copies on a little-endian host.
  virtual void ConvertToNetworkByteOrder(void* dest, const void* source, uint32 count) const {
    CopyLittleEndian(dest, source, count);
  }
  virtual void ConvertFromNetworkByteOrder(void* dest, const void* source, uint32 count) const {
    CopyLittleEndian(dest, source, count);
  }

  // GetFormatString: the printf conversion of one item, as printed by AddToString.
  virtual const char* GetFormatString() const = 0;

  uint32 FlattenedSize() const override {
    return this->_data.GetNumItems() * static_cast<uint32>(sizeof(NumberType));
  }

  void Flatten(uint8* buffer) const override {
    FlattenWith(buffer, [this](void* d, const void* s, uint32 n) {
      ConvertToNetworkByteOrder(d, s, n);
    });
  }

  // Unflatten: B_ERROR when numBytes is not a whole number of items; the array is emptied first.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override {
    return UnflattenWith(buffer, numBytes, [this](void* d, const void* s, uint32 n) {
      ConvertFromNetworkByteOrder(d, s, n);
    });
  }

  // FlattenLittleEndian / UnflattenLittleEndian: Flatten and Unflatten with the plain
  // little-endian conversion called directly, for callers that know the class does not change
  // its conversions (the Message's own walks over the built-in classes).
  void FlattenLittleEndian(uint8* buffer) const { FlattenWith(buffer, CopyLittleEndian); }
  status_t UnflattenLittleEndian(const uint8* buffer, uint32 numBytes) {
    return UnflattenWith(buffer, numBytes, CopyLittleEndian);
  }

  void AddToString(String& s, bool /*recurse*/, int indent) const override;

  bool AreContentsEqual(const AbstractDataArray* other) const override {
    const Queue<NumberType>* o = this->SameClassItems(other);
    if (o == nullptr) return false;
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      if (!(this->_data[i] == (*o)[i])) return false;
    }
    return true;
  }

 protected:
  template <typename Convert>
  void FlattenWith(uint8* buffer, Convert convert) const {
    for (uint32 run = 0; run < 2; run++) {
      uint32 len = 0;
      const NumberType* items = this->_data.GetArrayPointerAux(run, len);
      if (items == nullptr) break;
      convert(buffer, items, len);
      buffer += len * sizeof(NumberType);
    }
  }

  // A block of as many items as the array holds is read over them in place.
  template <typename Convert>
  status_t UnflattenWith(const uint8* buffer, uint32 numBytes, Convert convert) {
    const uint32 count = numBytes / static_cast<uint32>(sizeof(NumberType));
    if (numBytes % sizeof(NumberType) != 0 || count != this->_data.GetNumItems()) {
      this->_data.Clear(false);
      if (numBytes % sizeof(NumberType) != 0) return B_ERROR;
      if (this->_data.EnsureSize(count, true) != B_NO_ERROR) return B_ERROR;
    }
    for (uint32 run = 0; run < 2; run++) {
      uint32 len = 0;
      NumberType* items = this->_data.GetArrayPointerAux(run, len);
      if (items == nullptr) break;
      convert(items, buffer, len);
      buffer += len * sizeof(NumberType);
    }
    return B_NO_ERROR;
  }

  // Plain copies on a little-endian host; swapped per item otherwise.
  static void CopyLittleEndian(void* dest, const void* source, uint32 count) {
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
    const uint8* s = static_cast<const uint8*>(source);
    uint8* d = static_cast<uint8*>(dest);
    for (uint32 i = 0; i < count; i++, s += sizeof(NumberType), d += sizeof(NumberType)) {
      for (uint32 b = 0; b < sizeof(NumberType); b++) d[b] = s[sizeof(NumberType) - 1 - b];
    }
#else
    if (count == 1) {
      std::memcpy(dest, source, sizeof(NumberType));  // a single move, not a call
    } else if (count > 0) {
      std::memcpy(dest, source, count * sizeof(NumberType));
    }
#endif
  }
};

class BoolDataArray : public PrimitiveTypeDataArray<bool> {
 public:
  BoolDataArray() { _fieldTypeCode = TYPE_CODE_BOOL; }
  const char* GetFormatString() const override { return "%i"; }
  uint32 TypeCode() const override { return TYPE_CODE_BOOL; }
  // One byte per item, 1 for true; any non-zero byte reads as true.
  void Flatten(uint8* buffer) const override;
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;
  AbstractDataArrayRef Clone() const override;
};

class Int8DataArray : public PrimitiveTypeDataArray<int8> {
 public:
  Int8DataArray() { _fieldTypeCode = TYPE_CODE_INT8; }
  const char* GetFormatString() const override { return "%i"; }
  uint32 TypeCode() const override { return TYPE_CODE_INT8; }
  AbstractDataArrayRef Clone() const override;
};

class Int16DataArray : public PrimitiveTypeDataArray<int16> {
 public:
  Int16DataArray() { _fieldTypeCode = TYPE_CODE_INT16; }
  const char* GetFormatString() const override { return "%i"; }
  uint32 TypeCode() const override { return TYPE_CODE_INT16; }
  AbstractDataArrayRef Clone() const override;
};

class Int32DataArray : public PrimitiveTypeDataArray<int32> {
 public:
  Int32DataArray() { _fieldTypeCode = TYPE_CODE_INT32; }
  const char* GetFormatString() const override { return "%li"; }
  uint32 TypeCode() const override { return TYPE_CODE_INT32; }
  AbstractDataArrayRef Clone() const override;
};

class Int64DataArray : public PrimitiveTypeDataArray<int64> {
 public:
  Int64DataArray() { _fieldTypeCode = TYPE_CODE_INT64; }
  const char* GetFormatString() const override { return "%lli"; }
  uint32 TypeCode() const override { return TYPE_CODE_INT64; }
  AbstractDataArrayRef Clone() const override;
};

class FloatDataArray : public PrimitiveTypeDataArray<float> {
 public:
  FloatDataArray() { _fieldTypeCode = TYPE_CODE_FLOAT; }
  const char* GetFormatString() const override { return "%f"; }
  uint32 TypeCode() const override { return TYPE_CODE_FLOAT; }
  AbstractDataArrayRef Clone() const override;
};

class DoubleDataArray : public PrimitiveTypeDataArray<double> {
 public:
  DoubleDataArray() { _fieldTypeCode = TYPE_CODE_DOUBLE; }
  const char* GetFormatString() const override { return "%lf"; }
  uint32 TypeCode() const override { return TYPE_CODE_DOUBLE; }
  AbstractDataArrayRef Clone() const override;
};

// PointerDataArray: local addresses, never flattened: its flattened size is 0, Flatten writes
// nothing and Unflatten always fails.
class PointerDataArray : public PrimitiveTypeDataArray<void*> {
 public:
  PointerDataArray() { _fieldTypeCode = TYPE_CODE_POINTER; }
  const char* GetFormatString() const override { return "%p"; }
  uint32 TypeCode() const override { return TYPE_CODE_POINTER; }
  bool IsFlattenable() const override { return false; }
  uint32 FlattenedSize() const override { return 0; }
  void Flatten(uint8* /*buffer*/) const override {}
  status_t Unflatten(const uint8* /*buffer*/, uint32 /*numBytes*/) override {
    this->_data.Clear(false);
    return B_ERROR;
  }
  AbstractDataArrayRef Clone() const override;
};

// FixedSizeFlatObjectArray: fixed-size flattenable values (points, rectangles), each flattened in
// its own form one after another.
template <typename ObjectType>
class FixedSizeFlatObjectArray : public FixedSizeDataArray<ObjectType> {
 public:
  FixedSizeFlatObjectArray(uint32 typeCode, uint32 flatItemSize)
      : _typeCode(typeCode), _flatItemSize(flatItemSize) {
    this->_fieldTypeCode = typeCode;
  }

  // AddItemToString: appends the text of one item.
  virtual void AddItemToString(String& s, const ObjectType& item) const = 0;

  uint32 TypeCode() const override { return _typeCode; }
  uint32 FlattenedSize() const override { return this->_data.GetNumItems() * _flatItemSize; }
  void Flatten(uint8* buffer) const override {
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      this->_data[i].ObjectType::Flatten(buffer);
      buffer += _flatItemSize;
    }
  }
  // Unflatten: B_ERROR when numBytes is not a whole number of items; the array is emptied first.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override {
    const uint32 count = numBytes / _flatItemSize;
    if (numBytes % _flatItemSize == 0 && count == this->_data.GetNumItems()) {
      // As many items as held: read over them in place.
      for (uint32 i = 0; i < count; i++) {
        if (this->_data[i].ObjectType::Unflatten(buffer + i * _flatItemSize, _flatItemSize) !=
            B_NO_ERROR) {
          this->_data.Clear(false);
          return B_ERROR;
        }
      }
      return B_NO_ERROR;
    }
    this->_data.Clear(false);
    if (numBytes % _flatItemSize != 0) return B_ERROR;
    if (this->_data.EnsureSize(count) != B_NO_ERROR) return B_ERROR;
    ObjectType item;
    for (uint32 i = 0; i < count; i++) {
      if (item.ObjectType::Unflatten(buffer + i * _flatItemSize, _flatItemSize) != B_NO_ERROR ||
          this->_data.AddTail(item) != B_NO_ERROR) {
        this->_data.Clear(false);
        return B_ERROR;
      }
    }
    return B_NO_ERROR;
  }
  void AddToString(String& s, bool /*recurse*/, int indent) const override {
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      AppendFormattedText(s, "%*s    %lu. ", indent, "", static_cast<unsigned long>(i));
      AddItemToString(s, this->_data[i]);
    }
  }
  // Coordinates compare with floating-point ==.
  bool AreContentsEqual(const AbstractDataArray* other) const override {
    const Queue<ObjectType>* o = this->SameClassItems(other);
    if (o == nullptr) return false;
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      if (!(this->_data[i] == (*o)[i])) return false;
    }
    return true;
  }

 private:
  uint32 _typeCode;
  uint32 _flatItemSize;
};

class PointDataArray : public FixedSizeFlatObjectArray<Point> {
 public:
  PointDataArray() : FixedSizeFlatObjectArray<Point>(TYPE_CODE_POINT, Point::kFlattenedSize) {}
  void AddItemToString(String& s, const Point& item) const override;
  AbstractDataArrayRef Clone() const override;
};

class RectDataArray : public FixedSizeFlatObjectArray<Rect> {
 public:
  RectDataArray() : FixedSizeFlatObjectArray<Rect>(TYPE_CODE_RECT, Rect::kFlattenedSize) {}
  void AddItemToString(String& s, const Rect& item) const override;
  AbstractDataArrayRef Clone() const override;
};

// VariableSizeFlatObjectArray: variable-size flattenable values (strings). Data block: uint32
// count, then per item uint32 size S and S bytes of its flattened form.
template <typename ObjectType>
class VariableSizeFlatObjectArray : public FixedSizeDataArray<ObjectType> {
 public:
  uint32 GetItemSize(uint32 index) const override {
    return (index < this->_data.GetNumItems()) ? this->_data[index].FlattenedSize() : 0;
  }
  bool ElementsAreFixedSize() const override { return false; }

  uint32 FlattenedSize() const override {
    uint32 total = 4;
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      total += 4 + this->_data[i].ObjectType::FlattenedSize();
    }
    return total;
  }

  void Flatten(uint8* buffer) const override { (void)FlattenAndMeasure(buffer); }

  // FlattenAndMeasure: Flatten, returning the number of bytes written (each item is sized once).
  uint32 FlattenAndMeasure(uint8* buffer) const {
    uint8* p = buffer;
    WriteLE32(p, this->_data.GetNumItems());
    p += 4;
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      const ObjectType& item = this->_data[i];
      const uint32 size = item.ObjectType::FlattenedSize();
      WriteLE32(p, size);
      item.ObjectType::Flatten(p + 4);
      p += 4 + size;
    }
    return static_cast<uint32>(p - buffer);
  }

  // Unflatten: reads exactly the counted items (bytes after the last are ignored). B_ERROR when
  // numBytes < 4, or before the last counted item there are fewer than 4 bytes for a size, a size
  // of 0, a size larger than the bytes that remain, or an item that does not unflatten. The count
  // is never used to size storage: each item needs at least 5 bytes, which bounds it. Items already
  // held are overwritten in place, so refilling an array of like strings allocates nothing.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override {
    if (numBytes < 4) return Fail();
    const uint32 count = ReadLE32(buffer);
    uint32 offset = 4;
    const uint32 bound = (numBytes - 4) / 5;
    const uint32 numOld = this->_data.GetNumItems();
    if (count > numOld && this->_data.EnsureSize((count < bound) ? count : bound) != B_NO_ERROR) {
      return Fail();
    }
    for (uint32 i = 0; i < count; i++) {
      if (numBytes - offset < 4) return Fail();
      const uint32 size = ReadLE32(buffer + offset);
      offset += 4;
      if (size == 0 || size > numBytes - offset) return Fail();
      if (i >= numOld && this->_data.AddTail(ObjectType()) != B_NO_ERROR) return Fail();
      if (this->_data[i].ObjectType::Unflatten(buffer + offset, size) != B_NO_ERROR) return Fail();
      offset += size;
    }
    while (this->_data.GetNumItems() > count) (void)this->_data.RemoveTail();
    return B_NO_ERROR;
  }

  bool AreContentsEqual(const AbstractDataArray* other) const override {
    const Queue<ObjectType>* o = this->SameClassItems(other);
    if (o == nullptr) return false;
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      if (!(this->_data[i] == (*o)[i])) return false;
    }
    return true;
  }

 private:
  status_t Fail() {
    this->_data.Clear(false);
    return B_ERROR;
  }
};

class StringDataArray : public VariableSizeFlatObjectArray<String> {
 public:
  StringDataArray() { _fieldTypeCode = TYPE_CODE_STRING; }
  uint32 TypeCode() const override { return TYPE_CODE_STRING; }
  void AddToString(String& s, bool recurse, int indent) const override;
  AbstractDataArrayRef Clone() const override;
};

// FlatCountableRefDataArray: counted references to flattenable objects, shared with whoever else
// holds them. Data block: the item count (when ShouldWriteNumItems), then per non-null item uint32
// size S and its S flattened bytes. Null items are written nowhere: not in the count, not in the
// data size.
template <typename RefType>
class FlatCountableRefDataArray : public FixedSizeDataArray<RefType> {
 public:
  explicit FlatCountableRefDataArray(uint32 typeCode) : _typeCode(typeCode) {
    this->_fieldTypeCode = typeCode;
  }

  // ShouldWriteNumItems: whether the data block begins with the item count.
  virtual bool ShouldWriteNumItems() const { return true; }

  uint32 GetItemSize(uint32 index) const override {
    if (index >= this->_data.GetNumItems()) return 0;
    const auto* item = this->_data[index].GetItemPointer();
    return (item != nullptr) ? item->FlattenedSize() : 0;
  }
  bool ElementsAreFixedSize() const override { return false; }

  uint32 TypeCode() const override { return _typeCode; }
  void SetTypeCode(uint32 typeCode) {
    _typeCode = typeCode;
    this->_fieldTypeCode = typeCode;
  }

  uint32 FlattenedSize() const override {
    uint32 total = ShouldWriteNumItems() ? 4 : 0;
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      const auto* item = this->_data[i].GetItemPointer();
      if (item != nullptr) total += 4 + item->FlattenedSize();
    }
    return total;
  }

  void Flatten(uint8* buffer) const override {
    if (ShouldWriteNumItems()) {
      uint32 numValid = 0;
      for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
        if (this->_data[i].GetItemPointer() != nullptr) numValid++;
      }
      WriteLE32(buffer, numValid);
      buffer += 4;
    }
    for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
      const auto* item = this->_data[i].GetItemPointer();
      if (item == nullptr) continue;
      const uint32 size = item->FlattenedSize();
      WriteLE32(buffer, size);
      item->Flatten(buffer + 4);
      buffer += 4 + size;
    }
  }

 private:
  uint32 _typeCode;
};

// MessageDataArray: nested Messages ('MSGG'), shared. Its data block has no count: per non-null
// Message its size and flattened block, read until the data size is used up exactly.
class MessageDataArray : public FlatCountableRefDataArray<MessageRef> {
 public:
  MessageDataArray() : FlatCountableRefDataArray<MessageRef>(TYPE_CODE_MESSAGE) {}

  bool ShouldWriteNumItems() const override { return false; }
  void Flatten(uint8* buffer) const override;

  // Unflatten: B_ERROR when a size field does not fit in the remaining bytes, a size is larger
  // than the bytes after it, a nested block fails to unflatten (nesting too deep included) or no
  // pooled Message can be had. The array is emptied first.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

  void AddToString(String& s, bool recurse, int indent) const override;
  // Both references null, or both Messages equal by Message equality.
  bool AreContentsEqual(const AbstractDataArray* other) const override;
  AbstractDataArrayRef Clone() const override;

  // FlattenAndMeasure: Flatten, returning the number of bytes written; nested Messages are sized
  // while they are written, so flattening a deep tree does not re-measure every level.
  uint32 FlattenAndMeasure(uint8* buffer) const;
};

// ByteBufferDataArray: references to any flattenable object under the field's type code ('RAWT'
// for plain bytes, or an application code). Every item read back is a new pooled ByteBuffer.
class ByteBufferDataArray : public FlatCountableRefDataArray<FlatCountableRef> {
 public:
  ByteBufferDataArray() : FlatCountableRefDataArray<FlatCountableRef>(0) {}

  // Unflatten: reads exactly the counted items. B_ERROR when numBytes < 4, or before the last
  // counted item there are fewer than 4 bytes for a size or a size larger than the bytes that
  // remain, or no ByteBuffer can be had. The array is emptied first.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

  void AddToString(String& s, bool recurse, int indent) const override;
  // Both null, the same object, or the same bytes (a ByteBuffer's contents, any other object's
  // flattened form).
  bool AreContentsEqual(const AbstractDataArray* other) const override;
  AbstractDataArrayRef Clone() const override;
};

// TagDataArray: counted references to any local object ('MTAG'); never flattened (flattened size
// 0, Flatten writes nothing, Unflatten always fails). Items compare by identity.
class TagDataArray : public FixedSizeDataArray<RefCountableRef> {
 public:
  TagDataArray() { _fieldTypeCode = TYPE_CODE_TAG; }
  uint32 TypeCode() const override { return TYPE_CODE_TAG; }
  bool IsFlattenable() const override { return false; }
  uint32 FlattenedSize() const override { return 0; }
  void Flatten(uint8* /*buffer*/) const override {}
  status_t Unflatten(const uint8* /*buffer*/, uint32 /*numBytes*/) override {
    _data.Clear(false);
    return B_ERROR;
  }
  void AddToString(String& s, bool recurse, int indent) const override;
  bool AreContentsEqual(const AbstractDataArray* other) const override;
  AbstractDataArrayRef Clone() const override;
};

// ArrayClass: names one array class for VisitArrayClass.
template <class C>
struct ArrayClass {
  using Type = C;
};

// VisitArrayClass: returns visit(ArrayClass<C>()) for the class C whose arrays hold fields of
// typeCode (ByteBufferDataArray for every code outside the built-in table). The one switch over
// the classes, for code that treats each class in its own way without a virtual call.
template <typename Visit>
decltype(auto) VisitArrayClass(uint32 typeCode, Visit&& visit) {
  switch (typeCode) {
    case TYPE_CODE_BOOL:
      return visit(ArrayClass<BoolDataArray>());
    case TYPE_CODE_INT8:
      return visit(ArrayClass<Int8DataArray>());
    case TYPE_CODE_INT16:
      return visit(ArrayClass<Int16DataArray>());
    case TYPE_CODE_INT32:
      return visit(ArrayClass<Int32DataArray>());
    case TYPE_CODE_INT64:
      return visit(ArrayClass<Int64DataArray>());
    case TYPE_CODE_FLOAT:
      return visit(ArrayClass<FloatDataArray>());
    case TYPE_CODE_DOUBLE:
      return visit(ArrayClass<DoubleDataArray>());
    case TYPE_CODE_POINTER:
      return visit(ArrayClass<PointerDataArray>());
    case TYPE_CODE_POINT:
      return visit(ArrayClass<PointDataArray>());
    case TYPE_CODE_RECT:
      return visit(ArrayClass<RectDataArray>());
    case TYPE_CODE_STRING:
      return visit(ArrayClass<StringDataArray>());
    case TYPE_CODE_MESSAGE:
      return visit(ArrayClass<MessageDataArray>());
    case TYPE_CODE_TAG:
      return visit(ArrayClass<TagDataArray>());
    default:
      return visit(ArrayClass<ByteBufferDataArray>());
  }
}

// One type code of each of the fourteen classes.
constexpr uint32 kArrayClassCodes[] = {
    TYPE_CODE_BOOL,  TYPE_CODE_INT8,   TYPE_CODE_INT16,   TYPE_CODE_INT32, TYPE_CODE_INT64,
    TYPE_CODE_FLOAT, TYPE_CODE_DOUBLE, TYPE_CODE_POINTER, TYPE_CODE_POINT, TYPE_CODE_RECT,
    TYPE_CODE_STRING, TYPE_CODE_MESSAGE, TYPE_CODE_TAG,  TYPE_CODE_RAW};

// IsLittleEndianNumberArray: a class whose items are numbers flattened as plain little-endian
// runs (not booleans, which have their own byte form, nor pointers, which are never flattened).
template <class C>
constexpr bool IsLittleEndianNumberArray() {
  return std::is_base_of<PrimitiveTypeDataArray<typename C::Item>, C>::value &&
         !std::is_same<C, BoolDataArray>::value && !std::is_same<C, PointerDataArray>::value;
}

namespace message_fields_detail {
// Promotes an item to the argument type its printf conversion expects.
inline int PrintfArg(bool v) { return v ? 1 : 0; }
inline int PrintfArg(int8 v) { return v; }
inline int PrintfArg(int16 v) { return v; }
inline long PrintfArg(int32 v) { return v; }
inline long long PrintfArg(int64 v) { return v; }
inline double PrintfArg(float v) { return v; }
inline double PrintfArg(double v) { return v; }
inline void* PrintfArg(void* v) { return v; }
// Appends one "    %lu. [value]\n" line; format is the array's conversion for the value type.
void AppendNumberLine(String& s, int indent, uint32 index, const char* format, ...);
}  // namespace message_fields_detail

template <typename NumberType>
void PrimitiveTypeDataArray<NumberType>::AddToString(String& s, bool /*recurse*/,
                                                     int indent) const {
  for (uint32 i = 0; i < this->_data.GetNumItems(); i++) {
    message_fields_detail::AppendNumberLine(s, indent, i, GetFormatString(),
                                            message_fields_detail::PrintfArg(this->_data[i]));
  }
}

}  // namespace korvel

#endif
