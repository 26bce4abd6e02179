/*
 * Checks how a Message stores typed values under names, from plain add, find and replace through
 * raw data, flattened objects, renaming, copying, comparison and iteration to pooling and failed
 * allocations. Steps that later checks depend on use ASSERT, which ends the test at once, while
 * the outcomes under test mostly use EXPECT. Process-wide state is shared between tests: the
 * message pool, the data array pools and the failing-allocation setting. Tests that need a known
 * pool state therefore flush the cached objects first, and tests that make allocations fail set
 * the count back to 0 before checking results.
 */
#include "korvel/message/Message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/message/MessageFields.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Returns the names in iteration order, so a test can compare the set and the order of fields in
// one step. Each name is copied into a std::string, so the result stays usable after the Message
// changes. The default type lets fields of different types through.
std::vector<std::string> FieldNames(const Message& msg, uint32 type = TYPE_CODE_ANY) {
  std::vector<std::string> names;
  MessageFieldNameIterator it(msg, type);
  for (const String* n = it.GetNextFieldNameString(); n != nullptr;
       n = it.GetNextFieldNameString()) {
    names.push_back(n->Cstr());
  }
  return names;
}

using Names = std::vector<std::string>;

// In a big-endian reading the first character is the highest byte, so "BOOL" is 0x424F4F4C.
// Spelling each code out as text pins the constant, and a changed value fails here.
TEST(Message, TypeCodesAreTheBigEndianReadingOfTheirCharacters) {
  EXPECT_EQ(FourCC("ANYT"), TYPE_CODE_ANY);
  EXPECT_EQ(FourCC("BOOL"), TYPE_CODE_BOOL);
  EXPECT_EQ(FourCC("BYTE"), TYPE_CODE_INT8);
  EXPECT_EQ(FourCC("SHRT"), TYPE_CODE_INT16);
  EXPECT_EQ(FourCC("LONG"), TYPE_CODE_INT32);
  EXPECT_EQ(FourCC("LLNG"), TYPE_CODE_INT64);
  EXPECT_EQ(FourCC("FLOT"), TYPE_CODE_FLOAT);
  EXPECT_EQ(FourCC("DBLE"), TYPE_CODE_DOUBLE);
  EXPECT_EQ(FourCC("PNTR"), TYPE_CODE_POINTER);
  EXPECT_EQ(FourCC("CSTR"), TYPE_CODE_STRING);
  EXPECT_EQ(FourCC("BPNT"), TYPE_CODE_POINT);
  EXPECT_EQ(FourCC("RECT"), TYPE_CODE_RECT);
  EXPECT_EQ(FourCC("MSGG"), TYPE_CODE_MESSAGE);
  EXPECT_EQ(FourCC("MTAG"), TYPE_CODE_TAG);
  EXPECT_EQ(FourCC("RAWT"), TYPE_CODE_RAW);
}

TEST(Message, EveryValueTypeIsAddedPrependedReplacedAndFound) {
  Message msg;
  int x = 0, y = 0;
  ASSERT_EQ(B_NO_ERROR, msg.AddBool("b", true));
  // Prepending puts false at index 0 and pushes the earlier true to index 1, which is why the
  // lookup at index 0 below expects false.
  ASSERT_EQ(B_NO_ERROR, msg.PrependBool("b", false));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt8("i8", 8));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt16("i16", -16));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("i32", 32));
  ASSERT_EQ(B_NO_ERROR, msg.PrependInt32("i32", 31));
  // The value needs more than 32 bits, so a path that narrowed it to int32 would lose it and fail
  // the check below.
  ASSERT_EQ(B_NO_ERROR, msg.AddInt64("i64", -(1LL << 40)));
  ASSERT_EQ(B_NO_ERROR, msg.AddFloat("f", 1.5f));
  ASSERT_EQ(B_NO_ERROR, msg.AddDouble("d", 2.25));
  ASSERT_EQ(B_NO_ERROR, msg.AddPointer("p", &x));
  // The replacement points to a different variable, so the later comparison with &y can tell a
  // real replace from one that did nothing.
  ASSERT_EQ(B_NO_ERROR, msg.ReplacePointer(false, "p", 0, &y));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", "one"));
  ASSERT_EQ(B_NO_ERROR, msg.PrependString("s", "zero"));
  ASSERT_EQ(B_NO_ERROR, msg.AddPoint("pt", Point(1, 2)));
  ASSERT_EQ(B_NO_ERROR, msg.AddRect("r", Rect(1, 2, 3, 4)));
  ASSERT_EQ(B_NO_ERROR, msg.ReplaceRect(false, "r", 0, Rect(5, 6, 7, 8)));

  // The output variables start with values other than the expected ones. A Find that reported
  // success without writing would be caught; b starts true for that reason, as false is expected.
  bool b = true;
  int8 i8 = 0;
  int16 i16 = 0;
  int32 i32 = 0;
  int64 i64 = 0;
  float f = 0;
  double d = 0;
  void* p = nullptr;
  const char* s = nullptr;
  Point pt;
  Rect r;
  EXPECT_EQ(B_NO_ERROR, msg.FindBool("b", 0, b));
  EXPECT_FALSE(b);
  EXPECT_EQ(B_NO_ERROR, msg.FindInt8("i8", i8));
  EXPECT_EQ(8, i8);
  EXPECT_EQ(B_NO_ERROR, msg.FindInt16("i16", i16));
  EXPECT_EQ(-16, i16);
  // The field holds 31, 32 after the prepend, so index 1 is the value that was added first.
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("i32", 1, i32));
  EXPECT_EQ(32, i32);
  EXPECT_EQ(B_NO_ERROR, msg.FindInt64("i64", i64));
  EXPECT_EQ(-(1LL << 40), i64);
  EXPECT_EQ(B_NO_ERROR, msg.FindFloat("f", f));
  // 1.5 and 2.25 have exact binary forms, so comparing with plain equality is sound and needs no
  // tolerance.
  EXPECT_EQ(1.5f, f);
  EXPECT_EQ(B_NO_ERROR, msg.FindDouble("d", d));
  EXPECT_EQ(2.25, d);
  EXPECT_EQ(B_NO_ERROR, msg.FindPointer("p", p));
  EXPECT_EQ(&y, p);
  EXPECT_EQ(B_NO_ERROR, msg.FindString("s", 0, s));
  EXPECT_STREQ("zero", s);
  EXPECT_EQ(B_NO_ERROR, msg.FindPoint("pt", pt));
  EXPECT_EQ(Point(1, 2), pt);
  EXPECT_EQ(B_NO_ERROR, msg.FindRect("r", r));
  EXPECT_EQ(Rect(5, 6, 7, 8), r);
}

// A caller may preset a default and ignore the status, because a failed Find does not touch its
// output: v stays 99 and h stays 7.
TEST(Message, FindLeavesOutUnchangedForAbsentNamesOtherTypesAndBadIndexes) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 1));
  int32 v = 99;
  EXPECT_EQ(B_ERROR, msg.FindInt32("nope", v));
  // The field has one value, so index 1 is the first index out of range.
  EXPECT_EQ(B_ERROR, msg.FindInt32("a", 1, v));
  int16 h = 7;
  // The stored value 1 would fit an int16, but the lookup goes by the field's type and does no
  // number conversion.
  EXPECT_EQ(B_ERROR, msg.FindInt16("a", h));
  EXPECT_EQ(99, v);
  EXPECT_EQ(7, h);
}

// A name holds values of one type. The three calls try to get an int32 into a string field from
// the back, from the front and by index, and the field must come through with its single string.
TEST(Message, AddingAnotherTypeUnderAnExistingNameFailsAndKeepsTheField) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", "keep"));
  EXPECT_EQ(B_ERROR, msg.AddInt32("s", 1));
  EXPECT_EQ(B_ERROR, msg.PrependInt32("s", 1));
  // Permission to add covers a missing value or name, not a change of type, so this fails even
  // with true.
  EXPECT_EQ(B_ERROR, msg.ReplaceInt32(true, "s", 0, 1));
  EXPECT_EQ(1u, msg.GetNumValuesInName("s", TYPE_CODE_STRING));
  String s;
  EXPECT_EQ(B_NO_ERROR, msg.FindString("s", s));
  EXPECT_EQ(String("keep"), s);
}

TEST(Message, ReplaceAtTheEndAppendsOnlyWhenOkayToAdd) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 1));
  // Index 1 equals the number of values, so there is nothing to overwrite, and false forbids
  // appending.
  EXPECT_EQ(B_ERROR, msg.ReplaceInt32(false, "a", 1, 2));
  EXPECT_EQ(B_ERROR, msg.ReplaceInt32(false, "missing", 0, 2));
  EXPECT_EQ(1u, msg.GetNumValuesInName("a"));
  EXPECT_EQ(B_NO_ERROR, msg.ReplaceInt32(true, "a", 1, 2));
  // The index is not kept as a position when the value has to be added: index 5 under a new name
  // gives a field with one value, not six.
  EXPECT_EQ(B_NO_ERROR, msg.ReplaceInt32(true, "missing", 5, 3));
  EXPECT_EQ(2u, msg.GetNumValuesInName("a"));
  EXPECT_EQ(1u, msg.GetNumValuesInName("missing"));
}

// The replace calls pass true, so it is the null reference that makes them fail and not a missing
// field. The final count shows that no refused call left an empty field behind.
TEST(Message, NullReferencesAreRefused) {
  Message msg;
  EXPECT_EQ(B_ERROR, msg.AddMessage("m", MessageRef()));
  EXPECT_EQ(B_ERROR, msg.PrependMessage("m", MessageRef()));
  EXPECT_EQ(B_ERROR, msg.ReplaceMessage(true, "m", 0, MessageRef()));
  EXPECT_EQ(B_ERROR, msg.AddTag("t", RefCountableRef()));
  EXPECT_EQ(B_ERROR, msg.PrependTag("t", RefCountableRef()));
  EXPECT_EQ(B_ERROR, msg.ReplaceTag(true, "t", 0, RefCountableRef()));
  EXPECT_EQ(B_ERROR, msg.AddFlat("f", FlatCountableRef()));
  EXPECT_EQ(B_ERROR, msg.PrependFlat("f", FlatCountableRef()));
  EXPECT_EQ(B_ERROR, msg.ReplaceFlat(true, "f", 0, FlatCountableRef()));
  EXPECT_EQ(0u, msg.CountNames());
}

TEST(Message, NestedMessagesAndTagsAreSharedNotCopied) {
  MessageRef child = GetMessageFromPool(1);
  RefCountableRef tag(GetByteBufferFromPool());
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("m", child));
  ASSERT_EQ(B_NO_ERROR, msg.AddTag("t", tag));
  MessageRef found;
  RefCountableRef foundTag;
  ASSERT_EQ(B_NO_ERROR, msg.FindMessage("m", found));
  ASSERT_EQ(B_NO_ERROR, msg.FindTag("t", foundTag));
  // Calling a reference gives its raw pointer, so equal pointers prove that the Message handed
  // back the same object it was given.
  EXPECT_EQ(child(), found());
  EXPECT_EQ(tag(), foundTag());
  // This overload fills a caller's Message instead of handing out a reference; the what value of 1
  // shows that the child's content arrived.
  Message copied;
  ASSERT_EQ(B_NO_ERROR, msg.FindMessage("m", copied));
  EXPECT_EQ(1u, copied.what);
}

TEST(Message, FindMessageIntoAMessageFailsForAStoredNullReference) {
  Message msg;
  // AddMessage refuses null references, so the test goes through AddData, where a null data
  // pointer with the size of one item stores one default, and hence null, MessageRef.
  ASSERT_EQ(B_NO_ERROR, msg.AddData("m", TYPE_CODE_MESSAGE, nullptr, sizeof(MessageRef)));
  Message out(5);
  EXPECT_EQ(B_ERROR, msg.FindMessage("m", out));
  // The what value of 5 must survive, since a failed lookup may not clear the caller's Message.
  EXPECT_EQ(5u, out.what);
}

// For a fixed-size type the byte count is divided into items: 12 bytes make three int32 values,
// while 10 bytes would leave two over and are refused as a whole. Raw data has no item size, so
// the same 10 bytes are stored as one item. Zero bytes are refused for both.
TEST(Message, AddDataSplitsFixedSizeItemsAndRefusesPartialOnes) {
  Message msg;
  const int32 values[3] = {1, 2, 3};
  EXPECT_EQ(B_NO_ERROR, msg.AddData("l", TYPE_CODE_INT32, values, 12));
  EXPECT_EQ(3u, msg.GetNumValuesInName("l"));
  EXPECT_EQ(B_ERROR, msg.AddData("l2", TYPE_CODE_INT32, values, 10));
  EXPECT_EQ(B_ERROR, msg.AddData("l", TYPE_CODE_INT32, values, 0));
  EXPECT_EQ(B_ERROR, msg.AddData("raw", TYPE_CODE_RAW, values, 0));
  EXPECT_EQ(3u, msg.GetNumValuesInName("l"));
  EXPECT_EQ(B_NO_ERROR, msg.AddData("raw", TYPE_CODE_RAW, values, 10));
  const void* data = nullptr;
  uint32 n = 0;
  ASSERT_EQ(B_NO_ERROR, msg.FindData("raw", TYPE_CODE_RAW, &data, &n));
  EXPECT_EQ(10u, n);
  EXPECT_EQ(0, std::memcmp(values, data, 10));
}

// Items go to the front one at a time, so the last one given ends up first: 9, then 1 9, then 2 1
// 9.
TEST(Message, PrependDataPutsItemsAtTheFrontInReverseOrder) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("l", 9));
  const int32 values[2] = {1, 2};
  ASSERT_EQ(B_NO_ERROR, msg.PrependData("l", TYPE_CODE_INT32, values, sizeof(values)));
  int32 v[3] = {};
  for (uint32 i = 0; i < 3; i++) ASSERT_EQ(B_NO_ERROR, msg.FindInt32("l", i, v[i]));
  EXPECT_EQ(2, v[0]);
  EXPECT_EQ(1, v[1]);
  EXPECT_EQ(9, v[2]);
}

TEST(Message, ReplaceDataOverwritesFromTheIndexOn) {
  Message msg;
  const int32 start[4] = {0, 1, 2, 3};
  ASSERT_EQ(B_NO_ERROR, msg.AddData("l", TYPE_CODE_INT32, start, sizeof(start)));
  const int32 repl[2] = {10, 20};
  // Two items written from index 1 turn 0 1 2 3 into 0 10 20 3; index 3 is checked to show that
  // the write stops there.
  ASSERT_EQ(B_NO_ERROR, msg.ReplaceData(false, "l", TYPE_CODE_INT32, 1, repl, sizeof(repl)));
  int32 v = 0;
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("l", 1, v));
  EXPECT_EQ(10, v);
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("l", 2, v));
  EXPECT_EQ(20, v);
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("l", 3, v));
  EXPECT_EQ(3, v);
  // Running past the end replaces what it can, then fails.
  EXPECT_EQ(B_ERROR, msg.ReplaceData(false, "l", TYPE_CODE_INT32, 3, repl, sizeof(repl)));
  // From index 3 the 10 still fits, but the 20 would need index 4, which a field of four values
  // lacks. The 10 stays although the call failed, so a caller cannot take an error to mean that
  // nothing changed.
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("l", 3, v));
  EXPECT_EQ(10, v);
  EXPECT_EQ(4u, msg.GetNumValuesInName("l"));
}

TEST(Message, RawDataOfStringsIsOneBoundedText) {
  Message msg;
  // Unlike numbers, string bytes are not split into several values: each call adds one string. The
  // 6 bytes here are five letters and the closing NUL.
  ASSERT_EQ(B_NO_ERROR, msg.AddData("s", TYPE_CODE_STRING, "hello", 6));
  ASSERT_EQ(B_NO_ERROR, msg.AddData("s", TYPE_CODE_STRING, "abcdef", 3));  // no NUL in 3 bytes
  const void* data = nullptr;
  uint32 n = 0;
  ASSERT_EQ(B_NO_ERROR, msg.FindData("s", TYPE_CODE_STRING, 0, &data, &n));
  EXPECT_STREQ("hello", static_cast<const char*>(data));
  // The reported size counts the closing NUL, so it matches the 6 bytes that were passed in.
  EXPECT_EQ(6u, n);
  ASSERT_EQ(B_NO_ERROR, msg.FindData("s", TYPE_CODE_STRING, 1, &data, &n));
  // The text was cut at the given 3 bytes and closed with a NUL of its own, so it reads as "abc"
  // and not "abcdef".
  EXPECT_STREQ("abc", static_cast<const char*>(data));
  ASSERT_EQ(B_NO_ERROR, msg.ReplaceData(false, "s", TYPE_CODE_STRING, 1, "xy", 3));
  const char* s = nullptr;
  ASSERT_EQ(B_NO_ERROR, msg.FindString("s", 1, s));
  EXPECT_STREQ("xy", s);
}

TEST(Message, FindStringOfAnEmptyValueGivesAnEmptyText) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", ""));
  const char* text = nullptr;
  ASSERT_EQ(B_NO_ERROR, msg.FindString("s", text));
  // Callers can pass the result on as a C string without a null check, since an empty value gives
  // a pointer to a NUL and not a null pointer.
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("", text);
}

TEST(Message, FindDataPointerAllowsChangingAValueInPlace) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt16("h", 1));
  void* p = nullptr;
  uint32 n = 0;
  // The pointer leads to the value inside the Message and not to a copy, so the 77 written through
  // it must show up in the next FindInt16.
  ASSERT_EQ(B_NO_ERROR, msg.FindDataPointer("h", TYPE_CODE_INT16, 0, &p, &n));
  EXPECT_EQ(2u, n);
  *static_cast<int16*>(p) = 77;
  int16 v = 0;
  EXPECT_EQ(B_NO_ERROR, msg.FindInt16("h", v));
  EXPECT_EQ(77, v);
  EXPECT_EQ(B_ERROR, msg.FindDataPointer("h", TYPE_CODE_INT16, 1, &p, &n));
}

// The sizes are those of the objects held in memory. For strings that is sizeof(String), whatever
// the length of the text.
TEST(Message, ElementSizesFollowTheStoredItems) {
  EXPECT_EQ(1u, Message::GetElementSize(TYPE_CODE_BOOL));
  EXPECT_EQ(1u, Message::GetElementSize(TYPE_CODE_INT8));
  EXPECT_EQ(2u, Message::GetElementSize(TYPE_CODE_INT16));
  EXPECT_EQ(4u, Message::GetElementSize(TYPE_CODE_INT32));
  EXPECT_EQ(4u, Message::GetElementSize(TYPE_CODE_FLOAT));
  EXPECT_EQ(8u, Message::GetElementSize(TYPE_CODE_INT64));
  EXPECT_EQ(8u, Message::GetElementSize(TYPE_CODE_DOUBLE));
  EXPECT_EQ(sizeof(void*), Message::GetElementSize(TYPE_CODE_POINTER));
  EXPECT_EQ(sizeof(Point), Message::GetElementSize(TYPE_CODE_POINT));
  EXPECT_EQ(sizeof(Rect), Message::GetElementSize(TYPE_CODE_RECT));
  EXPECT_EQ(sizeof(String), Message::GetElementSize(TYPE_CODE_STRING));
  EXPECT_EQ(sizeof(MessageRef), Message::GetElementSize(TYPE_CODE_MESSAGE));
  // These codes have no fixed item size and give 0, so code that divides a byte count by the
  // result must deal with 0 first.
  for (uint32 code : {TYPE_CODE_TAG, TYPE_CODE_RAW, TYPE_CODE_ANY, FourCC("abcd")}) {
    EXPECT_EQ(0u, Message::GetElementSize(code));
  }
}

// Pt3: an application type whose byte form is three little-endian int32 values.
class Pt3 : public FlatCountable {
 public:
  int32 v[3] = {0, 0, 0};
  bool IsFixedSize() const override { return true; }
  // This code matches none of the built-in types checked above, which makes the Message treat the
  // object as an application type.
  uint32 TypeCode() const override { return FourCC("abcd"); }
  uint32 FlattenedSize() const override { return 12; }
  // The caller must supply at least FlattenedSize() bytes, as no length is passed to check
  // against.
  void Flatten(uint8* buffer) const override {
    // The cast to uint32 keeps the bit pattern: -2 becomes 0xFFFFFFFE and is written as FE FF FF
    // FF. Unflatten casts back and gets -2 again.
    for (int i = 0; i < 3; i++) WriteLE32(buffer + 4 * i, static_cast<uint32>(v[i]));
  }
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override {
    // The length is checked before anything is read; a shorter buffer would otherwise be read past
    // its end. On failure v keeps its old values.
    if (numBytes != 12) return B_ERROR;
    for (int i = 0; i < 3; i++) v[i] = static_cast<int32>(ReadLE32(buffer + 4 * i));
    return B_NO_ERROR;
  }
};

TEST(Message, AddFlatOfAnApplicationObjectStoresItsBytesAndFindFlatRestoresIt) {
  Pt3 original;
  original.v[0] = 1;
  original.v[1] = -2;
  original.v[2] = 3;
  Message msg;
  // Passed by value, the object is flattened at this point, and the Message keeps a ByteBuffer
  // filed under the object's own type code.
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("obj", original));
  EXPECT_TRUE(msg.HasName("obj", FourCC("abcd")));
  FlatCountableRef stored;
  ASSERT_EQ(B_NO_ERROR, msg.FindFlat("obj", 0, stored));
  EXPECT_NE(nullptr, dynamic_cast<ByteBuffer*>(stored()));
  Pt3 restored;
  // Given an object and not a reference, FindFlat rebuilds the values from the stored bytes, so
  // the negative number has to survive the round trip.
  ASSERT_EQ(B_NO_ERROR, msg.FindFlat("obj", restored));
  EXPECT_EQ(-2, restored.v[1]);
  EXPECT_EQ(3, restored.v[2]);
  Point wrongType;
  EXPECT_EQ(B_ERROR, msg.FindFlat("obj", wrongType));
}

// Contrast with adding by value: given a reference, the Message stores the object itself and does
// no flattening, so later changes to the object show through.
TEST(Message, AddFlatByReferenceSharesTheObject) {
  Ref<Pt3> obj(new Pt3);
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("obj", FlatCountableRef(obj)));
  obj->v[0] = 42;  // seen through the message: the object itself is stored
  FlatCountableRef stored;
  ASSERT_EQ(B_NO_ERROR, msg.FindFlat("obj", 0, stored));
  EXPECT_EQ(obj(), stored());
  Ref<Pt3> other(new Pt3);
  EXPECT_EQ(B_NO_ERROR, msg.ReplaceFlat(false, "obj", 0, FlatCountableRef(other)));
  ASSERT_EQ(B_NO_ERROR, msg.FindFlat("obj", 0, stored));
  EXPECT_EQ(other(), stored());
  // Only index 0 exists and adding is not allowed, so the replace has nothing to act on.
  EXPECT_EQ(B_ERROR, msg.ReplaceFlat(false, "obj", 1, FlatCountableRef(other)));
  // A Message given as a flat reference becomes a nested Message.
  const MessageRef child = GetMessageFromPool(4);
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("m", FlatCountableRef(child)));
  MessageRef found;
  ASSERT_EQ(B_NO_ERROR, msg.FindMessage("m", found));
  EXPECT_EQ(child(), found());
}

// Values of built-in types passed through the flat interface land in the ordinary typed fields.
// That is why FindPoint and FindMessage can read what AddFlat stored.
TEST(Message, AddFlatByValueStoresPointsRectsStringsAndMessagesAsThemselves) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("p", Point(3, 4)));
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("r", Rect(1, 1, 2, 2)));
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("s", String("txt")));
  Message child(77);
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("m", child));
  Point p;
  EXPECT_EQ(B_NO_ERROR, msg.FindPoint("p", p));
  EXPECT_EQ(Point(3, 4), p);
  Point viaFlat;
  EXPECT_EQ(B_NO_ERROR, msg.FindFlat("p", viaFlat));
  EXPECT_EQ(Point(3, 4), viaFlat);
  EXPECT_TRUE(msg.HasName("r", TYPE_CODE_RECT));
  String s;
  EXPECT_EQ(B_NO_ERROR, msg.FindFlat("s", s));
  EXPECT_EQ(String("txt"), s);
  MessageRef stored;
  ASSERT_EQ(B_NO_ERROR, msg.FindMessage("m", stored));
  EXPECT_EQ(77u, stored->what);
  // Passing by value must not leave the Message pointing at the caller's local object, so the
  // stored address has to differ from that of child.
  EXPECT_NE(&child, stored());  // a copy
  EXPECT_EQ(B_NO_ERROR, msg.ReplaceFlat(false, "p", 0, Point(5, 6)));
  EXPECT_EQ(B_NO_ERROR, msg.FindPoint("p", p));
  EXPECT_EQ(Point(5, 6), p);
}

TEST(Message, FindFlatGivesANumberItsLittleEndianBytes) {
  Message msg;
  // All four bytes differ, which makes the byte order visible: the stored form is 04 03 02 01.
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("l", 0x01020304));
  ByteBuffer buf;
  ASSERT_EQ(B_NO_ERROR, msg.FindFlat("l", buf));
  ASSERT_EQ(4u, buf.GetSize());
  EXPECT_EQ(0x04, buf.GetData()[0]);
  EXPECT_EQ(0x01, buf.GetData()[3]);
  int x = 0;
  ASSERT_EQ(B_NO_ERROR, msg.AddPointer("p", &x));
  // A pointer field has a value to find but cannot be had as bytes this way, so the call fails.
  EXPECT_EQ(B_ERROR, msg.FindFlat("p", buf));
}

TEST(Message, FieldInfoCountsAndRemoval) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 1));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 2));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("b", "x"));
  uint32 type = 0, count = 0;
  bool fixed = false;
  ASSERT_EQ(B_NO_ERROR, msg.GetInfo("a", &type, &count, &fixed));
  EXPECT_EQ(TYPE_CODE_INT32, type);
  EXPECT_EQ(2u, count);
  EXPECT_TRUE(fixed);
  // Null may be passed for results the caller does not want.
  ASSERT_EQ(B_NO_ERROR, msg.GetInfo("b", nullptr, nullptr, &fixed));
  EXPECT_FALSE(fixed);
  EXPECT_EQ(B_ERROR, msg.GetInfo("c"));
  // The name exists, but the type filter does not match its int32 values, so they count as 0.
  EXPECT_EQ(0u, msg.GetNumValuesInName("a", TYPE_CODE_STRING));
  EXPECT_EQ(0u, msg.GetNumValuesInName("c"));
  EXPECT_EQ(2u, msg.CountNames());
  EXPECT_EQ(1u, msg.CountNames(TYPE_CODE_STRING));
  // The string was the only value of "b", and removing it takes the name away too, as the next
  // count shows.
  EXPECT_EQ(B_NO_ERROR, msg.RemoveData("b"));
  EXPECT_EQ(1u, msg.CountNames());
  // Two values means the valid indexes are 0 and 1.
  EXPECT_EQ(B_ERROR, msg.RemoveData("a", 2));
  EXPECT_EQ(B_NO_ERROR, msg.RemoveName("a"));
  EXPECT_EQ(B_ERROR, msg.RemoveName("a"));
  EXPECT_EQ(0u, msg.CountNames());
}

TEST(Message, RenameReplacesTheTargetNameAndMovesTheFieldLast) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 1));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("b", 2));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("c", 3));
  // The old "c" is dropped and the field of "a" goes to the end under its new name. From a b c
  // this leaves b c, with "c" now holding 1.
  ASSERT_EQ(B_NO_ERROR, msg.Rename("a", "c"));
  EXPECT_EQ(Names({"b", "c"}), FieldNames(msg));
  int32 v = 0;
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("c", v));
  EXPECT_EQ(1, v);
  // Renaming a field to its own name succeeds without losing it, but still moves it to the end.
  ASSERT_EQ(B_NO_ERROR, msg.Rename("b", "b"));
  EXPECT_EQ(Names({"c", "b"}), FieldNames(msg));
  EXPECT_EQ(B_ERROR, msg.Rename("zz", "y"));
}

// Both arguments refer to strings inside the Message being changed. Rename must not read a name
// after it has removed the entry that owns it, or it would work on a dead string.
TEST(Message, RenameWorksWithNamesHeldByTheMessageItself) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("first", 1));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("second", 2));
  MessageFieldNameIterator it(msg);
  const String* first = it.GetNextFieldNameString();
  const String* second = it.GetNextFieldNameString();
  ASSERT_EQ(B_NO_ERROR, msg.Rename(*first, *second));
  EXPECT_EQ(Names({"second"}), FieldNames(msg));
}

TEST(Message, CopyNameClonesAndMoveNameMovesIntoTheTargetsLastPlace) {
  Message source, target;
  ASSERT_EQ(B_NO_ERROR, source.AddString("s", "v"));
  ASSERT_EQ(B_NO_ERROR, source.AddInt32("i", 1));
  ASSERT_EQ(B_NO_ERROR, target.AddInt32("s", 9));
  ASSERT_EQ(B_NO_ERROR, target.AddInt32("t", 0));
  // The target's own int32 field "s" is replaced, type included, and the new one goes last, so s t
  // becomes t s.
  ASSERT_EQ(B_NO_ERROR, source.CopyName("s", target));
  EXPECT_EQ(Names({"t", "s"}), FieldNames(target));
  EXPECT_TRUE(target.HasName("s", TYPE_CODE_STRING));
  // Different array addresses show that the copy has its own storage.
  EXPECT_NE(source.GetArray("s"), target.GetArray("s"));
  ASSERT_EQ(B_NO_ERROR, source.MoveName("i", target));
  EXPECT_EQ(Names({"s"}), FieldNames(source));
  EXPECT_EQ(Names({"t", "s", "i"}), FieldNames(target));
  EXPECT_EQ(B_ERROR, source.MoveName("i", target));
  EXPECT_EQ(B_ERROR, source.CopyName("i", target));
  // With source and target the same Message, the field must not be lost; it just moves to the end.
  ASSERT_EQ(B_NO_ERROR, target.MoveName("t", target));
  EXPECT_EQ(Names({"s", "i", "t"}), FieldNames(target));
}

TEST(Message, AssignmentClonesFieldsButSharesNestedMessages) {
  MessageRef child = GetMessageFromPool(1);
  Message source(5);
  ASSERT_EQ(B_NO_ERROR, source.AddMessage("m", child));
  ASSERT_EQ(B_NO_ERROR, source.AddInt32("i", 1));
  Message copy;
  ASSERT_EQ(B_NO_ERROR, copy.AddString("old", "gone"));
  // Assignment replaces the whole content, so the field "old" must be gone afterwards.
  copy = source;
  EXPECT_EQ(source, copy);
  EXPECT_FALSE(copy.HasName("old"));
  MessageRef viaCopy;
  ASSERT_EQ(B_NO_ERROR, copy.FindMessage("m", viaCopy));
  // A field added through the copy's reference appears in child, because assignment copies the
  // reference and not the nested Message. Plain values are separate, as the int32 check below
  // shows.
  ASSERT_EQ(B_NO_ERROR, viaCopy->AddBool("seen", true));
  EXPECT_TRUE(child->HasName("seen"));
  ASSERT_EQ(B_NO_ERROR, copy.ReplaceInt32(false, "i", 0, 2));
  int32 v = 0;
  EXPECT_EQ(B_NO_ERROR, source.FindInt32("i", v));
  EXPECT_EQ(1, v);
}

TEST(Message, EqualityIgnoresFieldOrderButNotValues) {
  Message a(1), b(1);
  ASSERT_EQ(B_NO_ERROR, a.AddInt32("x", 1));
  ASSERT_EQ(B_NO_ERROR, a.AddString("y", "s"));
  ASSERT_EQ(B_NO_ERROR, b.AddString("y", "s"));
  ASSERT_EQ(B_NO_ERROR, b.AddInt32("x", 1));
  EXPECT_TRUE(a == b);
  // With true the values are compared as well; with false a field that differs only in its value
  // still counts as present, as the check after the replace shows.
  EXPECT_TRUE(a.FieldsAreSubsetOf(b, true));
  ASSERT_EQ(B_NO_ERROR, b.ReplaceInt32(false, "x", 0, 2));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.FieldsAreSubsetOf(b, false));
  ASSERT_EQ(B_NO_ERROR, b.ReplaceInt32(false, "x", 0, 1));
  b.what = 2;
  EXPECT_FALSE(a == b);
  b.what = 1;
  ASSERT_EQ(B_NO_ERROR, b.AddBool("z", true));
  EXPECT_FALSE(a == b);
  // An extra field in b breaks equality but not the subset relation, which runs one way only: a
  // lacks "z", so the reverse check fails.
  EXPECT_TRUE(a.FieldsAreSubsetOf(b, true));
  EXPECT_FALSE(b.FieldsAreSubsetOf(a, false));
}

TEST(Message, SwapContentsExchangesWhatAndFields) {
  Message a(1), b(2);
  ASSERT_EQ(B_NO_ERROR, a.AddInt32("a", 1));
  a.SwapContents(b);
  EXPECT_EQ(2u, a.what);
  EXPECT_EQ(1u, b.what);
  EXPECT_EQ(0u, a.CountNames());
  EXPECT_TRUE(b.HasName("a"));
}

TEST(Message, NameIteratorFiltersByTypeAndPeeksWithoutAdvancing) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 1));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("b", "x"));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("c", 1));
  MessageFieldNameIterator it(msg, TYPE_CODE_INT32);
  String name;
  // Peeking reports the name the next call will return, so "a" has to come back twice.
  ASSERT_EQ(B_NO_ERROR, it.PeekNextFieldName(name));
  EXPECT_EQ(String("a"), name);
  ASSERT_EQ(B_NO_ERROR, it.GetNextFieldName(name));
  EXPECT_EQ(String("a"), name);
  ASSERT_EQ(B_NO_ERROR, it.GetNextFieldName(name));
  EXPECT_EQ(String("c"), name);
  EXPECT_EQ(B_ERROR, it.GetNextFieldName(name));
  EXPECT_EQ(nullptr, it.PeekNextFieldNameString());
  EXPECT_EQ(Names({"a", "b", "c"}), FieldNames(msg));
  // An iterator made without a Message behaves like one that has reached its end.
  EXPECT_EQ(nullptr, MessageFieldNameIterator().GetNextFieldNameString());
}

TEST(Message, RemovingTheFieldJustReturnedWhileIteratingIsSafe) {
  Message msg;
  for (const char* n : {"a", "b", "c", "d"}) ASSERT_EQ(B_NO_ERROR, msg.AddInt32(n, 1));
  MessageFieldNameIterator it(msg);
  std::vector<std::string> seen;
  for (const String* n = it.GetNextFieldNameString(); n != nullptr;
       n = it.GetNextFieldNameString()) {
    // The name is copied before the removal, because n points to a string owned by the entry that
    // RemoveName destroys. The iterator for its part must be able to go on without the entry it
    // returned last.
    seen.push_back(n->Cstr());
    ASSERT_EQ(B_NO_ERROR, msg.RemoveName(*n));
  }
  EXPECT_EQ(Names({"a", "b", "c", "d"}), seen);
  EXPECT_EQ(0u, msg.CountNames());
}

TEST(Message, PooledMessagesComeBackEmptiedAndLastInFirstOut) {
  MessageRef m = GetMessageFromPool(42);
  ASSERT_TRUE(m.IsValid());
  EXPECT_EQ(42u, m->what);
  ASSERT_EQ(B_NO_ERROR, m->AddInt32("x", 1));
  // The raw pointer is kept for its address alone and is not dereferenced after Reset, when the
  // object belongs to the pool again.
  Message* raw = m();
  m.Reset();
  MessageRef again = GetMessageFromPool(7);
  // The object released last is handed out first, so the same address comes back, now with the new
  // what value and no fields.
  EXPECT_EQ(raw, again());
  EXPECT_EQ(7u, again->what);
  EXPECT_EQ(0u, again->CountNames());
}

// CountedMessage: a Message that counts the live objects of its class, so a test sees what a
// pool deletes.
class CountedMessage : public Message {
 public:
  // An object waiting in a pool's cache still counts as live, since the count falls only when its
  // destructor runs.
  CountedMessage() { live++; }
  ~CountedMessage() override { live--; }
  static int live;
};
int CountedMessage::live = 0;

TEST(Message, AMessageReturnedToAFullPoolIsDeleted) {
  ObjectPool<Message>& pool = GetMessagePool();
  (void)pool.FlushCachedObjects();
  // The test relies on this limit: 101 objects is one more than the cache can take.
  ASSERT_EQ(100u, pool.GetMaxCacheSize());
  std::vector<MessageRef> held;
  // All references are held at once to force 101 separate objects. Released one by one, a single
  // object could be reused each time.
  for (int i = 0; i < 101; i++) held.push_back(GetMessageFromPool());
  held.clear();
  EXPECT_EQ(100u, pool.GetNumCachedObjects());

  // The same limit on a pool whose objects can be counted: the 101st goes, the rest stay cached.
  {
    ObjectPool<CountedMessage> counted(pool.GetMaxCacheSize());
    // Declared after the pool, so the references are destroyed before it, even when an ASSERT
    // leaves the test early.
    std::vector<Ref<CountedMessage>> refs;
    for (int i = 0; i < 101; i++) {
      refs.push_back(counted.ObtainObjectRef());
      ASSERT_TRUE(refs.back().IsValid());
    }
    EXPECT_EQ(101, CountedMessage::live);
    refs.clear();
    EXPECT_EQ(100u, counted.GetNumCachedObjects());
    EXPECT_EQ(100, CountedMessage::live);
  }
  // Leaving the block destroyed the pool, which must delete the 100 objects it still had cached.
  EXPECT_EQ(0, CountedMessage::live);
}

TEST(Message, PoolCopiesOfAModelEqualTheModel) {
  Message model(3);
  ASSERT_EQ(B_NO_ERROR, model.AddString("s", "v"));
  MessageRef copy = GetMessageFromPool(model);
  ASSERT_TRUE(copy.IsValid());
  EXPECT_EQ(model, *copy);
  ObjectPool<Message> pool;
  MessageRef fromOwnPool = GetMessageFromPool(pool, model);
  ASSERT_TRUE(fromOwnPool.IsValid());
  EXPECT_EQ(model, *fromOwnPool);
  // The object returns to the pool it came from and not to the global one, so the local pool's
  // cache count becomes 1.
  fromOwnPool.Reset();
  EXPECT_EQ(1u, pool.GetNumCachedObjects());
}

TEST(Message, TheEmptyMessageHasNoFields) {
  EXPECT_EQ(0u, GetEmptyMessage().what);
  EXPECT_EQ(0u, GetEmptyMessage().CountNames());
  // Two calls give the same address, so callers share one object.
  EXPECT_EQ(&GetEmptyMessage(), &GetEmptyMessage());
}

TEST(Message, FailedAllocationsLeaveTheMessageAsItWas) {
  Message msg;
  // The existing field is the one that must survive. The string array pool is then flushed, as a
  // cached array could otherwise serve AddString without an allocation.
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("a", 1));
  (void)GetDataArrayPool<StringDataArray>().FlushCachedObjects();
  SetFailingAllocations(1000);
  const status_t r = msg.AddString("a long field name that needs a heap block", "x");
  // The setting goes back to 0 before any check, so that the failure covers just the call under
  // test.
  SetFailingAllocations(0);
  EXPECT_EQ(B_ERROR, r);
  EXPECT_EQ(1u, msg.CountNames());
  int32 v = 0;
  EXPECT_EQ(B_NO_ERROR, msg.FindInt32("a", v));
}

// Assignment cannot report a field it had to leave out, but copying through the flattenable
// interface can and must.
TEST(Message, CopyingFromAMessageReportsAFieldThatCouldNotBeCloned) {
  Message source(5);
  // The first copy, made with allocations working, shows that this source can be cloned, so the
  // later failure comes from the allocations.
  for (int32 i = 0; i < 10; i++) ASSERT_EQ(B_NO_ERROR, source.AddInt32("many", i));
  Message copy;
  ASSERT_EQ(B_NO_ERROR, copy.CopyFromFlattenable(source));
  EXPECT_EQ(source, copy);

  (void)GetDataArrayPool<Int32DataArray>().FlushCachedObjects();
  Message target;
  SetFailingAllocations(1000);
  const status_t r = target.CopyFromFlattenable(source);
  SetFailingAllocations(0);
  EXPECT_EQ(B_ERROR, r);
  // A failed copy is not undone: what has already been taken over, while the field that could not
  // be cloned is absent and not left empty.
  EXPECT_EQ(5u, target.what);
  EXPECT_FALSE(target.HasName("many"));
}

TEST(Message, TextThatCannotBeCopiedIsRefusedNotStoredEmpty) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", "first"));
  SetFailingAllocations(1);
  const status_t added = msg.AddString("s", "a text too long for the inline buffer");
  // The count is set again so that the replace meets a failure of its own.
  SetFailingAllocations(1);
  const status_t replaced = msg.ReplaceString(false, "s", "another text too long to stay inline");
  SetFailingAllocations(0);
  EXPECT_EQ(B_ERROR, added);
  EXPECT_EQ(B_ERROR, replaced);
  String out;
  ASSERT_EQ(B_NO_ERROR, msg.FindString("s", 0, out));
  EXPECT_STREQ("first", out.Cstr());
  // No value at index 1 shows that the failed add did not leave an empty string behind.
  EXPECT_EQ(B_ERROR, msg.FindString("s", 1, out));
}

}  // namespace
}  // namespace korvel
