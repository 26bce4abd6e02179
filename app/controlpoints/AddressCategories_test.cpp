/*
 * Checks the address grammar through GetAddressInfo and IsControlPointAddressReadOnly, and the
 * process-wide list from GetAllIndexCategories. The grammar checks are driven by tables: a row
 * holds an address as text, Parse turns it into a ControlPointAddress with the test keyword
 * translator, and the result is compared with what the row expects. The category output is preset
 * to a value that no real category has, so a row can tell a written category from one left alone.
 * Apart from the check of the list length, the expectations are non-fatal, so one bad row does not
 * hide the rows after it, and the messages carry the address text.
 */
#include "app/controlpoints/AddressCategories.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/KZTokens.h"

namespace vexo {
namespace {

using testing::KeywordTranslator;

// The category output starts at this value, so that a kind which leaves it alone shows as kKept.
constexpr int32 kKept = -7;

// Turns the readable table text into the address under test. It returns a value, so it can only
// use EXPECT: the fatal ASSERT macros need a void function. A misspelled keyword therefore shows
// up as a failure with the text in its message, and the caller still goes on with whatever the
// address holds.
ControlPointAddress Parse(const char* text) {
  ControlPointAddress a;
  EXPECT_EQ(korvel::B_NO_ERROR, a.FromString(text, false, &KeywordTranslator())) << text;
  return a;
}

// One table row. The count is the number of slots that the grammar gives for the kind of address,
// which need not be the number of words in the text. A category of kKept states that
// GetAddressInfo must not write the output for this kind, although the count is known.
struct InfoCase {
  const char* address;
  int32 count;
  int32 category;
};

// Presets the category afresh for each row, because a value left over from the row before could
// make a kind that writes nothing look as if it had written the right number.
void ExpectInfo(const InfoCase& c) {
  int32 category = kKept;
  EXPECT_EQ(c.count, GetAddressInfo(Parse(c.address), &category)) << c.address;
  EXPECT_EQ(c.category, category) << c.address;
}

// Prefixes add a slot and can change the category. "Input Aux Level 1 2" has 5 slots and category
// 12, and with WaitTime in front it has 6 slots and category 2. "Bus Trajectory Duration 1" has 4
// slots, and 5 with Set in front, while its category stays 1. A new grammar rule needs a row here
// at the place where the rule is tried.
TEST(AddressCategories, EveryGrammarRowGivesItsCountAndCategory) {
  // One address per rule of the grammar, in the order the rules are tried, each built from one
  // of the keywords the rule allows (an index where any value goes).
  static const InfoCase kCases[] = {
      {"Minimum Automation TickTime 1", 4, 2},
      {"Analog Input Phantom Enable 1", 5, 3},
      {"Analog 7 Phantom 1 2", 5, kKept},
      {"Analog Aux Scale 1", 4, 26},
      {"Set Bus Trajectory Duration 1", 5, 1},
      {"Set Bus Trajectory PositionPercent 1", 5, 15},
      {"Set Bus Trajectory Repetitions 1", 5, 14},
      {"WaitTime Bus Level 1", 4, 2},
      {"FadeTime Input Pan 1", 4, 2},
      {"WaitTime Input Aux Level 1 2", 6, 2},
      {"FadeTime Bus Output Level 1 2", 6, 2},
      {"System Trim", 2, 12},
      {"System Mute", 2, 3},
      {"System Unknown", 2, 1},
      {"System Aux Mute", 3, 3},
      {"System TimeCode Enable", 3, 3},
      {"System Isolate 1 2", 4, 31},
      {"System LowLevel FadeTime", 3, 41},
      {"System LowLevel Meter Server", 4, 16},
      {"Output Meter 1", 3, 12},
      {"Aux Clip 1", 3, 3},
      {"Input VGroup 1 2", 4, 25},
      {"Output Isolate 1 2", 4, 31},
      {"Aux Label 1", 3, 16},
      {"Input Patch 1", 3, 25},
      {"Output Delay Enable 1", 4, 3},
      {"Aux Delay 1", 3, 24},
      {"Input Listen Enable 1 2", 5, 3},
      {"Output Active Channel Set 1", 5, 16},
      {"Aux Active 1 2 3", 5, kKept},
      {"Input EQ Enable 1", 4, 3},
      {"Output EQ Status 1", 4, 1},
      {"Aux EQ Level 1 2", 5, 11},
      {"Input EQ Label 1 2", 5, 16},
      {"Output EQ BandEnable 1 2", 5, 3},
      {"Aux EQ Type 1 2", 5, 33},
      {"Input EQ Frequency 1 2", 5, 7},
      {"Output EQ Q 1 2", 5, 6},
      {"Aux Dynamics Meter 1", 4, 12},
      {"Input Dynamics Level 1 2", 5, 42},
      {"Output Dynamics Hold 1 2", 5, 44},
      {"Aux Dynamics BandEnable 1 2", 5, 3},
      {"Input Dynamics Type 1 2", 5, 1},
      {"Output Dynamics Threshold 1 2", 5, 12},
      {"Aux Dynamics ReleaseTime 1 2", 5, 34},
      {"Input Dynamics Ratio 1 2", 5, 5},
      {"Output Dynamics Link Enable 1 2", 6, 3},
      {"Aux Dynamics Link Channel 1 2", 6, 25},
      {"Input Pan 1", 3, 4},
      {"Input Aux Level 1 2", 5, 12},
      {"Input Aux Pan 1 2", 5, 4},
      {"Input Aux EffectPre 1 2", 5, 3},
      {"Input Assign Index 1 2", 5, 25},
      {"Input Assign Enable 1 2", 5, 3},
      {"Input Listen Hold", 3, 3},
      {"Input Channel Enable 1", 4, 3},
      {"Aux Channel Active 1", 4, 3},
      {"Output Channel 1 2", 4, kKept},
      {"VGroup Level 1", 3, 12},
      {"VGroup Mute 1", 3, 3},
      {"VGroup Isolate 1 2", 4, 31},
      {"VGroup Label 1", 3, 16},
      {"VGroup Listen Hold", 3, 3},
      {"VGroup Listen Enable 1 2", 5, 3},
      {"Bus Trim 1", 3, 12},
      {"Bus Mute 1", 3, 3},
      {"Bus Isolate 1 2", 4, 31},
      {"Bus Label 1", 3, 16},
      {"Bus VGroup 1 2", 4, 25},
      {"Bus Sonoplot 1 2", 4, 10},
      {"Bus Output Level 1 2", 5, 12},
      {"Bus Position 1", 3, 13},
      {"Bus Active Channel Set 1", 5, 16},
      {"Bus Active 1 2 3", 5, kKept},
      {"Bus Channel Active 1", 4, 3},
      {"Bus Channel 1 2", 4, kKept},
      {"Bus Trajectory Level 1", 4, 45},
      {"Bus Trajectory Pan 1", 4, 32},
      {"Bus Trajectory Isolate 1", 4, 31},
      {"Bus Trajectory Duration 1", 4, 1},
      {"Bus Trajectory Divergence 1", 4, 15},
      {"Bus Trajectory Repetitions 1", 4, 14},
      {"Bus Trajectory Offset X 1", 5, 14},
      {"Bus Trajectory Rotation 1", 4, 9},
      {"Bus Trajectory Rate 1", 4, 8},
      {"Bus Trajectory ID 1", 4, 10},
      {"Bus Trajectory Hold 1", 4, 3},
      {"Sonoplot TimeCode Enable", 3, 3},
      {"TimeCode 7", 1, 1},
      {"Automation Enable 1", 3, 3},
      {"Automation TickPeriod 1", 3, 2},
      {"Automation TimeCode Enable 1", 4, 3},
      {"Automation Active Duration 1", 4, 1},
      {"Automation Active CueList ID 1", 5, 10},
      {"Automation Active CueEntry ID 1", 5, 10},
      {"Automation Active Subcue ID 1", 5, 10},
      {"Automation Next CueEntry Index 1", 5, 10},
      {"Automation Next Cue ID 1", 5, 10},
      {"Automation Status CueEntry ID 1", 5, 10},
      {"Frame MixPoints 1", 3, 1},
      {"Frame Enable 1", 3, 3},
      {"Frame DSP 1", 3, 18},
      {"Frame ControlLag 1", 3, 2},
      {"Frame Checksum 1 2", 4, 1},
      {"Frame Voltage 1 2", 4, 14},
      {"Frame Subscription Count 1", 4, 1},
      {"Frame Drive Count 1 2", 5, 38},
      {"Frame Drive Status 1 2", 5, 16},
      {"Frame LowLevel Output 1 2", 5, 3},
      {"Frame LowLevel Voltage 1 2", 5, 14},
      {"AMBR Label 1", 3, 16},
      {"AMBR Type 1", 3, 23},
      {"AMBR Reverb Level 1", 4, 18},
      {"AMBR Reverb Duration 1", 4, 19},
      {"AMBR Reverb DeltaMax 1 2", 5, 20},
      {"AMBR Reverb ShapeFactor 1 2", 5, 21},
      {"AMBR Reverb Input Config 1", 5, 1},
      {"AMBR Reverb Channel Count 1", 5, 1},
      {"AMBR Reverb Damping Level 1 2", 6, 18},
      {"AMBR Reverb Damping Type 1 2", 6, 30},
      {"AMBR Reverb Damping Frequency 1 2", 6, 7},
      {"AMBR EarlyReflection Frequency 1", 4, 7},
      {"AMBR EarlyReflection Attenuation 1", 4, 18},
      {"AMBR EarlyReflection Output Config 1", 5, 1},
      {"AMBR Channel Input 1 2", 5, 25},
      {"AMBR Channel VGroup 1 2 3", 6, 25},
      {"AMBR Channel Mute 1 2", 5, 3},
      {"AMBR Channel Delay 1 2", 5, 1},
      {"AMBR Channel Attenuation 1 2", 5, 12},
      {"AMBR Channel EarlyReflection Level 1 2", 6, 12},
      {"AMBR Channel EarlyReflection Delay 1 2", 6, 22},
      {"Tapeloom Label 1", 3, 16},
      {"Tapeloom Memory 1", 3, 1},
      {"Tapeloom Maximum Memory 1", 4, 1},
      {"Tapeloom TimeCode Enable 1", 4, 3},
      {"Tapeloom ShapeFactor Status 1", 4, 1},
      {"Tapeloom Recording Path 1", 4, 16},
      {"Tapeloom Deck Isolate 1 2", 5, 3},
      {"Tapeloom Deck Label 1 2", 5, 16},
      {"Tapeloom Deck Duration 1 2", 5, 29},
      {"Tapeloom Deck Media 1 2", 5, 28},
      {"Tapeloom Deck Status 1 2", 5, 36},
      {"Tapeloom Channel Deck 1 2", 5, 10},
      {"Tapeloom Channel Status 1 2", 5, 1},
      {"Tapeloom Track Label 1 2", 5, 16},
      {"Tapeloom Track Count 1 2", 5, 1},
      {"Tapeloom Track Duration 1 2", 5, 29},
      {"Tapeloom Track ShapeFactor 1 2", 5, 28},
      {"Tapeloom Track Media Status 1", 5, 28},
      {"Tapeloom Track Path Label 1", 5, 28},
      {"Tapeloom Track Path Media 1 2", 6, 16},
      {"PageGroup 7 1 2", 4, 10},
      {"Script Command 1", 3, 16},
      {"Script Status 1", 3, 40},
      {"DSP Checksum 1", 3, 1},
      {"DSP Track Count 1", 4, 1},
      {"DSP Status Label 1", 4, 16},
  };
  // Rows such as "Aux Active 1 2 3" and "Output Channel 1 2" expect kKept. They pin down that a
  // kind can be known, with a count of 5 or 4, and still leave the caller's default category in
  // place.
  for (const InfoCase& c : kCases) ExpectInfo(c);
}

// Covers the cases where a leading prefix or a Select settles the answer before the ordinary rule
// for the kind is reached. "Input Aux Select 4 2" gives 4 slots and category 3, whereas "Input Aux
// Level 1 2" in the table above gives 5 and 12. Select even works after a plain number, as "7
// Select" shows.
TEST(AddressCategories, SelectMasterAndPrefixRowsDecideBeforeTheKind) {
  // The Master rows belong with the plain ones. "Input Level 5" gives 3 and 12; "Master Input
  // Level" keeps the count of 3 but has category 3, and a second Master changes nothing more.
  // "Input Active 2" leaves the category alone, yet with Master in front it becomes 3, so Master
  // must set the category itself and not rely on the rest of the address to do it.
  static const InfoCase kCases[] = {
      {"Input Level 5", 3, 12},
      {"Input EQ Frequency 5 2", 5, 7},
      {"Master Input Level", 3, 3},
      {"Master Master Input Level", 3, 3},
      {"Master Input Active 2", 5, 3},
      {"Input Select 4", 3, 3},
      {"Input Aux Select 4 2", 4, 3},
      {"Frame Select", 3, 3},
      {"7 Select", 3, 3},
      {"Input Active Channel Set 2", 5, 16},
      {"Input Active 2", 5, kKept},
      {"TimeCode", 1, 1},
      {"TimeCode Level 3", 1, 1},
      {"PageGroup", 4, 10},
      {"PageGroup Meter Level 1 2", 4, 10},
      {"WaitTime Bus Level 2", 4, 2},
      {"FadeTime Input Aux Pan 1 2", 6, 2},
      {"Analog Output Scale 3", 4, 26},
  };
  // Several texts here are shorter or longer than their count. "PageGroup" alone gives 4 and
  // "TimeCode Level 3" gives 1, since the count describes the kind and not how many slots the text
  // fills.
  for (const InfoCase& c : kCases) ExpectInfo(c);
}

// An unknown address must return -1 and also leave the category output untouched, so both are
// checked for every text. "Master Output Pan 1" matters most here: the category 3 that Master
// brings may be written only once the rest of the address is known to be valid.
TEST(AddressCategories, UnknownAddressesGiveMinusOneAndLeaveTheCategory) {
  // Near misses of valid rows. "Output Pan 1" fails although "Input Pan 1" is known, "Level Input
  // 3" has the right keywords in the wrong order, and WaitTime is accepted before "Input Aux
  // Level" but not before "Input Mute". "Master" alone fails because nothing is left after it to
  // count.
  static const char* const kUnknown[] = {"Output Pan 1",
                                         "WaitTime Frame Level",
                                         "Master",
                                         "Master Output Pan 1",
                                         "5",
                                         "Input",
                                         "Level Input 3",
                                         "Average Input Level 3",
                                         "WaitTime Input Mute 3"};
  for (const char* text : kUnknown) {
    int32 category = kKept;
    EXPECT_EQ(-1, GetAddressInfo(Parse(text), &category)) << text;
    EXPECT_EQ(kKept, category) << text;
  }
  // The all-zero address cannot come from the text table in a readable way, so it is built
  // directly. The call after it passes no category pointer, which checks that the -1 path also
  // works without one.
  int32 category = kKept;
  EXPECT_EQ(-1, GetAddressInfo(ControlPointAddress(), &category));
  EXPECT_EQ(kKept, category);
  EXPECT_EQ(-1, GetAddressInfo(ControlPointAddress(-3, -2, -1)));
}

// Leaves the second argument at its null default, once for a known kind that would write a
// category and once for an unknown one. The known case would crash if the pointer were written
// without a test.
TEST(AddressCategories, CategoryOutputIsOptional) {
  EXPECT_EQ(3, GetAddressInfo(Parse("Input Level 5")));
  EXPECT_EQ(-1, GetAddressInfo(Parse("Output Pan 5")));
}

// Whether an address can be written depends on the whole address and not on one keyword, so the
// two tables hold deliberate pairs. "Tapeloom Track Label 1 2" is read-only but "Input Label 1" is
// writable; "System Config" is read-only but "System Input Config" is writable; "Input Channel
// Position 1" is read-only but "Bus Position 2" is writable.
TEST(AddressCategories, ReadOnlyAddresses) {
  static const char* const kReadOnly[] = {"Input Meter 3",
                                          "Frame Temperature 0",
                                          "System Config",
                                          "Tapeloom Track Label 1 2",
                                          "Minimum Input Level 3",
                                          "5",
                                          "Frame LowLevel Input 2",
                                          "Input Channel Position 1",
                                          "Set Bus Trajectory Position 1",
                                          "Frame Drive Count 1 2",
                                          "System Unknown"};
  for (const char* text : kReadOnly) {
    EXPECT_TRUE(IsControlPointAddressReadOnly(Parse(text))) << text;
  }
  // "Input Level 3" is the counterpart of "Minimum Input Level 3" above: the view prefix alone
  // makes the address read-only.
  static const char* const kWritable[] = {"Input Level 3",  "Input Channel Enable 1",
                                          "Input Config 1", "System Input Config",
                                          "Input Label 1",  "Bus Position 2"};
  for (const char* text : kWritable) {
    EXPECT_FALSE(IsControlPointAddressReadOnly(Parse(text))) << text;
  }
  // An address without a leading keyword counts as read-only, so a caller that forgets to fill one
  // in is not told that it can write to it. The row "5" above checks the same rule for a plain
  // number.
  EXPECT_TRUE(IsControlPointAddressReadOnly(ControlPointAddress()));
}

// Pins the order as well as the content, so inserting a category in the middle or swapping two
// entries fails here even when the set of categories is unchanged.
TEST(AddressCategories, TheTwentyFourIndexCategoriesInOrderOnEveryCall) {
  // The array has the declared size, so a surplus entry does not compile, while a missing one
  // would leave a null pointer at the end. Change this table together with kNumIndexCategories.
  static const char* const kExpected[kNumIndexCategories] = {"Input",
                                                             "Output",
                                                             "Aux",
                                                             "VGroup",
                                                             "Bus",
                                                             "Assign",
                                                             "Frame",
                                                             "Tapeloom",
                                                             "Tapeloom Channel",
                                                             "Tapeloom Deck",
                                                             "Input EQ",
                                                             "Output EQ",
                                                             "Aux EQ",
                                                             "Input Dynamics",
                                                             "Output Dynamics",
                                                             "Aux Dynamics",
                                                             "Input Delay",
                                                             "Output Delay",
                                                             "Aux Delay",
                                                             "Sonoplot Bus",
                                                             "AMBR",
                                                             "AMBR EarlyReflection",
                                                             "VGroup Index",
                                                             "PageGroup"};
  const korvel::Queue<ControlPointAddress>& first = GetAllIndexCategories();
  // Fatal on purpose, because the loop below indexes the list up to the full count and must not
  // run over a shorter one.
  ASSERT_EQ(kNumIndexCategories, first.GetNumItems());
  for (uint32 i = 0; i < kNumIndexCategories; i++) {
    EXPECT_EQ(Parse(kExpected[i]), first[i]) << kExpected[i];
  }
  // The second call must hand out the same object, still with 24 entries. A fill that ran again on
  // each call would show up here as a longer list.
  const korvel::Queue<ControlPointAddress>& second = GetAllIndexCategories();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(kNumIndexCategories, second.GetNumItems());
}

}  // namespace
}  // namespace vexo
