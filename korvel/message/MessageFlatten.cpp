// The flattened form of a Message: a 12-byte header (magic 'PM00', what code, entry count), then
// per flattenable field its name size and NUL-terminated name, type code, data size and data
// block, all little-endian and unpadded.
#include <cstring>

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

const AbstractDataArray* AsArray(const RefCountableRef& ref) {
  return static_cast<const AbstractDataArray*>(ref.GetItemPointer());
}

}  // namespace

uint32 Message::FlattenedSize() const {
  uint32 total = kHeaderSize;
  HashtableIterator<String, RefCountableRef> it(_entries, 2);
  const String* name;
  const RefCountableRef* value;
  while (it.GetNextKeyAndValue(name, value) == B_NO_ERROR) {
    const AbstractDataArray* array = AsArray(*value);
    if (array->IsFlattenable())
      total += kEntryOverhead + name->Length() + 1 + array->FlattenedSize();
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
    if (!array->IsFlattenable()) continue;
    count++;
    const uint32 nameSize = name->Length() + 1;
    WriteLE32(p, nameSize);
    std::memcpy(p + 4, name->Cstr(), nameSize);
    p += 4 + nameSize;
    const uint32 typeCode = array->TypeCode();
    WriteLE32(p, typeCode);
    uint8* data = p + 8;
    uint32 dataSize;
    if (typeCode == TYPE_CODE_MESSAGE) {
      // Nested Messages are measured while written instead of sized first at every level.
      dataSize = static_cast<const MessageDataArray*>(array)->FlattenAndMeasure(data);
    } else {
      dataSize = array->FlattenedSize();
      array->Flatten(data);
    }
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
          std::memcmp(key->Cstr(), nameBytes, nameSize) == 0 &&
          AsArray(*value)->TypeCode() == typeCode && value->GetItemPointer()->GetRefCount() == 1) {
        array = const_cast<AbstractDataArray*>(AsArray(*value));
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
    if (array->Unflatten(buffer + offset, dataSize) != B_NO_ERROR) {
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
