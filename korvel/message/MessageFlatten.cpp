// The flattened form of a Message: a 12-byte header (magic 'PM00', what code, entry count), then
// per flattenable field its name size and NUL-terminated name, type code, data size and data
// block, all little-endian and unpadded.
#include <cstring>
#include <type_traits>

#include "korvel/message/Message.h"
#include "korvel/message/MessageFields.h"

namespace korvel {

namespace {

constexpr uint32 kMessageMagic = 0x504D3030;  // 'PM00'
constexpr uint32 kHeaderSize = 12;
constexpr uint32 kEntryOverhead = 12;  // name size, type code, data size

// Nesting depth of the Unflatten calls running on this thread. Nested Messages are read by
// recursion, so a block that nests them too deeply is refused before it can exhaust the stack.
thread_local uint32 tUnflattenDepth = 0;

AbstractDataArray* AsArray(const RefCountableRef& ref) {
  return static_cast<AbstractDataArray*>(ref.GetItemPointer());
}

// The walks below dispatch on the field's type code (VisitArrayClass) and call the built-in
// classes' own functions directly; only application codes (objects of any class) go through the
// virtual interface.

// SameBytes: memcmp(a, b, n) == 0 without a library call for runs as short as field names.
inline bool SameBytes(const char* a, const char* b, uint32 n) {
  if (n > 24) return std::memcmp(a, b, n) == 0;
  for (uint32 i = 0; i < n; i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool IsFlattenableField(uint32 code) {
  switch (code) {
    case TYPE_CODE_POINTER:
    case TYPE_CODE_TAG:
      return false;
    default:
      return true;
  }
}

// DataSize: the size of a flattenable field's data block.
uint32 DataSize(const AbstractDataArray* array, uint32 code) {
  return VisitArrayClass(code, [array](auto c) -> uint32 {
    using C = typename decltype(c)::Type;
    const C* typed = static_cast<const C*>(array);
    if constexpr (std::is_same<C, ByteBufferDataArray>::value) {
      return array->FlattenedSize();  // objects of any class
    } else if constexpr (std::is_same<C, MessageDataArray>::value) {
      const Queue<MessageRef>& items = typed->GetItems();
      uint32 total = 0;
      for (uint32 i = 0; i < items.GetNumItems(); i++) {
        const Message* msg = items[i].GetItemPointer();
        if (msg != nullptr) total += 4 + msg->Message::FlattenedSize();
      }
      return total;
    } else {
      return typed->C::FlattenedSize();
    }
  });
}

// WriteData: writes a flattenable field's data block at out and returns its size.
uint32 WriteData(const AbstractDataArray* array, uint32 code, uint8* out) {
  return VisitArrayClass(code, [array, out](auto c) -> uint32 {
    using C = typename decltype(c)::Type;
    const C* typed = static_cast<const C*>(array);
    if constexpr (IsLittleEndianNumberArray<C>()) {
      typed->FlattenLittleEndian(out);
      return typed->C::FlattenedSize();
    } else if constexpr (std::is_same<C, StringDataArray>::value ||
                         std::is_same<C, MessageDataArray>::value) {
      // Measured while written; nested Messages are not sized first at every level.
      return typed->FlattenAndMeasure(out);
    } else if constexpr (std::is_same<C, ByteBufferDataArray>::value) {
      const uint32 size = array->FlattenedSize();
      array->Flatten(out);
      return size;
    } else {
      typed->C::Flatten(out);
      return typed->C::FlattenedSize();
    }
  });
}

// ReadData: the field's Unflatten, called directly for the built-in classes.
status_t ReadData(AbstractDataArray* array, uint32 code, const uint8* in, uint32 numBytes) {
  return VisitArrayClass(code, [array, in, numBytes](auto c) -> status_t {
    using C = typename decltype(c)::Type;
    C* typed = static_cast<C*>(array);
    if constexpr (IsLittleEndianNumberArray<C>()) {
      return typed->UnflattenLittleEndian(in, numBytes);
    } else if constexpr (std::is_same<C, ByteBufferDataArray>::value) {
      return array->Unflatten(in, numBytes);
    } else {
      return typed->C::Unflatten(in, numBytes);
    }
  });
}

}  // namespace

uint32 Message::FlattenedSize() const {
  uint32 total = kHeaderSize;
  HashtableIterator<String, RefCountableRef> it(_entries, 2);
  const String* name;
  const RefCountableRef* value;
  while (it.GetNextKeyAndValue(name, value) == B_NO_ERROR) {
    const AbstractDataArray* array = AsArray(*value);
    const uint32 code = array->FieldTypeCode();
    if (IsFlattenableField(code)) {
      total += kEntryOverhead + name->Length() + 1 + DataSize(array, code);
    }
  }
  return total;
}

void Message::Flatten(uint8* buffer) const { (void)FlattenAux(buffer); }

uint32 Message::FlattenAux(uint8* buffer) const {
  WriteLE32(buffer, kMessageMagic);
  WriteLE32(buffer + 4, what);
  uint32 count = 0;
  uint8* p = buffer + kHeaderSize;
  HashtableIterator<String, RefCountableRef> it(_entries, 2);
  const String* name;
  const RefCountableRef* value;
  while (it.GetNextKeyAndValue(name, value) == B_NO_ERROR) {
    const AbstractDataArray* array = AsArray(*value);
    const uint32 typeCode = array->FieldTypeCode();
    if (!IsFlattenableField(typeCode)) continue;
    count++;
    const uint32 nameSize = name->Length() + 1;
    WriteLE32(p, nameSize);
    std::memcpy(p + 4, name->Cstr(), nameSize);
    p += 4 + nameSize;
    WriteLE32(p, typeCode);
    uint8* data = p + 8;
    const uint32 dataSize = WriteData(array, typeCode, data);
    WriteLE32(p + 4, dataSize);
    p = data + dataSize;
  }
  WriteLE32(buffer + 8, count);
  return static_cast<uint32>(p - buffer);
}

status_t Message::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (tUnflattenDepth > KORVEL_MAX_MESSAGE_NESTING_DEPTH) {
    Clear(false);
    return B_ERROR;
  }
  tUnflattenDepth++;
  const status_t result = UnflattenAux(buffer, numBytes);
  tUnflattenDepth--;
  return result;
}

void Message::DropFieldsFrom(uint32 numKept) {
  while (_entries.GetNumItems() > numKept) (void)_entries.Remove(*_entries.GetLastKey());
}

// Every size read from the block is compared with the bytes that remain before it is used, and no
// sum can wrap past numBytes.
//
// Steady traffic unflattens Messages of one shape again and again: while the block's entries match
// this Message's fields in order (same name, same type, array held by nobody else), each array is
// refilled in place, with no pool, hash or allocation work. At the first entry that does not
// match, the fields not yet refilled are dropped and the rest is read as into an empty Message;
// the result is the same either way.
status_t Message::UnflattenAux(const uint8* buffer, uint32 numBytes) {
  if (numBytes < 4 || ReadLE32(buffer) != kMessageMagic || numBytes < 8) {
    Clear(false);
    return B_ERROR;
  }
  what = ReadLE32(buffer + 4);
  if (numBytes < kHeaderSize) {
    Clear(false);
    return B_ERROR;
  }
  const uint32 numEntries = ReadLE32(buffer + 8);
  // A recycled Message refills the arrays of its last use, as a reused one refills its fields.
  if (_entries.IsEmpty() && _recycledFields.HasItems()) _entries.SwapContents(_recycledFields);
  uint32 offset = kHeaderSize;
  uint32 numKept = 0;  // leading fields already refilled from this block
  bool inPlace = true;
  HashtableIterator<String, RefCountableRef> old(_entries, 2);  // unused once inPlace is false
  String name;
  status_t result = B_NO_ERROR;
  for (uint32 i = 0; i < numEntries; i++) {
    if (numBytes - offset < 4) {
      result = B_ERROR;
      break;
    }
    const uint32 nameSize = ReadLE32(buffer + offset);
    offset += 4;
    if (nameSize > numBytes - offset) {
      result = B_ERROR;
      break;
    }
    const char* nameBytes = reinterpret_cast<const char*>(buffer + offset);
    offset += nameSize;
    if (numBytes - offset < 8) {
      result = B_ERROR;
      break;
    }
    const uint32 typeCode = ReadLE32(buffer + offset);
    const uint32 dataSize = ReadLE32(buffer + offset + 4);
    offset += 8;
    if (dataSize > numBytes - offset) {
      result = B_ERROR;
      break;
    }
    AbstractDataArray* array = nullptr;
    if (inPlace) {
      const String* key = old.PeekNextKey();
      const RefCountableRef* value = old.PeekNextValue();
      // A stored name holds no NUL, so equal bytes including its NUL mean the same name.
      if (key != nullptr && key->Length() + 1 == nameSize &&
          SameBytes(key->Cstr(), nameBytes, nameSize) &&
          AsArray(*value)->FieldTypeCode() == typeCode &&
          value->GetItemPointer()->GetRefCount() == 1) {
        array = AsArray(*value);
        (void)old.GetNextKey();
        (void)old.GetNextValue();
      } else {
        DropFieldsFrom(numKept);
        inPlace = false;
      }
    }
    if (array == nullptr) {
      if (name.SetCstr(nameBytes, nameSize) != B_NO_ERROR) {
        result = B_ERROR;
        break;
      }
      array = GetOrCreateArray(name, typeCode);
      if (array == nullptr) {
        result = B_ERROR;
        break;
      }
    }
    if (ReadData(array, typeCode, buffer + offset, dataSize) != B_NO_ERROR) {
      Clear(false);
      return B_ERROR;
    }
    if (inPlace) numKept++;
    offset += dataSize;
  }
  if (inPlace) DropFieldsFrom(numKept);
  return result;
}

}  // namespace korvel
