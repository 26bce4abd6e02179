/*
 * Tests the arrays that hold a message field's values: how they are created from a type code,
 * edited, cloned, compared, flattened and recycled. Arrays come either from CreateDataArray, which
 * picks the class from the code, or straight from the pool of a known class. Both hand back a Ref,
 * and dropping the last Ref sends the array back to its pool. The recycling tests rely on that:
 * they flush the shared pool, release one array and expect the next ObtainObject to return the
 * same address.
 */
#include "korvel/message/MessageFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Wraps a pooled array in a Ref at once, so it returns to the pool when the test's last Ref goes
// away, even if an ASSERT leaves the test early.
template <class ArrayType>
Ref<ArrayType> NewArray() {
  return Ref<ArrayType>(GetDataArrayPool<ArrayType>().ObtainObject());
}

TEST(MessageFields, EachTypeCodeGetsItsArrayClass) {
  // Calling a Ref with () gives the raw pointer, and dynamic_cast turns it into null if the array
  // is of another class. The temporary Ref lives until the end of the full expression, so the
  // pointer is still valid during the cast.
  EXPECT_NE(nullptr, dynamic_cast<BoolDataArray*>(CreateDataArray(TYPE_CODE_BOOL)()));
  EXPECT_NE(nullptr, dynamic_cast<Int8DataArray*>(CreateDataArray(TYPE_CODE_INT8)()));
  EXPECT_NE(nullptr, dynamic_cast<Int16DataArray*>(CreateDataArray(TYPE_CODE_INT16)()));
  EXPECT_NE(nullptr, dynamic_cast<Int32DataArray*>(CreateDataArray(TYPE_CODE_INT32)()));
  EXPECT_NE(nullptr, dynamic_cast<Int64DataArray*>(CreateDataArray(TYPE_CODE_INT64)()));
  EXPECT_NE(nullptr, dynamic_cast<FloatDataArray*>(CreateDataArray(TYPE_CODE_FLOAT)()));
  EXPECT_NE(nullptr, dynamic_cast<DoubleDataArray*>(CreateDataArray(TYPE_CODE_DOUBLE)()));
  EXPECT_NE(nullptr, dynamic_cast<PointerDataArray*>(CreateDataArray(TYPE_CODE_POINTER)()));
  EXPECT_NE(nullptr, dynamic_cast<PointDataArray*>(CreateDataArray(TYPE_CODE_POINT)()));
  EXPECT_NE(nullptr, dynamic_cast<RectDataArray*>(CreateDataArray(TYPE_CODE_RECT)()));
  EXPECT_NE(nullptr, dynamic_cast<StringDataArray*>(CreateDataArray(TYPE_CODE_STRING)()));
  EXPECT_NE(nullptr, dynamic_cast<MessageDataArray*>(CreateDataArray(TYPE_CODE_MESSAGE)()));
  EXPECT_NE(nullptr, dynamic_cast<TagDataArray*>(CreateDataArray(TYPE_CODE_TAG)()));
  // A code without an array class of its own, such as "abcd", falls back to the byte buffer array.
  // The class then no longer tells which code was asked for, so the array's stored code is checked
  // too.
  for (uint32 code : {TYPE_CODE_RAW, FourCC("abcd")}) {
    AbstractDataArrayRef a = CreateDataArray(code);
    EXPECT_NE(nullptr, dynamic_cast<ByteBufferDataArray*>(a()));
    EXPECT_EQ(code, a->TypeCode());
  }
}

TEST(MessageFields, ArraysReportSizesAndFlattenability) {
  struct Row {
    uint32 code;
    // Tells whether all items take the same number of bytes. It is independent of flattenable:
    // pointers and tags are fixed but can't be flattened, while strings are the reverse.
    bool fixed;
    bool flattenable;
  };
  const Row rows[] = {
      {TYPE_CODE_BOOL, true, true},    {TYPE_CODE_INT8, true, true},
      {TYPE_CODE_INT16, true, true},   {TYPE_CODE_INT32, true, true},
      {TYPE_CODE_INT64, true, true},   {TYPE_CODE_FLOAT, true, true},
      {TYPE_CODE_DOUBLE, true, true},  {TYPE_CODE_POINTER, true, false},
      {TYPE_CODE_POINT, true, true},   {TYPE_CODE_RECT, true, true},
      {TYPE_CODE_STRING, false, true}, {TYPE_CODE_MESSAGE, false, true},
      {TYPE_CODE_RAW, false, true},    {TYPE_CODE_TAG, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    AbstractDataArrayRef a = CreateDataArray(row.code);
    EXPECT_EQ(row.code, a->TypeCode());
    EXPECT_EQ(row.fixed, a->ElementsAreFixedSize());
    EXPECT_EQ(row.flattenable, a->IsFlattenable());
    // This asks about the array as a whole, whose size grows with its item count, so it is false
    // even where the elements are fixed in size.
    EXPECT_FALSE(a->IsFixedSize());
  }
}

TEST(MessageFields, WrongByteCountIsRefusedAndChangesNothing) {
  Ref<Int32DataArray> a = NewArray<Int32DataArray>();
  const int32 v = 5;
  ASSERT_EQ(B_NO_ERROR, a->AddDataItem(&v, 4));
  // An int32 item needs exactly 4 bytes. A size of 8 is refused as well, rather than being read as
  // two items.
  EXPECT_EQ(B_ERROR, a->AddDataItem(&v, 2));
  EXPECT_EQ(B_ERROR, a->PrependDataItem(&v, 8));
  EXPECT_EQ(B_ERROR, a->ReplaceDataItem(0, &v, 3));
  EXPECT_EQ(1u, a->GetNumItems());
}

TEST(MessageFields, NullDataAddsDefaultItems) {
  Ref<StringDataArray> s = NewArray<StringDataArray>();
  // Null data asks for a default item, but the size passed is still that of the in-memory type.
  ASSERT_EQ(B_NO_ERROR, s->AddDataItem(nullptr, sizeof(String)));
  EXPECT_TRUE(s->ItemAt(0).IsEmpty());
  Ref<RectDataArray> r = NewArray<RectDataArray>();
  ASSERT_EQ(B_NO_ERROR, r->AddDataItem(nullptr, sizeof(Rect)));
  // The default Rect has -1 for its last two values, so a zero-filled item would fail here.
  EXPECT_EQ(Rect(0, 0, -1, -1), r->ItemAt(0));
  Ref<PointDataArray> p = NewArray<PointDataArray>();
  ASSERT_EQ(B_NO_ERROR, p->AddDataItem(nullptr, sizeof(Point)));
  EXPECT_EQ(Point(0, 0), p->ItemAt(0));
  Ref<MessageDataArray> m = NewArray<MessageDataArray>();
  ASSERT_EQ(B_NO_ERROR, m->AddDataItem(nullptr, sizeof(MessageRef)));
  // The default message item is a null reference. It still takes up index 0, and its size reads as
  // 0 instead of the lookup failing.
  EXPECT_FALSE(m->ItemAt(0).IsValid());
  EXPECT_EQ(0u, m->GetItemSize(0));
  Ref<Int64DataArray> n = NewArray<Int64DataArray>();
  ASSERT_EQ(B_NO_ERROR, n->AddDataItem(nullptr, sizeof(int64)));
  EXPECT_EQ(0, n->ItemAt(0));
}

TEST(MessageFields, IndexAtTheItemCountIsRefused) {
  Ref<DoubleDataArray> a = NewArray<DoubleDataArray>();
  const double d = 1.0;
  ASSERT_EQ(B_NO_ERROR, a->AddDataItem(&d, sizeof(d)));
  const void* p = nullptr;
  EXPECT_EQ(B_NO_ERROR, a->FindDataItem(0, &p));
  // With one item stored, index 0 is the last valid one, so index 1 tests the exact boundary.
  EXPECT_EQ(B_ERROR, a->FindDataItem(1, &p));
  EXPECT_EQ(B_ERROR, a->RemoveDataItem(1));
  EXPECT_EQ(B_ERROR, a->ReplaceDataItem(1, &d, sizeof(d)));
  EXPECT_EQ(B_NO_ERROR, a->RemoveDataItem(0));
  EXPECT_EQ(0u, a->GetNumItems());
}

TEST(MessageFields, AMessageArrayCloneSharesTheChildMessages) {
  Ref<MessageDataArray> a = NewArray<MessageDataArray>();
  MessageRef child = GetMessageFromPool(1);
  ASSERT_EQ(B_NO_ERROR, a->AddItem(child));
  AbstractDataArrayRef clone = a->Clone();
  ASSERT_TRUE(clone.IsValid());
  MessageDataArray* c = dynamic_cast<MessageDataArray*>(clone());
  ASSERT_NE(nullptr, c);
  // The clone is a separate array whose items refer to the same Message objects. A field added
  // through the clone therefore shows up in the original child.
  EXPECT_NE(a(), c);
  EXPECT_EQ(child(), c->ItemAt(0)());
  ASSERT_EQ(B_NO_ERROR, c->ItemAt(0)->AddInt32("via clone", 1));
  EXPECT_TRUE(child->HasName("via clone"));
}

TEST(MessageFields, AByteBufferArrayCloneKeepsItsTypeCode) {
  AbstractDataArrayRef a = CreateDataArray(FourCC("wxyz"));
  AbstractDataArrayRef clone = a->Clone();
  ASSERT_TRUE(clone.IsValid());
  EXPECT_EQ(FourCC("wxyz"), clone->TypeCode());
}

TEST(MessageFields, NaNItemsAreNeverEqual) {
  Ref<FloatDataArray> a = NewArray<FloatDataArray>();
  Ref<FloatDataArray> b = NewArray<FloatDataArray>();
  // NaN compares unequal to itself, and the arrays follow that rule. An array holding NaN is not
  // even equal to itself, so a shortcut that treats identical pointers as equal would break this
  // test.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_EQ(B_NO_ERROR, a->AddItem(nan));
  ASSERT_EQ(B_NO_ERROR, b->AddItem(nan));
  EXPECT_FALSE(a->AreContentsEqual(b()));
  EXPECT_FALSE(a->AreContentsEqual(a()));
}

TEST(MessageFields, ArraysOfDifferentClassesAreNeverEqual) {
  Ref<Int32DataArray> a = NewArray<Int32DataArray>();
  Ref<FloatDataArray> b = NewArray<FloatDataArray>();
  // Both arrays are empty, so their class is all that sets them apart. Two empty arrays of the
  // same class do compare equal, as the last check shows.
  EXPECT_FALSE(a->AreContentsEqual(b()));
  EXPECT_FALSE(a->AreContentsEqual(nullptr));
  EXPECT_TRUE(a->AreContentsEqual(NewArray<Int32DataArray>()()));
}

// Blob: an application object whose byte form is its text.
class Blob : public FlatCountable {
 public:
  explicit Blob(const char* t = "") : text(t) {}
  String text;
  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return TYPE_CODE_RAW; }
  // The terminator is not counted: "abc" flattens to 3 bytes. Flatten copies the same number, so
  // the caller's buffer must hold at least this many.
  uint32 FlattenedSize() const override { return text.Length(); }
  void Flatten(uint8* buffer) const override { std::memcpy(buffer, text.Cstr(), text.Length()); }
  status_t Unflatten(const uint8* buffer, uint32 n) override {
    // The length has to be passed along because the flattened bytes carry no terminator.
    return text.SetCstr(reinterpret_cast<const char*>(buffer), n);
  }
};

TEST(MessageFields, ByteBufferItemsCompareByTheirBytes) {
  Ref<ByteBufferDataArray> a = NewArray<ByteBufferDataArray>();
  Ref<ByteBufferDataArray> b = NewArray<ByteBufferDataArray>();
  ASSERT_EQ(B_NO_ERROR, a->AddItem(FlatCountableRef(
                            GetByteBufferFromPool(3, reinterpret_cast<const uint8*>("abc")))));
  // One side holds a byte buffer and the other a Blob, both yielding the bytes "abc". The
  // comparison is made in both directions because the two item classes differ.
  ASSERT_EQ(B_NO_ERROR, b->AddItem(FlatCountableRef(Ref<Blob>(new Blob("abc")))));
  EXPECT_TRUE(a->AreContentsEqual(b()));
  EXPECT_TRUE(b->AreContentsEqual(a()));
  // "abd" has the same length as "abc", so the bytes themselves must be compared to notice the
  // difference.
  ASSERT_EQ(B_NO_ERROR, b->ReplaceItem(0, FlatCountableRef(Ref<Blob>(new Blob("abd")))));
  EXPECT_FALSE(a->AreContentsEqual(b()));
  // Both arrays still have one item, but a null item does not equal a non-null one.
  ASSERT_EQ(B_NO_ERROR, b->ReplaceItem(0, FlatCountableRef()));
  EXPECT_FALSE(a->AreContentsEqual(b()));
}

TEST(MessageFields, TagItemsCompareByIdentity) {
  Ref<TagDataArray> a = NewArray<TagDataArray>();
  Ref<TagDataArray> b = NewArray<TagDataArray>();
  RefCountableRef one(GetByteBufferFromPool());
  ASSERT_EQ(B_NO_ERROR, a->AddItem(one));
  // The first buffer is still held by its Ref, so the pool can't hand out the same object again
  // and the two tags are sure to differ.
  ASSERT_EQ(B_NO_ERROR, b->AddItem(RefCountableRef(GetByteBufferFromPool())));
  EXPECT_FALSE(a->AreContentsEqual(b()));
  ASSERT_EQ(B_NO_ERROR, b->ReplaceItem(0, one));
  EXPECT_TRUE(a->AreContentsEqual(b()));
}

TEST(MessageFields, RecyclingKeepsTheStorageOfSmallArraysAndFreesLargeOnes) {
  // The pool is shared across tests and may hold arrays released earlier. Without the flush,
  // ObtainObject could return one of those and the address check below would fail.
  ObjectPool<Int32DataArray>& pool = GetDataArrayPool<Int32DataArray>();
  (void)pool.FlushCachedObjects();
  // The two counts lie on either side of the 100 items tested below.
  for (uint32 items : {50u, 150u}) {
    SCOPED_TRACE(items);
    Int32DataArray* raw = pool.ObtainObject();
    {
      Ref<Int32DataArray> a(raw);
      for (uint32 i = 0; i < items; i++) ASSERT_EQ(B_NO_ERROR, a->AddItem(static_cast<int32>(i)));
    }
    Ref<Int32DataArray> again(pool.ObtainObject());
    // An equal address shows that this is the recycled array; without that, its slot count would
    // say nothing about recycling.
    ASSERT_EQ(raw, again());
    EXPECT_EQ(0u, again->GetNumItems());
    const uint32 slots = again->GetItems().GetNumAllocatedItemSlots();
    if (items <= 100) {
      EXPECT_GE(slots, items);
    } else {
      // The array may keep some storage, so the check is for fewer than the 150 slots it must have
      // had, not for zero.
      EXPECT_LT(slots, items);
    }
  }
}

// The storage's size decides too: an array that grew large and was emptied down to a few items
// must not keep its storage in the pool.
TEST(MessageFields, RecyclingFreesLargeStorageEvenWhenFewItemsAreLeft) {
  ObjectPool<Int32DataArray>& pool = GetDataArrayPool<Int32DataArray>();
  (void)pool.FlushCachedObjects();
  struct Case {
    uint32 grownTo;
    uint32 left;
    bool kept;
  };
  // Appending doubles the storage, so 100 items may sit in up to 200 slots.
  const Case cases[] = {{100, 100, true}, {100, 1, true}, {10000, 1, false}, {10000, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grownTo);
    SCOPED_TRACE(c.left);
    Int32DataArray* raw = pool.ObtainObject();
    uint32 grownSlots = 0;
    {
      Ref<Int32DataArray> a(raw);
      for (uint32 i = 0; i < c.grownTo; i++) {
        ASSERT_EQ(B_NO_ERROR, a->AddItem(static_cast<int32>(i)));
      }
      while (a->GetNumItems() > c.left) ASSERT_EQ(B_NO_ERROR, a->RemoveDataItem(0));
      // This must be read before the block ends, since releasing the Ref recycles the array and
      // may free its storage.
      grownSlots = a->GetItems().GetNumAllocatedItemSlots();
    }
    Ref<Int32DataArray> again(pool.ObtainObject());
    ASSERT_EQ(raw, again());
    EXPECT_EQ(0u, again->GetNumItems());
    const uint32 slots = again->GetItems().GetNumAllocatedItemSlots();
    if (c.kept) {
      EXPECT_EQ(grownSlots, slots);
    } else {
      EXPECT_LT(slots, 100u);
    }
  }
}

TEST(MessageFields, RecycledByteBufferArrayKeepsItsOldTypeCodeUntilSet) {
  ObjectPool<ByteBufferDataArray>& pool = GetDataArrayPool<ByteBufferDataArray>();
  (void)pool.FlushCachedObjects();
  ByteBufferDataArray* raw = nullptr;
  {
    AbstractDataArrayRef a = CreateDataArray(FourCC("old!"));
    raw = static_cast<ByteBufferDataArray*>(a());
  }
  Ref<ByteBufferDataArray> again(pool.ObtainObject());
  ASSERT_EQ(raw, again());
  // Recycling does not reset the type code, so code that takes a byte buffer array directly from
  // the pool must set it. CreateDataArray returns an array that carries the requested code.
  EXPECT_EQ(FourCC("old!"), again->TypeCode());
  EXPECT_EQ(FourCC("new!"), CreateDataArray(FourCC("new!"))->TypeCode());
}

TEST(MessageFields, NumberArraysFlattenAcrossAWrappedQueue) {
  Ref<Int32DataArray> a = NewArray<Int32DataArray>();
  // Prepending after appending makes the ring wrap, so Flatten sees two runs.
  for (int32 i = 3; i < 6; i++) ASSERT_EQ(B_NO_ERROR, a->AddItem(i));
  // Prepending 2, 1, 0 in front of 3, 4, 5 gives the logical order 0 to 5, which the flattened
  // bytes must follow whatever the ring's layout.
  for (int32 i = 2; i >= 0; i--) ASSERT_EQ(B_NO_ERROR, a->PrependItem(i));
  uint8 bytes[24];
  ASSERT_EQ(24u, a->FlattenedSize());
  a->Flatten(bytes);
  // Items are stored as 4 little-endian bytes each, so item i starts at byte 4 * i and six items
  // fill the 24 bytes.
  for (uint32 i = 0; i < 6; i++) EXPECT_EQ(i, ReadLE32(bytes + 4 * i));
  Ref<Int32DataArray> b = NewArray<Int32DataArray>();
  ASSERT_EQ(B_NO_ERROR, b->PrependItem(99));  // leaves the head off slot 0
  // Unflatten replaces the old contents. If 99 stayed, b would hold seven items and the comparison
  // would fail.
  ASSERT_EQ(B_NO_ERROR, b->Unflatten(bytes, 24));
  EXPECT_TRUE(a->AreContentsEqual(b()));
}

TEST(MessageFields, BoolArraysReadAnyNonZeroByteAsTrue) {
  Ref<BoolDataArray> a = NewArray<BoolDataArray>();
  const uint8 bytes[3] = {0, 2, 255};
  ASSERT_EQ(B_NO_ERROR, a->Unflatten(bytes, 3));
  EXPECT_FALSE(a->ItemAt(0));
  EXPECT_TRUE(a->ItemAt(1));
  EXPECT_TRUE(a->ItemAt(2));
  uint8 out[3];
  a->Flatten(out);
  // The byte 255 was read as true, and true is written as 1, so flattening does not give back the
  // original byte.
  EXPECT_EQ(1, out[2]);
}

TEST(MessageFields, PointerAndTagArraysRefuseToUnflatten) {
  Ref<PointerDataArray> p = NewArray<PointerDataArray>();
  Ref<TagDataArray> t = NewArray<TagDataArray>();
  const uint8 bytes[8] = {};
  EXPECT_EQ(B_ERROR, p->Unflatten(bytes, 8));
  // Even an empty input is refused, so the failure comes from the kind of array and not from the
  // byte count.
  EXPECT_EQ(B_ERROR, t->Unflatten(bytes, 0));
  EXPECT_EQ(0u, p->FlattenedSize());
  EXPECT_EQ(0u, t->FlattenedSize());
}

}  // namespace
}  // namespace korvel
