/*
 * Implements a container of named fields, where each field is a reference to an array whose items
 * share one type code. Adding goes through GetOrCreateArray, which makes the array on first use
 * and refuses a name already taken by another code; lookups go through GetArray or GetArrayExact.
 * Typed calls hand the address of a value to the array's generic item calls, while raw and
 * application-code items are references to flattenable objects, usually byte buffers. Messages
 * come from a pool whose recycling step sets small field arrays aside for reuse. The iterator at
 * the end walks the names, optionally those of one type code.
 */
#include "korvel/message/Message.h"

#include <cstring>

#include "korvel/message/MessageFields.h"
#include "korvel/system/Log.h"

namespace korvel {

namespace {

using FieldIterator = HashtableIterator<String, RefCountableRef>;
constexpr uint32 kNoRegister = 2;  // iterator flag: read-only walk, not told about changes

// The cast is unchecked and relies on the field table holding nothing but AbstractDataArrays,
// although its value type is the wider RefCountableRef. Whatever is put into the table has to keep
// that rule.
AbstractDataArray* AsArray(const RefCountableRef& ref) {
  return static_cast<AbstractDataArray*>(ref.GetItemPointer());
}

// IsFlatRefCode: whether fields of this code hold flat references (a ByteBufferDataArray): every
// code but the built-in value types.
bool IsFlatRefCode(uint32 code) {
  // A new built-in value type has to be listed here and in GetElementSize. Tags are the special
  // case: they answer false here because their array holds RefCountableRefs, yet GetElementSize
  // gives 0 for them, so raw data for them still travels in buffers.
  switch (code) {
    case TYPE_CODE_BOOL:
    case TYPE_CODE_INT8:
    case TYPE_CODE_INT16:
    case TYPE_CODE_INT32:
    case TYPE_CODE_INT64:
    case TYPE_CODE_FLOAT:
    case TYPE_CODE_DOUBLE:
    case TYPE_CODE_POINTER:
    case TYPE_CODE_STRING:
    case TYPE_CODE_POINT:
    case TYPE_CODE_RECT:
    case TYPE_CODE_MESSAGE:
    case TYPE_CODE_TAG:
      return false;
    default:
      return true;
  }
}

// A new pooled ByteBuffer holding numBytes bytes from data (unspecified bytes when data is null).
ByteBufferRef MakeBuffer(const void* data, uint32 numBytes) {
  ByteBufferRef buf = GetByteBufferFromPool(numBytes, static_cast<const uint8*>(data));
  if (!buf.IsValid()) KORVEL_WARN_OUT_OF_MEMORY;
  return buf;
}

// Stores a buffer as one item of an array whose items are references (raw, application-code or
// tag fields); any other array refuses it.
status_t AddBufferItem(AbstractDataArray* array, const ByteBufferRef& buf, bool prepend) {
  // The class of the array decides, not its type code, because the two kinds hold different
  // reference types and the buffer must be wrapped to match.
  ByteBufferDataArray* buffers = dynamic_cast<ByteBufferDataArray*>(array);
  if (buffers != nullptr) {
    const FlatCountableRef ref(buf);
    return prepend ? buffers->PrependItem(ref) : buffers->AddItem(ref);
  }
  TagDataArray* tags = dynamic_cast<TagDataArray*>(array);
  if (tags != nullptr) {
    const RefCountableRef ref(buf);
    return prepend ? tags->PrependItem(ref) : tags->AddItem(ref);
  }
  return B_ERROR;
}

// The counterpart of AddBufferItem for an existing item. The item's reference is swapped for one
// to the new buffer; the bytes of the old buffer are not overwritten, so another holder of it sees
// no change.
status_t ReplaceBufferItem(AbstractDataArray* array, uint32 index, const ByteBufferRef& buf) {
  if (index >= array->GetNumItems()) return B_ERROR;
  ByteBufferDataArray* buffers = dynamic_cast<ByteBufferDataArray*>(array);
  if (buffers != nullptr) return buffers->ReplaceItem(index, FlatCountableRef(buf));
  TagDataArray* tags = dynamic_cast<TagDataArray*>(array);
  if (tags != nullptr) return tags->ReplaceItem(index, RefCountableRef(buf));
  return B_ERROR;
}

// FindItemAt: item index of array (an ArrayT) into out; B_ERROR when there is no such array or
// it holds no item at index.
template <typename ArrayT, typename T>
status_t FindItemAt(const AbstractDataArray* array, uint32 index, T& out) {
  // The cast below is unchecked, so callers pass an array obtained from GetArrayExact with the
  // code that belongs to ArrayT. The index is tested first because ItemAt is given no way to
  // report a bad one.
  if (array == nullptr || index >= array->GetNumItems()) return B_ERROR;
  out = static_cast<const ArrayT*>(array)->ItemAt(index);
  return B_NO_ERROR;
}

}  // namespace

// ----- Pools and process-wide objects.

ObjectPool<Message>& GetMessagePool() {
  // Statics go in the reverse order of their making: the array pools, made first, outlive this
  // pool, so the Messages it deletes at exit can still give back the arrays they kept.
  static const bool arrayPoolsFirst = (MakeDataArrayPools(), true);
  (void)arrayPoolsFirst;
  // Function statics are initialized once, on the first call and in the order they are declared,
  // so the pool exists before its thread caches are switched on below.
  static ObjectPool<Message> pool(KORVEL_DEFAULT_POOL_MAX_CACHE, Message::RecycleForPool);
  // Every received Message comes from here and goes back here: each thread keeps its own idle
  // Messages, without a lock.
  static const bool threadCached = (pool.EnableThreadCaches() == B_NO_ERROR);
  (void)threadCached;
  return pool;
}

// A Message of more fields than this gives them all back to the array pools when recycled; one
// of fewer keeps its arrays while their storage and texts add up to no more than the bytes below.
constexpr uint32 kMaxFieldsKeptOnRecycle = 100;
// One allowance shared by the fields of a Message, not a limit for each of them.
constexpr uint32 kMaxBytesKeptOnRecycle = 16 * 1024;

// Prepares a Message for its next use: what becomes 0, the field table becomes empty, and the
// arrays worth keeping move to _recycledFields. A Message with 100 fields may keep its arrays,
// while one with 101 keeps none.
void Message::RecycleForPool(Message* msg, void* /*userData*/) {
  msg->what = 0;
  // Leftovers of an earlier use go first, so the swap below gives _entries an empty table and the
  // kept arrays do not pile up from one use to the next.
  msg->_recycledFields.Clear(false);
  if (msg->_entries.GetNumItems() <= kMaxFieldsKeptOnRecycle) {
    // A registered walk, since fields whose arrays cannot be kept are removed on the way.
    FieldIterator it(msg->_entries);
    const String* name;
    const RefCountableRef* value;
    // The same budget is passed for field after field, so arrays early in the table are considered
    // first and a later one may be removed because the allowance is used up.
    uint32 budget = kMaxBytesKeptOnRecycle;
    while (it.GetNextKeyAndValue(name, value) == B_NO_ERROR) {
      if (!ResetArrayForReuse(AsArray(*value), budget)) (void)msg->_entries.Remove(*name);
    }
    msg->_entries.SwapContents(msg->_recycledFields);
  }
  // For a Message above the field limit this is the step that lets its arrays go. After the swap
  // the table is already empty.
  msg->_entries.Clear(false);
}

// An exhausted pool gives an empty reference, so callers test IsValid before use. The what code is
// set here because recycling leaves it at 0.
MessageRef GetMessageFromPool(ObjectPool<Message>& pool, uint32 what) {
  Message* msg = pool.ObtainObject();
  if (msg == nullptr) return MessageRef();
  msg->what = what;
  return MessageRef(msg);
}

MessageRef GetMessageFromPool(uint32 what) { return GetMessageFromPool(GetMessagePool(), what); }

// The Message is put under a reference before the copy is made, so it has an owner from then on.
// The copy is that of operator=, with cloned arrays, and later changes to model do not reach it.
MessageRef GetMessageFromPool(ObjectPool<Message>& pool, const Message& model) {
  Message* msg = pool.ObtainObject();
  if (msg == nullptr) return MessageRef();
  MessageRef ref(msg);
  *msg = model;
  return ref;
}

MessageRef GetMessageFromPool(const Message& model) {
  return GetMessageFromPool(GetMessagePool(), model);
}

// Built on the first call and shared by its callers, so it can stand in for a missing Message
// without an allocation.
const Message& GetEmptyMessage() {
  static const Message empty;
  return empty;
}

// ----- Construction, copy and comparison.

Message::Message() : what(0) {}

Message::Message(uint32 w) : what(w) {}

// The assignment clones the fields into the still empty table, so construction and assignment
// share one copying path. The 0 given to what is only a start value.
Message::Message(const Message& rhs) : FlatCountable(rhs), what(0) { *this = rhs; }

Message::~Message() = default;

Message& Message::operator=(const Message& rhs) {
  // Assignment has no way to report a field it had to leave out; CopyFromImplementation does.
  (void)AssignFrom(rhs);
  return *this;
}

// Makes a deep copy: arrays are cloned, so the two Messages can change independently afterwards. A
// field that cannot be cloned or stored is left out while the walk goes on, and the answer is then
// B_ERROR with the other fields in place. The test for self-assignment must come before Clear,
// which would otherwise empty the source.
status_t Message::AssignFrom(const Message& rhs) {
  if (&rhs == this) return B_NO_ERROR;
  Clear(false);
  what = rhs.what;
  // Sizing the table up front only saves growth steps; Put below grows it when this fails.
  (void)_entries.EnsureSize(rhs._entries.GetNumItems());
  status_t result = B_NO_ERROR;
  FieldIterator it(rhs._entries, kNoRegister);
  const String* name;
  const RefCountableRef* value;
  while (it.GetNextKeyAndValue(name, value) == B_NO_ERROR) {
    const AbstractDataArrayRef clone = AsArray(*value)->Clone();
    if (!clone.IsValid() || _entries.Put(*name, clone) != B_NO_ERROR) result = B_ERROR;
  }
  return result;
}

// With equal field counts, a subset test in one direction is enough: if each field here has its
// match in rhs, rhs has no room for an extra one. Fields are looked up by name, so their order in
// the table does not matter.
bool Message::operator==(const Message& rhs) const {
  if (&rhs == this) return true;
  return what == rhs.what && _entries.GetNumItems() == rhs._entries.GetNumItems() &&
         FieldsAreSubsetOf(rhs, true);
}

// Checks that each field here has a counterpart in rhs with the same name, type code and item
// count. Extra fields in rhs are not noticed. The contents are compared last, after the cheap
// tests, and only on request; without that, two "x" fields of three int32 items match whatever
// their values are.
bool Message::FieldsAreSubsetOf(const Message& rhs, bool compareContents) const {
  FieldIterator it(_entries, kNoRegister);
  const String* name;
  const RefCountableRef* value;
  while (it.GetNextKeyAndValue(name, value) == B_NO_ERROR) {
    const AbstractDataArray* mine = AsArray(*value);
    const AbstractDataArray* theirs = rhs.GetArray(*name, TYPE_CODE_ANY);
    if (theirs == nullptr || theirs->FieldTypeCode() != mine->FieldTypeCode() ||
        theirs->GetNumItems() != mine->GetNumItems()) {
      return false;
    }
    if (compareContents && !mine->AreContentsEqual(theirs)) return false;
  }
  return true;
}

// A source that is itself a Message is copied field by field, without going through a byte form.
// Other sources are left to the base class.
status_t Message::CopyFromImplementation(const Flattenable& source) {
  const Message* msg = dynamic_cast<const Message*>(&source);
  if (msg == nullptr) return Flattenable::CopyFromImplementation(source);
  return AssignFrom(*msg);
}

// ----- Field table.

AbstractDataArray* Message::GetArray(const String& name, uint32 typeCode) const {
  // TYPE_CODE_ANY works as a wildcard here. The result is a bare pointer that the table still
  // owns, so it must not be used after the field is removed or the table cleared.
  const RefCountableRef* value = _entries.GetValue(name);
  if (value == nullptr) return nullptr;
  AbstractDataArray* array = AsArray(*value);
  return (typeCode == TYPE_CODE_ANY || array->FieldTypeCode() == typeCode) ? array : nullptr;
}

// Compares the code literally, with no wildcard. The typed calls need this, since they go on to
// cast the array to a class or copy a fixed number of bytes on the strength of the code alone.
AbstractDataArray* Message::GetArrayExact(const String& name, uint32 typeCode) const {
  const RefCountableRef* value = _entries.GetValue(name);
  if (value == nullptr) return nullptr;
  AbstractDataArray* array = AsArray(*value);
  return (array->FieldTypeCode() == typeCode) ? array : nullptr;
}

// Gives the caller a reference in place of GetArray's bare pointer. It is empty when the field is
// missing or has another type code.
AbstractDataArrayRef Message::GetArrayRef(const String& name, uint32 typeCode) const {
  return AbstractDataArrayRef(GetArray(name, typeCode));
}

AbstractDataArray* Message::GetOrCreateArray(const String& name, uint32 typeCode) {
  // One hash for both the lookup and the insertion (the table's rule maps 0xFFFFFFFF to 0).
  uint32 hash = name.HashCode();
  if (hash == 0xFFFFFFFF) hash = 0;
  const FieldTable::HashtableEntry* existing = _entries.GetEntry(hash, name);
  if (existing != nullptr) {
    AbstractDataArray* array = AsArray(existing->GetValue());
    // An existing field is never converted: asking for another code answers null, and the caller's
    // add fails with the old items untouched.
    return (array->FieldTypeCode() == typeCode) ? array : nullptr;
  }
  // The array is made before the table is touched, so a code for which no array can be had leaves
  // no empty field behind.
  AbstractDataArrayRef array = CreateDataArray(typeCode);
  if (!array.IsValid()) return nullptr;
  // The table stores an uncounted copy, which then takes over this reference's count: one atomic
  // increment per new field instead of a chain of temporary counted copies.
  AbstractDataArray* item = array();
  FieldTable::HashtableEntry* entry =
      _entries.PutAux(hash, name, RefCountableRef(item, false), nullptr, nullptr);
  if (entry == nullptr) return nullptr;  // array goes back to its pool
  entry->GetValue().SetRef(item, true);
  return item;
}

// Each of the three results can be skipped by passing null. Nothing is written when the field does
// not exist.
status_t Message::GetInfo(const String& name, uint32* typeCode, uint32* numValues,
                          bool* fixedSize) const {
  const AbstractDataArray* array = GetArray(name, TYPE_CODE_ANY);
  if (array == nullptr) return B_ERROR;
  if (typeCode != nullptr) *typeCode = array->FieldTypeCode();
  if (numValues != nullptr) *numValues = array->GetNumItems();
  if (fixedSize != nullptr) *fixedSize = array->ElementsAreFixedSize();
  return B_NO_ERROR;
}

// A missing field and one with another type code both answer 0, so this cannot tell them apart;
// GetInfo can.
uint32 Message::GetNumValuesInName(const String& name, uint32 typeCode) const {
  const AbstractDataArray* array = GetArray(name, typeCode);
  return (array != nullptr) ? array->GetNumItems() : 0;
}

// Counting fields of any type is just the table size, while a specific code costs a walk over the
// table.
uint32 Message::CountNames(uint32 typeCode) const {
  if (typeCode == TYPE_CODE_ANY) return _entries.GetNumItems();
  uint32 count = 0;
  FieldIterator it(_entries, kNoRegister);
  for (const RefCountableRef* v = it.GetNextValue(); v != nullptr; v = it.GetNextValue()) {
    if (AsArray(*v)->FieldTypeCode() == typeCode) count++;
  }
  return count;
}

status_t Message::RemoveName(const String& name) { return _entries.Remove(name); }

// Removing the last item removes the field too, so the name is free afterwards for a field of
// another type. The array pointer must not be used after that.
status_t Message::RemoveData(const String& name, uint32 index) {
  AbstractDataArray* array = GetArray(name, TYPE_CODE_ANY);
  if (array == nullptr || array->RemoveDataItem(index) != B_NO_ERROR) return B_ERROR;
  if (array->GetNumItems() == 0) (void)_entries.Remove(name);
  return B_NO_ERROR;
}

// Renames a field and puts it at the end of the table, replacing a field already called newName.
// Equal names only move the field to the back and must be handled first: the removal of newKey
// below would otherwise delete the very field being renamed.
status_t Message::Rename(const String& oldName, const String& newName) {
  if (!_entries.ContainsKey(oldName)) return B_ERROR;
  if (oldName == newName) return _entries.MoveToBack(oldName);
  // Either name may be a key held by this table, which the removals below reset.
  const String oldKey(oldName);
  const String newKey(newName);
  (void)_entries.Remove(newKey);
  // Holds the array between its removal and the new put, so its items stay alive while no table
  // refers to it.
  RefCountableRef array;
  (void)_entries.Remove(oldKey, array);
  // One entry was just freed, so this put needs no growth and cannot fail.
  return _entries.Put(newKey, array);
}

// Puts a clone of the field at the end of target, replacing a field of the same name. The steps
// that may fail, cloning and growing the table, come before the removal, so target still has its
// old field when one of them fails.
status_t Message::CopyName(const String& name, Message& target) const {
  const AbstractDataArray* array = GetArray(name, TYPE_CODE_ANY);
  if (array == nullptr) return B_ERROR;
  const AbstractDataArrayRef clone = array->Clone();
  if (!clone.IsValid()) return B_ERROR;
  if (target._entries.EnsureSize(target._entries.GetNumItems() + 1) != B_NO_ERROR) return B_ERROR;
  // The name may be a key stored in target, which the removal resets, so the put needs a copy of
  // its own.
  const String key(name);
  (void)target._entries.Remove(key);
  return target._entries.Put(key, clone);
}

// Hands over the array itself, so no items are copied. Within one Message this only moves the
// field to the back; without that test the removal from target would drop the array before it
// could be moved.
status_t Message::MoveName(const String& name, Message& target) {
  if (&target == this) return _entries.MoveToBack(name);
  if (!_entries.ContainsKey(name)) return B_ERROR;
  // Growing target first means that a failure leaves the field where it was, in this Message.
  if (target._entries.EnsureSize(target._entries.GetNumItems() + 1) != B_NO_ERROR) return B_ERROR;
  const String key(name);
  (void)target._entries.Remove(key);
  RefCountableRef array;
  (void)_entries.Remove(key, array);
  return target._entries.Put(key, array);
}

// Answers the size of an item in memory, not in its byte form: a string counts as a String object
// and a message as a MessageRef. The answer 0 means that items have no fixed size and raw data
// becomes one buffer per item, which AddDataAux, ReplaceDataAux and FindData test for.
uint32 Message::GetElementSize(uint32 typeCode) {
  switch (typeCode) {
    case TYPE_CODE_BOOL:
      return sizeof(bool);
    case TYPE_CODE_INT8:
      return sizeof(int8);
    case TYPE_CODE_INT16:
      return sizeof(int16);
    case TYPE_CODE_INT32:
      return sizeof(int32);
    case TYPE_CODE_INT64:
      return sizeof(int64);
    case TYPE_CODE_FLOAT:
      return sizeof(float);
    case TYPE_CODE_DOUBLE:
      return sizeof(double);
    case TYPE_CODE_POINTER:
      return sizeof(void*);
    case TYPE_CODE_POINT:
      return sizeof(Point);
    case TYPE_CODE_RECT:
      return sizeof(Rect);
    case TYPE_CODE_STRING:
      return sizeof(String);
    case TYPE_CODE_MESSAGE:
      return sizeof(MessageRef);
    default:
      return 0;
  }
}

// Leaves what unchanged. The arrays set aside by recycling survive a plain Clear and are dropped
// only when cached buffers are to be released.
void Message::Clear(bool releaseCachedBuffers) {
  _entries.Clear(releaseCachedBuffers);
  if (releaseCachedBuffers) _recycledFields.Clear(true);
}

// Exchanges the tables as a whole, so no array is cloned. The arrays set aside in _recycledFields
// stay with their own Message.
void Message::SwapContents(Message& other) {
  if (&other == this) return;
  const uint32 w = what;
  what = other.what;
  other.what = w;
  _entries.SwapContents(other._entries);
}

// ----- Typed values.

status_t Message::AddItem(const String& name, uint32 typeCode, const void* item, uint32 numBytes,
                          bool prepend) {
  // For typed fields, item is the address of a value of the array's element type, such as a String
  // or MessageRef object rather than its text or target, and numBytes is the size of that object.
  AbstractDataArray* array = GetOrCreateArray(name, typeCode);
  if (array == nullptr) return B_ERROR;
  return prepend ? array->PrependDataItem(item, numBytes) : array->AddDataItem(item, numBytes);
}

// With okayToAdd, a missing field or an index past the end turns into an append. In a field of 2
// items, replacing index 7 adds the value as item 2, not as item 7. A field of the same name with
// another type is still refused, by GetOrCreateArray. Without okayToAdd the item must exist.
status_t Message::ReplaceItem(bool okayToAdd, const String& name, uint32 typeCode, uint32 index,
                              const void* item, uint32 numBytes) {
  AbstractDataArray* array = GetArrayExact(name, typeCode);
  if (okayToAdd && (array == nullptr || index >= array->GetNumItems())) {
    return AddItem(name, typeCode, item, numBytes, false);
  }
  if (array == nullptr) return B_ERROR;
  return array->ReplaceDataItem(index, item, numBytes);
}

// Copies the raw bytes of an item, so it suits only plain values whose stored size is exactly
// numBytes. Strings, references, points and rectangles have their own lookups. On failure dest is
// left as it was.
status_t Message::FindDataItemAux(const String& name, uint32 index, uint32 typeCode, void* dest,
                                  uint32 numBytes) const {
  const AbstractDataArray* array = GetArrayExact(name, typeCode);
  const void* item = nullptr;
  if (array == nullptr || array->FindDataItem(index, &item) != B_NO_ERROR) return B_ERROR;
  std::memcpy(dest, item, numBytes);
  return B_NO_ERROR;
}

// Defines Add, Prepend, Replace and Find for one plain type. Type must be the element type that
// the array for Code holds, since the value passes through as an address and sizeof(Type) and
// comes back through memcpy.
#define KORVEL_MESSAGE_NUMBER_OPS(Name, Type, Code)                                             \
  status_t Message::Add##Name(const String& name, Type val) {                                   \
    return AddItem(name, Code, &val, sizeof(val), false);                                       \
  }                                                                                             \
  status_t Message::Prepend##Name(const String& name, Type val) {                               \
    return AddItem(name, Code, &val, sizeof(val), true);                                        \
  }                                                                                             \
  status_t Message::Replace##Name(bool okayToAdd, const String& name, uint32 index, Type val) { \
    return ReplaceItem(okayToAdd, name, Code, index, &val, sizeof(val));                        \
  }                                                                                             \
  status_t Message::Find##Name(const String& name, uint32 index, Type& out) const {             \
    return FindDataItemAux(name, index, Code, &out, sizeof(out));                               \
  }

KORVEL_MESSAGE_NUMBER_OPS(Bool, bool, TYPE_CODE_BOOL)
KORVEL_MESSAGE_NUMBER_OPS(Int8, int8, TYPE_CODE_INT8)
KORVEL_MESSAGE_NUMBER_OPS(Int16, int16, TYPE_CODE_INT16)
KORVEL_MESSAGE_NUMBER_OPS(Int32, int32, TYPE_CODE_INT32)
KORVEL_MESSAGE_NUMBER_OPS(Int64, int64, TYPE_CODE_INT64)
KORVEL_MESSAGE_NUMBER_OPS(Float, float, TYPE_CODE_FLOAT)
KORVEL_MESSAGE_NUMBER_OPS(Double, double, TYPE_CODE_DOUBLE)

#undef KORVEL_MESSAGE_NUMBER_OPS

status_t Message::AddPointer(const String& name, const void* val) {
  // What is stored is the pointer value itself, which is why the address of this local variable is
  // passed on. The Message does not own the object pointed to, and its owner has to keep it alive
  // as long as the pointer is used.
  void* p = const_cast<void*>(val);
  return AddItem(name, TYPE_CODE_POINTER, &p, sizeof(p), false);
}

status_t Message::PrependPointer(const String& name, const void* val) {
  void* p = const_cast<void*>(val);
  return AddItem(name, TYPE_CODE_POINTER, &p, sizeof(p), true);
}

status_t Message::ReplacePointer(bool okayToAdd, const String& name, uint32 index,
                                 const void* val) {
  void* p = const_cast<void*>(val);
  return ReplaceItem(okayToAdd, name, TYPE_CODE_POINTER, index, &p, sizeof(p));
}

status_t Message::FindPointer(const String& name, uint32 index, void*& out) const {
  return FindDataItemAux(name, index, TYPE_CODE_POINTER, &out, sizeof(out));
}

// The text is first made into a String, so running out of memory there is reported before a field
// is created.
status_t Message::AddString(const String& name, const char* val) {
  String s;
  return (s.SetCstr(val) == B_NO_ERROR) ? AddString(name, s) : B_ERROR;
}

status_t Message::PrependString(const String& name, const char* val) {
  String s;
  return (s.SetCstr(val) == B_NO_ERROR) ? PrependString(name, s) : B_ERROR;
}

status_t Message::ReplaceString(bool okayToAdd, const String& name, uint32 index, const char* val) {
  String s;
  return (s.SetCstr(val) == B_NO_ERROR) ? ReplaceString(okayToAdd, name, index, s) : B_ERROR;
}

// sizeof(val) is the size of the String object, not the length of its text; the array takes the
// item as a String.
status_t Message::AddString(const String& name, const String& val) {
  return AddItem(name, TYPE_CODE_STRING, &val, sizeof(val), false);
}

status_t Message::PrependString(const String& name, const String& val) {
  return AddItem(name, TYPE_CODE_STRING, &val, sizeof(val), true);
}

status_t Message::ReplaceString(bool okayToAdd, const String& name, uint32 index,
                                const String& val) {
  return ReplaceItem(okayToAdd, name, TYPE_CODE_STRING, index, &val, sizeof(val));
}

// Finds the text through the overload below and copies it, so out no longer depends on the
// Message.
status_t Message::FindString(const String& name, uint32 index, String& out) const {
  const char* text = nullptr;
  if (FindString(name, index, text) != B_NO_ERROR) return B_ERROR;
  return out.SetCstr(text);
}

// Gives a pointer to the text held by the item, without a copy. It must not be used once that item
// is changed or removed or the Message is cleared.
status_t Message::FindString(const String& name, uint32 index, const char*& out) const {
  const AbstractDataArray* array = GetArrayExact(name, TYPE_CODE_STRING);
  if (array == nullptr || index >= array->GetNumItems()) return B_ERROR;
  out = static_cast<const StringDataArray*>(array)->ItemAt(index).Cstr();
  return B_NO_ERROR;
}

status_t Message::AddPoint(const String& name, const Point& val) {
  return AddItem(name, TYPE_CODE_POINT, &val, sizeof(val), false);
}

status_t Message::PrependPoint(const String& name, const Point& val) {
  return AddItem(name, TYPE_CODE_POINT, &val, sizeof(val), true);
}

status_t Message::ReplacePoint(bool okayToAdd, const String& name, uint32 index, const Point& val) {
  return ReplaceItem(okayToAdd, name, TYPE_CODE_POINT, index, &val, sizeof(val));
}

// Points, like rectangles, messages and tags, are fetched by typed assignment through FindItemAt
// instead of the memcpy used for numbers.
status_t Message::FindPoint(const String& name, uint32 index, Point& out) const {
  return FindItemAt<PointDataArray>(GetArrayExact(name, TYPE_CODE_POINT), index, out);
}

status_t Message::AddRect(const String& name, const Rect& val) {
  return AddItem(name, TYPE_CODE_RECT, &val, sizeof(val), false);
}

status_t Message::PrependRect(const String& name, const Rect& val) {
  return AddItem(name, TYPE_CODE_RECT, &val, sizeof(val), true);
}

status_t Message::ReplaceRect(bool okayToAdd, const String& name, uint32 index, const Rect& val) {
  return ReplaceItem(okayToAdd, name, TYPE_CODE_RECT, index, &val, sizeof(val));
}

status_t Message::FindRect(const String& name, uint32 index, Rect& out) const {
  return FindItemAt<RectDataArray>(GetArrayExact(name, TYPE_CODE_RECT), index, out);
}

// Null references are turned away before a field is created. A stored item shares the Message with
// the caller, so later changes to that Message show up in the field.
status_t Message::AddMessage(const String& name, const MessageRef& val) {
  if (!val.IsValid()) return B_ERROR;
  return AddItem(name, TYPE_CODE_MESSAGE, &val, sizeof(val), false);
}

status_t Message::PrependMessage(const String& name, const MessageRef& val) {
  if (!val.IsValid()) return B_ERROR;
  return AddItem(name, TYPE_CODE_MESSAGE, &val, sizeof(val), true);
}

status_t Message::ReplaceMessage(bool okayToAdd, const String& name, uint32 index,
                                 const MessageRef& val) {
  if (!val.IsValid()) return B_ERROR;
  return ReplaceItem(okayToAdd, name, TYPE_CODE_MESSAGE, index, &val, sizeof(val));
}

// The caller receives a reference to the stored Message itself, so writing through it changes the
// item. The overload below makes a copy instead.
status_t Message::FindMessage(const String& name, uint32 index, MessageRef& out) const {
  return FindItemAt<MessageDataArray>(GetArrayExact(name, TYPE_CODE_MESSAGE), index, out);
}

// The reference is tested even after a successful lookup, because it is about to be dereferenced
// for the copy.
status_t Message::FindMessage(const String& name, uint32 index, Message& out) const {
  MessageRef msg;
  if (FindMessage(name, index, msg) != B_NO_ERROR || !msg.IsValid()) return B_ERROR;
  out = *msg;
  return B_NO_ERROR;
}

// A tag can refer to an arbitrary RefCountable. It lives only in memory: the by-value FindFlat
// refuses tags because they have no byte form.
status_t Message::AddTag(const String& name, const RefCountableRef& val) {
  if (!val.IsValid()) return B_ERROR;
  return AddItem(name, TYPE_CODE_TAG, &val, sizeof(val), false);
}

status_t Message::PrependTag(const String& name, const RefCountableRef& val) {
  if (!val.IsValid()) return B_ERROR;
  return AddItem(name, TYPE_CODE_TAG, &val, sizeof(val), true);
}

status_t Message::ReplaceTag(bool okayToAdd, const String& name, uint32 index,
                             const RefCountableRef& val) {
  if (!val.IsValid()) return B_ERROR;
  return ReplaceItem(okayToAdd, name, TYPE_CODE_TAG, index, &val, sizeof(val));
}

status_t Message::FindTag(const String& name, uint32 index, RefCountableRef& out) const {
  return FindItemAt<TagDataArray>(GetArrayExact(name, TYPE_CODE_TAG), index, out);
}

// ----- Flattenable objects by reference.

status_t Message::AddFlatRef(const String& name, const FlatCountableRef& ref, uint32 typeCode,
                             bool prepend) {
  // Codes of built-in value types are refused, since their arrays hold values and not flat
  // references. This also prevents creating a field that the cast below would then reject.
  if (!IsFlatRefCode(typeCode)) return B_ERROR;
  ByteBufferDataArray* array = dynamic_cast<ByteBufferDataArray*>(GetOrCreateArray(name, typeCode));
  if (array == nullptr) return B_ERROR;
  return prepend ? array->PrependItem(ref) : array->AddItem(ref);
}

// Sorts a shared object by its own type code. Strings are refused because their array holds String
// values, so an object cannot be shared there. Messages go to the typed message field, and the
// remaining codes go to AddFlatRef, which turns away the other built-in types.
status_t Message::AddFlatRefAux(const String& name, const FlatCountableRef& ref, bool prepend) {
  if (!ref.IsValid()) return B_ERROR;
  const uint32 code = ref()->TypeCode();
  if (code == TYPE_CODE_STRING) return B_ERROR;
  if (code == TYPE_CODE_MESSAGE) {
    Message* msg = dynamic_cast<Message*>(ref());
    if (msg == nullptr) return B_ERROR;
    // The counting mode of the original reference is carried over, so a reference that does not
    // count stays that way in the field.
    const MessageRef m(msg, ref.IsRefCounting());
    return prepend ? PrependMessage(name, m) : AddMessage(name, m);
  }
  return AddFlatRef(name, ref, code, prepend);
}

status_t Message::AddFlat(const String& name, const FlatCountableRef& ref) {
  return AddFlatRefAux(name, ref, false);
}

status_t Message::PrependFlat(const String& name, const FlatCountableRef& ref) {
  return AddFlatRefAux(name, ref, true);
}

// The field is looked up under the object's own type code. With okayToAdd, a missing field or
// index appends through AddFlatRefAux and its checks. Otherwise message fields take a MessageRef
// and buffer fields take the reference itself, while fields that hold plain values answer B_ERROR.
status_t Message::ReplaceFlat(bool okayToAdd, const String& name, uint32 index,
                              const FlatCountableRef& ref) {
  if (!ref.IsValid()) return B_ERROR;
  const uint32 code = ref()->TypeCode();
  AbstractDataArray* array = GetArrayExact(name, code);
  if (okayToAdd && (array == nullptr || index >= array->GetNumItems())) {
    return AddFlatRefAux(name, ref, false);
  }
  if (array == nullptr) return B_ERROR;
  if (code == TYPE_CODE_MESSAGE) {
    Message* msg = dynamic_cast<Message*>(ref());
    if (msg == nullptr) return B_ERROR;
    return ReplaceMessage(okayToAdd, name, index, MessageRef(msg, ref.IsRefCounting()));
  }
  ByteBufferDataArray* buffers = dynamic_cast<ByteBufferDataArray*>(array);
  if (buffers == nullptr) return B_ERROR;
  return buffers->ReplaceItem(index, ref);
}

// Only fields whose items are flat objects can answer here: buffers and Messages. The result
// shares the stored object. Numbers, strings, points and rectangles give B_ERROR and have to be
// read through the overload that fills a Flattenable.
status_t Message::FindFlat(const String& name, uint32 index, FlatCountableRef& out) const {
  const AbstractDataArray* array = GetArray(name, TYPE_CODE_ANY);
  if (array == nullptr || index >= array->GetNumItems()) return B_ERROR;
  const ByteBufferDataArray* buffers = dynamic_cast<const ByteBufferDataArray*>(array);
  if (buffers != nullptr) {
    out = buffers->ItemAt(index);
    return B_NO_ERROR;
  }
  const MessageDataArray* messages = dynamic_cast<const MessageDataArray*>(array);
  if (messages != nullptr) {
    out = FlatCountableRef(messages->ItemAt(index));
    return B_NO_ERROR;
  }
  return B_ERROR;
}

// ----- Flattenable objects by value.

status_t Message::AddFlatBuffer(const String& name, const Flattenable& val, uint32 typeCode,
                                bool prepend) {
  // Flattens the object into a new buffer and stores that under the object's code, so the field
  // keeps bytes and no link to val. The buffer is filled before the field is created, and a
  // failure therefore leaves no trace.
  if (!IsFlatRefCode(typeCode)) return B_ERROR;
  ByteBufferRef buf = GetByteBufferFromPool();
  if (!buf.IsValid() || buf->CopyFromFlattenable(val) != B_NO_ERROR) return B_ERROR;
  return AddFlatRef(name, FlatCountableRef(buf), typeCode, prepend);
}

// Stores a copy, in the form the type code asks for: strings, points and rectangles as typed
// values, Messages as pooled copies, and the rest as flattened bytes. Since a type code is only a
// claim of the object, each typed case confirms the class with a cast before using it.
status_t Message::AddFlatAux(const String& name, const Flattenable& val, bool prepend) {
  const uint32 code = val.TypeCode();
  switch (code) {
    case TYPE_CODE_STRING: {
      const String* s = dynamic_cast<const String*>(&val);
      if (s == nullptr) return B_ERROR;
      return prepend ? PrependString(name, *s) : AddString(name, *s);
    }
    case TYPE_CODE_MESSAGE: {
      const Message* m = dynamic_cast<const Message*>(&val);
      if (m == nullptr) return B_ERROR;
      // The copy is needed because message fields hold references: val belongs to the caller and
      // may be gone before the field is.
      const MessageRef copy = GetMessageFromPool(*m);
      if (!copy.IsValid()) return B_ERROR;
      return prepend ? PrependMessage(name, copy) : AddMessage(name, copy);
    }
    case TYPE_CODE_POINT: {
      const Point* p = dynamic_cast<const Point*>(&val);
      if (p == nullptr) return B_ERROR;
      return prepend ? PrependPoint(name, *p) : AddPoint(name, *p);
    }
    case TYPE_CODE_RECT: {
      const Rect* r = dynamic_cast<const Rect*>(&val);
      if (r == nullptr) return B_ERROR;
      return prepend ? PrependRect(name, *r) : AddRect(name, *r);
    }
    default:
      return AddFlatBuffer(name, val, code, prepend);
  }
}

status_t Message::AddFlat(const String& name, const Flattenable& val) {
  return AddFlatAux(name, val, false);
}

status_t Message::PrependFlat(const String& name, const Flattenable& val) {
  return AddFlatAux(name, val, true);
}

// Follows the same division by type code as AddFlatAux. For a Message the copy is made before the
// field is touched, so the old item stays when no copy can be had.
status_t Message::ReplaceFlat(bool okayToAdd, const String& name, uint32 index,
                              const Flattenable& val) {
  const uint32 code = val.TypeCode();
  switch (code) {
    case TYPE_CODE_STRING: {
      const String* s = dynamic_cast<const String*>(&val);
      return (s != nullptr) ? ReplaceString(okayToAdd, name, index, *s) : B_ERROR;
    }
    case TYPE_CODE_POINT: {
      const Point* p = dynamic_cast<const Point*>(&val);
      return (p != nullptr) ? ReplacePoint(okayToAdd, name, index, *p) : B_ERROR;
    }
    case TYPE_CODE_RECT: {
      const Rect* r = dynamic_cast<const Rect*>(&val);
      return (r != nullptr) ? ReplaceRect(okayToAdd, name, index, *r) : B_ERROR;
    }
    case TYPE_CODE_MESSAGE: {
      const Message* m = dynamic_cast<const Message*>(&val);
      if (m == nullptr) return B_ERROR;
      const MessageRef copy = GetMessageFromPool(*m);
      return copy.IsValid() ? ReplaceMessage(okayToAdd, name, index, copy) : B_ERROR;
    }
    default:
      break;
  }
  if (!IsFlatRefCode(code)) return B_ERROR;
  AbstractDataArray* array = GetArrayExact(name, code);
  if (okayToAdd && (array == nullptr || index >= array->GetNumItems())) {
    return AddFlatBuffer(name, val, code, false);
  }
  // A missing field also ends here when okayToAdd is false, because the cast of a null pointer
  // gives null. The index is tested before the object is flattened, which saves that work for a
  // call that cannot succeed.
  ByteBufferDataArray* buffers = dynamic_cast<ByteBufferDataArray*>(array);
  if (buffers == nullptr || index >= buffers->GetNumItems()) return B_ERROR;
  ByteBufferRef buf = GetByteBufferFromPool();
  if (!buf.IsValid() || buf->CopyFromFlattenable(val) != B_NO_ERROR) return B_ERROR;
  return buffers->ReplaceItem(index, FlatCountableRef(buf));
}

// Fills out from an item, provided out accepts the field's type code. Strings, Messages and
// buffers are copied from object to object; numbers, points and rectangles are first written to a
// small byte block that out then reads.
status_t Message::FindFlat(const String& name, uint32 index, Flattenable& out) const {
  const AbstractDataArray* array = GetArray(name, TYPE_CODE_ANY);
  if (array == nullptr || index >= array->GetNumItems()) return B_ERROR;
  const uint32 code = array->FieldTypeCode();
  if (!out.AllowsTypeCode(code)) return B_ERROR;

  // Object items with an empty reference return at once below, so a source that is still null
  // after the chain can only mean a field of plain values, pointers or tags.
  const Flattenable* source = nullptr;
  if (code == TYPE_CODE_STRING) {
    source = &static_cast<const StringDataArray*>(array)->ItemAt(index);
  } else if (code == TYPE_CODE_MESSAGE) {
    source = static_cast<const MessageDataArray*>(array)->ItemAt(index).GetItemPointer();
    if (source == nullptr) return B_ERROR;
  } else if (const auto* buffers = dynamic_cast<const ByteBufferDataArray*>(array)) {
    source = buffers->ItemAt(index).GetItemPointer();
    if (source == nullptr) return B_ERROR;
  }
  if (source != nullptr) {
    // The caller may pass the stored object itself, for instance one obtained through the FindFlat
    // that shares it. There is nothing to copy then, and copying an object onto itself is avoided.
    if (source == &out) return B_NO_ERROR;
    return out.CopyFromFlattenable(*source);
  }

  // Numbers, points and rectangles: their little-endian byte form.
  uint8 bytes[16];
  uint32 numBytes = 0;
  const void* item = nullptr;
  if (array->FindDataItem(index, &item) != B_NO_ERROR) return B_ERROR;
  switch (code) {
    case TYPE_CODE_BOOL:
      // Written as exactly 1 or 0, so the byte form does not depend on how a bool is kept in
      // memory.
      bytes[0] = *static_cast<const bool*>(item) ? 1 : 0;
      numBytes = 1;
      break;
    case TYPE_CODE_INT8:
      std::memcpy(bytes, item, 1);
      numBytes = 1;
      break;
    case TYPE_CODE_INT16:
      // The cast to unsigned keeps the bit pattern: -2 becomes 0xFFFE and is written as FE FF.
      WriteLE16(bytes, static_cast<uint16>(*static_cast<const int16*>(item)));
      numBytes = 2;
      break;
    case TYPE_CODE_INT32:
      WriteLE32(bytes, static_cast<uint32>(*static_cast<const int32*>(item)));
      numBytes = 4;
      break;
    case TYPE_CODE_INT64:
      WriteLE64(bytes, static_cast<uint64>(*static_cast<const int64*>(item)));
      numBytes = 8;
      break;
    case TYPE_CODE_FLOAT:
      WriteLEFloat(bytes, *static_cast<const float*>(item));
      numBytes = 4;
      break;
    case TYPE_CODE_DOUBLE:
      WriteLEDouble(bytes, *static_cast<const double*>(item));
      numBytes = 8;
      break;
    case TYPE_CODE_POINT:
      static_cast<const Point*>(item)->Flatten(bytes);
      numBytes = Point::kFlattenedSize;
      break;
    case TYPE_CODE_RECT:
      static_cast<const Rect*>(item)->Flatten(bytes);
      numBytes = Rect::kFlattenedSize;
      break;
    default:  // pointers and tags have no byte form
      return B_ERROR;
  }
  // Reading the bytes is left to out, so its answer is also the answer of this call.
  return out.Unflatten(bytes, numBytes);
}

// ----- Raw items.

status_t Message::AddDataAux(const String& name, const void* data, uint32 numBytes, uint32 typeCode,
                             bool prepend) {
  // With zero refused here, itemSize below cannot be 0 and the remainder is always defined.
  if (numBytes == 0) return B_ERROR;
  if (typeCode == TYPE_CODE_STRING) {
    // Bounded by numBytes, so a text without its NUL is never read past the block.
    String text;
    if (text.SetCstr(static_cast<const char*>(data), numBytes) != B_NO_ERROR) return B_ERROR;
    return prepend ? PrependString(name, text) : AddString(name, text);
  }
  const uint32 elementSize = GetElementSize(typeCode);
  // For types of fixed size the block may hold several items: 8 bytes of int32 data become two
  // items, while 6 bytes are refused. For other types the whole block is a single item of numBytes
  // bytes.
  const uint32 itemSize = (elementSize > 0) ? elementSize : numBytes;
  // Tested before the field is looked up or made, so a block of the wrong length does not create
  // an empty field.
  if (numBytes % itemSize != 0) return B_ERROR;
  AbstractDataArray* array = GetOrCreateArray(name, typeCode);
  if (array == nullptr) return B_ERROR;
  if (elementSize == 0) {
    const ByteBufferRef buf = MakeBuffer(data, numBytes);
    return buf.IsValid() ? AddBufferItem(array, buf, prepend) : B_ERROR;
  }
  const uint8* items = static_cast<const uint8*>(data);
  const uint32 count = numBytes / itemSize;
  for (uint32 i = 0; i < count; i++) {
    // A null block is passed on as null for each item; adding an offset to a null pointer would
    // give a meaningless address.
    const void* item = (items != nullptr) ? (items + i * itemSize) : nullptr;
    const status_t r =
        prepend ? array->PrependDataItem(item, itemSize) : array->AddDataItem(item, itemSize);
    if (r != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

// Copies the block into the field, so the caller may free data after the call. The type code
// decides whether it becomes one item or several.
status_t Message::AddData(const String& name, uint32 typeCode, const void* data, uint32 numBytes) {
  return AddDataAux(name, data, numBytes, typeCode, false);
}

status_t Message::PrependData(const String& name, uint32 typeCode, const void* data,
                              uint32 numBytes) {
  return AddDataAux(name, data, numBytes, typeCode, true);
}

status_t Message::ReplaceDataAux(const String& name, uint32 typeCode, uint32 index,
                                 const void* data, uint32 numBytes) {
  // Serves ReplaceData, which has dealt with strings and appending before it calls this. The field
  // must exist, and index names the first item to replace.
  AbstractDataArray* array = GetArray(name, typeCode);
  if (array == nullptr) return B_ERROR;
  const uint32 elementSize = GetElementSize(typeCode);
  if (elementSize == 0) {
    if (numBytes == 0) return B_ERROR;
    const ByteBufferRef buf = MakeBuffer(data, numBytes);
    return buf.IsValid() ? ReplaceBufferItem(array, index, buf) : B_ERROR;
  }
  if (numBytes % elementSize != 0) return B_ERROR;
  const uint8* items = static_cast<const uint8*>(data);
  const uint32 count = numBytes / elementSize;
  // Consecutive items are replaced from index on: 8 bytes of int32 data at index 1 go to items 1
  // and 2.
  for (uint32 k = 0; k < count; k++) {
    const void* item = (items != nullptr) ? (items + k * elementSize) : nullptr;
    if (array->ReplaceDataItem(index + k, item, elementSize) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

// Strings are converted first and take the typed path, bounded by numBytes, so the rest deals only
// with fixed-size values and buffers.
status_t Message::ReplaceData(bool okayToAdd, const String& name, uint32 typeCode, uint32 index,
                              const void* data, uint32 numBytes) {
  if (typeCode == TYPE_CODE_STRING) {
    String text;
    if (text.SetCstr(static_cast<const char*>(data), numBytes) != B_NO_ERROR) return B_ERROR;
    return ReplaceString(okayToAdd, name, index, text);
  }
  const AbstractDataArray* array = GetArray(name, typeCode);
  // Only the first index decides between replacing and appending. When the block is appended, it
  // goes to the end of the field whatever index was asked for.
  if (okayToAdd && (array == nullptr || index >= array->GetNumItems())) {
    return AddDataAux(name, data, numBytes, typeCode, false);
  }
  if (array == nullptr) return B_ERROR;
  return ReplaceDataAux(name, typeCode, index, data, numBytes);
}

// Points data at the stored item without copying it, so the address is good only while the item
// stays in place unchanged. Both results are written on success only, and numBytes may be null
// when the size is not needed.
status_t Message::FindData(const String& name, uint32 typeCode, uint32 index, const void** data,
                           uint32* numBytes) const {
  const AbstractDataArray* array = GetArray(name, typeCode);
  const void* item = nullptr;
  if (array == nullptr || array->FindDataItem(index, &item) != B_NO_ERROR) return B_ERROR;
  // With TYPE_CODE_ANY the field's own code decides how its items are seen.
  const uint32 code = array->FieldTypeCode();
  uint32 size = 0;
  if (code == TYPE_CODE_STRING) {
    const String* s = static_cast<const String*>(item);
    item = s->Cstr();
    // The terminating NUL is counted, so "abc" reports 4 bytes. A caller that writes the item out
    // byte for byte sends the NUL as well.
    size = s->Length() + 1;
  } else if ((size = GetElementSize(code)) == 0) {
    // Items without a fixed size have bytes to show only when the referenced object is a
    // ByteBuffer. Another Flattenable or a tag of a different class has none to point at, and the
    // answer is B_ERROR.
    const ByteBuffer* buf = nullptr;
    if (const auto* buffers = dynamic_cast<const ByteBufferDataArray*>(array)) {
      buf = dynamic_cast<const ByteBuffer*>(buffers->ItemAt(index).GetItemPointer());
    } else if (const auto* tags = dynamic_cast<const TagDataArray*>(array)) {
      buf = dynamic_cast<const ByteBuffer*>(tags->ItemAt(index).GetItemPointer());
    }
    if (buf == nullptr || buf->GetData() == nullptr) return B_ERROR;
    item = buf->GetData();
    size = buf->GetSize();
  }
  *data = item;
  if (numBytes != nullptr) *numBytes = size;
  return B_NO_ERROR;
}

// The same lookup with a writable address. Writing through it changes the item in place, within
// the reported size.
status_t Message::FindDataPointer(const String& name, uint32 typeCode, uint32 index, void** data,
                                  uint32* numBytes) const {
  const void* p = nullptr;
  if (FindData(name, typeCode, index, &p, numBytes) != B_NO_ERROR) return B_ERROR;
  *data = const_cast<void*>(p);
  return B_NO_ERROR;
}

// ----- Field-name iterator.

MessageFieldNameIterator::MessageFieldNameIterator() : _typeCode(TYPE_CODE_ANY) {}

// The iterator works directly on the Message's field table, so the Message has to outlive it. The
// flags go to the table iterator and decide, among other things, whether the walk is told about
// changes to the table.
MessageFieldNameIterator::MessageFieldNameIterator(const Message& msg, uint32 typeCode,
                                                   uint32 flags)
    : _iter(msg.GetFieldTable(), flags), _typeCode(typeCode) {}

// Moves to the next field with the wanted type code, or to the end. It only peeks at the
// candidate, so a matching field is still there for the caller to take. Fields that do not match
// are consumed by taking their key and value together.
void MessageFieldNameIterator::SkipNonMatching() {
  if (_typeCode == TYPE_CODE_ANY) return;
  for (const RefCountableRef* v = _iter.PeekNextValue(); v != nullptr; v = _iter.PeekNextValue()) {
    if (AsArray(*v)->FieldTypeCode() == _typeCode) return;
    (void)_iter.GetNextKey();
    (void)_iter.GetNextValue();
  }
}

// Answers null at the end of the walk. The value is taken along with the key so that the next peek
// in SkipNonMatching looks at the field whose name comes next.
const String* MessageFieldNameIterator::GetNextFieldNameString() {
  SkipNonMatching();
  const String* name = _iter.GetNextKey();
  (void)_iter.GetNextValue();
  return name;
}

// Does not consume the field it reports, so repeated calls give the same name. It may still move
// the iterator past fields of other types in front of it.
const String* MessageFieldNameIterator::PeekNextFieldNameString() {
  SkipNonMatching();
  return _iter.PeekNextKey();
}

// Copies the name, which makes it independent of the table; the pointer version refers to the key
// stored there. At the end of the walk name is left unchanged.
status_t MessageFieldNameIterator::GetNextFieldName(String& name) {
  const String* next = GetNextFieldNameString();
  if (next == nullptr) return B_ERROR;
  name = *next;
  return B_NO_ERROR;
}

status_t MessageFieldNameIterator::PeekNextFieldName(String& name) {
  const String* next = PeekNextFieldNameString();
  if (next == nullptr) return B_ERROR;
  name = *next;
  return B_NO_ERROR;
}

}  // namespace korvel
