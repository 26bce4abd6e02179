// Every allocation that the control-point code sizes itself is checked: with allocations made to
// fail, operations report -1 (or the documented fallback) instead of crashing.
#include <gtest/gtest.h>

#include <vector>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointValueList.h"
#include "app/controlpoints/IndexRange.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {
namespace {

// Makes every allocation fail for one scope. The pools are emptied first: a recycled message
// keeps its storage and could otherwise serve a whole operation without allocating.
class FailingAllocations {
 public:
  FailingAllocations() {
    korvel::AbstractObjectRecycler::GlobalFlushAllCachedObjects();
    korvel::SetFailingAllocations(0xFFFFFFFF);
  }
  // Lets allocations succeed again when the scope ends, so that the checks after the block can
  // allocate.
  ~FailingAllocations() { korvel::SetFailingAllocations(0); }
};

// With no memory to flatten the configuration, the value reports the fixed size 4096 and fills
// that many bytes with a body that cannot be read back.
TEST(OutOfMemory, ConfigurationValueReportsAndWritesTheFallbackSize) {
  ConfigRef config(new Config);
  ASSERT_EQ(0, config->GetSingleMappings().Put(ControlPointAddress(-114), IndexRangeSet()));
  ControlPointValue v;
  v.SetConfig(config);
  // Allocated before the failure is switched on; the 0xAA fill makes every byte that Flatten
  // leaves alone visible.
  std::vector<uint8> bytes(4096, 0xAA);
  uint32 size;
  {
    FailingAllocations failing;
    size = v.FlattenedSize();
    // Flattens only when the size matches the buffer, so that a wrong size fails the check below
    // instead of writing out of bounds.
    if (size == 4096) v.Flatten(bytes.data());
  }
  ASSERT_EQ(4096u, size);
  EXPECT_EQ(0x07, bytes[0]);
  // The last byte has changed from 0xAA to 0, so the fallback reached the end of the buffer.
  EXPECT_EQ(0x00, bytes[4095]);
  ControlPointValue back;
  // Allocations work again here, so the refusal comes from the bytes themselves.
  EXPECT_EQ(-1, back.Unflatten(bytes.data(), 4096));
}

// The size is taken while memory is available and the flattening happens when it is not. The
// fallback then has to fit the smaller size already reported, not 4096.
TEST(OutOfMemory, ConfigurationValueNeverWritesPastTheSizeItReported) {
  ConfigRef config(new Config);
  ASSERT_EQ(0, config->GetSingleMappings().Put(ControlPointAddress(-114), IndexRangeSet()));
  ControlPointValue v;
  v.SetConfig(config);
  const uint32 size = v.FlattenedSize();
  ASSERT_GT(size, 1u);
  ASSERT_LT(size, 4096u);
  // The 64 extra bytes keep their 0xAA unless Flatten writes past the reported size.
  std::vector<uint8> bytes(size + 64, 0xAA);
  {
    FailingAllocations failing;
    v.Flatten(bytes.data());
  }
  for (uint32 i = size; i < bytes.size(); i++) ASSERT_EQ(0xAA, bytes[i]) << "byte " << i;
}

// Both bodies are well formed and written before allocations fail, so -1 can only come from the
// reader running out of memory.
TEST(OutOfMemory, ListReadersFailCleanly) {
  korvel::Queue<ControlPointAddress> addresses;
  for (int16 i = 0; i < 10; i++) ASSERT_EQ(0, addresses.AddTail(ControlPointAddress(-114, i)));
  std::vector<uint8> bytes(GetControlPointAddressesFlattenedSize(addresses));
  FlattenControlPointAddressesToBuffer(addresses, bytes.data());
  korvel::Queue<ControlPointAddress> out;
  {
    FailingAllocations failing;
    EXPECT_EQ(-1, UnflattenControlPointAddressesFromBuffer(out, bytes.data(),
                                                           static_cast<uint32>(bytes.size())));
  }
  EXPECT_EQ(0u, out.GetNumItems());

  korvel::Queue<ControlPointValue> values;
  for (int32 i = 0; i < 10; i++) {
    ControlPointValue v;
    v.SetInt32(i);
    ASSERT_EQ(0, values.AddTail(v));
  }
  std::vector<uint8> valueBytes(GetFlattenedControlPointValuesSize(values));
  FlattenControlPointValuesToBuffer(values, valueBytes.data());
  korvel::Queue<ControlPointValue> valuesOut;
  {
    FailingAllocations failing;
    EXPECT_EQ(-1, UnflattenControlPointValuesFromBuffer(valuesOut, valueBytes.data(),
                                                        static_cast<uint32>(valueBytes.size())));
  }
}

// The ranges 0 to 100 and 50 to 200 overlap only in part, so both operations have a real result to
// build. The sets are filled before the failure starts, which then lasts to the end of the test.
TEST(OutOfMemory, RangeAlgebraReportsFailure) {
  IndexRangeSet a, b;
  ASSERT_EQ(0, a.AddRange(IndexRange(0, 100)));
  ASSERT_EQ(0, b.AddRange(IndexRange(50, 200)));
  FailingAllocations failing;
  EXPECT_EQ(-1, a.Intersect(b));
  EXPECT_EQ(-1, a.Subtract(b));
  korvel::Message archive;
  EXPECT_EQ(-1, Config().SaveToArchive(archive));
}

}  // namespace
}  // namespace vexo
