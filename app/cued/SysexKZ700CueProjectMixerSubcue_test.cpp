// The mixer-settings subcue as it reaches the hub link: the creation message and its counts, the
// entries in the legacy scheme and their parts, the upgrades of older project formats with their
// write-back, and the recall caches in the stored payload; then the simulated frame recalling
// what it was sent.
#include <gtest/gtest.h>

#include <string>

#include "app/cued/SysexKZ700CueProjectSubcueTestSupport.h"
#include "app/kz700/LegacyConversion.h"
#include "kz700/prax/PraxShowTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;
using testing::Block;
using testing::Bytes;
using testing::Counted;
using testing::FloatValue;
using testing::Framed;
using testing::Idx;
using testing::Int32Value;
using testing::Join;
using testing::MixerData;
using testing::MixerEntry;
using testing::ScopedLevelLogCatcher;
using testing::Stored;
using testing::Targets;
using testing::Tok;
using testing::W14;

// Fixture for publishing one mixer subcue at a time. A test stores entries under a subcue ID,
// calls Publish and compares the bytes from WireSysexes, the stored payload or the log. The
// project starts with frame 2 as its only pushed target, which is why the expected messages carry
// a 2; a test that needs other targets pops this set before pushing its own.
class MixerSubcueTest : public testing::SubcueFixture {
 protected:
  void SetUp() override {
    SubcueFixture::SetUp();
    ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  }
  void StoreMixer(long id, const std::vector<MixerEntry>& entries) {
    Store(id, Stored(MixerData(entries), 0));
  }
  // The stored payload's entries, read back.
  MixerParameterSubcueData StoredData(long id) const {
    MixerParameterSubcueData data;
    const MessageRef m = Inflated(id);
    EXPECT_TRUE(m.IsValid());
    // A helper that returns a value cannot use the ASSERT macros, as they return void, so the null
    // check is repeated here to keep a missing payload from being dereferenced. In that case the
    // caller gets empty data and fails on its entry count.
    if (m.IsValid()) {
      EXPECT_EQ(0, data.SetFromArchive(*m));
    }
    return data;
  }
};

// The four counts stand in the order of the record shape, 0 to 3: one number in both indices,
// ranges in the first index, ranges in the second, ranges in both. An entry over inputs 1 and 3
// and second indices 0 and 2-5 has shape 3, so it counts as planar and gives Creation(7, 0, 0, 0,
// 1).
Bytes Creation(korvel::uint32 id, korvel::uint32 single, korvel::uint32 first,
               korvel::uint32 second, korvel::uint32 planar) {
  return Framed(2, 0x11, 104, Join({W14(id), W14(single), W14(first), W14(second), W14(planar)}));
}

// Record: one entry of a 17/105 part.
Bytes Record(uint8 kind, uint8 shape, uint8 type, uint8 param, const Bytes& first,
             const Bytes& second, korvel::uint32 wait, korvel::uint32 fade, const Bytes& value) {
  // The fields stand in the order in which SendMixerParameterSubcue puts them, so a change there
  // has to be followed here. The kind tells how the value bytes are read: 0 a 32-bit number, 1 a
  // string with its length in front, 2 a 64-bit number, 3 a message block.
  return Join({{kind, shape, type, param}, first, second, Counted(wait), Counted(fade), value});
}
// An index list is a count and then its numbers, each as two 7-bit bytes with the low one first.
// The count is of numbers, not ranges: 1-4 and 9 make {3,0, 1,0x40, 4,0, 9,0}, where 0x40 in the
// high byte marks a number whose range end comes next. A single index therefore takes four bytes.
Bytes One(korvel::uint32 index) { return Join({W14(1), W14(index)}); }

// The legacy value the conversion gives for a control point, as a counted number.
Bytes LegacyInt(const ControlPointAddress& a, const ControlPointValue& v) {
  ControlPointAddress legacy;
  ControlPointValue out;
  // This runs the same conversion as the publisher, so an expectation built with it checks where
  // the value lands in the record, not the conversion itself. The cases with plain Counted numbers
  // pin the converted values.
  EXPECT_LE(0, ConvertToLegacy(a, legacy, &v, &out, nullptr));
  return Counted(static_cast<korvel::uint32>(out.GetInt32()));
}

TEST_F(MixerSubcueTest, EntriesGoOutInTheLegacyScheme) {
  using namespace kz;  // NOLINT: the addresses read as the frames' keywords
  ControlPointValue text;
  // Longer than the 127 characters a legacy string can hold, so the record must carry the length
  // 127 and just the first 127 characters.
  ASSERT_EQ(0, text.SetString(std::string(200, 'x').c_str()));
  ControlPointValue big;
  // Counted numbers are a group count and then 7-bit groups, lowest first. Bit 40 falls in the
  // sixth group as bit 5, since 40 = 5 * 7 + 5, so this value becomes {6, 5, 0, 0, 0, 0, 0x20}.
  big.SetInt64((1LL << 40) + 5);
  ControlPointValue negative;
  // Sent as an unsigned 64-bit number, so all 64 bits are set: nine full groups of 7 bits and a
  // tenth that holds the last bit, which is the longest counted number a value can need.
  negative.SetInt64(-1);
  const ControlPointValue unset;
  const struct {
    const char* name;
    std::vector<MixerEntry> entries;
    // The whole wire sequence, creation first and then the parts. A subcue with nothing to publish
    // still expects its creation with zero counts, but no part after it.
    std::vector<Bytes> expected;
  } cases[] = {
      {"nothing enabled and valued",
       {{Block({Tok(Input), Tok(Isolate), Idx({{1, 1}}), Idx({{0, 0}})}), Int32Value(3), 0, 0,
         false},
        {Block({Tok(Input), Tok(Isolate), Idx({{2, 2}}), Idx({{0, 0}})}), unset}},
       {Creation(7, 0, 0, 0, 0)}},
      {"both VGroup halves",
       {{Block({Tok(AMBR), Tok(Channel), Tok(VGroup), Idx({{2, 2}}), Idx({{5, 5}}), Idx({{0, 1}})}),
         Int32Value(3), 0, 1000}},
       {Creation(7, 2, 0, 0, 0),
        Framed(2, 0x11, 105,
               Join({W14(7),
                     Record(0, 0, 4, 23, One(2), One(5), 0, 1000,
                            LegacyInt(ControlPointAddress(AMBR, Channel, VGroup, 2, 5, 0),
                                      Int32Value(3))),
                     Record(0, 0, 4, 24, One(2), One(5), 0, 1000,
                            LegacyInt(ControlPointAddress(AMBR, Channel, VGroup, 2, 5, 1),
                                      Int32Value(3)))}))}},
      {"VGroup of the second half only, without a slot 5",
       {{Block({Tok(AMBR), Tok(Channel), Tok(VGroup), Idx({{2, 2}}), Idx({{5, 5}})}),
         Int32Value(3)},
        {Block({Tok(AMBR), Tok(Channel), Tok(VGroup), Idx({{2, 2}}), Idx({{5, 5}}), Idx({{1, 4}})}),
         Int32Value(0)}},
       {Creation(7, 2, 0, 0, 0),
        Framed(2, 0x11, 105,
               Join({W14(7), Record(0, 0, 4, 23, One(2), One(5), 0, 0, Counted(4)),
                     Record(0, 0, 4, 24, One(2), One(5), 0, 0, Counted(1))}))}},
      {"several ranges in the first index",
       {{Block({Tok(Input), Tok(Isolate), Idx({{1, 4}, {9, 9}}), Idx({{0, 0}})}), Int32Value(300),
         2000, 70}},
       {Creation(7, 0, 1, 0, 0),
        Framed(2, 0x11, 105,
               Join({W14(7), Record(0, 1, 0, 97, {3, 0, 1, 0x40, 4, 0, 9, 0}, One(0), 2000, 70,
                                    {2, 0x2C, 2})}))}},
      {"ranges in both indices",
       {{Block({Tok(Input), Tok(Isolate), Idx({{1, 1}, {3, 3}}), Idx({{0, 0}, {2, 5}})}),
         Int32Value(0)}},
       {Creation(7, 0, 0, 0, 1),
        Framed(2, 0x11, 105,
               Join({W14(7), Record(0, 3, 0, 97, {2, 0, 1, 0, 3, 0}, {3, 0, 0, 0, 2, 0x40, 5, 0},
                                    0, 0, {0})}))}},
      {"a string of 200 characters, a constant first index",
       {{Block({Tok(AMBR), Tok(Label), Idx({{3, 3}})}), text}},
       {Creation(7, 1, 0, 0, 0),
        Framed(2, 0x11, 105,
               Join({W14(7), Record(1, 0, 0, 1, One(21), One(3), 0, 0,
                                    Join({{127}, Bytes(127, 'x')}))}))}},
      {"64-bit values in up to ten groups",
       {{Block({Tok(Tapeloom), Tok(Deck), Tok(Duration), Idx({{1, 1}}), Idx({{2, 2}})}), big},
        {Block({Tok(Tapeloom), Tok(Deck), Tok(Duration), Idx({{1, 1}}), Idx({{3, 3}})}), negative}},
       {Creation(7, 2, 0, 0, 0),
        Framed(2, 0x11, 105,
               Join({W14(7),
                     Record(2, 0, 5, 3, One(1), One(2), 0, 0, {6, 5, 0, 0, 0, 0, 0x20}),
                     Record(2, 0, 5, 3, One(1), One(3), 0, 0,
                            {10, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x01})}))}},
      {"an address without a legacy form is neither counted nor sent",
       {{Block({Tok(Sonoplot), Tok(Input), Idx({{1, 1}})}), Int32Value(1)},
        {Block({Tok(Input), Tok(Isolate), Idx({{1, 1}}), Idx({{0, 0}})}), Int32Value(1)}},
       {Creation(7, 1, 0, 0, 0),
        Framed(2, 0x11, 105,
               Join({W14(7), Record(0, 0, 0, 97, One(1), One(0), 0, 0, Counted(1))}))}},
  };
  for (const auto& c : cases) {
    StoreMixer(7, c.entries);
    Publish(7);
    EXPECT_EQ(c.expected, WireSysexes()) << c.name;
  }
}

// A message value goes deflated at level 9 as a message block, which takes the frames' payload
// back whole.
TEST_F(MixerSubcueTest, AMessageValueGoesAsADeflatedMessageBlock) {
  using namespace kz;  // NOLINT
  MessageRef deck = korvel::GetMessageFromPool(3);
  ASSERT_EQ(0, deck->AddString("tld_key", std::string(300, 'k').c_str()));
  ControlPointValue v;
  v.SetMessage(deck);
  StoreMixer(9, {{Block({Tok(Tapeloom), Tok(Deck), Tok(Media), Idx({{0, 0}}), Idx({{4, 4}})}), v}});
  Publish(9);
  const std::vector<Bytes> sent = WireSysexes();
  ASSERT_EQ(2u, sent.size());
  const Bytes& data = sent[1];
  // After the head and the subcue ID come kind 3 for a message, shape 0 and the legacy address
  // bytes 5 and 1, then the two one-index lists. The closing zeros are the wait and fade times:
  // zero is a counted number with no groups, hence one byte each.
  const Bytes lead = Join({{0xF0, 0x1F, 0x7E, 0x11, 0x02, 105}, W14(9),
                           {3, 0, 5, 1}, One(0), One(4), {0, 0}});
  // Checked before the prefix is cut out, because building it from a shorter message would read
  // past the end of the vector.
  ASSERT_GT(data.size(), lead.size());
  ASSERT_EQ(lead, Bytes(data.begin(), data.begin() + static_cast<long>(lead.size())));
  size_t at = lead.size();
  // The call moves the position past the block it read, so the next check can show that nothing
  // but the two closing bytes follows the value.
  MessageRef wrapper = testing::ReadMessageBlock(data, at);
  ASSERT_TRUE(wrapper.IsValid());
  EXPECT_EQ(at + 2, data.size());  // then the checksum and F7
  EXPECT_TRUE(wrapper->HasName("_zlib"));
  MessageRef back = korvel::InflateMessage(wrapper);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(3u, back->what);
  korvel::String key;
  EXPECT_EQ(0, back->FindString("tld_key", key));
  EXPECT_EQ(300u, key.Length());
}

// Parts: entries go into the pending part until it has passed 1011 bytes; the next entry starts
// a new part, each repeating the head, and the frame takes every entry of every part.
TEST_F(MixerSubcueTest, LongSubcuesAreCutIntoPartsThatRepeatTheHead) {
  using namespace kz;  // NOLINT
  std::vector<MixerEntry> entries;
  // Each record takes 22 bytes: 4 for kind, shape and address, 4 for each index list, 3 for the
  // wait of 1000, 3 for the fade of 2000 and 4 for a value just above 100000, which needs three
  // groups. With the 8-byte head a part passes 1011 bytes at its 46th record, 8 + 46 * 22 = 1020,
  // so 300 entries make six full parts and a seventh with the remaining 24.
  for (int i = 0; i < 300; i++) {
    entries.push_back({Block({Tok(Input), Tok(Isolate), Idx({{i, i}}), Idx({{0, 0}})}),
                       Int32Value(100000 + i), 1000, 2000});
  }
  StoreMixer(300, entries);
  Publish(300);
  const std::vector<Bytes> sent = WireSysexes();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(Creation(300, 300, 0, 0, 0), sent[0]);
  const Bytes head = Join({{0xF0, 0x1F, 0x7E, 0x11, 0x02, 105}, W14(300)});
  // Every entry here takes 20 or 21 bytes (W14 pairs and counted numbers).
  size_t records = 0;
  for (size_t i = 1; i < sent.size(); i++) {
    const Bytes& part = sent[i];
    ASSERT_EQ(head, Bytes(part.begin(), part.begin() + 8)) << i;
    const size_t body = part.size() - 2;  // before the checksum and F7
    // The size is tested before a record is added, not after, so a full part runs past the limit
    // by at most one record. The last part is exempt because it holds whatever is left.
    if (i + 1 < sent.size()) {
      EXPECT_GT(body, 1011u) << i;
      EXPECT_LE(body, 1011u + 22u) << i;
    }
    // Steps through the records by their own length bytes: a counted number takes one byte for its
    // group count plus that many groups. A record cut in two at a part's end would throw the walk
    // off and spoil the total.
    for (size_t at = 8; at < body; records++) {
      at += 4 + 4 + 4;         // kind, shape, type, param; two one-index lists
      at += 1 + part[at];      // wait
      at += 1 + part[at];      // fade
      at += 1 + part[at];      // value
    }
  }
  EXPECT_EQ(300u, records);
}

// The upgrades by project format, each against a live edit of the same payload.
TEST_F(MixerSubcueTest, OlderFormatsAreUpgradedAndWrittenBack) {
  using namespace kz;  // NOLINT
  const MixerEntry eq{Block({Tok(Input), Tok(EQ), Tok(Type), Idx({{1, 1}}), Idx({{2, 2}})}),
                      Int32Value(2)};
  const MixerEntry attack{
      Block({Tok(Input), Tok(Dynamics), Tok(AttackTime), Idx({{1, 1}}), Idx({{2, 2}})}),
      Int32Value(50)};
  // The float is scaled by 35.67606 and rounded: 2.5 gives 89.19, stored as the integer 89. The
  // integer entry below takes the other branch, where a value that is no float counts as -1, so
  // its 7 ends as -36.
  const MixerEntry reflection{Block({Tok(AMBR), Tok(Channel), Tok(EarlyReflection), Tok(Delay),
                                     Idx({{1, 1}}), Idx({{2, 2}})}),
                              FloatValue(2.5f)};
  const MixerEntry reflectionInt{Block({Tok(AMBR), Tok(Channel), Tok(EarlyReflection), Tok(Delay),
                                        Idx({{1, 1}}), Idx({{3, 3}})}),
                                 Int32Value(7)};
  // Maps 0-1 span both tokens, so this entry splits: it becomes the A entry in its old place, and
  // a B copy goes to the end of the list. That is why the expected list has B for bus 2 after the
  // trajectory entry. The next entry covers map 1 alone and turns into B without a copy.
  const MixerEntry sonoplot{Block({Tok(Bus), Tok(Sonoplot), Idx({{2, 3}}), Idx({{0, 1}})}),
                            FloatValue(0.5f)};
  const MixerEntry sonoplotB{Block({Tok(Bus), Tok(Sonoplot), Idx({{4, 4}}), Idx({{1, 1}})}),
                             FloatValue(0.25f)};
  const MixerEntry trajectory{Block({Tok(Bus), Tok(Trajectory), Tok(Position), Idx({{2, 2}})}),
                              FloatValue(0.5f)};
  const MixerEntry other{Block({Tok(Input), Tok(Isolate), Idx({{1, 1}}), Idx({{0, 0}})}),
                         Int32Value(1)};
  // Beginnings of the log lines with the subcue ID. The table refers to these variables rather
  // than repeating the text, because the loop tells the lines apart by pointer, not by content.
  const char* eqLine = "Auto-converted old-style EQ filters in subcue 5";
  const char* eqCheck = "PLEASE CHECK YOUR EQ SETTINGS FOR SUBCUE 5,";
  const char* dynLine = "Auto-converted Dynamics-time values in subcue 5";
  const char* ambrLine = "Auto-converted AMBR Early Reflection Delay values in subcue 5";
  const char* busLine = "Auto-converted (Bus # Sonoplot #) entry in subcue 5";
  // The first addresses of the stored entries, in order, and their values.
  using Expect = std::vector<std::pair<ControlPointAddress, ControlPointValue>>;
  const struct {
    const char* name;
    korvel::int32 format;
    std::vector<MixerEntry> entries;
    Expect stored;       // empty: the stored payload is the one given
    const char* line;    // the level-4 line (null for none)
  } cases[] = {
      {"EQ type at format 1", 1, {eq, other},
       {{ControlPointAddress(Input, EQ, Type, 1, 2), Int32Value(10)},
        {ControlPointAddress(Input, Isolate, 1), Int32Value(1)}},
       eqLine},
      {"EQ type at format 3", 3, {eq}, {}, nullptr},
      {"EQ type in a live edit", -1, {eq}, {}, nullptr},
      {"dynamics times at format 7", 7, {attack},
       {{ControlPointAddress(Input, Dynamics, AttackTime, 1, 2), Int32Value(300)}}, dynLine},
      {"dynamics times at format 8", 8, {attack}, {}, nullptr},
      {"early reflections at format 0", 0, {reflection, reflectionInt},
       {{ControlPointAddress(AMBR, Channel, EarlyReflection, Delay, 1, 2), Int32Value(89)},
        {ControlPointAddress(AMBR, Channel, EarlyReflection, Delay, 1, 3), Int32Value(-36)}},
       ambrLine},
      {"early reflections at format 1", 1, {reflection}, {}, nullptr},
      {"bus maps at format 2", 2, {sonoplot, sonoplotB, trajectory},
       {{ControlPointAddress(Bus, Sonoplot, A, 2), FloatValue(0.5f)},
        {ControlPointAddress(Bus, Sonoplot, B, 4), FloatValue(0.25f)},
        {ControlPointAddress(Set, Bus, Trajectory, Position, 2), FloatValue(0.5f)},
        {ControlPointAddress(Bus, Sonoplot, B, 2), FloatValue(0.5f)}},
       busLine},
      {"bus maps at format 3", 3, {sonoplot}, {}, nullptr},
  };
  for (const auto& c : cases) {
    ScopedLevelLogCatcher log;
    StoreMixer(5, c.entries);
    // Holding this reference keeps the old message alive, so a replacement cannot be given the
    // same address and the pointer comparison below reliably tells whether the payload was written
    // back.
    const MessageRef before = StoredPayload(5);
    Publish(5, c.format);
    (void)WireSysexes();
    const MessageRef after = StoredPayload(5);
    // Looks for the other upgrades' lines as well, so a case also fails when an upgrade runs for a
    // format it does not belong to.
    for (const char* l : {eqLine, dynLine, ambrLine, busLine}) {
      EXPECT_EQ((c.line == l) ? 1 : 0, log.Count(4, l)) << c.name << ": " << l;
    }
    EXPECT_EQ((c.line == eqLine) ? 1 : 0, log.Count(3, eqCheck)) << c.name;
    if (c.stored.empty()) {
      EXPECT_EQ(before(), after()) << c.name;  // not written back
      continue;
    }
    ASSERT_NE(before(), after()) << c.name;
    // The write-back stores the upgraded payload with type code 0 and deflated, which is what this
    // check and the next look for.
    EXPECT_EQ(0u, after->what) << c.name;
    EXPECT_TRUE(after->HasName("_zlib")) << c.name;
    const MixerParameterSubcueData data = StoredData(5);
    ASSERT_EQ(c.stored.size(), data.entries.GetNumItems()) << c.name;
    for (size_t i = 0; i < c.stored.size(); i++) {
      const MixerParameterAddressesEntry& e = *data.entries[static_cast<korvel::uint32>(i)];
      EXPECT_EQ(c.stored[i].first, e.addresses.GetFirstAddress()) << c.name << " " << i;
      EXPECT_EQ(c.stored[i].second, e.target.value) << c.name << " " << i;
      EXPECT_TRUE(e.target.hasValue) << c.name << " " << i;
    }
  }
}

// A payload whose entries still carry the older per-entry field is stored again in the current
// form when a project of format 0 is loaded.
TEST_F(MixerSubcueTest, TheOlderEntryFormIsReArchivedAtFormatZero) {
  using namespace kz;  // NOLINT
  const MixerEntry level{Block({Tok(Input), Tok(Isolate), Idx({{1, 1}}), Idx({{0, 0}})}),
                         Int32Value(1)};
  // Format 1 is the counter-check: the same payload is published just as well, but it keeps the
  // older field and logs nothing.
  for (korvel::int32 format : {0, 1}) {
    ScopedLevelLogCatcher log;
    Message archive;
    ASSERT_EQ(0, MixerData({level}).SaveToArchive(archive));
    MessageRef first;
    ASSERT_EQ(0, archive.FindMessage(MIXER_SUBCUE_FIELD_ENTRY, first));
    // The reference found here shares the message held inside the archive, so the field is added
    // to the archive itself and counts in the flattened size that the log line is expected to
    // show.
    ASSERT_EQ(0, first->AddInt32("mpae_vt", 1));
    MessageRef m = korvel::GetMessageFromPool(archive);
    m->what = 0;
    Store(5, korvel::DeflateMessage(m, 6));
    Publish(5, format);
    EXPECT_EQ(2u, WireSysexes().size()) << format;
    const std::string line = "Auto-converted subcue 5 to flattened-byte-buffer format (" +
                             std::to_string(archive.FlattenedSize()) + " -> ";
    EXPECT_EQ(format == 0 ? 1 : 0, log.Count(4, line)) << format;
    MessageRef storedFirst;
    ASSERT_EQ(0, Inflated(5)->FindMessage(MIXER_SUBCUE_FIELD_ENTRY, storedFirst));
    EXPECT_EQ(format != 0, storedFirst->HasName("mpae_vt")) << format;
    EXPECT_EQ(1u, StoredData(5).entries.GetNumItems()) << format;
  }
}

// What is published is the upgraded payload: the EQ type of a format-1 load reaches the frame as
// 10, the same payload edited live as 2.
TEST_F(MixerSubcueTest, TheUpgradedValueIsWhatThePublishingSends) {
  using namespace kz;  // NOLINT
  const MixerEntry eq{Block({Tok(Input), Tok(EQ), Tok(Type), Idx({{1, 1}}), Idx({{2, 2}})}),
                      Int32Value(2)};
  const Bytes lead = Join({{0xF0, 0x1F, 0x7E, 0x11, 0x02, 105}, W14(5), {0, 0}});
  for (const auto& c : {std::make_pair(1, 10), std::make_pair(-1, 2)}) {
    StoreMixer(5, {eq});
    Publish(5, c.first);
    const std::vector<Bytes> sent = WireSysexes();
    ASSERT_EQ(2u, sent.size()) << c.first;
    // Offset 22 below is these 10 leading bytes, 2 for the legacy address, 8 for the two index
    // lists and 1 each for the zero wait and fade. The two bytes cut from the end are the checksum
    // and F7.
    const Bytes& data = sent[1];
    ASSERT_EQ(lead, Bytes(data.begin(), data.begin() + 10)) << c.first;
    // kind, shape, type, param, two one-index lists, zero wait and fade, then the value.
    EXPECT_EQ(Counted(static_cast<korvel::uint32>(c.second)),
              Bytes(data.begin() + 22, data.end() - 2))
        << c.first;
  }
}

// The recall caches go into the stored message only while the hub's own ID is targeted; a wait
// and fade cache of a payload from format 0 to 6 is made anew.
TEST_F(MixerSubcueTest, RecallCachesAreKeptOnlyForTheHub) {
  using namespace kz;  // NOLINT
  const MixerEntry level{Block({Tok(Input), Tok(Isolate), Idx({{1, 1}}), Idx({{0, 0}})}),
                         Int32Value(1), 500, 700};
  // Plants a wait and fade cache with the code 1234 in the stored message itself, where the
  // session looks for one. The code shows afterwards whether that cache was kept or replaced by a
  // generated one.
  auto marked = [&]() {
    StoreMixer(4, {level});
    MessageRef old = korvel::GetMessageFromPool(1234);
    EXPECT_EQ(0, StoredPayload(4)->AddMessage("__wf", old));
  };
  const struct {
    const char* name;
    std::vector<uint8> targets;
    korvel::int32 format;
    bool marker;
    bool caches;
    bool oldWaitFadeKept;
  } cases[] = {
      {"frame 2 only", {2}, -1, false, false, false},
      {"with the hub", {2, 56}, -1, false, true, false},
      {"old cache, live edit", {2, 56}, -1, true, true, true},
      {"old cache, format 6", {56}, 6, true, true, false},
      {"old cache, format 7", {56}, 7, true, true, true},
  };
  for (const auto& c : cases) {
    TargetDSPSet targets;
    for (uint8 t : c.targets) targets.SetDSPTargetted(t, true);
    // The previous set is popped first so that the stack stays at one set, which the lines after
    // the loop swap back for the set SetUp pushed.
    project->PopTargetSet();
    ASSERT_EQ(0, project->PushTargetSet(targets));
    if (c.marker) {
      marked();
    } else {
      StoreMixer(4, {level});
    }
    Publish(4, c.format);
    (void)WireSysexes();
    const MessageRef stored = StoredPayload(4);
    EXPECT_EQ(c.caches, stored->HasName("__as")) << c.name;
    MessageRef wf;
    EXPECT_EQ(c.caches || c.marker, stored->FindMessage("__wf", wf) == 0) << c.name;
    // Without the hub among the targets and without a planted cache there is no message to look
    // into.
    if (!wf.IsValid()) continue;
    EXPECT_EQ(c.oldWaitFadeKept, wf->what == 1234u) << c.name;
    if (!c.oldWaitFadeKept) {
      EXPECT_EQ(RECALL_WAIT_FADE_COMMAND_CODE, wf->what) << c.name;
    }
  }
  project->PopTargetSet();
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
}

// Payloads that do not inflate or restore send nothing.
TEST_F(MixerSubcueTest, APayloadThatDoesNotInflateSendsNothing) {
  MessageRef broken = korvel::GetMessageFromPool(0);
  const uint8 junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Stored directly, since StoreMixer would build a payload that can be read. The session must
  // then send not even a creation message, unlike for a readable payload with no enabled entries.
  ASSERT_EQ(0, broken->AddData("_zlib", korvel::TYPE_CODE_RAW, junk, sizeof junk));
  Store(8, broken);
  Publish(8);
  EXPECT_TRUE(WireSysexes().empty());
}

// The simulated frame builds the subcue from the messages and a recall (17/31) sets its values.
TEST_F(MixerSubcueTest, TheFrameRecallsWhatItWasSent) {
  using namespace kz;  // NOLINT
  prax::testing::ShowFrame frame(1);
  project->PopTargetSet();
  // The target is part of each message head, so the frame's own ID has to be in place before
  // anything is published.
  ASSERT_EQ(0, project->PushTargetSet(Targets({static_cast<uint8>(prax::testing::kFrameId)})));
  std::vector<MixerEntry> entries;
  // Input isolation over inputs 0-2 and 5, then a long run of single entries, so that the frame
  // reads several parts.
  entries.push_back({Block({Tok(Input), Tok(Isolate), Idx({{0, 2}, {5, 5}}), Idx({{1, 1}})}),
                     Int32Value(1)});
  // Repeated addresses are not merged: these stay 120 records of shape 0, next to the one above
  // with shape 1. At 16 bytes each they come to 1920 bytes, enough for a second part.
  for (int i = 0; i < 120; i++) {
    entries.push_back({Block({Tok(Input), Tok(Isolate), Idx({{6, 6}}), Idx({{1, 1}})}),
                       Int32Value(1)});
  }
  StoreMixer(11, entries);
  Publish(11);
  const std::vector<Bytes> sent = WireSysexes();
  ASSERT_GE(sent.size(), 3u);  // the creation and at least two parts
  for (const Bytes& sx : sent) EXPECT_EQ(0, frame.Dispatch(sx));
  auto* s = static_cast<prax::MixerParameterSubcue*>(prax::Doc_FindSubcueByID(11));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(120u, s->singles.GetNumItems());
  EXPECT_EQ(1u, s->linears.GetNumItems());
  EXPECT_EQ(0, frame.Cue(31, prax::testing::Cat({prax::testing::W(11), prax::testing::W(0), {0}})));
  auto isolated = [](int input, int index) {
    // Starts at a value no check accepts, so a read that leaves it untouched cannot pass for an
    // isolated input. The 97 in the next line is the legacy parameter that the Input Isolate
    // records carry.
    float v = -1;
    prax::PV44GetValue(0, PV44ControlPointSpec{97, input, index, 0}, &v);
    return static_cast<int>(v);
  };
  for (int in : {0, 1, 2, 5}) EXPECT_EQ(1, isolated(in, 1)) << in;
  // Input 3 lies between the ranges 0-2 and 5, so this fails if the frame takes the list as one
  // run from 0 to 5.
  EXPECT_NE(1, isolated(3, 1));
  EXPECT_EQ(1, isolated(6, 1));
}

}  // namespace
}  // namespace vexo
