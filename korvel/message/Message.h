// Message.h: the library's one data record: a 32-bit what code plus named fields, each field
// holding one or more values of a single type. Messages are shared by MessageRef, pooled, copied,
// compared, rendered as text and flattened into the portable byte form that every link, file and
// archive carries.
#ifndef KORVEL_MESSAGE_MESSAGE_H
#define KORVEL_MESSAGE_MESSAGE_H

#include "korvel/util/ByteBuffer.h"
#include "korvel/util/Flattenable.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/Point.h"
#include "korvel/util/Rect.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace korvel {

// Field type codes: the big-endian reading of four characters ('LONG' is 0x4C4F4E47).
// TYPE_CODE_ANY is a wildcard for lookups, counts and iteration, never the type of a value.
// Pointer and tag fields are local to the process and never flattened.
constexpr uint32 TYPE_CODE_ANY = 0x414E5954;      // 'ANYT'
constexpr uint32 TYPE_CODE_BOOL = 0x424F4F4C;     // 'BOOL' bool
constexpr uint32 TYPE_CODE_INT8 = 0x42595445;     // 'BYTE' int8
constexpr uint32 TYPE_CODE_INT16 = 0x53485254;    // 'SHRT' int16
constexpr uint32 TYPE_CODE_INT32 = 0x4C4F4E47;    // 'LONG' int32
constexpr uint32 TYPE_CODE_INT64 = 0x4C4C4E47;    // 'LLNG' int64
constexpr uint32 TYPE_CODE_FLOAT = 0x464C4F54;    // 'FLOT' float
constexpr uint32 TYPE_CODE_DOUBLE = 0x44424C45;   // 'DBLE' double
constexpr uint32 TYPE_CODE_POINTER = 0x504E5452;  // 'PNTR' untyped local pointer, never flattened
constexpr uint32 TYPE_CODE_STRING = 0x43535452;   // 'CSTR' String
constexpr uint32 TYPE_CODE_POINT = 0x42504E54;    // 'BPNT' Point
constexpr uint32 TYPE_CODE_RECT = 0x52454354;     // 'RECT' Rect
constexpr uint32 TYPE_CODE_MESSAGE = 0x4D534747;  // 'MSGG' MessageRef (nested, shared)
constexpr uint32 TYPE_CODE_TAG = 0x4D544147;      // 'MTAG' RefCountableRef, never flattened
constexpr uint32 TYPE_CODE_RAW = 0x52415754;      // 'RAWT' ByteBufferRef (raw bytes)

// Deepest nesting of Messages that Unflatten accepts below the Message being read: a block nested
// deeper fails with B_ERROR instead of exhausting the stack.
constexpr uint32 KORVEL_MAX_MESSAGE_NESTING_DEPTH = 64;

class Message;
class AbstractDataArray;
using MessageRef = Ref<Message>;
using AbstractDataArrayRef = Ref<AbstractDataArray>;
using FieldTable = Hashtable<String, RefCountableRef>;

// GetMessagePool: the process-wide pool of Messages (at most 100 idle), with per-thread caches
// (see ObjectPool.h): a Message may be obtained on one thread and released on another. Its
// recycle step sets the what code to 0 and removes every field; the field table keeps its
// storage, and the Message keeps the fields' arrays out of sight (emptied, texts kept for
// refilling; at most 100 fields and 16 KiB of storage and texts, only arrays that nobody else
// holds) so that its next Unflatten of a block of the same shape refills them instead of taking
// new ones from the array pools. Clear(true) gives them back.
ObjectPool<Message>& GetMessagePool();

// GetMessageFromPool: a counted reference to a pooled Message with the given what code and no
// fields; a null reference when the pool yields none (logged by the pool as out of memory).
MessageRef GetMessageFromPool(uint32 what = 0);
MessageRef GetMessageFromPool(ObjectPool<Message>& pool, uint32 what = 0);

// GetMessageFromPool: a pooled Message assigned from model (fields cloned, nested Messages and flat
// references shared with the model); a null reference when the pool yields none.
MessageRef GetMessageFromPool(const Message& model);
MessageRef GetMessageFromPool(ObjectPool<Message>& pool, const Message& model);

// GetEmptyMessage: a process-wide read-only Message with what code 0 and no fields, a default for
// lookups. Never modify it.
const Message& GetEmptyMessage();

// MessageFieldNameIterator: walks a Message's field names in field order, optionally only those
// of one type code. It registers with the Message's field table (unless flag 2, "do not register",
// is given), so removing the field it just returned is safe. The names belong to the Message; the
// iterator must not outlive it.
class MessageFieldNameIterator {
 public:
  // An iterator over nothing: every call reports the end.
  MessageFieldNameIterator();

  // Walks msg's fields of type typeCode (TYPE_CODE_ANY: every field); flags as for
  // HashtableIterator (1 backwards, 2 do not register).
  explicit MessageFieldNameIterator(const Message& msg, uint32 typeCode = TYPE_CODE_ANY,
                                    uint32 flags = 0);

  // GetNextFieldNameString: the next matching field name (owned by the Message) and advances; null
  // at the end. Fields of other types are passed over.
  const String* GetNextFieldNameString();

  // PeekNextFieldNameString: the next matching name without moving past it (fields of other types
  // before it are passed over for good); null at the end.
  const String* PeekNextFieldNameString();

  // GetNextFieldName / PeekNextFieldName: copy the name into name; B_ERROR at the end.
  status_t GetNextFieldName(String& name);
  status_t PeekNextFieldName(String& name);

 private:
  void SkipNonMatching();

  HashtableIterator<String, RefCountableRef> _iter;
  uint32 _typeCode;
};

// Message: what code plus fields in insertion order (the order of iteration, text, comparison and
// the flattened form). A name occurs at most once and has exactly one type code. Not locked: one
// thread uses a Message at a time, or several only read it; a MessageRef may be handed to another
// thread. A Message from the pool goes back to it when its last counted reference goes, on
// whichever thread that is: it and the arrays it keeps then join that thread's cache of the pool
// (a lock is taken only once per batch of objects moved between a thread and the pool). One made
// with new is deleted then. The Message owns its field table, its arrays (shared only with those
// that took a GetArrayRef) and the arrays it keeps between uses; the pools own only idle objects.
//
// Ownership: strings, numbers, points and rectangles are stored as copies; nested Messages, tags
// and flat references are stored as shared references, so a change made through a nested Message
// is seen by every Message that holds it. Make a copy (GetMessageFromPool(model)) before changing
// a Message that others may hold.
//
// Every status result is B_NO_ERROR (0) or B_ERROR (-1). A failing call leaves the Message as it
// was, except that a field created by the failing call may remain empty, and the raw-data
// operations keep the items they handled before the failing one.
class Message : public FlatCountable {
 public:
  uint32 what;

  Message();
  explicit Message(uint32 what);
  // Copy: as operator= (fields cloned, references shared).
  Message(const Message& rhs);
  ~Message() override;

  // operator=: removes every field, copies the what code, then clones each field of rhs in its
  // order. A field whose clone fails is left out and the copy goes on; assignment cannot report
  // it, so code that must know copies through CopyFromFlattenable. Self-assignment does nothing.
  Message& operator=(const Message& rhs);

  // operator==: the same object, or equal what codes, equal field counts and equal fields (same
  // name, type, count and contents) in any order.
  bool operator==(const Message& rhs) const;
  bool operator!=(const Message& rhs) const { return !(*this == rhs); }

  // FieldsAreSubsetOf: every field of this Message exists in rhs with the same name, type code and
  // value count, and, with compareContents, equal values. Field order does not matter.
  bool FieldsAreSubsetOf(const Message& rhs, bool compareContents) const;

  // Flattenable slots. FlattenedSize is recomputed on each call: 12, plus 12 + name size + data
  // size per flattenable field. Flatten writes exactly that many bytes and never fails. Unflatten
  // replaces the contents by those read from the block; B_ERROR for any block that is truncated,
  // lies about a size, names a pointer or tag field, or nests Messages deeper than
  // KORVEL_MAX_MESSAGE_NESTING_DEPTH. It never reads outside [buffer, buffer + numBytes).
  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return TYPE_CODE_MESSAGE; }
  uint32 FlattenedSize() const override;
  void Flatten(uint8* buffer) const override;
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;

  // ----- Values. Add appends, Prepend inserts at index 0, Replace overwrites the value at index
  // (with okayToAdd, a missing field or an index at or past the end appends instead), Find copies
  // the value at index into out (out unchanged on B_ERROR). All fail with B_ERROR when a field of
  // that name exists with another type. The forms without an index use index 0.

  status_t AddBool(const String& name, bool val);
  status_t PrependBool(const String& name, bool val);
  status_t ReplaceBool(bool okayToAdd, const String& name, uint32 index, bool val);
  status_t ReplaceBool(bool okayToAdd, const String& name, bool val) {
    return ReplaceBool(okayToAdd, name, 0, val);
  }
  status_t FindBool(const String& name, uint32 index, bool& out) const;
  status_t FindBool(const String& name, bool& out) const { return FindBool(name, 0, out); }

  status_t AddInt8(const String& name, int8 val);
  status_t PrependInt8(const String& name, int8 val);
  status_t ReplaceInt8(bool okayToAdd, const String& name, uint32 index, int8 val);
  status_t ReplaceInt8(bool okayToAdd, const String& name, int8 val) {
    return ReplaceInt8(okayToAdd, name, 0, val);
  }
  status_t FindInt8(const String& name, uint32 index, int8& out) const;
  status_t FindInt8(const String& name, int8& out) const { return FindInt8(name, 0, out); }

  status_t AddInt16(const String& name, int16 val);
  status_t PrependInt16(const String& name, int16 val);
  status_t ReplaceInt16(bool okayToAdd, const String& name, uint32 index, int16 val);
  status_t ReplaceInt16(bool okayToAdd, const String& name, int16 val) {
    return ReplaceInt16(okayToAdd, name, 0, val);
  }
  status_t FindInt16(const String& name, uint32 index, int16& out) const;
  status_t FindInt16(const String& name, int16& out) const { return FindInt16(name, 0, out); }

  status_t AddInt32(const String& name, int32 val);
  status_t PrependInt32(const String& name, int32 val);
  status_t ReplaceInt32(bool okayToAdd, const String& name, uint32 index, int32 val);
  status_t ReplaceInt32(bool okayToAdd, const String& name, int32 val) {
    return ReplaceInt32(okayToAdd, name, 0, val);
  }
  status_t FindInt32(const String& name, uint32 index, int32& out) const;
  status_t FindInt32(const String& name, int32& out) const { return FindInt32(name, 0, out); }

  status_t AddInt64(const String& name, int64 val);
  status_t PrependInt64(const String& name, int64 val);
  status_t ReplaceInt64(bool okayToAdd, const String& name, uint32 index, int64 val);
  status_t ReplaceInt64(bool okayToAdd, const String& name, int64 val) {
    return ReplaceInt64(okayToAdd, name, 0, val);
  }
  status_t FindInt64(const String& name, uint32 index, int64& out) const;
  status_t FindInt64(const String& name, int64& out) const { return FindInt64(name, 0, out); }

  status_t AddFloat(const String& name, float val);
  status_t PrependFloat(const String& name, float val);
  status_t ReplaceFloat(bool okayToAdd, const String& name, uint32 index, float val);
  status_t ReplaceFloat(bool okayToAdd, const String& name, float val) {
    return ReplaceFloat(okayToAdd, name, 0, val);
  }
  status_t FindFloat(const String& name, uint32 index, float& out) const;
  status_t FindFloat(const String& name, float& out) const { return FindFloat(name, 0, out); }

  status_t AddDouble(const String& name, double val);
  status_t PrependDouble(const String& name, double val);
  status_t ReplaceDouble(bool okayToAdd, const String& name, uint32 index, double val);
  status_t ReplaceDouble(bool okayToAdd, const String& name, double val) {
    return ReplaceDouble(okayToAdd, name, 0, val);
  }
  status_t FindDouble(const String& name, uint32 index, double& out) const;
  status_t FindDouble(const String& name, double& out) const { return FindDouble(name, 0, out); }

  // Pointers are stored as plain addresses; the Message never dereferences or frees them.
  status_t AddPointer(const String& name, const void* val);
  status_t PrependPointer(const String& name, const void* val);
  status_t ReplacePointer(bool okayToAdd, const String& name, uint32 index, const void* val);
  status_t ReplacePointer(bool okayToAdd, const String& name, const void* val) {
    return ReplacePointer(okayToAdd, name, 0, val);
  }
  status_t FindPointer(const String& name, uint32 index, void*& out) const;
  status_t FindPointer(const String& name, void*& out) const { return FindPointer(name, 0, out); }

  status_t AddString(const String& name, const String& val);
  status_t PrependString(const String& name, const String& val);
  status_t ReplaceString(bool okayToAdd, const String& name, uint32 index, const String& val);
  status_t ReplaceString(bool okayToAdd, const String& name, const String& val) {
    return ReplaceString(okayToAdd, name, 0, val);
  }
  // The same taking a C text (null reads as ""): -1 when the text cannot be copied for lack of
  // memory, where the implicit conversion to String would quietly store an empty text.
  status_t AddString(const String& name, const char* val);
  status_t PrependString(const String& name, const char* val);
  status_t ReplaceString(bool okayToAdd, const String& name, uint32 index, const char* val);
  status_t ReplaceString(bool okayToAdd, const String& name, const char* val) {
    return ReplaceString(okayToAdd, name, 0, val);
  }
  // FindString into a String copies the text; the pointer form gives the stored characters ("" for
  // an empty value), valid until the field changes.
  status_t FindString(const String& name, uint32 index, String& out) const;
  status_t FindString(const String& name, String& out) const { return FindString(name, 0, out); }
  status_t FindString(const String& name, uint32 index, const char*& out) const;
  status_t FindString(const String& name, const char*& out) const {
    return FindString(name, 0, out);
  }

  status_t AddPoint(const String& name, const Point& val);
  status_t PrependPoint(const String& name, const Point& val);
  status_t ReplacePoint(bool okayToAdd, const String& name, uint32 index, const Point& val);
  status_t ReplacePoint(bool okayToAdd, const String& name, const Point& val) {
    return ReplacePoint(okayToAdd, name, 0, val);
  }
  status_t FindPoint(const String& name, uint32 index, Point& out) const;
  status_t FindPoint(const String& name, Point& out) const { return FindPoint(name, 0, out); }

  status_t AddRect(const String& name, const Rect& val);
  status_t PrependRect(const String& name, const Rect& val);
  status_t ReplaceRect(bool okayToAdd, const String& name, uint32 index, const Rect& val);
  status_t ReplaceRect(bool okayToAdd, const String& name, const Rect& val) {
    return ReplaceRect(okayToAdd, name, 0, val);
  }
  status_t FindRect(const String& name, uint32 index, Rect& out) const;
  status_t FindRect(const String& name, Rect& out) const { return FindRect(name, 0, out); }

  // Nested Messages are shared, not copied; a null reference is refused with B_ERROR.
  status_t AddMessage(const String& name, const MessageRef& val);
  status_t PrependMessage(const String& name, const MessageRef& val);
  status_t ReplaceMessage(bool okayToAdd, const String& name, uint32 index, const MessageRef& val);
  status_t ReplaceMessage(bool okayToAdd, const String& name, const MessageRef& val) {
    return ReplaceMessage(okayToAdd, name, 0, val);
  }
  // FindMessage into a MessageRef shares the stored Message; into a Message it assigns the stored
  // Message to out (B_ERROR when the stored reference is null).
  status_t FindMessage(const String& name, uint32 index, MessageRef& out) const;
  status_t FindMessage(const String& name, MessageRef& out) const {
    return FindMessage(name, 0, out);
  }
  status_t FindMessage(const String& name, uint32 index, Message& out) const;
  status_t FindMessage(const String& name, Message& out) const { return FindMessage(name, 0, out); }

  // Tags: counted references to any local object, shared and never flattened; null is refused.
  status_t AddTag(const String& name, const RefCountableRef& val);
  status_t PrependTag(const String& name, const RefCountableRef& val);
  status_t ReplaceTag(bool okayToAdd, const String& name, uint32 index, const RefCountableRef& val);
  status_t ReplaceTag(bool okayToAdd, const String& name, const RefCountableRef& val) {
    return ReplaceTag(okayToAdd, name, 0, val);
  }
  status_t FindTag(const String& name, uint32 index, RefCountableRef& out) const;
  status_t FindTag(const String& name, RefCountableRef& out) const { return FindTag(name, 0, out); }

  // Flat references: the object is stored under its own TypeCode() and shared, not copied. A null
  // reference and a String ('CSTR') are refused; a Message ('MSGG') is added as a nested Message.
  status_t AddFlat(const String& name, const FlatCountableRef& ref);
  status_t PrependFlat(const String& name, const FlatCountableRef& ref);
  status_t ReplaceFlat(bool okayToAdd, const String& name, uint32 index,
                       const FlatCountableRef& ref);
  // FindFlat into a reference shares the stored object of a raw, application-code or nested-Message
  // field (any type code); other fields give B_ERROR.
  status_t FindFlat(const String& name, uint32 index, FlatCountableRef& out) const;

  // Flattenable values by copy: strings, points and rectangles are stored as such, a Message as a
  // pooled copy, any other object as a pooled ByteBuffer holding its flattened bytes under its
  // TypeCode(). FindFlat into an object sets it from the stored value when the object's
  // AllowsTypeCode accepts the field's type (pointer and tag fields give B_ERROR).
  status_t AddFlat(const String& name, const Flattenable& val);
  status_t PrependFlat(const String& name, const Flattenable& val);
  status_t ReplaceFlat(bool okayToAdd, const String& name, uint32 index, const Flattenable& val);
  status_t FindFlat(const String& name, uint32 index, Flattenable& out) const;
  status_t FindFlat(const String& name, Flattenable& out) const { return FindFlat(name, 0, out); }

  // ----- Raw items. AddData/PrependData add numBytes bytes of items of typeCode: for 'CSTR' data
  // is one NUL-terminated text (null: ""); for a code of element size 0 (raw and application codes)
  // the block is one item, stored as a new pooled ByteBuffer; otherwise numBytes must be a multiple
  // of GetElementSize(typeCode) and each item is added in block order (prepended items end up in
  // reverse order). Null data adds default items (0, "", null references, (0,0), (0,0,-1,-1)).
  // B_ERROR for 0 bytes, a size that is not a whole number of items, or a type conflict.
  status_t AddData(const String& name, uint32 typeCode, const void* data, uint32 numBytes);
  status_t PrependData(const String& name, uint32 typeCode, const void* data, uint32 numBytes);

  // ReplaceData: the k-th item of the block replaces the value at index + k; with okayToAdd, a
  // missing field or an index at or past the end appends the block as AddData does.
  status_t ReplaceData(bool okayToAdd, const String& name, uint32 typeCode, uint32 index,
                       const void* data, uint32 numBytes);

  // FindData: a pointer to the stored item at index and its byte count (numBytes may be null):
  // 'CSTR' gives the characters and length + 1; a code of non-zero element size the item and that
  // size; any other code the bytes of a stored ByteBuffer (B_ERROR when the item is not a
  // ByteBuffer or holds no block). The pointer is valid until the field changes. FindDataPointer
  // gives the same pointer for writing in place.
  status_t FindData(const String& name, uint32 typeCode, uint32 index, const void** data,
                    uint32* numBytes) const;
  status_t FindData(const String& name, uint32 typeCode, const void** data,
                    uint32* numBytes) const {
    return FindData(name, typeCode, 0, data, numBytes);
  }
  status_t FindDataPointer(const String& name, uint32 typeCode, uint32 index, void** data,
                           uint32* numBytes) const;

  // ----- Fields.

  // GetArray: the field's array, owned by this Message and valid until the field is removed; null
  // when absent or of another type (TYPE_CODE_ANY matches any type). Include MessageFields.h to
  // use it. GetArrayRef: a counted reference to the same array.
  AbstractDataArray* GetArray(const String& name, uint32 typeCode = TYPE_CODE_ANY) const;
  AbstractDataArrayRef GetArrayRef(const String& name, uint32 typeCode = TYPE_CODE_ANY) const;

  // GetOrCreateArray: the field's array when it exists with exactly typeCode; null when a field of
  // that name has another type; otherwise a new pooled array of the class for typeCode, added as
  // the last field (null when none can be had).
  AbstractDataArray* GetOrCreateArray(const String& name, uint32 typeCode);

  // GetInfo: B_NO_ERROR and the field's type code, value count and fixed-size flag (each out
  // optional); B_ERROR when there is no such field.
  status_t GetInfo(const String& name, uint32* typeCode = nullptr, uint32* numValues = nullptr,
                   bool* fixedSize = nullptr) const;

  // GetNumValuesInName: the field's value count, 0 when absent or of another type.
  uint32 GetNumValuesInName(const String& name, uint32 typeCode = TYPE_CODE_ANY) const;

  // HasName: whether a field of that name (and type) exists.
  bool HasName(const String& name, uint32 typeCode = TYPE_CODE_ANY) const {
    return GetArray(name, typeCode) != nullptr;
  }

  // CountNames: the number of fields, or of fields of one type.
  uint32 CountNames(uint32 typeCode = TYPE_CODE_ANY) const;
  bool HasNames(uint32 typeCode = TYPE_CODE_ANY) const { return CountNames(typeCode) > 0; }

  status_t RemoveName(const String& name);

  // RemoveData: removes the value at index of the field (any type); removes the field when it
  // becomes empty.
  status_t RemoveData(const String& name, uint32 index = 0);

  // Rename: any field already named newName is removed, then the field goes under newName as the
  // last field (renaming to its own name moves it to the end). B_ERROR when oldName is absent.
  status_t Rename(const String& oldName, const String& newName);

  // CopyName: clones the field (values copied, references shared) into target as its last field,
  // replacing any field of that name there. MoveName: moves the field's array itself into target.
  // B_ERROR when the field is absent or target's table cannot grow.
  status_t CopyName(const String& name, Message& target) const;
  status_t MoveName(const String& name, Message& target);

  // GetElementSize: bytes of one stored item of typeCode as the raw-data operations see it; 0 for
  // codes whose items are variable-sized ByteBuffers ('RAWT', 'MTAG', 'ANYT', application codes).
  static uint32 GetElementSize(uint32 typeCode);

  // Clear: removes every field; with releaseCachedBuffers the table also frees its storage.
  void Clear(bool releaseCachedBuffers = false);

  // SwapContents: exchanges what codes and field tables with other.
  void SwapContents(Message& other);

  // GetFieldNameIterator: see MessageFieldNameIterator.
  MessageFieldNameIterator GetFieldNameIterator(uint32 typeCode = TYPE_CODE_ANY,
                                                uint32 flags = 0) const {
    return MessageFieldNameIterator(*this, typeCode, flags);
  }

  // ----- Text. AddToString appends one header line, then per field one entry line and its item
  // lines, each line indented by indent spaces; with recurse, nested Messages follow their item
  // line at indent + 3. ToString returns that text; PrintToStream writes it to standard output.
  void AddToString(String& target, bool recurse = true, int32 indent = 0) const;
  String ToString(bool recurse = true, int32 indent = 0) const;
  void PrintToStream(bool recurse = true, int32 indent = 0) const;

  // The field table itself, for code that walks names and arrays together (read only).
  const FieldTable& GetFieldTable() const { return _entries; }

 protected:
  // CopyFromImplementation: assignment when source is a Message (B_ERROR when a field could not
  // be cloned and was left out; the other fields are copied), otherwise the default (flatten
  // source and Unflatten the bytes, so a ByteBuffer is read as a flattened Message).
  status_t CopyFromImplementation(const Flattenable& source) override;

 private:
  friend class MessageDataArray;

  // AssignFrom: operator='s work; B_ERROR when any field of rhs was left out because its clone
  // or its insertion failed.
  status_t AssignFrom(const Message& rhs);
  AbstractDataArray* GetArrayExact(const String& name, uint32 typeCode) const;
  status_t AddItem(const String& name, uint32 typeCode, const void* item, uint32 numBytes,
                   bool prepend);
  status_t ReplaceItem(bool okayToAdd, const String& name, uint32 typeCode, uint32 index,
                       const void* item, uint32 numBytes);
  status_t FindDataItemAux(const String& name, uint32 index, uint32 typeCode, void* dest,
                           uint32 numBytes) const;
  status_t AddDataAux(const String& name, const void* data, uint32 numBytes, uint32 typeCode,
                      bool prepend);
  status_t ReplaceDataAux(const String& name, uint32 typeCode, uint32 index, const void* data,
                          uint32 numBytes);
  status_t AddFlatRef(const String& name, const FlatCountableRef& ref, uint32 typeCode,
                      bool prepend);
  status_t AddFlatRefAux(const String& name, const FlatCountableRef& ref, bool prepend);
  status_t AddFlatAux(const String& name, const Flattenable& val, bool prepend);
  status_t AddFlatBuffer(const String& name, const Flattenable& val, uint32 typeCode, bool prepend);
  status_t UnflattenAux(const uint8* buffer, uint32 numBytes);
  void DropFieldsFrom(uint32 numKept);
  uint32 FlattenAux(uint8* buffer) const;

  // RecycleForPool: the message pool's recycle step (see GetMessagePool).
  static void RecycleForPool(Message* msg, void* userData);
  friend ObjectPool<Message>& GetMessagePool();

  FieldTable _entries;
  // The fields of the Message's last use before it was recycled, emptied, in their order; never
  // seen through the interface. Unflatten of an empty Message takes them as its fields to refill.
  FieldTable _recycledFields;
};

}  // namespace korvel

#endif
