#include "korvel/message/MessageFields.h"

#include <cassert>

#include "korvel/util/ScratchArea.h"

namespace korvel {

namespace {

// Recycle step of every array pool: small arrays keep their storage so that building and dropping
// messages of one shape allocates nothing after the first time; large ones give it back. The
// storage's size counts as well as the items, so an array that grew large and was emptied down
// to a few items does not park its storage in the pool. Appending doubles the storage, so an
// array that never held more than 100 items has at most 200 slots.
constexpr uint32 kMaxItemsKeptOnRecycle = 100;
constexpr uint32 kMaxSlotsKeptOnRecycle = 2 * kMaxItemsKeptOnRecycle;

template <class ArrayType>
void RecycleDataArray(ArrayType* array, void* /*userData*/) {
  array->Clear(array->GetNumItems() > kMaxItemsKeptOnRecycle ||
               array->GetItems().GetNumAllocatedItemSlots() > kMaxSlotsKeptOnRecycle);
}

template <class ArrayType>
ArrayType* ObtainArray() {
  return GetDataArrayPool<ArrayType>().ObtainObject();
}

// CloneArray: a pooled array of source's class holding copies of its items.
template <class ArrayType>
AbstractDataArrayRef CloneArray(const ArrayType& source) {
  ArrayType* copy = ObtainArray<ArrayType>();
  if (copy == nullptr) return AbstractDataArrayRef();
  AbstractDataArrayRef ref(copy);
  if (copy->CopyItemsFrom(source) != B_NO_ERROR) return AbstractDataArrayRef();
  return ref;
}

// The bytes of a flattenable object: a ByteBuffer's contents in place, any other object's
// flattened form in scratch. Null when the scratch block cannot be had.
const uint8* GetObjectBytes(const FlatCountable& item, ScratchArea& scratch, uint32& numBytes) {
  const ByteBuffer* buf = dynamic_cast<const ByteBuffer*>(&item);
  if (buf != nullptr) {
    numBytes = buf->GetSize();
    return (numBytes > 0) ? buf->GetData() : reinterpret_cast<const uint8*>("");
  }
  numBytes = item.FlattenedSize();
  uint8* bytes = scratch.Reserve(numBytes);
  if (bytes == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  item.Flatten(bytes);
  return bytes;
}

}  // namespace

template <class ArrayType>
ObjectPool<ArrayType>& GetDataArrayPool() {
  static ObjectPool<ArrayType> pool(KORVEL_DEFAULT_POOL_MAX_CACHE, RecycleDataArray<ArrayType>);
  // Field arrays are taken and given back for every field of every Message: each thread keeps
  // its own idle arrays, without a lock.
  static const bool threadCached = (pool.EnableThreadCaches() == B_NO_ERROR);
  (void)threadCached;
  return pool;
}

template ObjectPool<BoolDataArray>& GetDataArrayPool<BoolDataArray>();
template ObjectPool<Int8DataArray>& GetDataArrayPool<Int8DataArray>();
template ObjectPool<Int16DataArray>& GetDataArrayPool<Int16DataArray>();
template ObjectPool<Int32DataArray>& GetDataArrayPool<Int32DataArray>();
template ObjectPool<Int64DataArray>& GetDataArrayPool<Int64DataArray>();
template ObjectPool<FloatDataArray>& GetDataArrayPool<FloatDataArray>();
template ObjectPool<DoubleDataArray>& GetDataArrayPool<DoubleDataArray>();
template ObjectPool<PointerDataArray>& GetDataArrayPool<PointerDataArray>();
template ObjectPool<PointDataArray>& GetDataArrayPool<PointDataArray>();
template ObjectPool<RectDataArray>& GetDataArrayPool<RectDataArray>();
template ObjectPool<StringDataArray>& GetDataArrayPool<StringDataArray>();
template ObjectPool<MessageDataArray>& GetDataArrayPool<MessageDataArray>();
template ObjectPool<ByteBufferDataArray>& GetDataArrayPool<ByteBufferDataArray>();
template ObjectPool<TagDataArray>& GetDataArrayPool<TagDataArray>();

bool ResetArrayForReuse(AbstractDataArray* array, uint32& budget) {
  if (array->GetRefCount() != 1) return false;
  const uint64 kept = VisitArrayClass(array->FieldTypeCode(), [array, budget](auto c) -> uint64 {
    using C = typename decltype(c)::Type;
    C* typed = static_cast<C*>(array);
    const Queue<typename C::Item>& items = typed->GetItems();
    const auto storageBytes = [&items] {
      return static_cast<uint64>(items.GetNumAllocatedItemSlots()) * sizeof(typename C::Item);
    };
    // Values that hold nothing of anyone else's (numbers, points, rectangles, texts) stay as they
    // are: the next refill overwrites them, or empties the array when the count differs.
    constexpr bool kKeepsValues =
        IsLittleEndianNumberArray<C>() || std::is_same<C, BoolDataArray>::value ||
        std::is_same<C, PointDataArray>::value || std::is_same<C, RectDataArray>::value ||
        std::is_same<C, StringDataArray>::value;
    if constexpr (kKeepsValues) {
      if (items.GetNumItems() <= kMaxItemsKeptOnRecycle &&
          items.GetNumAllocatedItemSlots() <= kMaxSlotsKeptOnRecycle) {
        uint64 bytes = storageBytes();
        if constexpr (std::is_same<C, StringDataArray>::value) {
          for (uint32 i = 0; i < items.GetNumItems(); i++) bytes += items[i].GetBufferSize();
        }
        if (bytes <= budget) return bytes;
      }
    }
    RecycleDataArray(typed, nullptr);
    return storageBytes();
  });
  if (kept > budget) return false;
  budget -= static_cast<uint32>(kept);
  return true;
}

void MakeDataArrayPools() {
  for (uint32 code : kArrayClassCodes) {
    VisitArrayClass(code, [](auto c) { (void)GetDataArrayPool<typename decltype(c)::Type>(); });
  }
}

AbstractDataArrayRef CreateDataArray(uint32 typeCode) {
  return AbstractDataArrayRef(VisitArrayClass(typeCode, [typeCode](auto c) -> AbstractDataArray* {
    using C = typename decltype(c)::Type;
    C* array = ObtainArray<C>();
    if constexpr (std::is_same<C, ByteBufferDataArray>::value) {
      if (array != nullptr) array->SetTypeCode(typeCode);
    }
    return array;
  }));
}

// ----- Clone of every class.

AbstractDataArrayRef BoolDataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef Int8DataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef Int16DataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef Int32DataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef Int64DataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef FloatDataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef DoubleDataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef PointerDataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef PointDataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef RectDataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef StringDataArray::Clone() const { return CloneArray(*this); }
AbstractDataArrayRef TagDataArray::Clone() const { return CloneArray(*this); }

AbstractDataArrayRef MessageDataArray::Clone() const { return CloneArray(*this); }

AbstractDataArrayRef ByteBufferDataArray::Clone() const {
  AbstractDataArrayRef ref = CloneArray(*this);
  if (ref.IsValid()) static_cast<ByteBufferDataArray*>(ref())->SetTypeCode(TypeCode());
  return ref;
}

// ----- Booleans: one byte per item.

void BoolDataArray::Flatten(uint8* buffer) const {
  const uint32 n = _data.GetNumItems();
  for (uint32 i = 0; i < n; i++) buffer[i] = _data[i] ? 1 : 0;
}

status_t BoolDataArray::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (numBytes == _data.GetNumItems()) {  // as many as held: read over them in place
    for (uint32 i = 0; i < numBytes; i++) _data[i] = (buffer[i] != 0);
    return B_NO_ERROR;
  }
  _data.Clear(false);
  if (_data.EnsureSize(numBytes) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = 0; i < numBytes; i++) (void)_data.AddTail(buffer[i] != 0);
  return B_NO_ERROR;
}

// ----- Nested messages.

uint32 MessageDataArray::FlattenAndMeasure(uint8* buffer) const {
  uint8* p = buffer;
  const uint32 n = _data.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    const Message* msg = _data[i].GetItemPointer();
    if (msg == nullptr) continue;
    const uint32 size = msg->FlattenAux(p + 4);
    WriteLE32(p, size);
    p += 4 + size;
  }
  return static_cast<uint32>(p - buffer);
}

void MessageDataArray::Flatten(uint8* buffer) const { (void)FlattenAndMeasure(buffer); }

// A nested Message that only this array holds is refilled in place; any other slot gets a fresh
// pooled Message.
status_t MessageDataArray::Unflatten(const uint8* buffer, uint32 numBytes) {
  const uint32 numOld = _data.GetNumItems();
  uint32 numRead = 0;
  uint32 offset = 0;
  while (offset < numBytes) {
    if (numBytes - offset < 4) break;
    const uint32 size = ReadLE32(buffer + offset);
    offset += 4;
    if (size > numBytes - offset) break;
    Message* target = nullptr;
    if (numRead < numOld && _data[numRead].IsValid() && _data[numRead]->GetRefCount() == 1) {
      target = _data[numRead]();
    } else {
      const MessageRef fresh = GetMessageFromPool();
      if (!fresh.IsValid()) break;
      const status_t r =
          (numRead < numOld) ? _data.ReplaceItemAt(numRead, fresh) : _data.AddTail(fresh);
      if (r != B_NO_ERROR) break;
      target = fresh();
    }
    if (target->Unflatten(buffer + offset, size) != B_NO_ERROR) break;
    numRead++;
    offset += size;
  }
  if (offset == numBytes) {
    while (_data.GetNumItems() > numRead) (void)_data.RemoveTail();
    return B_NO_ERROR;
  }
  _data.Clear(false);
  return B_ERROR;
}

bool MessageDataArray::AreContentsEqual(const AbstractDataArray* other) const {
  const Queue<MessageRef>* o = SameClassItems(other);
  if (o == nullptr) return false;
  for (uint32 i = 0; i < _data.GetNumItems(); i++) {
    const Message* a = _data[i].GetItemPointer();
    const Message* b = (*o)[i].GetItemPointer();
    if (a == b) continue;
    if (a == nullptr || b == nullptr || !(*a == *b)) return false;
  }
  return true;
}

// ----- Raw and application-code buffers.

// A ByteBuffer item that only this array holds is refilled in place (its block is reused when
// large enough); any other slot gets a fresh pooled ByteBuffer.
status_t ByteBufferDataArray::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (numBytes < 4) {
    _data.Clear(false);
    return B_ERROR;
  }
  const uint32 count = ReadLE32(buffer);
  uint32 offset = 4;
  // Every item needs at least its 4-byte size, which bounds the storage the count may claim.
  const uint32 bound = (numBytes - 4) / 4;
  const uint32 numOld = _data.GetNumItems();
  bool ok = (_data.EnsureSize((count < bound) ? count : bound) == B_NO_ERROR);
  for (uint32 i = 0; ok && i < count; i++) {
    ok = (numBytes - offset >= 4);
    if (!ok) break;
    const uint32 size = ReadLE32(buffer + offset);
    offset += 4;
    ok = (size <= numBytes - offset);
    if (!ok) break;
    FlatCountable* item = (i < numOld) ? _data[i].GetItemPointer() : nullptr;
    ByteBuffer* reusable =
        (item != nullptr && item->GetRefCount() == 1) ? dynamic_cast<ByteBuffer*>(item) : nullptr;
    if (reusable != nullptr) {
      ok = (reusable->SetBuffer(size, buffer + offset) == B_NO_ERROR);
    } else {
      const ByteBufferRef fresh = GetByteBufferFromPool(size, buffer + offset);
      ok = fresh.IsValid() &&
           (((i < numOld) ? _data.ReplaceItemAt(i, FlatCountableRef(fresh))
                          : _data.AddTail(FlatCountableRef(fresh))) == B_NO_ERROR);
    }
    offset += size;
  }
  if (!ok) {
    _data.Clear(false);
    return B_ERROR;
  }
  while (_data.GetNumItems() > count) (void)_data.RemoveTail();
  return B_NO_ERROR;
}

bool ByteBufferDataArray::AreContentsEqual(const AbstractDataArray* other) const {
  const Queue<FlatCountableRef>* o = SameClassItems(other);
  if (o == nullptr) return false;
  for (uint32 i = 0; i < _data.GetNumItems(); i++) {
    const FlatCountable* a = _data[i].GetItemPointer();
    const FlatCountable* b = (*o)[i].GetItemPointer();
    if (a == b) continue;
    if (a == nullptr || b == nullptr) return false;
    ScratchArea scratchA, scratchB;
    uint32 sizeA = 0, sizeB = 0;
    const uint8* bytesA = GetObjectBytes(*a, scratchA, sizeA);
    const uint8* bytesB = GetObjectBytes(*b, scratchB, sizeB);
    if (bytesA == nullptr || bytesB == nullptr || sizeA != sizeB) return false;
    if (std::memcmp(bytesA, bytesB, sizeA) != 0) return false;
  }
  return true;
}

// ----- Tags: compared by identity.

bool TagDataArray::AreContentsEqual(const AbstractDataArray* other) const {
  const Queue<RefCountableRef>* o = SameClassItems(other);
  if (o == nullptr) return false;
  for (uint32 i = 0; i < _data.GetNumItems(); i++) {
    if (_data[i].GetItemPointer() != (*o)[i].GetItemPointer()) return false;
  }
  return true;
}

}  // namespace korvel
