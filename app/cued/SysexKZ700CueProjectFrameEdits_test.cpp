// The frame-started edits of the sysex session: trained voice-detector values written into the
// externals subcue that programs the detector, and a custom button's options read into fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/SysexKZ700CueProjectSubcueTestSupport.h"
#include "app/db/SysexSubcueData.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;
using testing::Bytes;
using testing::Cat;
using testing::Flagged;
using testing::Chars;
using testing::Framed;
using testing::ScopedLevelLogCatcher;

// The what code the externals are stored with; StoredData expects to find it again after an
// update.
constexpr korvel::uint32 kExternals = 1;

// One external to store, reduced to the parts that decide whether an update accepts it.
struct Ext {
  bool enabled;
  const char* type;
  const char* command;
  int matrixType;  // -1: no "py_matrixtype"
  Bytes bytes;
};

// The checks compare with 0 because a status of 0 is success here; the value for B_ERROR is -1.
SysexEntryRef MakeEntry(const Ext& e) {
  SysexEntryRef entry(new SysexEntry);
  entry->enabled = e.enabled;
  entry->templateType = e.type;
  entry->templateName = e.command;
  // A negative type leaves the field out altogether, which is not the same as storing type 0: the
  // lookup in the session then fails.
  if (e.matrixType >= 0) {
    EXPECT_EQ(0, entry->controlState.AddInt32("py_matrixtype", e.matrixType));
  }
  for (uint8 b : e.bytes) {
    EXPECT_EQ(0, entry->bytes.AddTail(b));
  }
  return entry;
}

Bytes BytesOf(const SysexEntry& e) {
  Bytes out;
  for (korvel::uint32 i = 0; i < e.bytes.GetNumItems(); i++) out.push_back(e.bytes[i]);
  return out;
}

// A detector command: the marker text, the values and a NUL as its data.
Bytes Detector(const std::string& data) { return Framed(3, 0x20, 9, Cat({Chars(data), {0}})); }

class VoiceTrainingTest : public testing::SubcueFixture {
 protected:
  // An ASSERT leaves only this helper, not the test that called it. If an entry cannot be added,
  // nothing is stored and the test's later checks fail.
  void StoreExternals(long id, const std::vector<Ext>& exts) {
    SysexSubcueData data;
    for (const Ext& e : exts) {
      ASSERT_EQ(0, data.GetEntries().AddTail(MakeEntry(e)));
    }
    Store(id, testing::Stored(data, kExternals));
  }
  // Reads the payload back from the tree and unpacks it, so the tests see what was really stored.
  // EXPECT is used because the function returns a value, and a gtest ASSERT needs a void function.
  SysexSubcueData StoredData(long id) {
    SysexSubcueData data;
    const MessageRef m = Inflated(id);
    EXPECT_TRUE(m.IsValid());
    if (m.IsValid()) {
      EXPECT_EQ(kExternals, m->what);
      EXPECT_EQ(0, data.SetFromArchive(*m));
    }
    return data;
  }
  void Update(korvel::uint16 subcue, uint8 type, const char* values) {
    // The qualified name calls this class's own method, even if the object behind the pointer is
    // of a derived class that overrides it.
    project->SysexKZ700CueProjectSession::UpdateVoiceTrainingExternal(subcue, type, values);
  }
};

// The same texts as the constants of the session code, repeated because those sit in an unnamed
// namespace and cannot be reached from here.
const char* const kVD = "Voice Detect";
const char* const kCmd = "Set Voice Detect Matrix Values";

// The values go after the marker's last place, the rest of the bytes replaced and the checksum
// and F7 made again; the template data holds them too; the payload is stored deflated.
TEST_F(VoiceTrainingTest, TheValuesReplaceWhatFollowsTheLastMarker) {
  // The marker occurs twice so that a search from the front would show: it would cut the text
  // after the first one and lose " old voicematrix_1".
  const Bytes twice = Detector("voicematrix_1 old voicematrix_1 9,9,9,9");
  StoreExternals(7, {{true, kVD, kCmd, 1, twice}});
  ScopedLevelLogCatcher log;
  Update(7, 1, "1,2,3");
  const SysexSubcueData data = StoredData(7);
  ASSERT_EQ(1u, data.GetEntries().GetNumItems());
  const SysexEntry& e = *data.GetEntries()[0];
  // The values follow the marker directly, so marker "voicematrix_1" and values "1,2,3" join to
  // "voicematrix_11,2,3"; the old blank goes with the old values. Comparing the whole frame also
  // covers the NUL, the checksum and F7.
  EXPECT_EQ(Detector("voicematrix_1 old voicematrix_11,2,3"), BytesOf(e));
  korvel::String vals;
  EXPECT_EQ(0, e.controlState.FindString("py_matrixvals", vals));
  EXPECT_STREQ("1,2,3", vals.Cstr());
  EXPECT_EQ(
      1, log.Count(korvel::LOG_LEVEL_INFO, "Updated subcue 7 with new Music matrix data:  1,2,3"));
  EXPECT_EQ(0, log.Count(korvel::LOG_LEVEL_ERROR, "Couldn't update"));
  // Stored deflated: the tree holds the compressed field.
  const void* packed = nullptr;
  EXPECT_EQ(0, StoredPayload(7)->FindData(korvel::GetZLibFieldName(), korvel::TYPE_CODE_RAW,
                                          &packed, nullptr));
}

// Mask 5 asks for types 0 and 2: each finds its own entry and logs its own line.
TEST_F(VoiceTrainingTest, EachMatrixTypeUpdatesItsOwnEntry) {
  StoreExternals(4, {{true, kVD, kCmd, 0, Detector("voicematrix_0x")},
                     {true, kVD, kCmd, 2, Detector("voicematrix_2y")}});
  ScopedLevelLogCatcher log;
  Update(4, 0, "5");
  // The second update starts from the payload the first one stored, so the checks below also show
  // that the first entry's new bytes survive it.
  Update(4, 2, "6");
  const SysexSubcueData data = StoredData(4);
  EXPECT_EQ(Detector("voicematrix_05"), BytesOf(*data.GetEntries()[0]));
  EXPECT_EQ(Detector("voicematrix_26"), BytesOf(*data.GetEntries()[1]));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "new Speech matrix data:  5"));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "new Silence matrix data:  6"));
}

// A first matching entry without the marker is passed over for a later one that has it.
TEST_F(VoiceTrainingTest, AnEntryWithoutTheMarkerIsPassedOver) {
  StoreExternals(5, {{true, kVD, kCmd, 1, Detector("nothing here")},
                     {true, kVD, kCmd, 1, Detector("voicematrix_1z")}});
  Update(5, 1, "8");
  const SysexSubcueData data = StoredData(5);
  EXPECT_EQ(Detector("nothing here"), BytesOf(*data.GetEntries()[0]));
  EXPECT_EQ(Detector("voicematrix_18"), BytesOf(*data.GetEntries()[1]));
}

// No entry that qualifies: the level-2 line, and the stored payload stays as it was.
TEST_F(VoiceTrainingTest, NoMatchingExternalChangesNothing) {
  const Bytes ok = Detector("voicematrix_1a");
  const Bytes big = Detector("voicematrix_1" + std::string(250, 'b'));
  // Makes sure the case really exceeds the limit: the marker's 13 characters, 250 more and the NUL
  // are already 264 bytes.
  ASSERT_GT(big.size(), 256u);
  struct Case {
    const char* name;
    std::vector<Ext> exts;
    // The type the update asks for, as opposed to the one stored in the entry.
    uint8 type;
  };
  // The entries differ from an acceptable one in a single point each, so a condition dropped from
  // the session code makes its own case fail. The last case asks for type 7, which has no name.
  const Case cases[] = {
      {"another matrix type", {{true, kVD, kCmd, 0, ok}}, 1},
      {"disabled", {{false, kVD, kCmd, 1, ok}}, 1},
      {"another type", {{true, "Voice Detector", kCmd, 1, ok}}, 1},
      {"another command", {{true, kVD, "Set Voice Detect", 1, ok}}, 1},
      {"no matrix type", {{true, kVD, kCmd, -1, ok}}, 1},
      {"over 256 bytes", {{true, kVD, kCmd, 1, big}}, 1},
      {"shorter than the marker", {{true, kVD, kCmd, 1, {0xF0, 0xF7}}}, 1},
      {"unknown type name", {{true, kVD, kCmd, 0, ok}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreExternals(9, c.exts);
    // Holding this reference keeps the old payload alive, so its address cannot be given to a new
    // message and the pointer comparison below means something.
    const MessageRef before = StoredPayload(9);
    // Each case has its own catcher, so the count of 1 below belongs to that case alone.
    ScopedLevelLogCatcher log;
    Update(9, c.type, "1");
    EXPECT_EQ(before(), StoredPayload(9)());
    const std::string name = (c.type == 1) ? "Music" : (c.type == 0) ? "Speech" : "???";
    EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR,
                           "Couldn't update voice-training external in subcue 9 -- no \"Set "
                           "Voice Detect Matrix Values\" external exists with Matrix Type = " +
                               name));
  }
  // A subcue without a payload, or one that is no externals archive, logs the same line.
  ScopedLevelLogCatcher log;
  // Nothing was stored for subcue 77, while 78 gets an empty message. The two lines share one
  // catcher and are told apart by the subcue number in the text.
  Update(77, 1, "1");
  Store(78, korvel::GetMessageFromPool(5));
  Update(78, 1, "1");
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "in subcue 77 -- no"));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "in subcue 78 -- no"));
}

// ---- Custom-button options.

const Bytes kAbsent{0};
// No labels, on-click version 0, no colours, address, text, macro or key.
const Bytes kUpToOnRelease =
    Cat({kAbsent, kAbsent, {0}, kAbsent, kAbsent, kAbsent, kAbsent, {0}, kAbsent});

// Writes the fields as "name=value" in the message's own order, so that one string comparison
// checks names, values and order together.
std::string Fields(const Message& m) {
  std::string out;
  korvel::MessageFieldNameIterator it = m.GetFieldNameIterator();
  korvel::String name;
  while (it.GetNextFieldName(name) == 0) {
    out += std::string(out.empty() ? "" : " ") + name.Cstr() + "=";
    korvel::String s;
    korvel::int8 i8;
    korvel::int16 i16;
    korvel::int32 i32;
    // The type of a field is found by trying: a lookup with the wrong type fails and the next is
    // tried. A field of a further type would show as its name and "=" with no value.
    if (m.FindString(name, s) == 0)
      out += s.Cstr();
    else if (m.FindInt8(name, i8) == 0)
      out += std::to_string(i8);
    else if (m.FindInt16(name, i16) == 0)
      out += std::to_string(i16);
    else if (m.FindInt32(name, i32) == 0)
      out += std::to_string(i32);
  }
  return out;
}

class CustomButtonTest : public testing::FrameSessionFixture {
 protected:
  // Success is expected for every input, as the parser reports B_NO_ERROR even where it stops
  // early. What it managed to read shows only in the fields.
  std::string Parse(const Bytes& b) {
    Message m;
    EXPECT_EQ(0, project->SysexKZ700CueProjectSession::ParseModifyCustomButtonsOptionsFromSysex(
                     b.data(), static_cast<int>(b.size()), &m));
    return Fields(m);
  }
};

TEST_F(CustomButtonTest, TheOptionsBecomeFieldsInTheFramesOrder) {
  const Bytes tail = {0x05, 0xF7};  // checksum and end of the frame message
  // Version 1, act 4, itype 5 and then the id with its low 7 bits first: 3 + (1 << 7) = 131.
  // Version 1 has no pid.
  const Bytes onRelease1 = {1, 4, 5, 0x03, 0x01};
  struct Case {
    const char* name;
    Bytes bytes;
    const char* fields;
  };
  // In the first case 7F 01 gives the id 255, "255,128" the colour 0xFF8000 = 16744448 and "1 2 3"
  // the colour 0x010203 = 66051. The address "3 5" counts from one and comes out as "2 4". The
  // bytes 1, 3, 4 are the macro flag and its two numbers, and the macro text follows without a
  // flag.
  const Case cases[] = {
      {"everything, versions 2 and 1",
       Cat({Flagged("Go"),
            Flagged("Stop"),
            {2, 9, 1, 2, 0x7F, 0x01},
            Flagged("255,128"),
            Flagged("1 2 3"),
            Flagged("3 5"),
            Flagged("t"),
            {1, 3, 4},
            Chars("macro"),
            {0},
            Flagged("k"),
            onRelease1,
            Flagged("t1"),
            tail}),
       "cub_lab0=Go cub_lab1=Stop cub_pid=9 cub_act=1 cub_itype=2 cub_iid=255 "
       "cub_col0=16744448 cub_col1=66051 cub_addr=2 4 cub_tstr=t cub_awhen=3 cub_acomp=4 "
       "cub_mstr=macro cub_key=k cub_act1=4 cub_itype1=5 cub_iid1=131 cub_tstr1=t1"},
      {"version 0 both, nothing present", Cat({kUpToOnRelease, {0, 0, 0, 0, 0}, kAbsent, tail}),
       ""},
      {"on-release version 2", Cat({kUpToOnRelease, {2, 6, 7, 8, 1, 0}, kAbsent, tail}),
       "cub_pid1=6 cub_act1=7 cub_itype1=8 cub_iid1=1"},
      {"unknown on-click version", Cat({Flagged("A"), kAbsent, {3, 0, 0, 0, 0}, Flagged("1")}),
       "cub_lab0=A"},
      {"unknown on-release version",
       Cat({kAbsent,
            kAbsent,
            {1, 1, 1, 1, 0},
            kAbsent,
            kAbsent,
            kAbsent,
            kAbsent,
            {0},
            Flagged("k"),
            {9, 0, 0, 0, 0},
            Flagged("t1")}),
       "cub_act=1 cub_itype=1 cub_iid=1 cub_key=k"},
      {"too few bytes for the on-click part", Cat({Flagged("A"), kAbsent, {1, 1, 1}}),
       "cub_lab0=A"},
      {"ends right after cub_tstr",
       Cat({kAbsent, kAbsent, {0}, kAbsent, kAbsent, kAbsent, Flagged("t")}), "cub_tstr=t"},
      {"a text running to the end", Cat({{1}, Chars("Go")}), "cub_lab0=Go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole string must match, so a field added after the point where parsing should have
    // stopped fails the case just as a missing one does.
    EXPECT_EQ(c.fields, Parse(c.bytes));
  }
}

TEST_F(CustomButtonTest, AnUnknownVersionIsLogged) {
  // The four zeros after each version byte are needed: with fewer than five bytes left the parser
  // stops before it looks at the version, and nothing is logged. The second input starts with
  // everything up to the on-release part, so that the first version is accepted.
  ScopedLevelLogCatcher log;
  (void)Parse(Cat({kAbsent, kAbsent, {0x13, 0, 0, 0, 0}}));
  (void)Parse(Cat({kUpToOnRelease, {0x7E, 0, 0, 0, 0}}));
  EXPECT_EQ(1,
            log.Count(korvel::LOG_LEVEL_ERROR,
                      "ParseModifyCustomButtonsOptionsFromSysex:  Unknown onClickVersion byte 13"));
  EXPECT_EQ(
      1, log.Count(korvel::LOG_LEVEL_ERROR,
                   "ParseModifyCustomButtonsOptionsFromSysex:  Unknown onReleaseVersion byte 7e"));
}

TEST(ParseColourText, NumbersSplitAtCommasAndBlanks) {
  // A missing number counts as 0 and a fourth is ignored. 300 is 0x12C, of which the low byte 0x2C
  // remains, and leading blanks do not use up a place, so "  7" sets the red part.
  const std::pair<const char*, korvel::int32> cases[] = {
      {"255,128", 0xFF8000}, {"1, 2, 3", 0x010203},     {"", 0},
      {"300 0 1", 0x2C0001}, {"16 32 64 99", 0x102040}, {"  7", 0x070000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, ParseColourText(c.first)) << c.first;
}

TEST(ReadFlaggedString, PresenceByteThenTextToItsNulOrTheEnd) {
  // The bytes by index: flag 0 at 0, flag 1 at 1, "ab" at 2 and 3, its NUL at 4, flag 1 at 5, and
  // "cd" at 6 and 7 with no NUL after it.
  const Bytes b = Cat({{0}, {1}, Chars("ab"), {0}, {1}, Chars("cd")});
  korvel::uint32 pos = 0;
  korvel::String out("x");
  EXPECT_EQ(-1, ReadFlaggedString(b.data(), pos, b.size(), out));
  // The zero flag was used up although the call failed, so the next call starts at the next flag.
  EXPECT_EQ(1u, pos);
  EXPECT_EQ(0, ReadFlaggedString(b.data(), pos, b.size(), out));
  EXPECT_STREQ("ab", out.Cstr());
  EXPECT_EQ(5u, pos);
  EXPECT_EQ(0, ReadFlaggedString(b.data(), pos, b.size(), out));
  EXPECT_STREQ("cd", out.Cstr());
  // With no NUL to skip, the position stops at the size; one step further would break the length
  // checks of later reads.
  EXPECT_EQ(b.size(), pos);
  EXPECT_EQ(-1, ReadFlaggedString(b.data(), pos, b.size(), out));
}

}  // namespace
}  // namespace vexo
