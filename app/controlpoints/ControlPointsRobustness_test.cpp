// Feeds mutated flattened values, lists and set archives to every reader of this folder that takes
// outside bytes. A reader may refuse (-1 or an empty result) but must never crash, hang or read
// outside what it was given; AddressSanitizer builds catch the reads.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/ControlPointSamples.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointValueList.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/FilterAddressSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "korvel/message/Message.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;
using Bytes = std::vector<uint8>;

// Every mutant of a valid form: each truncation, seeded bit flips, 32- and 16-bit fields made to
// lie at every offset, and seeded random overwrites.
std::vector<Bytes> Mutants(const Bytes& valid, uint32 seed) {
  // The untouched form is not in the result. A 12-byte form gives 12 truncations (lengths 0 to
  // 11), 64 bit-flip mutants, 9 offsets times 6 field overwrites and 32 random ones, 162 in all.
  std::vector<Bytes> out;
  for (size_t len = 0; len < valid.size(); len++)
    out.emplace_back(valid.begin(), valid.begin() + len);
  // The seed fixes the whole sequence, so a mutant that fails a test comes back on the next run of
  // the same build. Adding or removing a draw changes the random mutants made after it.
  std::mt19937 rng(seed);
  // The flips below take rng() modulo the size, which would divide by zero for an empty form.
  if (valid.empty()) return out;
  for (int i = 0; i < 64; i++) {
    Bytes b = valid;
    const int flips = 1 + static_cast<int>(rng() % 3);
    // Two flips can hit the same bit and cancel out, so a mutant may equal the valid form. That is
    // one reason the tests accept success as well as failure.
    for (int f = 0; f < flips; f++) b[rng() % b.size()] ^= static_cast<uint8>(1u << (rng() % 8));
    out.push_back(b);
  }
  // As a count or length these are the largest unsigned, largest signed and smallest signed value,
  // then one more than the whole form holds, which catches checks that are off by one.
  const uint32 lies[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u,
                         static_cast<uint32>(valid.size()) + 1, 0x00FFFFFFu};
  // The bound is written as an addition because size() - 4 would wrap to a huge number for a form
  // shorter than four bytes. Offsets go up by one, not by four, so fields are hit whatever their
  // alignment.
  for (size_t off = 0; off + 4 <= valid.size(); off++) {
    for (uint32 lie : lies) {
      Bytes b = valid;
      korvel::WriteLE32(b.data() + off, lie);
      out.push_back(b);
    }
    // Read as a little-endian 16-bit field, FF 7F is 32767, the largest int16. The loop bound
    // keeps off + 1 inside the form.
    Bytes b = valid;
    b[off] = 0xFF;
    b[off + 1] = 0x7F;
    out.push_back(b);
  }
  for (int i = 0; i < 16; i++) {
    Bytes b = valid;
    // Overwrites up to eight bytes and stops at the end, so the length stays that of the valid
    // form.
    const size_t from = rng() % b.size();
    for (size_t j = from; j < b.size() && j < from + 8; j++) b[j] = static_cast<uint8>(rng());
    out.push_back(b);
    // Pure noise of 0 to 63 bytes, with no tie to the valid form's length or content.
    Bytes r(rng() % 64);
    for (uint8& c : r) c = static_cast<uint8>(rng());
    out.push_back(r);
  }
  return out;
}

// Copies b into an allocation of exactly its size, so a read past the end is caught.
struct Exact {
  // A vector may own more memory than its size, which would hide a short overrun; this array has
  // no spare bytes. Empty input becomes a null pointer with size 0, so readers get that case too.
  explicit Exact(const Bytes& b) : data(b.empty() ? nullptr : new uint8[b.size()]), size(b.size()) {
    // The guard keeps null pointers away from memcpy, which does not allow them even for a length
    // of zero.
    if (size) memcpy(data, b.data(), size);
  }
  ~Exact() { delete[] data; }
  uint8* data;
  uint32 size;
};

// Copies the raw bytes out, so the result does not depend on msg staying alive. A field that is
// missing or not raw gives an empty result, which callers rule out with an assertion before making
// mutants.
Bytes BodyOf(const korvel::Message& msg, const char* field) {
  const void* data = nullptr;
  uint32 n = 0;
  if (msg.FindData(field, korvel::TYPE_CODE_RAW, &data, &n) != 0) return Bytes();
  const uint8* p = static_cast<const uint8*>(data);
  return Bytes(p, p + n);
}

// Flatten is given no length, so the buffer must first be sized by FlattenedSize; the two have to
// agree.
Bytes FlattenValue(const ControlPointValue& v) {
  Bytes b(v.FlattenedSize());
  v.Flatten(b.data());
  return b;
}

TEST(ControlPointsRobustness, MutatedFlattenedValuesReadOrFailWithinTheirBytes) {
  // Goes up by one for each sample, so samples get different random mutants that still repeat from
  // run to run.
  uint32 seed = 1;
  for (const ControlPointValue& valid : SampleValues()) {
    for (const Bytes& m : Mutants(FlattenValue(valid), seed++)) {
      Exact e(m);
      // Built anew for each mutant, so nothing left by a refused read carries over to the next
      // one.
      ControlPointValue v;
      uint32 used = 0;
      const status_t r = v.Unflatten(e.data, e.size, used);
      ASSERT_TRUE(r == 0 || r == -1);
      // An accepted mutant must not claim to have used more bytes than it was given, and what it
      // was read as must flatten to bytes that read back. This catches a reader that accepts a
      // value the writer cannot express.
      if (r == 0) {
        EXPECT_LE(used, e.size);
        Bytes again = FlattenValue(v);
        ControlPointValue w;
        EXPECT_EQ(0, w.Unflatten(again.data(), static_cast<uint32>(again.size())));
      }
      // The overload without a used count gets the same bytes. Its result is not compared with the
      // first one's.
      ControlPointValue plain;
      const status_t r2 = plain.Unflatten(e.data, e.size);
      ASSERT_TRUE(r2 == 0 || r2 == -1);
    }
  }
}

TEST(ControlPointsRobustness, MutatedAddressListsReadOrFailWithinTheirBytes) {
  korvel::Queue<CPA> addresses;
  // The addresses differ in length, from three tokens to eight, and the first and third differ
  // only in their last token, 3 against 4.
  ASSERT_EQ(0, addresses.AddTail(CPA(kInput, kLevel, 3)));
  ASSERT_EQ(0, addresses.AddTail(CPA(kAux, kMute, 300, 2, 1)));
  ASSERT_EQ(0, addresses.AddTail(CPA(kInput, kLevel, 4)));
  ASSERT_EQ(0, addresses.AddTail(CPA(-1, -2, -3, -4, -5, -6, -7, -8)));
  Bytes valid(GetControlPointAddressesFlattenedSize(addresses));
  // The writer must fill exactly the size computed beforehand; otherwise the mutants would start
  // from a form with stray or lacking bytes.
  ASSERT_EQ(valid.size(), FlattenControlPointAddressesToBuffer(addresses, valid.data()));
  for (const Bytes& m : Mutants(valid, 11)) {
    Exact e(m);
    korvel::Queue<CPA> out;
    const status_t r = UnflattenControlPointAddressesFromBuffer(out, e.data, e.size);
    ASSERT_TRUE(r == 0 || r == -1);
    // Checked after a refusal too: a reader that fails halfway must not have queued more than the
    // limit, however large a count the bytes claim.
    EXPECT_LE(out.GetNumItems(), kMaxAddressesPerList);
  }
}

TEST(ControlPointsRobustness, MutatedValueListsReadOrFailWithinTheirBytes) {
  korvel::Queue<ControlPointValue> values;
  for (const ControlPointValue& v : SampleValues()) ASSERT_EQ(0, values.AddTail(v));
  // Taken by value, so the adds below do not pass a reference into the queue they are growing. The
  // list then ends in three equal values in a row.
  const ControlPointValue repeated = values.Tail();
  ASSERT_EQ(0, values.AddTail(repeated));
  ASSERT_EQ(0, values.AddTail(repeated));
  Bytes valid(GetFlattenedControlPointValuesSize(values));
  ASSERT_EQ(valid.size(), FlattenControlPointValuesToBuffer(values, valid.data()));
  for (const Bytes& m : Mutants(valid, 12)) {
    Exact e(m);
    korvel::Queue<ControlPointValue> out;
    const status_t r = UnflattenControlPointValuesFromBuffer(out, e.data, e.size);
    ASSERT_TRUE(r == 0 || r == -1);
    EXPECT_LE(out.GetNumItems(), kMaxValuesPerList);
  }
}

// Each mutant goes to all six codes and not just to the class that wrote it, so every class also
// reads bodies laid out for another.
const uint32 kAddressCodes[] = {LIST_ADDRESS_SET_TYPE_CODE,   BLOCK_ADDRESS_SET_TYPE_CODE,
                                MULTI_ADDRESS_SET_TYPE_CODE,  INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE,
                                SINGLE_ADDRESS_SET_TYPE_CODE, FILTER_ADDRESS_SET_TYPE_CODE};

TEST(ControlPointsRobustness, EveryAddressSetClassReadsMutatedBodiesOrFails) {
  // Needs a name: an unnamed temporary would put the previous translator back at once, while this
  // one stays the default until the test ends.
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  ControlPointAddressSetFactory& factory = GetDefaultAddressSetFactory();
  uint32 seed = 100;
  for (const ControlPointAddressSetRef& valid : SampleAddressSets()) {
    korvel::Message archive;
    ASSERT_EQ(0, valid->SaveToArchive(archive)) << valid->GetClassName();
    const Bytes body = BodyOf(archive, "cpas");
    ASSERT_FALSE(body.empty()) << valid->GetClassName();
    for (const Bytes& m : Mutants(body, seed++)) {
      for (uint32 code : kAddressCodes) {
        // Declared before the set, so the bytes are freed after the set's reference goes, and
        // copied again for each code, so no reader sees what an earlier one did to them.
        Exact e(m);
        ControlPointAddressSetRef set = factory.GetControlPointAddressSet(code);
        ASSERT_TRUE(set()) << code;
        const status_t r = set->Unflatten(e.data, e.size);
        ASSERT_TRUE(r == 0 || r == -1) << set->GetClassName();
        if (r == 0) {
          korvel::Message again;
          // Reading a mutated body does not promise that it can be saved, so both results are
          // accepted here.
          const status_t s = set->SaveToArchive(again);
          ASSERT_TRUE(s == 0 || s == -1) << set->GetClassName();
          // A body that reads must also walk, to as many addresses as it says it holds.
          const uint64 size = set->GetWalkSize();
          // The size comes from mutated bytes and may be enormous, so larger sets are saved but
          // not walked, which keeps time and memory bounded.
          if (size <= 4096) {
            EXPECT_LE(Walk(*set).size(), size) << set->GetClassName();
          }
        }
        // Empty mutants are tried through Unflatten only.
        if (m.empty()) continue;
        // The second route wraps the same bytes in an archive and lets the factory choose the
        // class by code. The result is dropped, since a set and an empty reference are both
        // acceptable.
        korvel::Message msg(code);
        ASSERT_EQ(
            0, msg.AddData("cpas", korvel::TYPE_CODE_RAW, m.data(), static_cast<uint32>(m.size())));
        (void)factory.GetControlPointAddressSet(msg);
      }
    }
  }
}

TEST(ControlPointsRobustness, AddressSetArchivesWithWrongFieldTypesAreRefused) {
  ControlPointAddressSetFactory& factory = GetDefaultAddressSetFactory();
  for (uint32 code : kAddressCodes) {
    korvel::Message msg(code);
    ASSERT_EQ(0, msg.AddInt32("cpas", 7));
    // Made from the code alone, so that the refusal below is the set's own and not the factory's.
    ControlPointAddressSetRef set = factory.GetControlPointAddressSet(code);
    ASSERT_TRUE(set());
    EXPECT_EQ(-1, set->SetFromArchive(msg)) << set->GetClassName();
    // The field exists under the right name and holds bytes, but its type is not raw, so finding
    // the name must not be enough.
    korvel::Message strings(code);
    ASSERT_EQ(0, strings.AddString("cpas", "not a body"));
    EXPECT_EQ(-1, set->SetFromArchive(strings)) << set->GetClassName();
  }
}

const uint32 kValueCodes[] = {LIST_VALUE_SET_TYPE_CODE, MULTI_VALUE_SET_TYPE_CODE,
                              SINGLE_VALUE_SET_TYPE_CODE, FILTER_VALUE_SET_TYPE_CODE};

TEST(ControlPointsRobustness, EveryValueSetClassReadsMutatedBodiesOrFails) {
  ControlPointValueSetFactory& factory = GetDefaultValueSetFactory();
  uint32 seed = 200;
  for (const ControlPointValueSetRef& valid : SampleValueSets()) {
    korvel::Message archive;
    ASSERT_EQ(0, valid->SaveToArchive(archive)) << valid->GetClassName();
    const Bytes body = BodyOf(archive, "cpvs");
    ASSERT_FALSE(body.empty()) << valid->GetClassName();
    for (const Bytes& m : Mutants(body, seed++)) {
      for (uint32 code : kValueCodes) {
        Exact e(m);
        ControlPointValueSetRef set = factory.GetControlPointValueSet(code);
        ASSERT_TRUE(set()) << code;
        const status_t r = set->Unflatten(e.data, e.size);
        ASSERT_TRUE(r == 0 || r == -1) << set->GetClassName();
        if (r == 0) {
          korvel::Message again;
          const status_t s = set->SaveToArchive(again);
          ASSERT_TRUE(s == 0 || s == -1) << set->GetClassName();
          // The cap of 64 goes to the walk itself, so this test needs no size check like the one
          // for address sets.
          EXPECT_LE(WalkValues(*set, 64).size(), 64u);
        }
        if (m.empty()) continue;
        korvel::Message msg(code);
        ASSERT_EQ(
            0, msg.AddData("cpvs", korvel::TYPE_CODE_RAW, m.data(), static_cast<uint32>(m.size())));
        (void)factory.GetControlPointValueSet(msg);
      }
    }
  }
}

TEST(ControlPointsRobustness, ValueSetArchivesWithWrongFieldTypesAreRefused) {
  ControlPointValueSetFactory& factory = GetDefaultValueSetFactory();
  for (uint32 code : kValueCodes) {
    korvel::Message msg(code);
    ASSERT_EQ(0, msg.AddInt32("cpvs", 7));
    ControlPointValueSetRef set = factory.GetControlPointValueSet(code);
    ASSERT_TRUE(set());
    EXPECT_EQ(-1, set->SetFromArchive(msg)) << set->GetClassName();
  }
}

// A random configuration archive: the four tables with entries whose names and items are a mix of
// well-formed and hostile texts, numbers, bytes and nested archives.
korvel::MessageRef RandomConfigPart(std::mt19937& rng, int depth) {
  // Some names spell tokens, such as "-112 -38" for kAux and kType. Others are blank, do not fit
  // 16 bits, or hold nine numbers where the longest address built above has eight.
  static const char* const kEntryNames[] = {
      "-112",         "-112 -38",          "-114 -112",    "0",       "1", "2", "",   " ", "abc",
      "-99999999999", "1 2 3 4 5 6 7 8 9", "32767 -32768", "-114 -1", "3", "-", "1e9"};
  static const char* const kTexts[] = {
      "1-4", "(5-8)->(2-3) (1-4)->(1)", "", "-", "(", "->", "1-", "4294967295-0", "(1-2)->", "x"};
  korvel::MessageRef m(new korvel::Message(static_cast<uint32>(rng() % 16)));
  // Zero to five entries. A name can be drawn twice, even with different types, and the results of
  // the adds are ignored because any archive will do.
  const uint32 n = rng() % 6;
  for (uint32 i = 0; i < n; i++) {
    const char* name = kEntryNames[rng() % (sizeof(kEntryNames) / sizeof(kEntryNames[0]))];
    // The nested case is drawn only while depth is above zero, which ends the recursion: depth 3
    // gives at most three levels below the first.
    switch (rng() % (depth > 0 ? 6 : 5)) {
      case 0:
        (void)m()->AddBool(name, rng() % 2);
        break;
      case 1:
        (void)m()->AddString(name, kTexts[rng() % (sizeof(kTexts) / sizeof(kTexts[0]))]);
        break;
      case 2:
        (void)m()->AddInt32(name, static_cast<int32>(rng()));
        break;
      case 3: {
        uint8 bytes[16];
        for (uint8& b : bytes) b = static_cast<uint8>(rng());
        (void)m()->AddData(name, korvel::TYPE_CODE_RAW, bytes, 1 + rng() % sizeof(bytes));
        break;
      }
      case 4:
        (void)m()->AddFloat(name, 1.5f);
        break;
      default:
        (void)m()->AddMessage(name, RandomConfigPart(rng, depth - 1));
        break;
    }
  }
  return m;
}

TEST(ControlPointsRobustness, RandomConfigurationArchivesReadOrFail) {
  std::mt19937 rng(5);
  const char* const tables[] = {"single", "double", "singlevr", "doublevr"};
  for (int i = 0; i < 1500; i++) {
    korvel::Message archive;
    for (const char* t : tables) {
      // A quarter of the tables are left out. Of the rest one in eight is a number instead of an
      // archive, so about 3 in 32 have the wrong type.
      if (rng() % 4 == 0) continue;
      if (rng() % 8 == 0) {
        ASSERT_EQ(0, archive.AddInt32(t, 3));
      } else {
        ASSERT_EQ(0, archive.AddMessage(t, RandomConfigPart(rng, 3)));
      }
    }
    Config config;
    const status_t r = config.SetFromArchive(archive);
    ASSERT_TRUE(r == 0 || r == -1);
    // A configuration that was accepted must save without error, and what it saves must be
    // accepted again, even when it came from odd entries.
    if (r == 0) {
      korvel::Message saved;
      ASSERT_EQ(0, config.SaveToArchive(saved));
      Config back;
      EXPECT_EQ(0, back.SetFromArchive(saved));
    }
  }
}

}  // namespace
}  // namespace vexo
