/*
 * Runs vtdo command lines through BuildCommandRequest and checks the relay wrapper and the server
 * request inside it. The fixture turns a word list into an argument array. Its Payload helper
 * requires a translated command, checks the wrapper's address and hands back the inner message
 * with its port. Tables cover the plain commands, the usage errors and the refused set texts.
 * Later tests unpack the payload into addresses, values or database objects, because the one-line
 * description shows nested messages as short tags and not by content.
 */
#include "app/vtdo/CommandTranslation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoLogEntry.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/util/SetsCommand.h"
#include "app/vtdo/VtdoTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::Describe;

// The ports of instance 3: 14001 + 3 * 100 = 14301 for the mixer and 14002 + 300 = 14302 for the
// project server. As the two differ from each other and from the defaults, a request sent to the
// wrong server, or with a base port, fails the comparison.
const VtdoPorts kPorts{3550, 14301, 14302};

// The first address a set's walk yields (all zero for none).
ControlPointAddress FirstAddress(const IControlPointAddressSet& set) {
  // The walk must stay alive while its address is read, so the address is copied out before the
  // function returns. An empty set or a null walk gives a default address, which lets the caller's
  // comparison fail without a null pointer being followed.
  ControlPointAddressSetIteratorImplementationRef walk = set.CreateImplementation();
  const ControlPointAddress* a = walk.IsValid() ? walk->GetNextAddress() : nullptr;
  return (a != nullptr) ? *a : ControlPointAddress();
}

// GoogleTest makes a new fixture object for each test, so the keyword translator below is in place
// before the test body runs and is gone after it.
class CommandTranslationTest : public ::testing::Test {
 protected:
  testing::ScopedDefaultTranslator _translator{&testing::KeywordTranslator()};

  // Build: "vtdo <server> <words...>" through BuildCommandRequest.
  CommandResult Build(const std::vector<std::string>& words, korvel::MessageRef& request,
                      const char* server = "127.0.0.1") {
    // The program name and server take places 0 and 1, so the first entry of words lands at index
    // 2, where the command is expected.
    std::vector<const char*> argv{"vtdo", server};
    // The loop variable has to be a reference: argv keeps bare pointers into the caller's strings,
    // and a pointer into a per-iteration copy would dangle before the call.
    for (const std::string& w : words) argv.push_back(w.c_str());
    return BuildCommandRequest(static_cast<int>(argv.size()), argv.data(), kPorts, request);
  }

  // Payload: the server request of a command line that must translate, and its port.
  korvel::MessageRef Payload(const std::vector<std::string>& words, korvel::int16* port = nullptr) {
    korvel::MessageRef request;
    // GoogleTest's ASSERT macros need a function returning void, so this helper uses EXPECT and
    // carries on after a failure. A null request then leads to a null payload, which callers test
    // before using it.
    EXPECT_EQ(Build(words, request), CommandResult::kRequest);
    korvel::MessageRef payload;
    if (!request.IsValid()) return payload;
    korvel::int32 ip = 0;
    korvel::int16 p = 0;
    EXPECT_EQ(request->FindInt32(RELAY_FIELD_IP, ip), korvel::B_NO_ERROR);
    EXPECT_EQ(static_cast<korvel::uint32>(ip), 0x7F000001u);
    EXPECT_EQ(request->FindInt16(RELAY_FIELD_PORT, p), korvel::B_NO_ERROR);
    EXPECT_EQ(request->FindMessage(RELAY_FIELD_PAYLOAD, payload), korvel::B_NO_ERROR);
    if (port != nullptr) *port = p;
    return payload;
  }
};

// One row of the translation table: the words after the server, the port of the server that must
// receive the request, and the request as text.
struct TranslationCase {
  std::vector<std::string> words;
  korvel::uint16 port;
  const char* expected;  // Describe() of the server request
};

TEST_F(CommandTranslationTest, CommandLinesBecomeTheirServerRequests) {
  // Player numbers are typed from one and sent from zero, so "3" becomes clplayerid=2; "0" and
  // "first" both end at 0, and leaving the player out leaves the field out. Command and kind words
  // match in any case, but an option such as overwritesubcues must be in lower case: the capital
  // form is ignored, not rejected. For a subcue, typeid wins over type, so ststr is missing when
  // both are given, and with neither an ordinary subcue archive is stored.
  const TranslationCase cases[] = {
      {{"go"}, 14301, "vxt9"},
      {{"go", "3"}, 14301, "vxt9 clplayerid=2"},
      {{"GO", "3"}, 14301, "vxt9 clplayerid=2"},
      {{"go", "0"}, 14301, "vxt9 clplayerid=0"},
      {{"go", "first"}, 14301, "vxt9 clplayerid=0"},
      {{"stop"}, 14301, "vxt8"},
      {{"Stop", "1"}, 14301, "vxt8 clplayerid=0"},
      {{"top", "2"}, 14301, "vxt? delta=-8000 clplayerid=1"},
      {{"bottom"}, 14301, "vxt? delta=8000"},
      {{"prev"}, 14301, "vxt? delta=-1"},
      {{"next", "4"}, 14301, "vxt? delta=1 clplayerid=3"},
      {{"moveby", "-3", "2"}, 14301, "vxt? delta=-3 clplayerid=1"},
      {{"moveby", "5"}, 14301, "vxt? delta=5"},
      {{"delete", "cue", "3-5"}, 14302, "CueH !SnKy=default/cues/3,default/cues/4,default/cues/5"},
      {{"recall", "cue", "12", "2"}, 14302, "CueG clplayerid=1 !SnKy=default/cues/12"},
      {{"recall", "subcue", "4"}, 14302, "CueG !SnKy=default/subcues/4"},
      {{"update", "cue", "5", "overwritesubcues"}, 14302,
       "CueU updatesubcue=true !SnKy=default/cues/5"},
      {{"update", "cue", "5", "OVERWRITESUBCUES"}, 14302, "CueU !SnKy=default/cues/5"},
      {{"delete", "supportfile", "4"}, 14302, "CueH !SnKy=default/sfiles/4"},
      {{"duplicate", "CueList", "2"}, 14302, "CueF !SnKy=default/cuelists/2"},
      {{"shareify", "subcue", "1,3"}, 14302, "Cueo !SnKy=default/subcues/1,default/subcues/3"},
      {{"uniquify", "sonoplot", "9"}, 14302, "Cuen !SnKy=default/maps/9"},
      {{"delete", "trajectory", "2"}, 14302, "CueH !SnKy=default/traj/2"},
      {{"delete", "parameterset", "2"}, 14302, "CueH !SnKy=default/psets/2"},
      {{"delete", "channelset", "2"}, 14302, "CueH !SnKy=default/csets/2"},
      {{"delete", "subcuetype", "2"}, 14302, "CueH !SnKy=default/stypes/2"},
      {{"delete", "keymapping", "2"}, 14302, "CueH !SnKy=default/kmaps/2"},
      {{"delete", "logentry", "7"}, 14302, "CueH !SnKy=log/I7"},
      {{"create", "cue"}, 14302, "CueB default/cues/=<dbod>"},
      {{"create", "cue", "7"}, 14302, "CueB default/cues/7=<dbod>"},
      {{"create", "cuelist", "name=Act 1"}, 14302, "CueB default/cuelists/=<dbob>"},
      {{"create", "logentry", "level=warning"}, 14302, "CueC !SnKy=log append=<dbos>"},
      {{"create", "logentry", "3", "text=x"}, 14302, "CueC !SnKy=log/I3 append=<dbos>"},
      {{"create", "subcue", "typeid=4", "type=Mix"}, 14302, "Cueb updatesubcue=true subcuetypeid=4"},
      {{"create", "subcue", "type=Mix", "noupdate"}, 14302, "Cueb ststr=Mix"},
      {{"create", "subcue", "type=Mix", "id=12"}, 14302,
       "Cueb updatesubcue=true ststr=Mix subcueid=12"},
      {{"create", "subcue"}, 14302, "CueB default/subcues/=<dboe>"},
  };
  for (const TranslationCase& c : cases) {
    // The rows share the same checks, so the trace adds the command line to a failure message to
    // tell which row broke.
    SCOPED_TRACE(testing::JoinWords(c.words));
    korvel::int16 port = 0;
    korvel::MessageRef payload = Payload(c.words, &port);
    // Stops the whole test, later rows included, since the next line dereferences the payload.
    ASSERT_TRUE(payload.IsValid());
    EXPECT_EQ(Describe(*payload), c.expected);
    // The wrapper carries the port as a signed 16-bit value, so ports above 32767 would read as
    // negative until cast back.
    EXPECT_EQ(static_cast<korvel::uint16>(port), c.port);
  }
}

TEST_F(CommandTranslationTest, CommandLinesTheToolDoesNotKnowGiveTheUsageText) {
  // Ranges include both ends, so "0-16384" names 16,385 IDs, one over VTDO_MAX_OBJECT_IDS.
  // Open-ended or empty lists such as "*" and "none" get the usage text as well.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frob"},
      {"moveby"},                              // a move without a count
      {"recall", "cue"},                       // no ID
      {"delete", "widget", "3"},               // a kind outside the table
      {"create", "supportfile"},               // support files cannot be created
      {"create", "widget"},                    //
      {"set", "Input", "Level", "1", "-10"},   // no "="
      {"copyset", "Aux", "Level", "1"},        //
      {"delete", "cue", "*"},                  // every ID
      {"delete", "cue", "none"},               //
      {"delete", "cue", "0-16384"},            // 16,385 IDs
      {"delete", "cue", "1-9,100-30000"},      // together too many
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(testing::JoinWords(words));
    korvel::MessageRef request;
    // Calls Build directly, because Payload would record a failure for anything but kRequest.
    EXPECT_EQ(Build(words, request), CommandResult::kUsage);
    EXPECT_FALSE(request.IsValid());
  }
  korvel::MessageRef request;
  // The server word must be an address without a port, as the port comes from VtdoPorts; an empty
  // word is turned down too.
  EXPECT_EQ(Build({"go"}, request, "127.0.0.1:1"), CommandResult::kUsage);
  EXPECT_EQ(Build({"go"}, request, ""), CommandResult::kUsage);
}

TEST_F(CommandTranslationTest, IDListsUpToTheBoundAreSentWhole) {
  korvel::MessageRef payload = Payload({"delete", "cue", "0-16383"});
  ASSERT_TRUE(payload.IsValid());
  // The range 0-16383 holds exactly 16,384 IDs, the largest list allowed. Together with the
  // "0-16384" usage case this fixes both sides of the limit.
  EXPECT_EQ(payload->GetNumValuesInName("!SnKy"), VTDO_MAX_OBJECT_IDS);
  const char* last = nullptr;
  // As the range starts at zero, index and ID agree: the last index, 16383, must hold cue 16383.
  // This shows that the list was neither cut short nor reordered at its end.
  ASSERT_EQ(payload->FindString("!SnKy", VTDO_MAX_OBJECT_IDS - 1, last), korvel::B_NO_ERROR);
  EXPECT_STREQ(last, "default/cues/16383");
}

// Zero is a real ID; a negative one asks for the folder, the form a create command without an ID
// uses. The log folder differs from the others in having no trailing slash and an "I" before the
// number.
TEST_F(CommandTranslationTest, ObjectPathsFollowTheirFolders) {
  EXPECT_STREQ(BuildObjectPath("cue", 7).Cstr(), "default/cues/7");
  EXPECT_STREQ(BuildObjectPath("cue", -1).Cstr(), "default/cues/");
  EXPECT_STREQ(BuildObjectPath("logentry", 0).Cstr(), "log/I0");
  EXPECT_STREQ(BuildObjectPath("logentry", -1).Cstr(), "log");
  EXPECT_STREQ(BuildObjectPath("Cue", 1).Cstr(), "");  // the caller lower-cases
  EXPECT_STREQ(BuildObjectPath("widget", 1).Cstr(), "");
}

TEST_F(CommandTranslationTest, SetSendsTheAddressCountedFromZeroAndATypedValue) {
  korvel::int16 port = 0;
  korvel::MessageRef payload = Payload({"set", "Input", "Level", "1", "=", "-10"}, &port);
  ASSERT_TRUE(payload.IsValid());
  EXPECT_EQ(port, 14301);
  EXPECT_EQ(Describe(*payload), "vxt4 a=<csi5> v=<cvi4>");
  ControlPointAddressSetRef addresses = GetAddressSet(*payload);
  ControlPointValueSetRef values = GetValueSet(*payload);
  ASSERT_TRUE(addresses.IsValid());
  ASSERT_TRUE(values.IsValid());
  ControlPointAddress address;
  ControlPointValue value;
  ASSERT_EQ(UnpackAddressValuePair(*addresses, *values, address, value), korvel::B_NO_ERROR);
  ControlPointAddress expected;
  // The typed index 1 must arrive as 0, so the expected address is written with the index already
  // counted from zero.
  ASSERT_EQ(expected.FromString("Input Level 0", false), korvel::B_NO_ERROR);
  EXPECT_EQ(address.ToString(), expected.ToString());
  // The text "-10" must have been converted to a type that suits the address: an unset or string
  // value would mean that the conversion did not happen.
  EXPECT_NE(value.GetType(), CPV_TYPE_UNSET);
  EXPECT_NE(value.GetType(), CPV_TYPE_STRING);

  // Blanks around "=" do not matter.
  korvel::MessageRef tight = Payload({"set", "Input", "Level", "1=-10"});
  ASSERT_TRUE(tight.IsValid());
  // Compares the whole messages, so "1=-10" in one word must split at the "=" into the same
  // address and value as three separate words.
  EXPECT_EQ(*tight, *payload);
}

// The command line reads destination = source, while the message holds the source set at index 0
// and the destination at index 1. Both indices drop by one: "Aux Level 1 = Input Level 2" gives
// Input Level 1 first, then Aux Level 0.
TEST_F(CommandTranslationTest, CopysetPutsTheSourceFirst) {
  korvel::MessageRef payload =
      Payload({"copyset", "Aux", "Level", "1", "=", "Input", "Level", "2"});
  ASSERT_TRUE(payload.IsValid());
  ASSERT_EQ(payload->what, korvel::FourCC("vxtC"));
  ASSERT_EQ(payload->GetNumValuesInName("a"), 2u);
  ControlPointAddressSetRef first = GetAddressSet(*payload, 0);
  ControlPointAddressSetRef second = GetAddressSet(*payload, 1);
  ASSERT_TRUE(first.IsValid());
  ASSERT_TRUE(second.IsValid());
  ControlPointAddress source, destination;
  ASSERT_EQ(source.FromString("Input Level 1", false), korvel::B_NO_ERROR);
  ASSERT_EQ(destination.FromString("Aux Level 0", false), korvel::B_NO_ERROR);
  EXPECT_EQ(FirstAddress(*first).ToString(), source.ToString());
  EXPECT_EQ(FirstAddress(*second).ToString(), destination.ToString());
}

TEST_F(CommandTranslationTest, SetTextsThatFailToParseAreNotSent) {
  // These lines do contain "=", so their form is known and the result is kRefused. Without the "="
  // the same commands give kUsage.
  const std::vector<std::vector<std::string>> cases = {
      {"set", "=", "-10"},                                   // no address
      {"set", "7", "=", "1"},                                // no value type for the address
      {"copyset", "=", "Input", "Level", "1"},               // no destination
      {"copyset", "Aux", "Level", "1", "="},                 // no source
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(testing::JoinWords(words));
    korvel::MessageRef request;
    EXPECT_EQ(Build(words, request), CommandResult::kRefused);
    EXPECT_FALSE(request.IsValid());
  }
}

// The archive a create command sends, for the field named by path.
korvel::MessageRef CreatedArchive(const korvel::Message& payload, const char* field) {
  // Stored objects sit under a field named by their project path, such as "default/csets/4"; log
  // entries sit under "append".
  korvel::MessageRef archive;
  EXPECT_EQ(payload.FindMessage(field, archive), korvel::B_NO_ERROR);
  return archive;
}

TEST_F(CommandTranslationTest, LogEntriesTakeTheirLevelSourceAndText) {
  // Level words are trimmed and lower-cased, and singular forms map to the plural keywords, so "
  // Error " becomes "errors" and gives 2. The unknown word "loud" parses as -1, which the 8-bit
  // field stores as 255. The "text=x" row gives no level and so shows the class default, 4.
  struct LevelCase {
    const char* level;
    korvel::uint8 severity;
  } levels[] = {{"level=warning", 3}, {"level=WARN", 3}, {"level= Error ", 2},
                {"level=trace", 6},   {"level=loud", 255}, {"text=x", 4}};
  for (const LevelCase& c : levels) {
    SCOPED_TRACE(c.level);
    korvel::MessageRef payload = Payload({"create", "logentry", c.level});
    ASSERT_TRUE(payload.IsValid());
    korvel::MessageRef archive = CreatedArchive(*payload, "append");
    ASSERT_TRUE(archive.IsValid());
    VexoLogEntry entry;
    ASSERT_EQ(entry.SetFromArchive(*archive), korvel::B_NO_ERROR);
    EXPECT_EQ(entry.GetSeverity(), c.severity);
  }
  korvel::MessageRef payload =
      Payload({"create", "logentry", "text=hello", "name=bye", "source=10.0.0.7", "comment=c"});
  ASSERT_TRUE(payload.IsValid());
  VexoLogEntry entry;
  ASSERT_EQ(entry.SetFromArchive(*CreatedArchive(*payload, "append")), korvel::B_NO_ERROR);
  // Both text and name set the entry's name. The text is applied while the entry is built and name
  // afterwards, just before archiving, so name wins wherever it stands on the command line.
  EXPECT_STREQ(entry.GetName().Cstr(), "bye");
  EXPECT_STREQ(entry.GetComment().Cstr(), "c");
  EXPECT_EQ(entry.GetSourceID(), korvel::Inet_AtoN("10.0.0.7"));
}

TEST_F(CommandTranslationTest, CreatedObjectsTakeTheirKindsArguments) {
  korvel::MessageRef plain = Payload({"create", "cue", "name=Intro"});
  korvel::MessageRef overlap = Payload({"create", "cue", "name=Intro", "overlap"});
  ASSERT_TRUE(plain.IsValid() && overlap.IsValid());
  VexoCue cue;
  ASSERT_EQ(cue.SetFromArchive(*CreatedArchive(*overlap, "default/cues/")), korvel::B_NO_ERROR);
  EXPECT_STREQ(cue.GetName().Cstr(), "Intro");
  EXPECT_TRUE(cue.IsOverlap());
  // Equal archives show that the word "overlap" changes nothing in what is stored: a cue created
  // without it already has the same flags.
  EXPECT_EQ(*CreatedArchive(*plain, "default/cues/"), *CreatedArchive(*overlap, "default/cues/"));

  korvel::MessageRef sets =
      Payload({"create", "channelset", "4", "defaultindices=1-4", "allowedindices=2,9", "cat=Input"});
  ASSERT_TRUE(sets.IsValid());
  VexoChannelSet set;
  ASSERT_EQ(set.SetFromArchive(*CreatedArchive(*sets, "default/csets/4")), korvel::B_NO_ERROR);
  // Index lists are typed from one and kept from zero: "1-4" becomes 0-3, and "2,9" becomes 1,8 in
  // the allowed ranges below.
  EXPECT_STREQ(set.GetDefaultRanges().ToString(false, false).Cstr(), "0-3");
  EXPECT_STREQ(set.GetAllowedRanges().ToString(false, false).Cstr(), "1,8");
  ControlPointAddress input;
  ASSERT_EQ(input.FromString("Input", false), korvel::B_NO_ERROR);
  EXPECT_EQ(set.GetCategory().ToString(), input.ToString());

  // A category that does not parse keeps the default; the set is still made.
  korvel::MessageRef odd = Payload({"create", "channelset", "cat=Nonsense Words"});
  ASSERT_TRUE(odd.IsValid());
  VexoChannelSet oddSet;
  ASSERT_EQ(oddSet.SetFromArchive(*CreatedArchive(*odd, "default/csets/")), korvel::B_NO_ERROR);
  EXPECT_EQ(oddSet.GetCategory().ToString(), VexoChannelSet::GetDefaultCategory().ToString());

  // Here cat is stored as plain text, unlike a channel set's cat, which is parsed as a
  // control-point address.
  korvel::MessageRef types = Payload({"create", "subcuetype", "cat=Mixer", "weight=2.5"});
  ASSERT_TRUE(types.IsValid());
  VexoSubcueTypeHeader type;
  ASSERT_EQ(type.SetFromArchive(*CreatedArchive(*types, "default/stypes/")), korvel::B_NO_ERROR);
  EXPECT_STREQ(type.GetCategory().Cstr(), "Mixer");
  EXPECT_FLOAT_EQ(type.GetDisplayOrder(), 2.5f);
}

// With a type given, the tool sends no subcue archive: the request carries the type name and the
// selects, and the project server builds the subcue. The selects text is parsed into an address
// set whose archive goes under the same field that set commands use, which is why GetAddressSet
// can read it back.
TEST_F(CommandTranslationTest, TypedSubcueSelectsBecomeAnAddressSet) {
  korvel::MessageRef payload = Payload({"create", "subcue", "type=Mix", "selects=Input 1-4"});
  ASSERT_TRUE(payload.IsValid());
  EXPECT_EQ(Describe(*payload), "Cueb updatesubcue=true ststr=Mix a=<csi4>");
  ControlPointAddressSetRef selects = GetAddressSet(*payload);
  ASSERT_TRUE(selects.IsValid());
}

}  // namespace
}  // namespace vexo
