/*
 * Checks with GoogleTest how a configuration message becomes mappings, affinity entries, units and
 * virtual values. Small builders nest channels in rows, rows in cards, cards in slots and slots in
 * frames, and Generate runs the finished message through a new generator into a Result. Text
 * helpers turn the mappings into short strings that the tests compare. The tests go from fixed
 * mappings and clamped counts through card types, loopback and index limits to lookups by frame,
 * slot and row. The last test compares whole results with recorded files, so a change of order
 * shows there as well.
 */
#include "app/mixerd/KZ700ConfigGenerator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using A = ControlPointAddress;

// Builders of hardware configuration messages.
MessageRef Channel(int32 cdx, bool hasStp = false, int32 stp = 0) {
  MessageRef m = korvel::GetMessageFromPool();
  m()->AddInt32("cdx", cdx);
  // The field is left out unless asked for, because a channel without "stp" and a channel with
  // "stp" 0 map differently: card 22 in the loopback test makes an input of the first and an
  // output of the second.
  if (hasStp) m()->AddInt32("stp", stp);
  return m;
}

// Repeated "channel" fields keep the order of the vector, and that order is what the position
// values and the loopback partners are worked out from.
MessageRef Row(const std::vector<MessageRef>& channels) {
  MessageRef m = korvel::GetMessageFromPool();
  for (const MessageRef& c : channels) m()->AddMessage("channel", c);
  return m;
}

// Takes just the type and the rows. Tests add card fields such as "dspid", "tplmid" or "ip" to the
// returned message before they put it in a slot.
MessageRef Card(int32 cardType, const std::vector<MessageRef>& rows) {
  MessageRef m = korvel::GetMessageFromPool();
  m()->AddInt32("cardType", cardType);
  for (const MessageRef& r : rows) m()->AddMessage("row", r);
  return m;
}

MessageRef Slot(const MessageRef& card) {
  MessageRef m = korvel::GetMessageFromPool();
  // A null reference gives a slot message without a "card" field, which still takes up its place
  // in the frame.
  if (card()) m()->AddMessage("card", card);
  return m;
}

MessageRef Frame(bool enabled, const std::vector<MessageRef>& slots) {
  MessageRef m = korvel::GetMessageFromPool();
  m()->AddBool("enabled", enabled);
  // The slots sit one level down, in a "state" message, while "enabled" stays on the frame itself.
  // The order of the vector gives the slot numbers.
  MessageRef state = korvel::GetMessageFromPool();
  for (const MessageRef& s : slots) state()->AddMessage("slot", s);
  m()->AddMessage("state", state);
  return m;
}

// Fills in the three counts the generator insists on, so a test that passes no frames still has a
// valid message. The fixed 2 and 3 are the source of the "0-1" and "0-2" ranges expected for
// VGroup and Assign.
MessageRef Configuration(const std::vector<MessageRef>& frames, int32 buses = 4) {
  MessageRef m = korvel::GetMessageFromPool();
  m()->AddInt32("numbuses", buses);
  m()->AddInt32("numvgroups", 2);
  m()->AddInt32("numassigns", 3);
  for (const MessageRef& f : frames) m()->AddMessage("frame", f);
  return m;
}

// Holds a place in the frame, so that the cards after it keep the slot number a test relies on.
MessageRef EmptySlot() { return Slot(MessageRef()); }

// Gathers what one GetMixerConfig call hands back. Use a new one for each run, since Generate does
// not clear the tables.
struct Result {
  ConfigRef config;
  KZ700ConfigGenerator::AffinityMap affinity;
  KZ700ConfigGenerator::UnitMap units;
  KZ700ConfigGenerator::VirtualValueTable virtuals;
  // In order: buses, outputs, inputs, auxes, scripts, network address, netmask. The first five
  // start at 99 so that a count the generator fails to write cannot pass for a real 0.
  uint32 counts[7] = {99, 99, 99, 99, 99, 0, 0};
};

void Generate(const Message& msg, Result& r) {
  // The generator is given the sender by reference, so the sender is declared first and therefore
  // destroyed last.
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  r.config = gen.GetMixerConfig(msg, r.affinity, r.units, r.virtuals, r.counts[0], r.counts[1],
                                r.counts[2], r.counts[3], r.counts[4], r.counts[5], r.counts[6]);
}

// A single mapping as text ("0-3"), or "absent".
std::string Single(const Result& r, const A& a) {
  // A missing key and a key with an empty set are different results: the first reads "absent", the
  // second "". The test without frames depends on this for Frame.
  const IndexRangeSet* s = r.config()->GetSingleMappings().GetValue(a);
  return s ? s->ToString(false, false).Cstr() : "absent";
}

// A double mapping as its user-friendly (one-based) text.
std::string Double(const Result& r, const A& a) {
  // One-based text shifts both sides up by one: "(1-2)->(1-4)" stands for keys 0-1 and values 0-3.
  const DoubleMappingRef* d = r.config()->GetDoubleMappings().GetValue(a);
  return d ? (*d)()->ToString(false).Cstr() : "absent";
}

// A double value-range mapping as "key:what[delay] ...".
std::string ValueRanges(const Result& r, const A& a) {
  const DoubleValueRangeMappingRef* d = r.config()->GetDoubleValueRangeMappings().GetValue(a);
  if (d == nullptr) return "absent";
  std::string out;
  for (auto it = (*d)()->GetIterator(); it.HasData();) {
    // Key and value are read once each per round, which keeps both on the same entry.
    const IndexRangeSet key = *it.GetNextKey();
    const MessageRef m = *it.GetNextValue();
    if (!out.empty()) out += " ";
    out += std::string(key.ToString(false, false).Cstr()) + ":" + std::to_string(m()->what);
    // With a key of 0-1, a "what" of 0 and a "delay" of 10 the entry reads "0-1:0[10]". With
    // channels 10, 11 and 12 under key 3 it reads "3:0[10,11,12]".
    int32 v;
    if (m()->FindInt32("delay", v) == korvel::B_NO_ERROR) out += "[" + std::to_string(v) + "]";
    for (uint32 i = 0; m()->FindInt32("chans", i, v) == korvel::B_NO_ERROR; i++) {
      out += (i == 0 ? "[" : ",") + std::to_string(v);
    }
    // Index 0 is looked up again because the bracket was opened only if there was a first channel,
    // and the loop counter is gone by now.
    if (m()->FindInt32("chans", 0, v) == korvel::B_NO_ERROR) out += "]";
  }
  return out;
}

// Returns the keys as the table iterates them, which lets a test check the order of insertion and
// not just the content.
std::vector<std::string> SingleKeys(const Result& r) {
  std::vector<std::string> keys;
  for (auto it = r.config()->GetSingleMappings().GetIterator(); it.HasData();) {
    keys.push_back(it.GetNextKey()->ToString(false).Cstr());
  }
  return keys;
}

TEST(KZ700ConfigGenerator, NoFramesGivesOnlyTheFixedMappings) {
  Result r;
  Generate(*Configuration({})(), r);
  ASSERT_TRUE(r.config());
  EXPECT_EQ(Single(r, A(kz::Bus)), "0-3");
  EXPECT_EQ(Single(r, A(kz::Automation)), "0");
  EXPECT_EQ(Single(r, A(kz::Sonoplot, kz::Bus)), "0-3");
  EXPECT_EQ(Single(r, A(kz::VGroup)), "0-1");
  EXPECT_EQ(Single(r, A(kz::Assign)), "0-2");
  EXPECT_EQ(Single(r, A(kz::System)), "0");
  EXPECT_EQ(Single(r, A(kz::VGroup, kz::Index)), "0-1");
  EXPECT_EQ(Single(r, A(kz::Script)), "0-31");
  // The Frame key is present even without frames, with an empty set behind it.
  EXPECT_EQ(Single(r, A(kz::Frame)), "");
  // The nine keys checked above are the whole table, so a new fixed mapping has to be added to
  // this test.
  EXPECT_EQ(r.config()->GetSingleMappings().GetNumItems(), 9u);
  EXPECT_TRUE(r.config()->GetDoubleMappings().IsEmpty());
  // The bus count is 0 here although Bus is mapped to 0-3; with one enabled frame the same four
  // buses are counted as 4. The 32 scripts are counted in either case.
  const uint32 expected[7] = {0, 0, 0, 0, 32, 0, 0};
  for (int i = 0; i < 7; i++) EXPECT_EQ(r.counts[i], expected[i]) << "count " << (i + 1);
  EXPECT_TRUE(r.affinity.IsEmpty());
  // Wait and fade cells of 4 buses, 2 VGroups and the system.
  EXPECT_EQ(r.virtuals.GetNumItems(), 2u * (4 + 2 + 1));
  EXPECT_TRUE(r.virtuals.ContainsKey(A(kz::WaitTime, kz::VGroup, kz::Level, 1)));
  EXPECT_TRUE(r.virtuals.ContainsKey(A(kz::FadeTime, kz::System, kz::Level, 0)));
}

TEST(KZ700ConfigGenerator, WaitFadeDefaultsGiveTwoCellsPerIndex) {
  KZ700ConfigGenerator::VirtualValueTable t;
  IndexRangeSet set;
  set.AddRange(IndexRange(0, 1));
  ASSERT_EQ(0, PutWaitFadeDefaults(&t, A(kz::Bus), set, kz::Level));
  // This has to stop the test on a mismatch, since the loop below uses the entry number as an
  // index into four expected addresses.
  ASSERT_EQ(t.GetNumItems(), 4u);
  // Cells are grouped by index and not by kind: wait and fade of index 0 come first, then wait and
  // fade of index 1.
  const A expected[4] = {
      A(kz::WaitTime, kz::Bus, kz::Level, 0), A(kz::FadeTime, kz::Bus, kz::Level, 0),
      A(kz::WaitTime, kz::Bus, kz::Level, 1), A(kz::FadeTime, kz::Bus, kz::Level, 1)};
  uint32 n = 0;
  for (auto it = t.GetIterator(); it.HasData(); n++) {
    EXPECT_EQ(*it.GetNextKey(), expected[n]);
    const ControlPointValue v = *it.GetNextValue();
    EXPECT_EQ(v.GetType(), 3);
    EXPECT_EQ(v.GetInt32(), 0);
  }
  // A two-slot address puts its token after the last slot.
  KZ700ConfigGenerator::VirtualValueTable t2;
  ASSERT_EQ(0, PutWaitFadeDefaults(&t2, A(kz::Input, kz::Aux), set, kz::Pan));
  EXPECT_TRUE(t2.ContainsKey(A(kz::WaitTime, kz::Input, kz::Aux, kz::Pan, 1)));
  // Six significant slots leave no room for the token and the index.
  EXPECT_EQ(-1, PutWaitFadeDefaults(&t2, A(1, 2, 3, 4, 5, 6), set, kz::Level));
}

// With no buses the keys are missing altogether, which differs from a key with an empty set, and
// no wait or fade cells are made for them.
TEST(KZ700ConfigGenerator, ZeroBusesAddNoBusMapping) {
  Result r;
  Generate(*Configuration({}, 0)(), r);
  ASSERT_TRUE(r.config());
  EXPECT_EQ(Single(r, A(kz::Bus)), "absent");
  EXPECT_EQ(Single(r, A(kz::Sonoplot, kz::Bus)), "absent");
  EXPECT_FALSE(r.virtuals.ContainsKey(A(kz::WaitTime, kz::Bus, kz::Level, 0)));
}

// Each count is removed from an otherwise valid message, so the empty reference can be put down to
// that one field. A message with no fields at all ends the same way.
TEST(KZ700ConfigGenerator, MissingRequiredCountsGiveAnEmptyReference) {
  for (const char* field : {"numbuses", "numvgroups", "numassigns"}) {
    MessageRef m = Configuration({});
    m()->RemoveName(field);
    Result r;
    Generate(*m(), r);
    EXPECT_FALSE(r.config()) << field;
  }
  Result r;
  Generate(Message(), r);
  EXPECT_FALSE(r.config());
}

TEST(KZ700ConfigGenerator, CountsAreClampedToTheIndexSpace) {
  // There are 16384 indices, 0 to 16383. A count of 8 gives 0-7, 16384 just fits, two billion is
  // cut to the same range, and zero or less gives no mapping.
  struct Case {
    int32 value;
    const char* buses;
  } cases[] = {
      {-5, "absent"}, {0, "absent"}, {8, "0-7"}, {16384, "0-16383"}, {2000000000, "0-16383"}};
  for (const Case& c : cases) {
    MessageRef m = Configuration({}, c.value);
    // The player count follows the same limits. Left out, it gives the single player "0" seen in
    // the test without frames, whereas an explicit 0 gives none.
    m()->AddInt32("numplayers", c.value);
    Result r;
    Generate(*m(), r);
    ASSERT_TRUE(r.config()) << c.value;
    EXPECT_EQ(Single(r, A(kz::Bus)), c.buses) << c.value;
    EXPECT_EQ(Single(r, A(kz::Automation)), c.buses) << c.value;
  }
}

// One frame: an analog input card with two rows, an output card, an aux row, all with processing.
MessageRef OneFrameConfiguration() {
  MessageRef inRow0 = Row({Channel(0), Channel(1)});
  MessageRef plugins = korvel::GetMessageFromPool();
  plugins()->AddBool("eq", true);
  plugins()->AddInt32("numeqs", 4);
  plugins()->AddBool("dynamics", true);
  plugins()->AddInt32("comptype", 2);
  plugins()->AddBool("delay", true);
  plugins()->AddInt32("delayms", 10);
  // The processing fields belong to the row, so they cover its channels 0 and 1 and leave the
  // channels of the second row without EQ or delay.
  inRow0()->AddMessage("plugins", plugins);
  // The -1 gets no mapping but still uses up position 1, so channel 3 ends up at position 2 of
  // this row.
  MessageRef inRow1 = Row({Channel(2), Channel(-1), Channel(3)});
  MessageRef outPlugins = korvel::GetMessageFromPool();
  // No "delayms" is given here, and the expected delay entry of the outputs accordingly reads 0.
  outPlugins()->AddBool("delay", true);
  MessageRef outRow = Row({Channel(0, true, 0), Channel(1, true, -1)});
  outRow()->AddMessage("plugins", outPlugins);
  // The "stp" value becomes the Aux type. The two channels with 2 count as auxes 0-1, and those
  // with 5 and 4 go to Listen as 2-3.
  MessageRef auxRow =
      Row({Channel(0, true, 2), Channel(1, true, 2), Channel(2, true, 5), Channel(3, true, 4)});
  // A card without rows adds no channels, but its "dspid" joins the Frame set, which becomes
  // "0,40".
  MessageRef dsp = Card(0, {});
  dsp()->AddInt32("dspid", 40);
  return Configuration(
      {Frame(true, {Slot(Card(12, {inRow0, inRow1})), EmptySlot(), Slot(Card(13, {outRow})),
                    Slot(Card(5, {auxRow})), Slot(dsp)})});
}

TEST(KZ700ConfigGenerator, OneFrameMapsChannelsPatchesAndProcessing) {
  Result r;
  Generate(*OneFrameConfiguration()(), r);
  ASSERT_TRUE(r.config());
  EXPECT_EQ(Single(r, A(kz::Input)), "0-3");
  EXPECT_EQ(Single(r, A(kz::Output)), "0-1");
  EXPECT_EQ(Single(r, A(kz::Aux)), "0-1");
  EXPECT_EQ(Single(r, A(kz::Listen)), "2-3");
  EXPECT_EQ(Single(r, A(kz::Aux, kz::Listen)), "0-3");
  EXPECT_EQ(Single(r, A(kz::Analog, kz::Input)), "0-3");
  EXPECT_EQ(Single(r, A(kz::Analog, kz::Output)), "0-1");
  // The last part of the patch address follows the row: channels 0-1 of the first row are under 0,
  // channels 2-3 of the second under 1.
  EXPECT_EQ(Single(r, A(kz::Input, kz::Patch, 0)), "0-1");
  EXPECT_EQ(Single(r, A(kz::Input, kz::Patch, 1)), "2-3");
  EXPECT_EQ(Single(r, A(kz::Input, kz::Dynamics, kz::Type)), "0-1");
  EXPECT_EQ(Single(r, A(kz::Input, kz::Link, 0)), "0-1");
  EXPECT_EQ(Single(r, A(kz::Frame)), "0,40");
  EXPECT_EQ(Double(r, A(kz::Input, kz::EQ)), "(1-2)->(1-4)");
  EXPECT_EQ(Double(r, A(kz::Input, kz::Dynamics)), "(1-2)->(1-2)");
  EXPECT_EQ(Double(r, A(kz::Input, kz::Delay)), "(1-2)->(1)");
  EXPECT_EQ(Double(r, A(kz::Output, kz::Delay)), "(1-2)->(1)");
  EXPECT_EQ(ValueRanges(r, A(kz::Input, kz::Delay)), "0-1:0[10]");
  EXPECT_EQ(ValueRanges(r, A(kz::Output, kz::Delay)), "0-1:0[0]");
  // Neighbouring channels with an equal type share one range, so channels 0 and 1, both 2, come
  // out as "0-1:2".
  EXPECT_EQ(ValueRanges(r, A(kz::Aux, kz::Type)), "0-1:2 2:5 3:4");
  // Buses, outputs, inputs, auxes (the listen channels do not count), scripts.
  const uint32 expected[5] = {4, 2, 4, 2, 32};
  for (int i = 0; i < 5; i++) EXPECT_EQ(r.counts[i], expected[i]) << "count " << (i + 1);
  // Single mappings in insertion order: fixed ones, collector entries, then (Frame).
  const std::vector<std::string> keys = SingleKeys(r);
  // Guards the access to keys[8] below. Eight fixed mappings fill places 0 to 7, so the first
  // collected entry is at 8.
  ASSERT_GE(keys.size(), 10u);
  EXPECT_EQ(keys[8], A(kz::Input).ToString(false).Cstr());
  EXPECT_EQ(keys.back(), A(kz::Frame).ToString(false).Cstr());

  EXPECT_EQ(*r.affinity.GetValue(A(kz::Frame, kz::Link, 0, 0)), 0);
  EXPECT_EQ(*r.affinity.GetValue(A(kz::Frame, kz::Link, 0, 1)), 0);
  // An id that comes from a card's "dspid" is in the Frame set but gets no link entry of its own.
  EXPECT_FALSE(r.affinity.ContainsKey(A(kz::Frame, kz::Link, 40, 0)));
  EXPECT_TRUE(r.affinity.ContainsKey(A(kz::Aux, kz::Meter, 3)));
  // Input 2 is in the row without processing and has this entry all the same.
  EXPECT_TRUE(r.affinity.ContainsKey(A(kz::Input, kz::Dynamics, kz::Meter, 2)));

  // Position: card type, frame, slot, 8 * row + channel position; channel 3 is the third of row 1.
  const ControlPointValue* pos = r.virtuals.GetValue(A(kz::Input, kz::Channel, kz::Position, 3));
  ASSERT_NE(pos, nullptr);
  // Row 1, position 2 gives 8 * 1 + 2 = 10 in the low byte, so the whole value is 201326602.
  EXPECT_EQ(pos->GetInt32(), (12 << 24) | (0 << 16) | (0 << 8) | (8 * 1 + 2));
  const ControlPointValue* auxPos = r.virtuals.GetValue(A(kz::Aux, kz::Channel, kz::Position, 2));
  ASSERT_NE(auxPos, nullptr);
  // The aux card is in slot 3 because the empty slot is counted; position 2 of row 0 makes the low
  // byte 2.
  EXPECT_EQ(auxPos->GetInt32(), (5 << 24) | (3 << 8) | 2);
  const ControlPointValue* lb = r.virtuals.GetValue(A(kz::Input, kz::Channel, kz::Loopback, 0));
  ASSERT_NE(lb, nullptr);
  // The cell exists for an input without a loopback partner too, with type 0 in place of an
  // address.
  EXPECT_EQ(lb->GetType(), 0);
  EXPECT_TRUE(r.virtuals.ContainsKey(A(kz::FadeTime, kz::Input, kz::Pan, 3)));
  EXPECT_TRUE(r.virtuals.ContainsKey(A(kz::WaitTime, kz::Output, kz::Level, 1)));
  EXPECT_TRUE(r.virtuals.ContainsKey(A(kz::WaitTime, kz::Aux, kz::Level, 1)));
  EXPECT_FALSE(r.virtuals.ContainsKey(A(kz::WaitTime, kz::Listen, kz::Level, 2)));
}

TEST(KZ700ConfigGenerator, NetworkAudioCardsMakeUnitsAndAddresses) {
  MessageRef a = Card(16, {Row({Channel(4)})});
  a()->AddString("netmask", "255.255.0.0");
  MessageRef b = Card(17, {Row({Channel(10), Channel(11)}), Row({Channel(12)})});
  b()->AddString("ip", "10.0.0.5");
  b()->AddString("netmask", "255.255.255.0");
  b()->AddInt32("tplmid", 3);
  MessageRef ambr = Card(18, {});
  ambr()->AddInt32("ambrid", 1);
  MessageRef host = Frame(true, {Slot(b), Slot(ambr)});
  // Frame 0 is enabled, frames 1 to 31 are disabled fillers, and the host is pushed last, which
  // makes it frame 32.
  std::vector<MessageRef> frames{Frame(true, {Slot(a)})};
  for (int f = 1; f < 32; f++) frames.push_back(Frame(false, {}));
  frames.push_back(host);
  Result r;
  Generate(*Configuration(frames)(), r);
  ASSERT_TRUE(r.config());
  EXPECT_EQ(r.counts[5], 0x0A000005u);
  EXPECT_EQ(r.counts[6], 0xFFFF0000u);  // the first card with a netmask
  // Frame 32 is enabled and its cards are mapped, yet it does not join the Frame set, nor does it
  // get a link entry at the end of this test.
  EXPECT_EQ(Single(r, A(kz::Frame)), "0");
  EXPECT_EQ(Single(r, A(kz::Tapeloom)), "3");
  EXPECT_EQ(Single(r, A(kz::Tapeloom, kz::Deck)), "0-31");
  EXPECT_EQ(Single(r, A(kz::Tapeloom, kz::Frame, 3)), "56");
  EXPECT_EQ(*r.units.GetValue(3), 56);
  EXPECT_EQ(Double(r, A(kz::Tapeloom, kz::Deck)), "(4)->(1-32)");
  // The channels of both rows are counted together, two and one, for unit 3, which one-based text
  // shows as 4.
  EXPECT_EQ(Double(r, A(kz::Tapeloom, kz::Channel)), "(4)->(1-3)");
  EXPECT_EQ(ValueRanges(r, A(kz::Tapeloom, kz::Input, kz::Channel)), "3:0[10,11,12]");
  // The last part of the key is the index of the frame that holds the card, and the packed address
  // travels in the "what" field.
  const MessageRef* server = r.config()->GetSingleValueRangeMappings().GetValue(
      A(kz::Tapeloom, kz::Server, kz::Assign, 32));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ((*server)()->what, 0x0A000005u);
  EXPECT_EQ(Single(r, A(kz::AMBR)), "1");
  EXPECT_EQ(Single(r, A(kz::AMBR, kz::Reverb)), "0-1");
  EXPECT_EQ(Double(r, A(kz::AMBR, kz::Channel)), "(2)->(1-16)");
  EXPECT_EQ(Double(r, A(kz::AMBR, kz::EarlyReflection)), "(2)->(1-16)");
  // Network audio inputs get no patch.
  EXPECT_EQ(Single(r, A(kz::Input, kz::Patch, 0)), "absent");
  EXPECT_FALSE(r.affinity.ContainsKey(A(kz::Frame, kz::Link, 32, 0)));
}

// Partners stand at the same position in the two rows of the card. Input 0 and output 5 are both
// at position 0, so each one's cell holds the address of the other.
TEST(KZ700ConfigGenerator, LoopbackChannelsPointAtTheirPartners) {
  Result r;
  Generate(
      *Configuration({Frame(
          true, {Slot(Card(22, {Row({Channel(0), Channel(1)}), Row({Channel(5, true, 0)})}))})})(),
      r);
  ASSERT_TRUE(r.config());
  const ControlPointValue* v = r.virtuals.GetValue(A(kz::Input, kz::Channel, kz::Loopback, 0));
  ASSERT_NE(v, nullptr);
  // Stops the test unless the value holds an address, before the address is read from it.
  ASSERT_EQ(v->GetType(), 8);
  EXPECT_EQ(v->GetAddress(), A(kz::Output, kz::Channel, 5));
  // Channel 1 of row 0 has no partner in row 1; row 1's partner is an input.
  EXPECT_EQ(r.virtuals.GetValue(A(kz::Input, kz::Channel, kz::Loopback, 1))->GetType(), 0);
  const ControlPointValue* back = r.virtuals.GetValue(A(kz::Output, kz::Channel, kz::Loopback, 5));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetAddress(), A(kz::Input, kz::Channel, 0));
}

// A frame target of 64 is out of range, whether it comes from a row or from the card, so channels
// 7 and 9 vanish. The row that targets frame 3 stays and its affinity is 3, not the 0 of the frame
// it sits in.
TEST(KZ700ConfigGenerator, FrameTargetsOutOfRangeSkipTheirRows) {
  MessageRef farRow = Row({Channel(7)});
  farRow()->AddInt32("executeon", 64);
  MessageRef remote = Row({Channel(8)});
  remote()->AddInt32("executeon", 3);
  remote()->AddInt32("remotemode", 2);
  MessageRef bigDsp = Card(0, {Row({Channel(9)})});
  bigDsp()->AddInt32("dspid", 64);
  Result r;
  Generate(*Configuration({Frame(true, {Slot(Card(0, {farRow, remote})), Slot(bigDsp)})})(), r);
  ASSERT_TRUE(r.config());
  EXPECT_EQ(Single(r, A(kz::Input)), "8");
  EXPECT_EQ(Single(r, A(kz::Frame)), "0");
  EXPECT_EQ(*r.affinity.GetValue(A(kz::Input, kz::Meter, 8)), 3);
}

// The limit is tested from both sides with 16383 and 16384. The larger values matter too: cut to
// 16 bits before the check, 70000 would become 4464 and look valid. A unit with a refused id still
// keeps its good input channel.
TEST(KZ700ConfigGenerator, IndicesBeyondTheIndexSpaceAreSkipped) {
  MessageRef unit = Card(17, {Row({Channel(16384), Channel(40000), Channel(16383)})});
  unit()->AddInt32("tplmid", 16384);
  MessageRef ambr = Card(19, {});
  ambr()->AddInt32("ambrid", 70000);
  Result r;
  Generate(*Configuration({Frame(true, {Slot(unit), Slot(ambr)})})(), r);
  ASSERT_TRUE(r.config());
  EXPECT_EQ(Single(r, A(kz::Input)), "16383");
  EXPECT_EQ(Single(r, A(kz::Tapeloom)), "absent");
  EXPECT_EQ(Single(r, A(kz::AMBR)), "absent");
  EXPECT_TRUE(r.units.IsEmpty());
}

TEST(KZ700ConfigGenerator, HostFrameInfoSearchesFramesThenExpansionSlots) {
  auto dspCard = [](int32 id) {
    MessageRef c = Card(0, {});
    c()->AddInt32("dspid", id);
    return c;
  };
  MessageRef m = Configuration(
      {Frame(true, {EmptySlot(), EmptySlot(), Slot(dspCard(50)), EmptySlot(), Slot(dspCard(40))}),
       Frame(false, {}),
       Frame(true, {EmptySlot(), EmptySlot(), EmptySlot(), EmptySlot(), EmptySlot(),
                    Slot(dspCard(40)), Slot(dspCard(41))})});
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  // Enabled frames 0 and 2 are found under their own number, with slot 2. Id 40 is on cards in
  // both frames and the first frame wins; its card is fifth, at index 4, and is reported as slot
  // 3. Id 50 is at index 2, which is not searched, and frame 1 is disabled.
  struct Case {
    uint32 dsp;
    status_t result;
    uint8 frame, slot;
  } cases[] = {{0, 0, 0, 2},  {2, 0, 2, 2},   {40, 0, 0, 3}, {41, 0, 2, 5},
               {1, -1, 7, 7}, {50, -1, 7, 7}, {63, -1, 7, 7}};
  for (const Case& c : cases) {
    // Starting at 7 shows that a failed search leaves both outputs as they were.
    uint8 frame = 7, slot = 7;
    EXPECT_EQ(gen.GetHostFrameInfo(*m(), c.dsp, frame, slot), c.result) << c.dsp;
    EXPECT_EQ(frame, c.frame) << c.dsp;
    EXPECT_EQ(slot, c.slot) << c.dsp;
  }
}

TEST(KZ700ConfigGenerator, LinkChannelBaseOfARow) {
  MessageRef row = Row({Channel(0)});
  row()->AddInt32("_linkBase", 17);
  // The same row is placed in a disabled frame too, so the -1 expected there is due to the frame
  // and not to a missing base.
  MessageRef m = Configuration({Frame(true, {EmptySlot(), Slot(Card(0, {Row({}), row}))}),
                                Frame(false, {Slot(Card(0, {row}))})});
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  EXPECT_EQ(gen.FindLinkChannelAt(*m(), 0, 1, 1), 17);
  EXPECT_EQ(gen.FindLinkChannelAt(*m(), 0, 1, 0), -1);  // no base
  EXPECT_EQ(gen.FindLinkChannelAt(*m(), 0, 1, 2), -1);  // no row
  EXPECT_EQ(gen.FindLinkChannelAt(*m(), 0, 0, 0), -1);  // no card
  EXPECT_EQ(gen.FindLinkChannelAt(*m(), 1, 0, 0), -1);  // disabled
  EXPECT_EQ(gen.FindLinkChannelAt(*m(), 5, 0, 0), -1);
  EXPECT_EQ(gen.FindLinkChannelAt(*m(), -1, 0, 0), -1);
}

TEST(KZ700ConfigGenerator, ChannelSetsAndBlockKeyOrder) {
  DiscardingSysexSender sender;
  KZ700ConfigGenerator gen(sender);
  KZ700ConfigGenerator::ChannelTable a, b, empty;
  a.Put(1, true);
  a.Put(5, true);
  b.Put(7, true);
  EXPECT_FALSE(gen.HasAnyInCommon(a, b));
  // The value stored is false, but sharing key 5 is enough: keys are compared and values are not.
  b.Put(5, false);
  EXPECT_TRUE(gen.HasAnyInCommon(a, b));
  EXPECT_FALSE(gen.HasAnyInCommon(a, empty));
  EXPECT_FALSE(gen.HasAnyInCommon(empty, a));

  // The order depends on the low 16 bits: 0x0001 comes before 0x0002 whatever the high halves
  // hold, and equal low halves compare as equal.
  EXPECT_EQ(CompareBlockKeys(0xFFFF0001u, 0x00000002u), -1);
  EXPECT_EQ(CompareBlockKeys(0x00000002u, 0xFFFF0001u), 1);
  EXPECT_EQ(CompareBlockKeys(0x12340003u, 0x56780003u), 0);
  EXPECT_EQ(CompareBlockKeys(0x0000FFFFu, 0x00000001u), 1);  // unsigned low halves
}

// Message text with the objects' addresses ("0x" and eight or more hex digits) blanked.
std::string WithoutPointers(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Skips the two characters where "0x" would be and measures the run of hex digits behind them.
    // At the last character this points past the end, and the loop then does not run.
    size_t j = i + 2;
    while (j < text.size() && isxdigit(static_cast<unsigned char>(text[j]))) j++;
    // Short numbers stay readable: "0x1F" is kept, while "0x7ffee4b0" becomes "0x?".
    if (text.compare(i, 2, "0x") == 0 && j - i - 2 >= 8) {
      out += "0x?";
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

TEST(KZ700ConfigGenerator, GoldenConfigurationsMapAsRecorded) {
  // The mapping of each golden configuration as text: the seven counts, the Config's archive,
  // the affinity and unit maps and the virtual values, compared with its file under testdata/.
  struct Case {
    const char* name;
    MessageRef config;
  };
  const Case cases[] = {{"mapping_one_frame.txt", testing::GoldenOneFrame()},
                        {"mapping_three_frames.txt", testing::GoldenThreeFrames()},
                        {"mapping_32_frames.txt", testing::GoldenThirtyTwoFrames()}};
  for (const Case& k : cases) {
    Result r;
    Generate(*k.config(), r);
    ASSERT_TRUE(r.config()) << k.name;
    std::string text = "counts:";
    for (uint32 c : r.counts) text += " " + std::to_string(c);
    Message archive;
    ASSERT_EQ(r.config()->SaveToArchive(archive), korvel::B_NO_ERROR);
    // Addresses of objects differ from run to run, so they are blanked before the archive text is
    // compared.
    text += "\n" + WithoutPointers(archive.ToString().Cstr()) + "affinity:\n";
    // The entries are written as the table iterates them. Inserting the same entries in another
    // order therefore changes the text and fails the comparison.
    for (auto it = r.affinity.GetIterator(); it.HasData();) {
      text += std::string(it.GetNextKey()->ToString().Cstr()) + " -> ";
      text += std::to_string(*it.GetNextValue()) + "\n";
    }
    text += "units:\n";
    for (auto it = r.units.GetIterator(); it.HasData();) {
      text += std::to_string(*it.GetNextKey()) + " -> ";
      text += std::to_string(*it.GetNextValue()) + "\n";
    }
    text += "virtual values:\n";
    for (auto it = r.virtuals.GetIterator(); it.HasData();) {
      text += std::string(it.GetNextKey()->ToString().Cstr()) + " = ";
      text += std::string(it.GetNextValue()->ToString().Cstr()) + "\n";
    }
    // An empty string from the comparison means the text matches; otherwise the returned text
    // appears in the failure.
    EXPECT_EQ(testing::CompareWithGolden(k.name, text), "");
  }
}

}  // namespace
}  // namespace vexo
