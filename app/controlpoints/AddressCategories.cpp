/*
 * Classifies control point addresses by their keywords. GetAddressInfo settles the Select and
 * Master forms in code and looks up the others in kRules, a table in which the first matching rule
 * gives the count and the category; RuleIndex narrows that scan to the range of rules for the
 * address's first keyword. IsControlPointAddressReadOnly doesn't use the table and judges by the
 * first and last leading keywords, so a new kind of address may need a change in both places.
 * GetAllIndexCategories hands out a fixed list of keyword pairs. The rule index and that list are
 * built at first use and kept for later calls.
 */
#include "app/controlpoints/AddressCategories.h"

#include "app/controlpoints/KZTokens.h"

namespace vexo {

namespace {

// A category of kUntouched leaves the caller's output as it was.
constexpr int8 kUntouched = -1;
// The most keywords a slot of a rule allows; an empty list matches every value.
constexpr uint32 kMaxAlternatives = 6;

// One row of the table. An address matches when each of its first four values is allowed by the
// list of the same position; values from the fifth on are not looked at, even where count is 5 or
// 6. Lists shorter than kMaxAlternatives are filled up with zeros by the initialiser.
struct AddressRule {
  // Must name at least one keyword. An empty list would match any value in SlotMatches, but
  // RuleIndex would enter the rule under no keyword, so it would be found only where it happened
  // to lie inside another keyword's range.
  int16 slot0[kMaxAlternatives];
  int16 slot1[kMaxAlternatives];
  int16 slot2[kMaxAlternatives];
  int16 slot3[kMaxAlternatives];
  // Returned to the caller as it stands, so it must not be negative: GetAddressInfo uses -1 for an
  // address that no rule matches.
  int8 count;
  // With kUntouched the address is still known and its count is returned, but the caller's
  // category isn't written.
  int8 category;
};

// The grammar of every kind of control point the frames know, tried in order; the first rule that
// matches decides. Tokens are never 0, so the zero filler of each list ends it. The two Select
// rules (any slot 0 but Master) and the Master rule come before these and are decided in code.
constexpr AddressRule kRules[] = {
    {{kz::Minimum, kz::Maximum}, {kz::Automation}, {kz::TickTime}, {}, 4, 2},
    {{kz::Analog}, {kz::Input}, {kz::Phantom}, {kz::Enable}, 5, 3},
    {{kz::Analog}, {}, {kz::Phantom}, {}, 5, kUntouched},
    {{kz::Analog}, {kz::Input, kz::Output, kz::Aux}, {kz::Scale}, {}, 4, 26},
    {{kz::Set}, {kz::Bus}, {kz::Trajectory}, {kz::Position, kz::Duration}, 5, 1},
    {{kz::Set}, {kz::Bus}, {kz::Trajectory}, {kz::PositionPercent}, 5, 15},
    {{kz::Set}, {kz::Bus}, {kz::Trajectory}, {kz::Repetitions}, 5, 14},
    {{kz::WaitTime, kz::FadeTime},
     {kz::System, kz::Input, kz::Output, kz::Aux, kz::VGroup, kz::Bus},
     {kz::Level},
     {},
     4,
     2},
    {{kz::WaitTime, kz::FadeTime}, {kz::Input}, {kz::Pan}, {}, 4, 2},
    {{kz::WaitTime, kz::FadeTime}, {kz::Input}, {kz::Aux}, {kz::Level, kz::Pan}, 6, 2},
    {{kz::WaitTime, kz::FadeTime}, {kz::Bus}, {kz::Output}, {kz::Level}, 6, 2},
    {{kz::System}, {kz::Level, kz::Trim}, {}, {}, 2, 12},
    {{kz::System}, {kz::Mute}, {}, {}, 2, 3},
    {{kz::System}, {kz::Unknown}, {}, {}, 2, 1},
    {{kz::System}, {kz::Aux}, {kz::Mute}, {}, 3, 3},
    {{kz::System}, {kz::TimeCode}, {kz::Enable}, {}, 3, 3},
    {{kz::System}, {kz::Isolate}, {}, {}, 4, 31},
    {{kz::System}, {kz::LowLevel}, {kz::FadeTime}, {}, 3, 41},
    {{kz::System}, {kz::LowLevel}, {kz::Meter}, {kz::Server}, 4, 16},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Level, kz::Trim, kz::Meter}, {}, {}, 3, 12},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Solo, kz::Mute, kz::Invert, kz::Clip}, {}, {}, 3, 3},
    {{kz::Input, kz::Output, kz::Aux}, {kz::VGroup}, {}, {}, 4, 25},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Isolate}, {}, {}, 4, 31},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Label}, {}, {}, 3, 16},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Patch}, {}, {}, 3, 25},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Delay}, {kz::Enable}, {}, 4, 3},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Delay}, {}, {}, 3, 24},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Listen}, {kz::Enable}, {}, 5, 3},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Active}, {kz::Channel}, {kz::Set}, 5, 16},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Active}, {}, {}, 5, kUntouched},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::Enable}, {}, 4, 3},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::Status}, {}, 4, 1},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::Level}, {}, 5, 11},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::Label}, {}, 5, 16},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::BandEnable}, {}, 5, 3},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::Type}, {}, 5, 33},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::Frequency}, {}, 5, 7},
    {{kz::Input, kz::Output, kz::Aux}, {kz::EQ}, {kz::Q}, {}, 5, 6},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Meter}, {}, 4, 12},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Level}, {}, 5, 42},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Hold}, {}, 5, 44},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::BandEnable}, {}, 5, 3},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Type}, {}, 5, 1},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Threshold}, {}, 5, 12},
    {{kz::Input, kz::Output, kz::Aux},
     {kz::Dynamics},
     {kz::AttackTime, kz::ReleaseTime},
     {},
     5,
     34},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Ratio}, {}, 5, 5},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Link}, {kz::Enable}, 6, 3},
    {{kz::Input, kz::Output, kz::Aux}, {kz::Dynamics}, {kz::Link}, {kz::Channel}, 6, 25},
    {{kz::Input}, {kz::Pan}, {}, {}, 3, 4},
    {{kz::Input}, {kz::Aux}, {kz::Level}, {}, 5, 12},
    {{kz::Input}, {kz::Aux}, {kz::Pan}, {}, 5, 4},
    {{kz::Input}, {kz::Aux}, {kz::EffectPre}, {}, 5, 3},
    {{kz::Input}, {kz::Assign}, {kz::Index}, {}, 5, 25},
    {{kz::Input}, {kz::Assign}, {kz::Enable}, {}, 5, 3},
    {{kz::Input}, {kz::Listen}, {kz::Hold}, {}, 3, 3},
    {{kz::Input}, {kz::Channel}, {kz::Active, kz::Enable}, {}, 4, 3},
    {{kz::Output, kz::Aux}, {kz::Channel}, {kz::Active}, {}, 4, 3},
    {{kz::Output, kz::Aux}, {kz::Channel}, {}, {}, 4, kUntouched},
    {{kz::VGroup}, {kz::Level, kz::Trim}, {}, {}, 3, 12},
    {{kz::VGroup}, {kz::Solo, kz::Mute, kz::Invert}, {}, {}, 3, 3},
    {{kz::VGroup}, {kz::Isolate}, {}, {}, 4, 31},
    {{kz::VGroup}, {kz::Label}, {}, {}, 3, 16},
    {{kz::VGroup}, {kz::Listen}, {kz::Hold}, {}, 3, 3},
    {{kz::VGroup}, {kz::Listen}, {kz::Enable}, {}, 5, 3},
    {{kz::Bus}, {kz::Level, kz::Trim}, {}, {}, 3, 12},
    {{kz::Bus}, {kz::Solo, kz::Mute, kz::Invert}, {}, {}, 3, 3},
    {{kz::Bus}, {kz::Isolate}, {}, {}, 4, 31},
    {{kz::Bus}, {kz::Label}, {}, {}, 3, 16},
    {{kz::Bus}, {kz::VGroup}, {}, {}, 4, 25},
    {{kz::Bus}, {kz::Sonoplot}, {}, {}, 4, 10},
    {{kz::Bus}, {kz::Output}, {kz::Level}, {}, 5, 12},
    {{kz::Bus}, {kz::Position}, {}, {}, 3, 13},
    {{kz::Bus}, {kz::Active}, {kz::Channel}, {kz::Set}, 5, 16},
    {{kz::Bus}, {kz::Active}, {}, {}, 5, kUntouched},
    {{kz::Bus}, {kz::Channel}, {kz::Active}, {}, 4, 3},
    {{kz::Bus}, {kz::Channel}, {}, {}, 4, kUntouched},
    {{kz::Bus}, {kz::Trajectory}, {kz::Level}, {}, 4, 45},
    {{kz::Bus}, {kz::Trajectory}, {kz::Pan}, {}, 4, 32},
    {{kz::Bus}, {kz::Trajectory}, {kz::Isolate}, {}, 4, 31},
    {{kz::Bus}, {kz::Trajectory}, {kz::Position, kz::Duration}, {}, 4, 1},
    {{kz::Bus}, {kz::Trajectory}, {kz::PositionPercent, kz::Divergence}, {}, 4, 15},
    {{kz::Bus}, {kz::Trajectory}, {kz::Repetitions}, {}, 4, 14},
    {{kz::Bus}, {kz::Trajectory}, {kz::Offset, kz::Scale}, {kz::X, kz::Y, kz::Z}, 5, 14},
    {{kz::Bus}, {kz::Trajectory}, {kz::Rotation}, {}, 4, 9},
    {{kz::Bus}, {kz::Trajectory}, {kz::Rate}, {}, 4, 8},
    {{kz::Bus}, {kz::Trajectory}, {kz::ID}, {}, 4, 10},
    {{kz::Bus}, {kz::Trajectory}, {kz::Hold, kz::Enable}, {}, 4, 3},
    {{kz::Sonoplot}, {kz::TimeCode}, {kz::Enable}, {}, 3, 3},
    {{kz::TimeCode}, {}, {}, {}, 1, 1},
    {{kz::Automation}, {kz::Enable}, {}, {}, 3, 3},
    {{kz::Automation}, {kz::TickPeriod}, {}, {}, 3, 2},
    {{kz::Automation}, {kz::TimeCode}, {kz::Enable}, {}, 4, 3},
    {{kz::Automation}, {kz::Active}, {kz::Duration}, {}, 4, 1},
    {{kz::Automation}, {kz::Active}, {kz::CueList}, {kz::ID, kz::Size}, 5, 10},
    {{kz::Automation}, {kz::Active}, {kz::CueEntry}, {kz::ID, kz::Index}, 5, 10},
    {{kz::Automation}, {kz::Active}, {kz::Cue, kz::Subcue}, {kz::ID}, 5, 10},
    {{kz::Automation}, {kz::Next}, {kz::CueEntry}, {kz::ID, kz::Index}, 5, 10},
    {{kz::Automation}, {kz::Next}, {kz::Cue}, {kz::ID}, 5, 10},
    {{kz::Automation}, {kz::Status}, {kz::CueEntry}, {kz::ID}, 5, 10},
    {{kz::Frame}, {kz::ID, kz::MixPoints}, {}, {}, 3, 1},
    {{kz::Frame}, {kz::Enable}, {}, {}, 3, 3},
    {{kz::Frame}, {kz::DSP, kz::Memory}, {}, {}, 3, 18},
    {{kz::Frame}, {kz::ControlLag}, {}, {}, 3, 2},
    {{kz::Frame}, {kz::Link, kz::Checksum}, {}, {}, 4, 1},
    {{kz::Frame}, {kz::Temperature, kz::Voltage}, {}, {}, 4, 14},
    {{kz::Frame}, {kz::Subscription}, {kz::Count}, {}, 4, 1},
    {{kz::Frame}, {kz::Drive}, {kz::Count, kz::Size}, {}, 5, 38},
    {{kz::Frame}, {kz::Drive}, {kz::Status}, {}, 5, 16},
    {{kz::Frame}, {kz::LowLevel}, {kz::Input, kz::Output}, {}, 5, 3},
    {{kz::Frame}, {kz::LowLevel}, {kz::Voltage}, {}, 5, 14},
    {{kz::AMBR}, {kz::Label}, {}, {}, 3, 16},
    {{kz::AMBR}, {kz::Type}, {}, {}, 3, 23},
    {{kz::AMBR}, {kz::Reverb}, {kz::Level}, {}, 4, 18},
    {{kz::AMBR}, {kz::Reverb}, {kz::Duration}, {}, 4, 19},
    {{kz::AMBR}, {kz::Reverb}, {kz::DeltaMax}, {}, 5, 20},
    {{kz::AMBR}, {kz::Reverb}, {kz::ShapeFactor}, {}, 5, 21},
    {{kz::AMBR}, {kz::Reverb}, {kz::Input}, {kz::Config}, 5, 1},
    {{kz::AMBR}, {kz::Reverb}, {kz::Channel}, {kz::Count}, 5, 1},
    {{kz::AMBR}, {kz::Reverb}, {kz::Damping}, {kz::Level}, 6, 18},
    {{kz::AMBR}, {kz::Reverb}, {kz::Damping}, {kz::Type}, 6, 30},
    {{kz::AMBR}, {kz::Reverb}, {kz::Damping}, {kz::Frequency}, 6, 7},
    {{kz::AMBR}, {kz::EarlyReflection}, {kz::Frequency}, {}, 4, 7},
    {{kz::AMBR}, {kz::EarlyReflection}, {kz::Attenuation}, {}, 4, 18},
    {{kz::AMBR}, {kz::EarlyReflection}, {kz::Input, kz::Output}, {kz::Config}, 5, 1},
    {{kz::AMBR}, {kz::Channel}, {kz::Input}, {}, 5, 25},
    {{kz::AMBR}, {kz::Channel}, {kz::VGroup}, {}, 6, 25},
    {{kz::AMBR}, {kz::Channel}, {kz::Mute}, {}, 5, 3},
    {{kz::AMBR}, {kz::Channel}, {kz::Delay}, {}, 5, 1},
    {{kz::AMBR}, {kz::Channel}, {kz::Attenuation}, {}, 5, 12},
    {{kz::AMBR}, {kz::Channel}, {kz::EarlyReflection}, {kz::Level}, 6, 12},
    {{kz::AMBR}, {kz::Channel}, {kz::EarlyReflection}, {kz::Delay}, 6, 22},
    {{kz::Tapeloom}, {kz::Label}, {}, {}, 3, 16},
    {{kz::Tapeloom}, {kz::DSP, kz::Memory}, {}, {}, 3, 1},
    {{kz::Tapeloom}, {kz::Maximum}, {kz::Memory}, {}, 4, 1},
    {{kz::Tapeloom}, {kz::TimeCode}, {kz::Enable}, {}, 4, 3},
    {{kz::Tapeloom}, {kz::ShapeFactor}, {kz::Status}, {}, 4, 1},
    {{kz::Tapeloom}, {kz::Media, kz::Recording}, {kz::Path}, {}, 4, 16},
    {{kz::Tapeloom}, {kz::Deck}, {kz::Isolate, kz::Hold}, {}, 5, 3},
    {{kz::Tapeloom}, {kz::Deck}, {kz::Label}, {}, 5, 16},
    {{kz::Tapeloom}, {kz::Deck}, {kz::Position, kz::Duration}, {}, 5, 29},
    {{kz::Tapeloom}, {kz::Deck}, {kz::Media}, {}, 5, 28},
    {{kz::Tapeloom}, {kz::Deck}, {kz::Status}, {}, 5, 36},
    {{kz::Tapeloom}, {kz::Channel}, {kz::Deck}, {}, 5, 10},
    {{kz::Tapeloom}, {kz::Channel}, {kz::Status}, {}, 5, 1},
    {{kz::Tapeloom}, {kz::Track}, {kz::Label}, {}, 5, 16},
    {{kz::Tapeloom}, {kz::Track}, {kz::Count}, {}, 5, 1},
    {{kz::Tapeloom}, {kz::Track}, {kz::Duration}, {}, 5, 29},
    {{kz::Tapeloom}, {kz::Track}, {kz::ShapeFactor}, {}, 5, 28},
    {{kz::Tapeloom}, {kz::Track}, {kz::Media}, {kz::Status}, 5, 28},
    {{kz::Tapeloom}, {kz::Track}, {kz::Path}, {kz::Label}, 5, 28},
    {{kz::Tapeloom}, {kz::Track}, {kz::Path}, {kz::Media}, 6, 16},
    {{kz::PageGroup}, {}, {}, {}, 4, 10},
    {{kz::Script}, {kz::Label, kz::Command}, {}, {}, 3, 16},
    {{kz::Script}, {kz::Status}, {}, {}, 3, 40},
    {{kz::DSP}, {kz::Checksum}, {}, {}, 3, 1},
    {{kz::DSP}, {kz::Track}, {kz::Count}, {}, 4, 1},
    {{kz::DSP}, {kz::Status}, {kz::Label}, {}, 4, 16},
};

// Follows the table's size, so an added rule is counted by itself. The number has to fit the
// uint16 entries of RuleIndex.
constexpr uint32 kNumRules = sizeof(kRules) / sizeof(kRules[0]);

// Tells whether a slot's list allows the value. With the list {Level, Trim}, Trim is found at the
// second place, while 0 gives false because the loop stops at the zero filler and never compares
// with it.
bool SlotMatches(const int16 (&alternatives)[kMaxAlternatives], int16 value) {
  // An empty list accepts 0 too, so a short address can match a rule whose later slots are empty.
  if (alternatives[0] == 0) return true;
  // The bound has to be tested first: the WaitTime and FadeTime rule for Level fills all six
  // places of slot1, so that list has no zero to end it.
  for (uint32 i = 0; (i < kMaxAlternatives) && (alternatives[i] != 0); i++) {
    if (alternatives[i] == value) return true;
  }
  return false;
}

// For each keyword token (indexed by token + 128), the first and one past the last rule whose
// slot 0 can hold it, so that a lookup scans only the rules of its own kind; the rules between
// those of other kinds are skipped by their slot 0 test. Built once, at first use (the compiler
// makes that initialisation thread-safe); fixed arrays, no allocation.
struct RuleIndex {
  // Together with end this is a half-open range. Analog heads rules 1 to 3 of the table, counted
  // from 0, so its first is 1 and its end is 4.
  uint16 first[128];
  uint16 end[128];
  RuleIndex() {
    // Equal values mean an empty range, so a keyword that heads no rule is looked up without
    // testing a single one.
    for (uint32 t = 0; t < 128; t++) first[t] = end[t] = 0;
    for (uint32 r = 0; r < kNumRules; r++) {
      // A rule with several keywords in slot 0 is entered under each of them, so one for Input,
      // Output and Aux widens three ranges.
      for (uint32 i = 0; (i < kMaxAlternatives) && (kRules[r].slot0[i] != 0); i++) {
        // Maps -128 to 0 and -1 to 127. A slot 0 keyword outside that span would index past the
        // arrays.
        const uint32 t = static_cast<uint32>(kRules[r].slot0[i] + 128);
        // The range is still empty only at the keyword's first rule. Setting end to r + 1 below
        // makes the two differ, so first is never moved again.
        if (first[t] == end[t]) first[t] = static_cast<uint16>(r);
        // Rules are visited in rising order, so the last write leaves end one past the keyword's
        // last rule.
        end[t] = static_cast<uint16>(r + 1);
      }
    }
  }
};

const RuleIndex& GetRuleIndex() {
  static const RuleIndex index;
  return index;
}

}  // namespace

// Returns the count of the address, or -1 when nothing matches. optRetCategory may be null; it is
// left as it was when there is no match or when the rule says kUntouched, so a caller that reads
// it should set it beforehand.
int32 GetAddressInfo(const ControlPointAddress& address, int32* optRetCategory) {
  const RuleIndex& index = GetRuleIndex();
  // A working copy, because a leading Master is shifted out of it while the caller's address has
  // to stay the same.
  ControlPointAddress a = address;
  bool throughMaster = false;
  // Goes round again only after a Master has been shifted out; in the other cases the first pass
  // returns.
  while (true) {
    const int16 s0 = a[0];
    int32 count = -1;
    int32 category = kUntouched;
    // Tested before the table and for any slot 0 but Master, even one that heads no rule. (Input,
    // Select) gives 3, and (Input, Aux, Select) gives 4 in the next branch, where Select stands
    // one place later.
    if (s0 != kz::Master && a[1] == kz::Select) {
      count = 3;
      category = 3;
    } else if (s0 != kz::Master && a[2] == kz::Select) {
      count = 4;
      category = 3;
    } else if (s0 == kz::Master) {
      // (Master, k1, k2, ...) has the count of (k1, k2, ...) and a bool value.
      a.ShiftValuesLeft(1);
      // Has to be remembered here, because after the shift the address no longer shows that it
      // began with Master.
      throughMaster = true;
      continue;
    } else if (s0 < 0) {
      // Only negative values are keywords, and adding 128 gives the same index that RuleIndex
      // used. With 0 or a positive number in slot 0 the table is skipped and count stays -1.
      const uint32 t = static_cast<uint32>(s0 + 128);
      // The order of the table matters: (Input, Delay, Enable) meets its own rule first and gives
      // count 4 and category 3, while other Delay addresses fall to the broader rule after it with
      // 3 and 24. A narrow rule placed below a broad one would never be reached.
      for (uint32 r = index.first[t]; r < index.end[t]; r++) {
        const AddressRule& rule = kRules[r];
        // Slot 0 is tested as well because a range can enclose rules of other kinds: Output's
        // range runs across the rules for Input alone.
        if (SlotMatches(rule.slot0, s0) && SlotMatches(rule.slot1, a[1]) &&
            SlotMatches(rule.slot2, a[2]) && SlotMatches(rule.slot3, a[3])) {
          count = rule.count;
          category = rule.category;
          break;
        }
      }
    }
    // Returns before the category is written, so a failed lookup leaves the caller's value alone.
    if (count < 0) return -1;
    // Replaces whatever the rule gave. (Master, Input, Level) keeps the count 3 of (Input, Level),
    // but its category 12 becomes 3. It also replaces kUntouched, so after a Master a category is
    // always written when the pointer isn't null.
    if (throughMaster) category = 3;
    if ((optRetCategory != nullptr) && (category != kUntouched)) *optRetCategory = category;
    return count;
  }
}

// Decides from the keywords alone, in this order: a first keyword that makes the whole address
// read-only, no keyword at all, the last leading keyword, and finally one special Frame address.
// Whether kRules knows the address isn't checked.
bool IsControlPointAddressReadOnly(const ControlPointAddress& address) {
  const int16 s0 = address[0];
  // These hold whatever follows, so (Set, Bus, Trajectory, Position) is read-only although (Bus,
  // Trajectory, Position) passes every test below.
  if (s0 == kz::Minimum || s0 == kz::Maximum || s0 == kz::Set || s0 == kz::Average) return true;
  const uint32 numTokens = address.GetNumLeadingTokens();
  // Also guards the next line: with no keywords, the unsigned numTokens - 1 would wrap round to a
  // huge index.
  if (numTokens == 0) return true;
  const int16 last = address[numTokens - 1];
  // Keywords are never 0, so for an address with a single keyword the comparisons with beforeLast
  // below can't match.
  const int16 beforeLast = (numTokens >= 2) ? address[numTokens - 2] : 0;
  // The keywords in the first group are read-only wherever they come last, such as Meter in
  // (Input, Meter). Those after it depend on what stands before them, and when their condition
  // fails they go on to the final test.
  switch (last) {
    case kz::Set:
    case kz::Meter:
    case kz::Clip:
    case kz::Loopback:
    case kz::Count:
    case kz::Duration:
    case kz::Size:
    case kz::TickTime:
    case kz::TickPeriod:
    case kz::DSP:
    case kz::Memory:
    case kz::Link:
    case kz::ControlLag:
    case kz::MixPoints:
    case kz::Temperature:
    case kz::Voltage:
    case kz::Checksum:
    case kz::Unknown:
      return true;
    // Read-only just as the pair (System, Config). (AMBR, Reverb, Input, Config) has four keywords
    // and is not caught here.
    case kz::Config:
      if (numTokens == 2 && s0 == kz::System) return true;
      break;
    // (Tapeloom, Track, Label) is read-only, while (Tapeloom, Deck, Label) is not.
    case kz::Label:
      if (beforeLast == kz::Track) return true;
      break;
    // Only a Position directly after Channel counts, so (Bus, Position) can still be written.
    case kz::Position:
      if (beforeLast == kz::Channel) return true;
      break;
    default:
      break;
  }
  // Names the Input side alone: (Frame, LowLevel, Output) shares its rule in kRules but isn't
  // read-only.
  return (s0 == kz::Frame && address[1] == kz::LowLevel && address[2] == kz::Input);
}

// Returns a reference to one list that lasts as long as the program. Callers have to allow for an
// empty list, which is what they get when memory runs out.
const korvel::Queue<ControlPointAddress>& GetAllIndexCategories() {
  static korvel::Queue<ControlPointAddress> categories;
  // The size serves as the mark that the list is filled. After a failed attempt it is still too
  // small, so the next call tries again.
  if (categories.GetNumItems() < kNumIndexCategories) {
    // A second value of 0 marks a category named by one keyword alone. The array's size is fixed,
    // so a pair too many won't compile, but a missing one would silently become (0, 0);
    // kNumIndexCategories has to change along with the list.
    static const int16 kCategories[kNumIndexCategories][2] = {{kz::Input, 0},
                                                              {kz::Output, 0},
                                                              {kz::Aux, 0},
                                                              {kz::VGroup, 0},
                                                              {kz::Bus, 0},
                                                              {kz::Assign, 0},
                                                              {kz::Frame, 0},
                                                              {kz::Tapeloom, 0},
                                                              {kz::Tapeloom, kz::Channel},
                                                              {kz::Tapeloom, kz::Deck},
                                                              {kz::Input, kz::EQ},
                                                              {kz::Output, kz::EQ},
                                                              {kz::Aux, kz::EQ},
                                                              {kz::Input, kz::Dynamics},
                                                              {kz::Output, kz::Dynamics},
                                                              {kz::Aux, kz::Dynamics},
                                                              {kz::Input, kz::Delay},
                                                              {kz::Output, kz::Delay},
                                                              {kz::Aux, kz::Delay},
                                                              {kz::Sonoplot, kz::Bus},
                                                              {kz::AMBR, 0},
                                                              {kz::AMBR, kz::EarlyReflection},
                                                              {kz::VGroup, kz::Index},
                                                              {kz::PageGroup, 0}};
    categories.Clear();
    // Reserving room for the full number first means a shortage of memory shows up here, before
    // anything is added, and the caller sees an empty list and not part of one. It is also why the
    // results of AddTail below are ignored.
    if (categories.EnsureSize(kNumIndexCategories) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return categories;
    }
    for (uint32 i = 0; i < kNumIndexCategories; i++) {
      (void)categories.AddTail(ControlPointAddress(kCategories[i][0], kCategories[i][1]));
    }
  }
  return categories;
}

}  // namespace vexo
