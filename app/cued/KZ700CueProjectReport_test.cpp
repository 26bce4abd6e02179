// The project report of the frame session, built from a real tree: the empty project's whole
// text, and a small show whose cue lists, names, deck files and send assignments are read back
// line by line.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/db/TapeloomDeckData.h"
#include "app/util/ReleaseVersion.h"
#include "app/util/SMPTETimeCode.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::Archived;
using testing::CommandsFixture;
using testing::TestConsole;
using testing::Stored;

// A fixed instant for FixedClock and Header, so the generated-on line is the same however often a
// test asks for the report.
constexpr time_t kReportTime = 1234567890;
time_t FixedClock() { return kReportTime; }

// Builds the text the report starts with from the same instant the session's report clock returns.
// localtime_r is used here too, so the expected text follows the time zone of the machine running
// the test. asctime_r ends its text with a newline, which is why "by" starts a new line without
// one being added.
std::string Header() {
  char when[64];
  struct tm local;
  const time_t t = kReportTime;
  localtime_r(&t, &local);
  asctime_r(&local, when);
  return std::string("Report Generated on ") + when + "by " +
         GetKZReleaseVersionTitle("Vantrel", false) + "\n\n";
}

class ReportTest : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // Without this the first line would carry the current time and the comparisons with Header()
    // would fail.
    project->SetReportClock(FixedClock);
  }
  void Put(const std::string& path, const MessageRef& data, bool indexed = false) {
    // A fatal assertion leaves only this helper, not the test that called it, so the path is
    // printed to show which node could not be stored.
    ASSERT_EQ(0, project->SetDataNode(path.c_str(), data, true, true, false, indexed)) << path;
  }
  void PutObject(const std::string& path, VexoDBObject& object, bool indexed = false) {
    Put(path, korvel::GetMessageFromPool(Archived(object, true)), indexed);
  }
  void PutCue(long id, const char* name, const char* comment) {
    VexoCue cue;
    ASSERT_EQ(0, cue.SetName(name));
    ASSERT_EQ(0, cue.SetComment(comment));
    PutObject("vtproj/default/cues/" + std::to_string(id), cue);
  }
  // Appends an entry to a cue list. Each call takes a new node name, "I10", "I11" and so on, and
  // stores it indexed, so the order of the calls is the order of the report's Index column. The
  // follow value -1 leaves the AutoF column blank, -2 prints NEXT and a cue ID prints itself; the
  // delay is in milliseconds, so 1500 prints 1.50.
  void PutEntry(long list, long cue, korvel::int32 trigger, korvel::uint32 time,
                korvel::int32 follow, korvel::uint32 delay) {
    VexoCueEntry e;
    e.SetCueID(static_cast<korvel::int32>(cue));
    e.SetTriggerMode(trigger);
    e.SetTimeStampFrames(time);
    e.SetAutoFollowID(follow);
    e.SetAutoFollowDelay(delay);
    PutObject("vtproj/default/cuelists/" + std::to_string(list) + "/I" +
                  std::to_string(_nextEntry++),
              e, true);
  }
  // Stores only the header, whose type string the report shows in brackets after the name. The
  // deck data goes separately into the child node "scd".
  void PutSubcue(long id, const char* name, korvel::uint32 type, const char* typeString) {
    VexoSubcueHeader h;
    ASSERT_EQ(0, h.SetName(name));
    h.SetSubcueType(type);
    ASSERT_EQ(0, h.SetTypeString(typeString));
    PutObject("vtproj/default/subcues/" + std::to_string(id), h);
  }
  // Ties a subcue to a cue by ID, as a child of the cue's node. The send tables get from a list
  // entry to its decks through this link.
  void PutSubcueEntry(long cue, long entry, long subcue) {
    VexoSubcueEntry e;
    e.SetSubcueID(static_cast<korvel::int32>(subcue));
    PutObject("vtproj/default/cues/" + std::to_string(cue) + "/" + std::to_string(entry), e);
  }
  long _nextEntry = 10;
  std::string Report() {
    korvel::String text;
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_EQ(0, project->WriteReport(text));
    return text.Cstr();
  }
};

TEST_F(ReportTest, AnEmptyProjectGivesEveryHeadingAndTheFooter) {
  // Clears these folders first so that the headings stand alone. The results are dropped, so the
  // loop does not depend on each folder being there.
  for (const char* folder : {"cues", "subcues", "cuelists", "title", "deftitle", "notes"}) {
    (void)project->RemoveDataNodes((std::string("vtproj/default/") + folder).c_str());
  }
  // Comparing the whole text also shows what must be absent: with no decks there is neither a file
  // list nor a send table.
  EXPECT_EQ(Header() +
                "Project Title is: Untitled\n\n"
                "Project Notes:\n\n"
                "Mixer Configuration:\n\n"
                "Cue Lists:\n\n"
                "Cues by ID:\n\n"
                "Cues by Name:\n\n"
                "Subcues by ID:\n\n"
                "Subcues by Name:\n\n"
                "\nEnd of Report.\n",
            Report());
}

TEST_F(ReportTest, AShowListsItsCuesFilesAndSends) {
  Put("vtproj/default/deftitle", korvel::GetMessageFromPool());
  MessageRef title = korvel::GetMessageFromPool();
  ASSERT_EQ(0, title->AddString("title", "Gala"));
  Put("vtproj/default/title", title);

  VexoCueList list;
  ASSERT_EQ(0, list.SetName("Main"));
  PutObject("vtproj/default/cuelists/1", list);
  // Stored in the order 5, 7, 6, so a list in storing order would not match the one by ID. The
  // names mix cases on purpose: a comparison blind to case would put "a" first.
  PutCue(5, "Intro", "house open");
  PutCue(7, "a", "");
  PutCue(6, "B", "");
  // Manual; auto 1.5 s to the next; time code follow to cue 3 after 123.456 s; a time-code
  // entry with an unknown trigger; an entry whose cue is missing.
  PutEntry(1, 5, 0, 0, -1, 0);
  PutEntry(1, 6, 1, 0, -2, 1500);
  // The time code is stored as a number and must come back as the same text. The delay of 123456
  // ms is rounded to two decimals and prints as 123.46.
  PutEntry(1, 7, 3, static_cast<korvel::uint32>(StringToSMPTE("01:02:03:04")), 3, 123456);
  // Cue 99 is never stored; its row keeps the ID and ends in an empty name instead of being left
  // out.
  PutEntry(1, 99, 9, 0, -1, 0);

  // A deck on unit 1 (stored deck value 1) whose two entries both play channel 0, one also
  // channel 10; and a deck on unit 2 playing a file without name.
  TapeloomDeckData first;
  // Units count from zero and both ends of the range are included, so (0, 0) is Unit #1 alone and
  // the (1, 1) below is Unit #2.
  ASSERT_EQ(0, first.units.AddRange(IndexRange(0, 0)));
  ASSERT_EQ(0, first.decks.AddRange(IndexRange(1, 1)));
  const char* files[] = {"b.aif", "A.aif"};
  for (korvel::uint8 i = 0; i < 2; i++) {
    TapeloomDeckEntryRef e(new TapeloomDeckEntry);
    e->argument = files[i];
    // The send table prints the stored deck value plus one, here 2, in the column of the channel
    // plus one. Both entries play channel 0, so S1 shows "*2" with the star for a channel used
    // twice; channel 10 has one user, so S11 shows a plain 2.
    ASSERT_EQ(0, e->AddPlayChannel(0));
    if (i == 1) {
      ASSERT_EQ(0, e->AddPlayChannel(10));
    }
    ASSERT_EQ(0, first.entries.Put(i, e));
  }
  TapeloomDeckData second;
  ASSERT_EQ(0, second.units.AddRange(IndexRange(1, 1)));
  ASSERT_EQ(0, second.decks.AddRange(IndexRange(0, 0)));
  // Its argument is never set, so the file list must hold a row with a count of 1 and no name,
  // sorted before the named files.
  TapeloomDeckEntryRef unnamed(new TapeloomDeckEntry);
  ASSERT_EQ(0, unnamed->AddPlayChannel(2));
  ASSERT_EQ(0, second.entries.Put(0, unnamed));
  PutSubcue(3, "Deck", VEXO_SUBCUE_TYPE_TAPELOOM_DECK, "Tape Loom Deck");
  Put("vtproj/default/subcues/3/scd", Stored(first, VEXO_SUBCUE_TYPE_TAPELOOM_DECK));
  PutSubcue(4, "Other", VEXO_SUBCUE_TYPE_TAPELOOM_DECK, "Tape Loom Deck");
  Put("vtproj/default/subcues/4/scd", Stored(second, VEXO_SUBCUE_TYPE_TAPELOOM_DECK));
  // Both decks hang on cue 5, so in the table for Unit #1 the row of cue 6 holds only dots.
  PutSubcueEntry(5, 0, 3);
  PutSubcueEntry(5, 1, 4);

  const std::string report = Report();
  // As wide as a time code such as 01:02:03:04, so rows without one keep their columns in line.
  const std::string blank11 = "           ";
  // Each piece is searched for on its own: the order of lines is checked within a piece, but not
  // the order of the pieces in the report.
  for (const std::string& piece : {
           std::string("Project Title is: Gala\n\n"),
           std::string("1: Main\n Index     Time     Trg AutoF Delay CueID Cue Name\n"
                       "     0  ") + blank11 + " [M]                 5 Intro {house open}\n" +
               "     1  " + blank11 + " [A]  NEXT  1.50     6 B\n" +
               "     2  01:02:03:04 [T]     3 123.46     7 a\n" +
               "     3  " + blank11 + " [?]                99 \n\n\n",
           std::string("Cues by ID:\n    ID  Cue Name:\n     5  Intro {house open}\n"
                       "     6  B\n     7  a\n\n"),
           // Byte order: B before Intro before a.
           std::string("Cues by Name:\n    ID  Cue Name:\n     6  B\n     5  Intro {house open}\n"
                       "          3 Deck [Tape Loom Deck]\n          4 Other [Tape Loom Deck]\n"
                       "     7  a\n\n"),
           std::string("Referenced Tape Loom Files:\n\n Refs FileName\n    1 \n"
                       "    1 A.aif\n    1 b.aif\n"),
           std::string("\nTape Loom Send Assignments for Unit #1 in Cue List #1: Main\n"
                       "\n Index CueID Cue Name    S1 S2 S3 S4 S5 S6 S7 S8 S9 S10 S11 S12 S13 "
                       "S14 S15 S16\n"
                       "     0     5 Intro       *2  .  .  .  .  .  .  .  .   .   2   .   .   .   "
                       ".   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .\n"
                       "     1     6 B            .  .  .  .  .  .  .  .  .   .   .   .   .   .   "
                       ".   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .\n"),
           std::string("\nTape Loom Send Assignments for Unit #2 in Cue List #1: Main\n"
                       "\n Index CueID Cue Name    S1 S2 S3 S4 S5 S6 S7 S8 S9 S10 S11 S12 S13 "
                       "S14 S15 S16\n"
                       "     0     5 Intro        .  .  1  .  .  .  .  .  .   .   .   .   .   .   "
                       ".   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .   .\n"),
           std::string("\n\n\nEnd of Report.\n")}) {
    EXPECT_NE(std::string::npos, report.find(piece)) << piece << "\n---- in:\n" << report;
  }
  // Unit 3 is named by no deck, so its block is never printed.
  EXPECT_EQ(std::string::npos, report.find("Unit #3"));
  // Position 0 means the report begins with the header, rather than having it somewhere inside.
  EXPECT_EQ(0u, report.find(Header()));
}

TEST_F(ReportTest, AConsolesReportRequestIsAnsweredWithTheReport) {
  PutCue(5, "Intro", "house open");
  TestConsole* console = AddConsole("127.0.0.5");
  // Drops what the console was sent while joining, so that only the answer to the request is
  // counted.
  console->sent.clear();
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_REPORT));
  const std::vector<MessageRef> answers = console->Received(CUE_REPLY_REPORT);
  ASSERT_EQ(1u, answers.size());
  korvel::String text;
  ASSERT_EQ(0, answers[0]->FindString(CUE_NAME_REPORT_TEXT, text));
  // The second report is generated later than the answer, and the two can be equal only because
  // the clock stands still.
  EXPECT_EQ(Report(), text.Cstr());
  // Keeps the comparison above from passing on two reports that both lack the cue.
  EXPECT_NE(std::string::npos, Report().find("     5  Intro {house open}\n"));
}

TEST_F(ReportTest, DisplayNamesJoinNameAndComment) {
  // Covers each mix of empty and filled name and comment. The space belongs to the join, so it
  // must not appear when either part is missing.
  struct Case {
    const char* name;
    const char* comment;
    const char* shown;
  } cases[] = {{"Intro", "house open", "Intro {house open}"},
               {"", "x", "{x}"},
               {"Plain", "", "Plain"},
               {"", "", ""}};
  for (const Case& c : cases) {
    VexoCue cue;
    ASSERT_EQ(0, cue.SetName(c.name));
    ASSERT_EQ(0, cue.SetComment(c.comment));
    EXPECT_STREQ(c.shown, GetNameWithComment(cue).Cstr()) << c.name << "/" << c.comment;
  }
}

}  // namespace
}  // namespace vexo
