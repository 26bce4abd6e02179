// The project file dialogs offscreen: the filter area's rows, keys and modifier clicks, the
// filter applied to a small project message whose items refer to one another, the open dialog's
// boxes, and the verify box remembered through the registry of a home of the test's own.
#include "app/windows/FilterProjectFileDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/SysexSubcueData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/util/SettingsFolder.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/ProgressTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::ProgressRecordingWindow;
using Kids = std::vector<std::pair<std::string, MessageRef>>;

// ---- A small project message

MessageRef Data(const std::map<std::string, std::vector<int32>>& ints) {
  // An empty map still gives a valid message, so Node(Data({})) has a "data" field without
  // content, while Node(MessageRef()) has no "data" at all. The tests need both forms. The values
  // of one name go into one field in the given order.
  MessageRef d(new Message(0));
  for (const auto& f : ints) {
    for (int32 v : f.second) (void)d()->AddInt32(f.first.c_str(), v);
  }
  return d;
}

// Node: data (when valid) and the children (when any) as a project node archive has them.
MessageRef Node(const MessageRef& data, const Kids& kids = {}) {
  // A part that is not given is left out, not added empty: an invalid data reference leaves the
  // node without "data", and an empty list leaves it without "kids". The broken project below is
  // built from this.
  MessageRef n(new Message(0));
  if (data.IsValid()) (void)n()->AddMessage(korvel::PR_NAME_NODEDATA, data);
  if (!kids.empty()) {
    MessageRef k(new Message(0));
    for (const auto& c : kids) (void)k()->AddMessage(c.first.c_str(), c.second);
    (void)n()->AddMessage(korvel::PR_NAME_NODECHILDREN, k);
  }
  return n;
}

// Entries: one child node per referenced ID under field.
Kids Entries(const char* field, const std::vector<int32>& ids) {
  Kids kids;
  for (size_t i = 0; i < ids.size(); i++) {
    // The child nodes are named by position, not by ID: {10, 11} gives node "0" with field = 10
    // and node "1" with field = 11. The reference is thus found in the data alone, never in the
    // node's name.
    kids.emplace_back(std::to_string(i), Node(Data({{field, {ids[i]}}})));
  }
  return kids;
}

// An Externals payload whose one entry names the items, stored compressed when asked.
MessageRef Externals(const std::map<std::string, std::vector<int32>>& references, bool deflate) {
  // The payload is built with SysexSubcueData itself and written by its SaveToArchive, so the
  // filter meets the format that class writes and not one imitated by hand.
  SysexSubcueData payload;
  SysexEntryRef entry(new SysexEntry);
  for (const auto& r : references) {
    korvel::Queue<int32> ids;
    for (int32 id : r.second) (void)ids.AddTail(id);
    (void)entry()->references.Put(korvel::String(r.first.c_str()), ids);
  }
  (void)payload.GetEntries().AddTail(entry);
  MessageRef archive(new Message(0));
  (void)payload.SaveToArchive(*archive());
  // Set after SaveToArchive, so the value stands whatever the save did to the code, and before the
  // compression, which has to start from the finished archive.
  archive()->what = 1;  // the subcue's payload kind
  return deflate ? korvel::DeflateMessage(archive, 6) : archive;
}

// The item has no "data" of its own; the payload sits one level down, as the "data" of the child
// "scd".
MessageRef Subcue(const MessageRef& payload) { return Node(MessageRef(), {{"scd", Node(payload)}}); }

// The project: cue list 3 holds cues 10 and 11, cue list 4 cue 12; cue 10 holds subcue 100,
// cue 11 the Externals subcue 101 (which names cue 13 and key mapping 7), cue 12 subcue 102,
// cue 13 the subcue 103 whose Externals payload does not read; subcue type 1 names the parameter
// set 5 (marked), 6 (unmarked: no reference) and the channel set 8; subcue type 2 the channel
// set 9. One item in each of the other folders.
MessageRef Project() {
  // Has the ID but not the mark "sss_iuh", so the filter must not follow it. Parameter set 6
  // therefore stays only when its own row keeps it.
  MessageRef unmarked(new Message(0));
  (void)unmarked()->AddInt32("sss_id", 6);
  // The mark is false on purpose: set 5 is still expected to be kept, so the presence of "sss_iuh"
  // counts and not its value.
  MessageRef marked(new Message(0));
  (void)marked()->AddBool("sss_iuh", false);
  (void)marked()->AddInt32("sss_id", 5);
  // The two sub-messages have different field names inside one message, so the search has to go
  // through its fields instead of asking for a known name.
  MessageRef sets(new Message(0));
  (void)sets()->AddMessage("a", marked);
  (void)sets()->AddMessage("b", unmarked);
  // One child node holds both forms of reference: channel set 8 as a plain int32 under "cps_cs",
  // the parameter sets as sub-messages under "cps_ps".
  MessageRef typeData = Data({{"cps_cs", {8}}});
  (void)typeData()->AddMessage("cps_ps", sets);
  // Carries the same payload kind as a real Externals payload and the field of a compressed one,
  // but its eight bytes do not inflate. Subcue 103 must then stay without adding references, and
  // the filter must still succeed.
  MessageRef garbage(new Message(1));
  (void)garbage()->AddData(korvel::GetZLibFieldName(), korvel::TYPE_CODE_RAW, "not zlib", 8);

  // Each chain has a counterpart that should go: keeping cue list 3 must drop cue list 4 with cue
  // 12 and subcue 102, and key mapping 8 is named by nothing. The reference from subcue 101 back
  // to cue 13 makes a single pass over the folders insufficient.
  const Kids folders = {
      {"cuelists", Node(MessageRef(), {{"3", Node(Data({}), Entries("ce_cueid", {10, 11}))},
                                       {"4", Node(Data({}), Entries("ce_cueid", {12}))}})},
      {"cues", Node(MessageRef(), {{"10", Node(Data({}), Entries("se_scid", {100}))},
                                   {"11", Node(Data({}), Entries("se_scid", {101}))},
                                   {"12", Node(Data({}), Entries("se_scid", {102}))},
                                   {"13", Node(Data({}), Entries("se_scid", {103}))}})},
      {"subcues",
       Node(MessageRef(), {{"100", Subcue(MessageRef(new Message(0)))},
                           {"101", Subcue(Externals({{"cue", {13}}, {"keymapping", {7}}}, true))},
                           {"102", Subcue(MessageRef(new Message(0)))},
                           {"103", Subcue(garbage)}})},
      {"stypes", Node(MessageRef(), {{"1", Node(Data({}), {{"0", Node(typeData)}})},
                                     {"2", Node(Data({}), Entries("cps_cs", {9}))}})},
      {"psets", Node(MessageRef(), {{"5", Node(Data({}))}, {"6", Node(Data({}))}})},
      {"csets", Node(MessageRef(), {{"8", Node(Data({}))}, {"9", Node(Data({}))}})},
      {"kmaps", Node(MessageRef(), {{"7", Node(Data({}))}, {"8", Node(Data({}))}})},
      {"sfiles", Node(MessageRef(), {{"1", Node(Data({}))}})},
      {"policies", Node(MessageRef(), {{"1", Node(Data({}))}})},
      {"maps", Node(MessageRef(), {{"1", Node(Data({}))}})},
      {"traj", Node(MessageRef(), {{"1", Node(Data({}))}})},
  };
  return Node(MessageRef(), folders);
}

// A copy that shares nothing with msg.
MessageRef DeepCopy(const Message& msg) {
  // Copying a MessageRef shares the message, nested ones included, and FilterProject removes items
  // in place. Going through the flattened bytes gives each run its own tree, so the original stays
  // fit for comparison.
  std::vector<uint8_t> bytes(msg.FlattenedSize());
  msg.Flatten(bytes.data());
  MessageRef copy(new Message(0));
  EXPECT_EQ(korvel::B_NO_ERROR, copy()->Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  return copy;
}

// The items left per folder, as "folder:id id ...".
std::set<std::string> Items(const Message& project) {
  // A set makes the result independent of the order of items. Only the folders of kFilterRows are
  // looked at, so anything else in the message goes unnoticed here.
  std::set<std::string> out;
  MessageRef folders;
  if (project.FindMessage(korvel::PR_NAME_NODECHILDREN, folders) != korvel::B_NO_ERROR) return out;
  for (const auto& row : FilterProjectFileDialog::kFilterRows) {
    MessageRef folder, items;
    // A folder that is absent and one that has no "kids" count the same: no items.
    if (folders()->FindMessage(row.folder, folder) != korvel::B_NO_ERROR ||
        folder()->FindMessage(korvel::PR_NAME_NODECHILDREN, items) != korvel::B_NO_ERROR) {
      continue;
    }
    korvel::MessageFieldNameIterator it(*items());
    for (const korvel::String* n = it.GetNextFieldNameString(); n != nullptr;
         n = it.GetNextFieldNameString()) {
      out.insert(std::string(row.folder) + ":" + n->Cstr());
    }
  }
  return out;
}

// Held as a member of the fixture, so it runs after the test body has returned. The dialogs and
// windows, which are locals of the tests, are gone by then; Qt widgets must not outlive the
// application object.
struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// Every test first calls RunInOwnProcess and returns at once when that is true. Start comes after
// it, so the application is created only where the test really runs.
class FilterProjectFileDialogTest : public ::testing::Test {
 protected:
  bool Start() {
    return VexoApplication::CreateVexoApplication(testing::ProgramArguments()) != nullptr;
  }
  // The dialog shown with its filter area open.
  std::unique_ptr<FilterProjectFileDialog> SaveDialog() {
    std::unique_ptr<FilterProjectFileDialog> d(new FilterProjectFileDialog(
        QStringLiteral("save"), false, korvel::String("projects"),
        QStringLiteral("Project Files (*.okvProject)"), QFileDialog::AnyFile, nullptr));
    // The order matters: showing turns the filter off, so the box is checked only afterwards.
    // Checking it also builds the filter area, without which the rows have no widgets to look up.
    d->show();
    d->GetFilterBox()->setChecked(true);
    return d;
  }
  // Sets the rows: every folder in checked gets its box checked with its text, the rest unchecked.
  static void SetRows(FilterProjectFileDialog& d, const std::map<std::string, std::string>& checked) {
    // Goes through all rows, so nothing is left over from an earlier case. The filter area must
    // have been built, as SaveDialog does.
    for (const auto& row : FilterProjectFileDialog::kFilterRows) {
      const auto it = checked.find(row.folder);
      d.GetCategoryCheckBox(row.folder)->setChecked(it != checked.end());
      d.GetCategoryLineEdit(row.folder)->setText(
          QString::fromStdString(it != checked.end() ? it->second : std::string()));
    }
    // Setting a box or a text from code is neither a click nor a finished edit, so the fields are
    // brought up to date explicitly.
    d.UpdateFilterStatus();
  }
  // Click: a left click on box with modifiers, as the user makes it.
  static void Click(QCheckBox* box, Qt::KeyboardModifiers m) {
    // Near the left edge, at half height, the point lies on the check box proper. The middle could
    // miss it where the layout makes the widget wider than its label, since Qt ignores clicks
    // there.
    const QPoint at(5, box->height() / 2);
    testing::SendMouse(box, QEvent::MouseButtonPress, at, Qt::LeftButton, m);
    // The box changes and reports its click on the release, so the modifiers have to be given here
    // as well as with the press.
    testing::SendMouse(box, QEvent::MouseButtonRelease, at, Qt::LeftButton, m);
  }
  // In the order of kFilterRows, so an index in the result is the row number that the pairing rule
  // uses.
  std::vector<bool> Boxes(const FilterProjectFileDialog& d) const {
    std::vector<bool> out;
    for (const auto& row : FilterProjectFileDialog::kFilterRows) {
      out.push_back(d.GetCategoryCheckBox(row.folder)->isChecked());
    }
    return out;
  }

  ApplicationDeleter deleter;
};

TEST_F(FilterProjectFileDialogTest, TheFilterKeepsTheChosenItemsAndWhatTheyReferTo) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  std::unique_ptr<FilterProjectFileDialog> d = SaveDialog();
  const MessageRef original = Project();
  const std::set<std::string> all = Items(*original());
  // Guards the sample itself: 2 cue lists, 4 cues, 4 subcues, 2 each of subcue types, parameter
  // sets, channel sets and key mappings, and 1 in each of the last four folders make 22.
  ASSERT_EQ(22u, all.size());

  struct Case {
    const char* what;
    std::map<std::string, std::string> checked;  // folder to ID text; the others unchecked
    std::set<std::string> kept;                  // empty: everything
  };
  std::map<std::string, std::string> everything;
  for (const auto& row : FilterProjectFileDialog::kFilterRows) everything[row.folder] = "(all)";
  // For cue list 3 the search goes 3 to cues 10 and 11, to subcues 100 and 101, to cue 13 and key
  // mapping 7, and then again from cue 13 to subcue 103, whose payload ends it. In "4,20000" the
  // second ID exceeds 16383, which leaves 4, cue 12 and subcue 102.
  const Case cases[] = {
      {"every box checked, every field (all)", everything, {}},
      {"cue list 3 and what it leads to",
       {{"cuelists", "3"}},
       {"cuelists:3", "cues:10", "cues:11", "cues:13", "subcues:100", "subcues:101",
        "subcues:103", "kmaps:7"}},
      {"IDs above 16383 are dropped",
       {{"cuelists", "4,20000"}},
       {"cuelists:4", "cues:12", "subcues:102"}},
      {"marked references only, through the child nodes",
       {{"stypes", "1"}},
       {"stypes:1", "psets:5", "csets:8"}},
      {"an unfiltered folder refers to everything it holds",
       {{"stypes", "(all)"}, {"psets", "6"}},
       {"stypes:1", "stypes:2", "psets:5", "psets:6", "csets:8", "csets:9"}},
  };
  // In the last case the subcue types are checked but not filtered, so both of them count as kept:
  // type 1 brings back parameter set 5 beside the chosen 6, and the two types bring channel sets 8
  // and 9 although that row is unchecked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRows(*d, c.checked);
    MessageRef project = DeepCopy(*original());
    ASSERT_EQ(korvel::B_NO_ERROR, d->FilterProject(*project()));
    // The whole sets are compared, so an item kept too many fails as surely as one lost.
    EXPECT_EQ(c.kept.empty() ? all : c.kept, Items(*project()));
    // Equal item names would not be enough here: with no folder filtered, the contents have to be
    // equal too.
    if (c.kept.empty()) {
      EXPECT_TRUE(*project() == *original()) << "changes nothing";
    }
  }

  // Off, the filter does nothing whatever the rows say.
  SetRows(*d, {{"cuelists", "3"}});
  // The rows still say "cue list 3 only", so an unchanged project can only come from the filter
  // box.
  d->GetFilterBox()->setChecked(false);
  MessageRef project = DeepCopy(*original());
  ASSERT_EQ(korvel::B_NO_ERROR, d->FilterProject(*project()));
  EXPECT_TRUE(*project() == *original());
}

TEST_F(FilterProjectFileDialogTest, MissingPartsOfTheProjectEndTheSearchThere) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  std::unique_ptr<FilterProjectFileDialog> d = SaveDialog();
  SetRows(*d, {{"cuelists", "3"}});
  // No "kids" at all.
  Message empty(7);
  // A project without folders is no error. The comparison also shows that no empty "kids" was
  // added and that the message code 7 stayed.
  ASSERT_EQ(korvel::B_NO_ERROR, d->FilterProject(empty));
  EXPECT_TRUE(empty == Message(7));

  // Cue list 3 without children, a cue whose entries lack "data", a subcue without "scd".
  auto Broken = [] {
    // Built anew by each call, because the first filtering removes cue 10, which the second one
    // needs.
    const Kids folders = {
        {"cuelists", Node(MessageRef(), {{"3", Node(Data({}))}, {"5", Node(Data({}))}})},
        {"cues", Node(MessageRef(), {{"10", Node(Data({}), {{"0", Node(MessageRef())}})}})},
        {"subcues", Node(MessageRef(), {{"100", Node(Data({}))}})},
        {"kmaps", Node(MessageRef())},  // a folder without items
    };
    return Node(MessageRef(), folders);
  };
  MessageRef project = Broken();
  ASSERT_EQ(korvel::B_NO_ERROR, d->FilterProject(*project()));
  // Cue list 3 has no entries and so leads nowhere: cue list 5, cue 10 and subcue 100 all go.
  EXPECT_EQ((std::set<std::string>{"cuelists:3"}), Items(*project()));

  SetRows(*d, {{"cues", "10"}});
  project = Broken();
  ASSERT_EQ(korvel::B_NO_ERROR, d->FilterProject(*project()));
  // The entry of cue 10 has no "data" and names no subcue, so subcue 100 goes while the cue itself
  // stays.
  EXPECT_EQ((std::set<std::string>{"cues:10"}), Items(*project()));
}

TEST_F(FilterProjectFileDialogTest, IDFieldsShowTheirListsNormalised) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  std::unique_ptr<FilterProjectFileDialog> d = SaveDialog();
  VexoLineEdit* field = d->GetCategoryLineEdit("cues");
  QCheckBox* box = d->GetCategoryCheckBox("cues");
  // "3 4  7" reads as 3,4,,7; the empty place is skipped and the neighbours 3 and 4 merge to 3-4.
  // A range across the limit is cut (16380-16383), while 20000 alone leaves no ID and so means
  // "(all)". The placeholders list no IDs either, so a shown "(None)" turns into "(all)" once its
  // box is checked. A list in an unchecked row stays visible.
  const struct {
    const char* typed;
    bool checked;
    const char* shown;
  } cases[] = {
      {"3 4  7", true, "3-4,7"},
      {"9,1-3,2", true, "1-3,9"},
      {"5, 16380-20000", true, "5,16380-16383"},
      {"20000", true, "(all)"},
      {"", true, "(all)"},
      {"", false, "(None)"},
      {"banana", true, "(all)"},
      {"(None)", true, "(all)"},
      {"12", false, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // UpdateFilterStatus reads both the box and the text, so both are set before it is called.
    box->setChecked(c.checked);
    field->setText(QString::fromLatin1(c.typed));
    d->UpdateFilterStatus();
    EXPECT_EQ(c.shown, field->text().toStdString());
    EXPECT_EQ(c.checked, field->isEnabled());
  }
  // The user's finished edit normalises the field by itself.
  box->setChecked(true);
  field->setFocus();
  field->setText(QStringLiteral("8 2"));
  // Emitted by hand in place of a user's finished edit, with no call of UpdateFilterStatus, so the
  // result depends on the signal's connection. 2 and 8 are sorted but, not being neighbours, stay
  // separate.
  emit field->TextUpdated(field->text());
  EXPECT_EQ("2,8", field->text().toStdString());
}

TEST_F(FilterProjectFileDialogTest, ModifierClicksSetOtherRowsAndKeysStepBetweenFields) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  std::unique_ptr<FilterProjectFileDialog> d = SaveDialog();
  // The clicks below go to positions inside the boxes, so the rows have to be on screen first;
  // "traj" is the last of them.
  ASSERT_TRUE(testing::WaitFor([&] { return d->GetCategoryCheckBox("traj")->isVisible(); }));
  std::vector<bool> expected(kNumProjectFilterRows, true);
  EXPECT_EQ(expected, Boxes(*d));

  // The box was checked, so the click unchecks it and Ctrl carries that new state to all rows, not
  // a toggle of each.
  Click(d->GetCategoryCheckBox("sfiles"), Qt::ControlModifier);
  EXPECT_EQ(std::vector<bool>(kNumProjectFilterRows, false), Boxes(*d));
  EXPECT_FALSE(d->GetCategoryLineEdit("cues")->isEnabled());
  EXPECT_EQ("(None)", d->GetCategoryLineEdit("cues")->text().toStdString());

  // The partner takes the state of the clicked box: row 3 becomes checked and so does row 2.
  // Starting from all unchecked shows that no other row moves.
  Click(d->GetCategoryCheckBox("kmaps"), Qt::ShiftModifier);  // row 3 pairs with row 2
  expected.assign(kNumProjectFilterRows, false);
  expected[2] = expected[3] = true;
  EXPECT_EQ(expected, Boxes(*d));
  Click(d->GetCategoryCheckBox("subcues"), Qt::ShiftModifier);  // row 0 pairs with row 1
  expected[0] = expected[1] = true;
  EXPECT_EQ(expected, Boxes(*d));
  // Its partner would be row 11, one past the last row, so only the clicked box may change.
  Click(d->GetCategoryCheckBox("traj"), Qt::ShiftModifier);  // row 10 has no partner
  expected[10] = true;
  EXPECT_EQ(expected, Boxes(*d));
  // Without a modifier the partner, row 8, stays unchecked, which the steps below rely on.
  Click(d->GetCategoryCheckBox("maps"), Qt::NoModifier);
  expected[9] = true;
  EXPECT_EQ(expected, Boxes(*d));
  EXPECT_TRUE(d->GetCategoryLineEdit("maps")->isEnabled());

  // Rows checked now: 0 subcues, 1 cues, 2 cue lists, 3 key mappings, 9 sono plots, 10 traj.
  d->activateWindow();
  // The dialog handles these keys only while it is active, and activation arrives later, through
  // the event loop.
  ASSERT_TRUE(testing::WaitFor([&] { return d->isActiveWindow(); }));
  struct Step {
    const char* from;
    int key;
    const char* to;
  };
  // Rows 4 to 8 are disabled, so Tab from row 3 lands on row 9, and Backtab goes back the same
  // way. Return in the last row does not wrap round to the first.
  const Step steps[] = {
      {"subcues", Qt::Key_Return, "cues"}, {"cues", Qt::Key_Enter, "cuelists"},
      {"cuelists", Qt::Key_Tab, "kmaps"},  {"kmaps", Qt::Key_Tab, "maps"},  // skips disabled
      {"maps", Qt::Key_Backtab, "kmaps"},  {"traj", Qt::Key_Return, "traj"},  // no next: stays
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.from);
    VexoLineEdit* from = d->GetCategoryLineEdit(s.from);
    from->setFocus();
    ASSERT_TRUE(testing::WaitFor([&] { return from->hasFocus(); }));
    const QString before = from->text();
    testing::SendKey(from, s.key);
    EXPECT_TRUE(testing::WaitFor([&] { return d->GetCategoryLineEdit(s.to)->hasFocus(); }));
    EXPECT_EQ(before, from->text()) << "the key was taken";
  }
  // Other keys reach the field.
  VexoLineEdit* traj = d->GetCategoryLineEdit("traj");
  // Empties the field first, so that the comparison sees just the typed character and not the list
  // or placeholder shown before.
  traj->clear();
  testing::Type(traj, QStringLiteral("4"));
  EXPECT_EQ("4", traj->text().toStdString());
}

TEST_F(FilterProjectFileDialogTest, TheOpenDialogsBoxesAndEveryShowingStartsWithTheFilterOff) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  OpenProjectFileDialog open(QStringLiteral("load"), QStringLiteral("Project Files (*.okvProject)"),
                             nullptr);
  EXPECT_NE(std::string::npos, std::string(open.GetRegistryKeyBase().Cstr()).find("projects"));
  EXPECT_EQ(QFileDialog::ExistingFile, open.fileMode());
  EXPECT_TRUE(open.GetLoadProjectBox()->isChecked());
  EXPECT_TRUE(open.GetSendConfigurationBox()->isChecked());
  EXPECT_FALSE(open.GetLoadLayoutBox()->isChecked());
  EXPECT_FALSE(open.GetLoadPortSettingsBox()->isChecked());
  // Disabled from the start and not only after a toggle, since Load Layout begins unchecked.
  EXPECT_FALSE(open.GetLoadPortSettingsBox()->isEnabled());
  ASSERT_NE(open.GetVerifyBox(), nullptr);
  EXPECT_TRUE(open.GetVerifyBox()->isChecked()) << "no record in the registry";

  // Load Port Settings follows Load Layout, keeping its own check.
  open.GetLoadLayoutBox()->setChecked(true);
  EXPECT_TRUE(open.GetLoadPortSettingsBox()->isEnabled());
  open.GetLoadPortSettingsBox()->setChecked(true);
  open.GetLoadLayoutBox()->setChecked(false);
  EXPECT_FALSE(open.GetLoadPortSettingsBox()->isEnabled());
  // A disabled box can thus still be checked, so isChecked alone does not tell that Load Layout is
  // on; isEnabled has to be asked too.
  EXPECT_TRUE(open.GetLoadPortSettingsBox()->isChecked());

  open.show();
  EXPECT_FALSE(open.GetFilterBox()->isChecked());
  EXPECT_EQ(open.GetFilterArea(), nullptr) << "built on first use";
  open.GetFilterBox()->setChecked(true);
  ASSERT_NE(open.GetFilterArea(), nullptr);
  EXPECT_TRUE(open.GetFilterArea()->isVisible());
  // The dialog grows to hold the new area only after some events have run, so the size is waited
  // for before the picture is taken.
  ASSERT_TRUE(testing::WaitFor([&] {
    return open.width() >= open.minimumSizeHint().width() &&
           open.height() >= open.minimumSizeHint().height();
  }));
  EXPECT_TRUE(open.grab().save(testing::ScreenshotPath(QStringLiteral("open-project-dialog.png"))));
  // Kept to show below that the second showing reuses this widget instead of building another.
  QWidget* area = open.GetFilterArea();
  open.GetCategoryLineEdit("cues")->setText(QStringLiteral("5"));
  open.hide();
  open.show();
  EXPECT_FALSE(open.GetFilterBox()->isChecked());
  EXPECT_FALSE(area->isVisible());
  EXPECT_EQ(area, open.GetFilterArea()) << "kept, with its rows";
  // Only the filter box is reset by a new showing; the typed list survives and applies again once
  // the filter is turned on.
  EXPECT_EQ("5", open.GetCategoryLineEdit("cues")->text().toStdString());

  // A merge hides the four boxes; the filter and verify boxes stay.
  open.SetOpenProjectCheckboxesVisible(false);
  // A child of a hidden dialog is never visible, so these checks mean something only because the
  // dialog is on screen here.
  for (QCheckBox* b : {open.GetLoadProjectBox(), open.GetSendConfigurationBox(),
                       open.GetLoadLayoutBox(), open.GetLoadPortSettingsBox()}) {
    EXPECT_FALSE(b->isVisible()) << b->text().toStdString();
  }
  EXPECT_TRUE(open.GetFilterBox()->isVisible());
  EXPECT_TRUE(open.GetVerifyBox()->isVisible());
  open.SetOpenProjectCheckboxesVisible(true);
  EXPECT_TRUE(open.GetLoadLayoutBox()->isVisible());

  FilterProjectFileDialog save(QStringLiteral("save"), false, korvel::String("projects"),
                               QString(), QFileDialog::AnyFile, nullptr);
  EXPECT_EQ(save.GetVerifyBox(), nullptr);
}

TEST_F(FilterProjectFileDialogTest, TheVerifyBoxIsRememberedForTheNextDialogAndAsksForAVerify) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  ProgressRecordingWindow window;
  window.ReadyToRun();
  window.ConnectedToAutomation();  // the project gateway passes requests on
  const uint32 verify = korvel::FourCC("Cuel");
  // Counts all such requests since the window was made, so the cases below compare the number
  // before and after.
  auto Verifies = [&] {
    int n = 0;
    for (uint32 code : window.SentCodes(kProjectServerLinkTag)) n += (code == verify) ? 1 : 0;
    return n;
  };
  auto Stored = [] {
    Message saved;
    bool b = false;
    // A missing record and a record without the field both give "none", which keeps "nothing
    // written" apart from a stored false.
    if (LoadMessageFromRegistry(kVerifyTapeloomSubcuesKey, saved) != korvel::B_NO_ERROR ||
        saved.FindBool(kVerifyTapeloomSubcuesField, b) != korvel::B_NO_ERROR) {
      return std::string("none");
    }
    return std::string(b ? "true" : "false");
  };
  // Without a dialog there is no answer to remember, so the registry must stay untouched.
  window.HandleTapeloomSubcuesVerification(nullptr);
  EXPECT_EQ("none", Stored());

  struct Case {
    const char* what;
    bool checked;
    bool enabled;
    const char* stored;
    int verifies;  // requests sent by this case
  };
  // What is stored is checked and enabled together: a box that is checked but disabled counts as
  // false and sends no request.
  const Case cases[] = {
      {"checked", true, true, "true", 1},
      {"unchecked", false, true, "false", 0},
      {"checked but disabled", true, false, "false", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenProjectFileDialog d(QStringLiteral("load"), QString(), nullptr);
    // Set explicitly in each case, because a new dialog starts from what the case before it
    // stored.
    d.GetVerifyBox()->setChecked(c.checked);
    d.GetVerifyBox()->setEnabled(c.enabled);
    const int before = Verifies();
    window.HandleTapeloomSubcuesVerification(&d);
    EXPECT_EQ(c.stored, Stored());
    EXPECT_EQ(c.verifies, Verifies() - before);
    // Made after the write, since the box takes its state from the registry; the other verb shows
    // that opens and merges share one record.
    OpenProjectFileDialog next(QStringLiteral("merge"), QString(), nullptr);
    EXPECT_EQ(std::string(c.stored) == "true", next.GetVerifyBox()->isChecked());
  }
  // The save dialog has no box: remembered as false, nothing asked.
  FilterProjectFileDialog save(QStringLiteral("save"), false, korvel::String("projects"),
                               QString(), QFileDialog::AnyFile, nullptr);
  const int before = Verifies();
  window.HandleTapeloomSubcuesVerification(&save);
  EXPECT_EQ("false", Stored());
  EXPECT_EQ(before, Verifies());

  // A record of an older console that knows only "vws" still counts.
  for (bool older : {true, false}) {
    // The record left by the steps above has "vts" false. With older true, the box can be checked
    // only if this save replaces that record as a whole.
    Message record;
    ASSERT_EQ(korvel::B_NO_ERROR, record.AddBool("vws", older));
    ASSERT_EQ(korvel::B_NO_ERROR, SaveMessageToRegistry(kVerifyTapeloomSubcuesKey, record));
    OpenProjectFileDialog d(QStringLiteral("load"), QString(), nullptr);
    EXPECT_EQ(older, d.GetVerifyBox()->isChecked());
  }
  // The two fields contradict each other, so the state of the box tells which of them was read.
  Message both;
  ASSERT_EQ(korvel::B_NO_ERROR, both.AddBool("vws", false));
  ASSERT_EQ(korvel::B_NO_ERROR, both.AddBool("vts", true));
  ASSERT_EQ(korvel::B_NO_ERROR, SaveMessageToRegistry(kVerifyTapeloomSubcuesKey, both));
  OpenProjectFileDialog d(QStringLiteral("load"), QString(), nullptr);
  EXPECT_TRUE(d.GetVerifyBox()->isChecked()) << "\"vts\" first";
}

}  // namespace
}  // namespace vexo
