// Tests of the sysex field codecs.
#include "app/kz700/SysexCodecs.h"

#include <gtest/gtest.h>

#include <string>

#include "app/kz700/KZ700TestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::Bytes;
using testing::ScopedSysexLog;

// The 16 spare bytes keep a small overrun inside the vector, where the size check can report it,
// and 0xEE, which has its top bit set, shows a byte the writer skipped.
Bytes Encode(const ControlPointValue& v) {
  Bytes out(3 + GetNumBytesForValue(v) + 16, 0xEE);
  const int32 n = AddValueToSysex(out.data(), v);
  EXPECT_EQ(static_cast<int32>(3 + GetNumBytesForValue(v)), n);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Reads one item (tag first) from exactly the bytes given, in a heap block of that size.
status_t Decode(const Bytes& item, ControlPointValue& v, size_t* consumed = nullptr) {
  std::vector<uint8> heap(item);
  // The parser expects its caller to have consumed the tag, so the cursor starts one byte in;
  // consumed still counts from the tag.
  const uint8* cursor = heap.data() + 1;
  const uint8* end = heap.data() + heap.size();
  const status_t r = ParseNextValueFromSysex(heap.empty() ? 0 : heap[0], cursor, end, v);
  if (consumed) *consumed = static_cast<size_t>(cursor - heap.data());
  return r;
}

ControlPointValue Int32Value(int32 i) {
  ControlPointValue v;
  v.SetInt32(i);
  return v;
}

ControlPointValue Int64Value(korvel::int64 i) {
  ControlPointValue v;
  v.SetInt64(i);
  return v;
}

// The length comes first in two 7-bit bytes, low group first, then the groups. 300 is 2 * 128 +
// 44, hence 2C 02; -1 fills 32 bits, four groups of 7F and 0F for the last four bits. Zero takes
// no group as an int32 but one as an int64.
TEST(SysexCodecs, IntegerItemsUseTheirGroupCounts) {
  const struct {
    ControlPointValue value;
    Bytes bytes;
  } cases[] = {
      {Int32Value(300), {0x02, 0x02, 0x00, 0x2C, 0x02}},
      {Int32Value(0), {0x02, 0x00, 0x00}},
      {Int32Value(-1), {0x02, 0x05, 0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x0F}},
      {Int32Value(127), {0x02, 0x01, 0x00, 0x7F}},
      {Int64Value(1), {0x03, 0x02, 0x00, 0x01, 0x00}},
      {Int64Value(0), {0x03, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, Encode(c.value)) << c.value.ToString().Cstr();
    ControlPointValue back;
    size_t used = 0;
    ASSERT_EQ(0, Decode(c.bytes, back, &used));
    EXPECT_EQ(c.value, back);
    EXPECT_EQ(c.bytes.size(), used);
  }
}

// Nine groups hold 63 bits, so 1 << 62 is the top bit of the ninth group and the sign bit sits
// alone in a tenth.
TEST(SysexCodecs, Int64ExtremesReadBackExactly) {
  for (korvel::int64 v : {static_cast<korvel::int64>(-1), static_cast<korvel::int64>(1) << 62,
                          static_cast<korvel::int64>(0x8000000000000000ull)}) {
    ControlPointValue back;
    ASSERT_EQ(0, Decode(Encode(Int64Value(v)), back));
    EXPECT_EQ(v, back.GetInt64());
  }
}

TEST(SysexCodecs, LongStringsAreCutAt1024Characters) {
  ControlPointValue v;
  ASSERT_EQ(0, v.SetString(korvel::String(std::string(2000, 'x').c_str())));
  const Bytes b = Encode(v);
  ASSERT_EQ(3u + 1024u, b.size());
  // 1024 is 8 * 128, so the length bytes are 00 08.
  EXPECT_EQ((Bytes{0x01, 0x00, 0x08}), Bytes(b.begin(), b.begin() + 3));
  ControlPointValue back;
  ASSERT_EQ(0, Decode(b, back));
  EXPECT_EQ(1024u, back.GetString().Length());
}

TEST(SysexCodecs, StringCharactersKeepSevenBitsAndStopAtZero) {
  ControlPointValue back;
  ASSERT_EQ(0, Decode(Bytes{0x01, 0x04, 0x00, 'a', 'b', 0x00, 'c'}, back));
  EXPECT_STREQ("ab", back.GetString().Cstr());
  ControlPointValue v;
  // C1 loses its top bit and becomes 41, the letter A.
  ASSERT_EQ(0, v.SetString("\xC1z"));
  EXPECT_EQ((Bytes{0x01, 0x02, 0x00, 0x41, 'z'}), Encode(v));
}

// The float's type and number are lost: what is written is the item of an int32 0, tag 2 with no
// data bytes.
TEST(SysexCodecs, OtherValueTypesTravelAsIntegerZero) {
  ControlPointValue f;
  f.SetFloat(2.5f);
  EXPECT_EQ((Bytes{0x02, 0x00, 0x00}), Encode(f));
  EXPECT_EQ((Bytes{0x02, 0x00, 0x00}), Encode(ControlPointValue()));
}

TEST(SysexCodecs, MessageItemsReadBackEqual) {
  korvel::MessageRef m = korvel::GetMessageFromPool(0x12345678);
  ASSERT_EQ(0, m()->AddString("name", "bus \xC3\xA9"));
  ASSERT_EQ(0, m()->AddInt32("level", -7));
  ASSERT_EQ(0, m()->AddFloat("gain", 0.75f));
  ControlPointValue v;
  v.SetMessage(m);
  const uint32 c = m()->FlattenedSize();
  const Bytes b = Encode(v);
  // The sum is 3 bytes of tag and length, two five-group numbers (the total and c), c low-bit
  // bytes and one high-bit byte for every 7 begun. The accented letter makes sure that high bits
  // are in use.
  EXPECT_EQ(13 + c + (c + 6) / 7, b.size());
  for (uint8 byte : b) EXPECT_LT(byte, 0x80);
  ControlPointValue back;
  size_t used = 0;
  ASSERT_EQ(0, Decode(b, back, &used));
  EXPECT_EQ(b.size(), used);
  ASSERT_NE(nullptr, back.GetMessage()());
  EXPECT_TRUE(*back.GetMessage()() == *m());
}

// A missing Message counts as size 0: the item length 5 covers the total field, whose 5 counts
// just the size field behind it.
TEST(SysexCodecs, ValueWithoutMessageIsAnEmptyMessageItem) {
  ControlPointValue v;
  v.SetMessage(korvel::MessageRef());
  const Bytes b = Encode(v);
  EXPECT_EQ((Bytes{0x04, 0x05, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}), b);
}

TEST(SysexCodecs, MalformedItemsFailWithinTheirBytes) {
  // The cursor shows how far each case got: 1 when the length itself is cut, 3 behind a length
  // that promises too much, 8 behind a message total of 32 that runs past the end. In the
  // unflatten case the total of 10 is 5 size bytes, 4 data bytes and 1 high-bit byte, so the
  // cursor ends at 3 + 5 + 10 = 18.
  const struct {
    const char* what;
    Bytes item;
    size_t cursorAfter;  // where the cursor stands afterwards, from the tag
    const char* log;     // a line that must be logged, or null
  } cases[] = {
      {"no length", {0x02, 0x01}, 1, nullptr},
      {"length past the end", {0x02, 0x03, 0x00, 0x01}, 3, nullptr},
      {"int32 of 6 groups", {0x02, 0x06, 0x00, 1, 1, 1, 1, 1, 1}, 9, "Bad numValueBytes 6"},
      {"int64 of 12 groups", {0x03, 0x0C, 0x00, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 15,
       "Bad numValueBytes 12"},
      {"message length 4", {0x04, 0x04, 0x00, 0, 0, 0, 0}, 7, nullptr},
      {"message total past the end", {0x04, 0x05, 0x00, 0x20, 0, 0, 0, 0, 0, 0}, 8, nullptr},
      {"message size above its total", {0x04, 0x05, 0x00, 0x05, 0, 0, 0, 0, 0x09, 0, 0, 0, 0},
       13, nullptr},
      {"message that does not unflatten",
       {0x04, 0x05, 0x00, 0x0A, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 1, 2, 3, 4, 0}, 18,
       "Error unflattening Message!"},
      {"address tag as a value", {0x00, 0x02, 0x00, 0x05, 0x06}, 5, "Unknown tag 00 (2 bytes)"},
      {"unknown tag", {0x09, 0x00, 0x00}, 3, "Unknown tag 09"},
  };
  for (const auto& c : cases) {
    ScopedSysexLog log;
    ControlPointValue v;
    size_t used = 0;
    EXPECT_EQ(-1, Decode(c.item, v, &used)) << c.what;
    EXPECT_EQ(c.cursorAfter, used) << c.what;
    if (c.log) {
      EXPECT_EQ(1u, log.Count(c.log)) << c.what;
    }
  }
}

TEST(SysexCodecs, AddressesTravelInSevenBytes) {
  ControlPointAddress a;
  a.SetSlot(0, 3);
  a.SetSlot(1, 12);
  a.SetSlot(2, 200);
  a.SetSlot(3, 5);
  uint8 out[7];
  ASSERT_EQ(7, AddAddressToSysex(out, a));
  // Slot 0 travels last, behind slots 1 to 3. 200 is 1 * 128 + 72, hence 48 01.
  EXPECT_EQ((Bytes{0x00, 0x0C, 0x48, 0x01, 0x05, 0x00, 0x03}), Bytes(out, out + 7));
  const uint8* cursor = out + 1;
  ControlPointAddress back;
  ASSERT_EQ(0, ParseNextAddressFromSysex(cursor, out + 7, back));
  EXPECT_EQ(out + 7, cursor);
  EXPECT_EQ(a, back);
  EXPECT_EQ(0, back.GetFlag());
  // 43 is the flag, bit 6 (40), over the type 3; the flag must not leak into slot 0.
  out[6] = 0x43;
  cursor = out + 1;
  ASSERT_EQ(0, ParseNextAddressFromSysex(cursor, out + 7, back));
  EXPECT_EQ(1, back.GetFlag());
  EXPECT_EQ(3, back.GetSlot(0));
}

// F7 inside an address would end the sysex early. Masking turns it into 77, and -1 cut to 14 bits
// becomes 7F 7F.
TEST(SysexCodecs, AddressBytesNeverLeaveSevenBits) {
  ControlPointAddress a;
  a.SetSlot(0, 0x77);   // would be F7 with its eighth bit
  a.SetSlot(1, 0xF7);
  a.SetSlot(2, -1);
  a.SetSlot(3, 0x7FFF);
  uint8 out[7];
  ASSERT_EQ(7, AddAddressToSysex(out, a));
  for (uint8 b : out) EXPECT_LT(b, 0x80);
}

TEST(SysexCodecs, ShortAddressLeavesTheCursor) {
  const uint8 b[5] = {1, 2, 3, 4, 5};
  const uint8* cursor = b;
  ControlPointAddress a;
  EXPECT_EQ(-1, ParseNextAddressFromSysex(cursor, b + 5, a));
  EXPECT_EQ(b, cursor);
}

TEST(SysexCodecs, SixteenByteAddressFieldsOffsetBy1024) {
  uint8 zero[16];
  for (int i = 0; i < 8; i++) {
    // 00 08 is 8 * 128 = 1024, which stands for a slot value of 0; the offset lets negative slots
    // travel in 14 bits, down to -1024.
    zero[2 * i] = 0x00;
    zero[2 * i + 1] = 0x08;
  }
  EXPECT_EQ(ControlPointAddress(), ParseControlPointAddressFromSysex(zero));
  zero[0] = 0x7F;
  zero[1] = 0x07;  // 1023: slot -1
  zero[2] = 0x05;  // 1029: slot 5
  const ControlPointAddress a = ParseControlPointAddressFromSysex(zero);
  EXPECT_EQ(-1, a.GetSlot(0));
  EXPECT_EQ(5, a.GetSlot(1));
}

TEST(SysexCodecs, IPFieldsAreFourThreeDigitGroups) {
  const struct {
    const char* field;
    const char* address;  // null: no address
  } cases[] = {
      {"010000000005", "10.0.0.5"},
      {"192168001200", "192.168.1.200"},
      {"mixer1      ", nullptr},
      {"300000000001", nullptr},
      {"01000000000x", nullptr},
  };
  for (const auto& c : cases) {
    const uint32 ip = ParseIPFromSysex(reinterpret_cast<const uint8*>(c.field));
    EXPECT_EQ(c.address ? korvel::Inet_AtoN(c.address) : 0u, ip) << c.field;
  }
}

// An aliases payload: clear flag, then (name, value, continuations...) entries.
Bytes AliasPayload(bool clear, std::initializer_list<std::vector<std::string>> entries) {
  Bytes out{static_cast<uint8>(clear ? 1 : 0)};
  for (const auto& e : entries) {
    for (size_t i = 0; i < e.size(); i++) {
      // The first two fields are the name and value; from the third on a 7F marks a continuation,
      // without which the parser would take the chunk for the next name.
      if (i >= 2) out.push_back(0x7F);
      std::string field = e[i];
      // Fields are padded with zeros here, while the table holds them padded with spaces, so the
      // tests cover that conversion too.
      field.resize(12, '\0');
      out.insert(out.end(), field.begin(), field.end());
    }
  }
  return out;
}

TEST(SysexCodecs, AliasTablesTakeContinuationChunks) {
  SysexAliasTable table;
  // This entry must go when the payload's clear flag is set, which is why two items are expected
  // below.
  ASSERT_EQ(0, table.Put("old         ", "x"));
  const Bytes p = AliasPayload(true, {{"osc", "010000000005", "010000000006", "cue"},
                                      {"cue", "127000000001"}});
  ParseAliasesSetupSysex(table, p.data(), static_cast<uint32>(p.size()));
  ASSERT_EQ(2u, table.GetNumItems());
  // Each chunk stays 12 characters wide, so the value is 36 long and can be cut into its three
  // chunks again; the last names another alias, which leads to 127.0.0.1.
  EXPECT_STREQ("010000000005010000000006cue         ", table.GetValue("osc         ")->Cstr());
  EXPECT_STREQ("127000000001", table.GetValue("cue         ")->Cstr());

  const korvel::Queue<uint32> ips = ResolveIPsFromSysex(
      reinterpret_cast<const uint8*>("osc\0\0\0\0\0\0\0\0\0"), table, "OSC");
  ASSERT_EQ(3u, ips.GetNumItems());
  EXPECT_EQ(korvel::Inet_AtoN("10.0.0.5"), ips[0]);
  EXPECT_EQ(korvel::Inet_AtoN("10.0.0.6"), ips[1]);
  EXPECT_EQ(korvel::Inet_AtoN("127.0.0.1"), ips[2]);
}

TEST(SysexCodecs, ContinuationCutByTheEndKeepsWhatIsThere) {
  SysexAliasTable table;
  Bytes p = AliasPayload(false, {{"a", "010000000005"}});
  p.push_back(0x7F);
  p.push_back('0');
  p.push_back('1');
  ParseAliasesSetupSysex(table, p.data(), static_cast<uint32>(p.size()));
  // The two characters behind the 7F are padded to a full chunk, which keeps the value's length a
  // multiple of 12.
  EXPECT_STREQ("01000000000501          ", table.GetValue("a           ")->Cstr());
}

TEST(SysexCodecs, AliasLoopResolvesToNothingWithOneLogLine) {
  SysexAliasTable table;
  // A leads to B and B back to A; with each chunk looked at once the walk ends without an address.
  const Bytes p = AliasPayload(true, {{"A", "B"}, {"B", "A"}});
  ParseAliasesSetupSysex(table, p.data(), static_cast<uint32>(p.size()));
  ScopedSysexLog log;
  const korvel::Queue<uint32> ips =
      ResolveIPsFromSysex(reinterpret_cast<const uint8*>("A           "), table, "OSC");
  EXPECT_TRUE(ips.IsEmpty());
  EXPECT_EQ(1u, log.Count("Couldn't resolve OSC IP Alias [A].  There may be an infinite loop"));
  EXPECT_EQ(0u, log.Count("to a valid IP address"));
}

TEST(SysexCodecs, UnknownAliasIsReportedOnce) {
  SysexAliasTable table;
  ScopedSysexLog log;
  const korvel::Queue<uint32> ips =
      ResolveIPsFromSysex(reinterpret_cast<const uint8*>("nobody      "), table, "OSC");
  EXPECT_TRUE(ips.IsEmpty());
  // No alias was followed, so the failing name and the original one are the same.
  EXPECT_EQ(1u, log.Count("Couldn't resolve OSC IP Alias [nobody] (originally [nobody])"));
  EXPECT_EQ(0u, log.Count("infinite loop"));
}

TEST(SysexCodecs, FlashChecksumAddsWordsAndTrailingBytes) {
  const uint8 a[] = {0x01, 0x00, 0x00, 0x00, 0x05};
  // One little-endian word of 1 plus the trailing byte 5.
  EXPECT_EQ(6u, CalculateFlashChecksum(a, 5));
  const uint8 b[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0xFFFFFFFFu, CalculateFlashChecksum(b, 4));
  EXPECT_EQ(0u, CalculateFlashChecksum(nullptr, 0));
}

}  // namespace
}  // namespace vexo
