// Copy, cut and paste of project tables over the fake project gateway: flat archives for objects
// without children, server subtrees for cues (filled in when the reply comes), refused data of
// other kinds, and the cut that deletes only once its copy arrived.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <functional>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/VexoTableTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::CueArchive;
using testing::KeyMapArchive;
using testing::SelectRowsInOrder;
using testing::TestCueTable;
using testing::TestKeyMapTable;

QClipboard* Clipboard() { return QGuiApplication::clipboard(); }
const QMimeData* ClipboardData() { return Clipboard()->mimeData(QClipboard::Clipboard); }

// The message carried by the clipboard's program data, or an empty reference.
MessageRef ClipboardMessage() {
  const QMimeData* mime = ClipboardData();
  if (mime == nullptr) return MessageRef();
  DragOpData op(kDragOpDrop, *mime);
  MessageRef msg;
  int32 modifiers = 0;
  // A failed read becomes an empty reference, so the tests need to check only IsValid.
  return (GetDroppedDataMessage(op, msg, modifiers) == 0) ? msg : MessageRef();
}

// Seeds the fake server with three key maps, which have no children, and two cues, so that both
// ways of copying can be tested from the same start.
class TableClipboardTest : public testing::FakeGatewayTableTest {
 protected:
  void SetUp() override {
    FakeGatewayTableTest::SetUp();
    // The clipboard is shared by the whole process, so data left by an earlier test has to go
    // first.
    Clipboard()->clear();
    gw.SetServerID(77);
    gw.SetNode("default/kmaps/1", KeyMapArchive("Alpha", 65));
    gw.SetNode("default/kmaps/2", KeyMapArchive("Bravo", 66));
    gw.SetNode("default/kmaps/3", KeyMapArchive("Charlie", 67));
    gw.SetNode("default/cues/1", CueArchive("Intro"));
    // Cue 1 gets a child node, by which a test can tell that a whole subtree was copied and not
    // just the cue's own archive.
    gw.SetNode("default/cues/1/4", testing::EntryArchive(9));
    gw.SetNode("default/cues/2", CueArchive("Outro"));
    gw.nextID = 100;
  }
  std::vector<std::string> Uploads() const { return gw.Only("upload"); }
};

// The flat copy needs no reply from the gateway, so the clipboard is checked straight after
// CopyRequested. Three pastes of the same clipboard then follow under different selections.
TEST_F(TableClipboardTest, KeyMapsCopiedAndPastedAreAppendedInOnePasteBatch) {
  TestKeyMapTable table(&gw);
  Start(table);
  table.selectAll();
  ASSERT_EQ(0, table.CopyRequested());

  const QMimeData* mime = ClipboardData();
  ASSERT_NE(nullptr, mime);
  EXPECT_EQ(table.GetItemText(1) + "\n" + table.GetItemText(2) + "\n" + table.GetItemText(3) + "\n",
            mime->text());
  const MessageRef msg = ClipboardMessage();
  ASSERT_TRUE(msg.IsValid());
  const char* desc = nullptr;
  ASSERT_EQ(0, msg->FindString("drg_desc", desc));
  EXPECT_STREQ("Key Maps", desc);

  // With nothing selected the plural name; with one row selected the singular, however many
  // objects the clipboard holds.
  struct Case {
    std::vector<int> selected;
    const char* batch;
  };
  // The numbers are object ids. Each paste uploads all three copied key maps whatever is selected;
  // the selection decides the batch name.
  const Case cases[] = {{{}, "Paste Key Maps"}, {{2}, "Paste Key Map"}, {{1, 3}, "Paste Key Maps"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch);
    table.clearSelection();
    for (int id : c.selected) {
      // The row is looked up from the id, because the two need not agree.
      table.selectionModel()->select(table.GetModel()->index(table.GetRowForID(id), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    gw.calls.clear();
    gw.batchNames.clear();
    // The list of sent messages is not cleared between the cases, unlike the calls and batch
    // names, so the uploads of this case are found from this offset.
    const size_t sentBefore = gw.sent.size();
    ASSERT_EQ(0, table.PasteRequested());
    ASSERT_EQ(1u, gw.batchNames.size());
    EXPECT_EQ(c.batch, gw.batchNames[0]);
    ASSERT_EQ(3u, Uploads().size());
    for (const std::string& u : Uploads()) EXPECT_EQ("upload default/kmaps/", u);
    // The archives go in copy order, named as they were.
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < 3; i++) {
      const char* name = nullptr;
      ASSERT_EQ(0, gw.sent[sentBefore + i]->FindString(VEXO_DB_FIELD_NAME, name)) << i;
      EXPECT_STREQ(names[i], name);
    }
  }
  // The new rows appear with the delivery: three seeded key maps and three pastes of three make
  // 12.
  gw.Deliver();
  EXPECT_EQ(12u, table.GetModelRowCount());
}

// Asks for each refusal twice, once through the availability check and once through the paste
// itself, since the two have to agree for read-only tables, for another table's objects and for
// plain text.
TEST_F(TableClipboardTest, TheEditMenuOffersPasteOnlyForDataTheTableTakes) {
  TestKeyMapTable table(&gw), readOnly(&gw, true);
  TestCueTable cues(&gw);
  Start(table);
  Start(readOnly);
  Start(cues);
  uint32 selected = 0, marked = 0;
  // SetUp emptied the clipboard, so there is nothing to offer yet.
  EXPECT_FALSE(table.GetAvailableClipboardActions(selected, marked) & kClipboardActionPaste);
  table.selectAll();
  ASSERT_EQ(0, table.CopyRequested());
  EXPECT_TRUE(table.GetAvailableClipboardActions(selected, marked) & kClipboardActionPaste);
  EXPECT_FALSE(readOnly.IsPasteAvailable());
  EXPECT_EQ(-1, readOnly.PasteRequested());
  EXPECT_FALSE(cues.IsPasteAvailable());  // key maps are no cues
  EXPECT_EQ(-1, cues.PasteRequested());
  // Text replaces the key maps and carries no program data, so the same table that offered Paste a
  // moment ago must withdraw it.
  Clipboard()->setText(QStringLiteral("just text"));
  EXPECT_FALSE(table.GetAvailableClipboardActions(selected, marked) & kClipboardActionPaste);
  EXPECT_EQ(-1, table.PasteRequested());
  // Covers all the refused pastes above at once.
  EXPECT_TRUE(Uploads().empty());
}

// Starts from a real copy and damages its bytes in several ways, then tries well-formed messages
// with the wrong contents. Whatever the damage, nothing may reach the server.
TEST_F(TableClipboardTest, BrokenClipboardDataIsRefusedWithoutUploads) {
  TestKeyMapTable table(&gw);
  Start(table);
  table.selectAll();
  ASSERT_EQ(0, table.CopyRequested());
  // Held in a byte array of its own, because the cases below replace the clipboard's contents.
  const QByteArray good = ClipboardData()->data(QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE));
  // Makes sure that the cuts below leave something: the first keeps 12 bytes, the second drops 30
  // and so keeps more than 10.
  ASSERT_GT(good.size(), 40);

  // A flat message whose archive does not restore as a key map, and one without objects.
  korvel::Message noObjects(korvel::FourCC("dbkm"));
  (void)noObjects.AddString("drg_desc", "none");
  MessageRef cue = CueArchive("Intro");
  // The message claims the key map type code while the archive within is a cue, so a check of the
  // type code alone would let it pass.
  korvel::Message wrongClass(VexoKeyMapping().TypeCode());
  (void)wrongClass.AddMessage("drg_obj", cue);
  (void)wrongClass.AddInt32("drg_key", 5);

  struct Case {
    const char* name;
    QByteArray bytes;
    bool availableToo;  // refused only once carried out (the header reads)
  };
  std::vector<Case> cases = {
      {"header cut short", good.left(12), false},
      {"message cut short", good.left(good.size() - 30), true},
      {"empty", QByteArray(), false},
  };
  // The message's own length field stating more bytes than follow.
  QByteArray lying = good;
  // The path has 14 characters; 15 steps over them and one byte more. With the 9 added below, the
  // changed byte lies 24 after the start of the path.
  const int lengthAt = lying.indexOf(QByteArray("default/kmaps/", 14)) + 15;
  lying[lengthAt + 9] = static_cast<char>(0x7f);
  cases.push_back({"lying sizes", lying, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clipboard takes ownership of the object it is given, so each case needs a new one.
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(VT4_DRAG_DROP_MIME_TYPE), c.bytes);
    Clipboard()->setMimeData(mime);
    // The flag set to true makes no demand on the availability check; the paste that follows has
    // to fail in both kinds of case.
    if (!c.availableToo) {
      EXPECT_FALSE(table.IsPasteAvailable());
    }
    EXPECT_EQ(-1, table.PasteRequested());
  }
  for (const korvel::Message* m : {&noObjects}) {
    // Goes through the regular packing functions, so the wrapping is in order and the refusal
    // comes from the message having no objects.
    ASSERT_EQ(0, CopyMimeDataToClipboard(CreateMimeData(77, "default/kmaps/", *m, "x")));
    EXPECT_EQ(-1, table.PasteRequested());
  }
  // An archive of another class inside key-map data is skipped: nothing is uploaded.
  ASSERT_EQ(0, CopyMimeDataToClipboard(CreateMimeData(77, "default/kmaps/", wrongClass, "x")));
  (void)table.PasteRequested();
  EXPECT_TRUE(Uploads().empty());
}

// Follows a deep copy through its two stages, before and after the delivery, and then pastes it
// into a second table on the same gateway.
TEST_F(TableClipboardTest, CopiedCuesFillTheClipboardWhenTheirSubtreesArrive) {
  TestCueTable source(&gw), target(&gw);
  Start(source);
  Start(target);
  gw.batchNames.clear();
  Clipboard()->setText(QStringLiteral("before"));
  SelectRowsInOrder(source, {1, 2});
  ASSERT_EQ(0, source.CopyRequested());
  // The first request of a table carries the counter's start value as its tag.
  EXPECT_EQ("0", std::string(source.GetPendingCopyTag().Cstr()));
  // Between the request and the reply the clipboard holds no program data, so another table can't
  // paste yet.
  EXPECT_FALSE(ClipboardMessage().IsValid());
  EXPECT_FALSE(target.IsPasteAvailable());
  gw.Deliver();
  EXPECT_TRUE(source.GetPendingCopyTag().IsEmpty());
  const MessageRef msg = ClipboardMessage();
  ASSERT_TRUE(msg.IsValid());
  EXPECT_EQ(VexoCue().TypeCode(), msg->what);
  EXPECT_TRUE(msg->HasName("__deep"));
  // In a deep message the objects are stored under their full node paths, not under a common field
  // name as in the flat one.
  EXPECT_TRUE(msg->HasName("default/cues/1"));
  EXPECT_TRUE(msg->HasName("default/cues/2"));

  ASSERT_TRUE(target.IsPasteAvailable());
  // With no row selected the batch name is the plural one expected below.
  target.clearSelection();
  ASSERT_EQ(0, target.PasteRequested());
  EXPECT_EQ(std::vector<std::string>{"Paste Cues"}, gw.batchNames);
  const std::vector<std::string> uploads = gw.Only("uploadvalues");
  ASSERT_EQ(2u, uploads.size());
  EXPECT_EQ("uploadvalues default/cues/", uploads[0]);
  // Each upload is the cue's whole subtree: its object and its entry.
  MessageRef first = gw.sent[gw.sent.size() - 2], kids, entry;
  ASSERT_EQ(0, first->FindMessage("kids", kids));
  EXPECT_EQ(0, kids->FindMessage("4", entry));
}

// Two copies follow each other with no delivery between them, so the first is still outstanding
// when the second starts.
TEST_F(TableClipboardTest, ANewCopyCancelsTheOutstandingOneAndItsLateReplyIsIgnored) {
  TestCueTable table(&gw);
  Start(table);
  SelectRowsInOrder(table, {1});
  ASSERT_EQ(0, table.CopyRequested());
  SelectRowsInOrder(table, {2});
  ASSERT_EQ(0, table.CopyRequested());
  // The calls are picked out by kind, so the two lists are joined by hand: "cancel 0" goes in
  // after "subtrees 0" and before "subtrees 1".
  EXPECT_EQ(std::vector<std::string>({"subtrees 0", "cancel 0", "subtrees 1"}),
            [&] {
              std::vector<std::string> v = gw.Only("subtrees");
              const std::vector<std::string> c = gw.Only("cancel");
              v.insert(v.begin() + 1, c.begin(), c.end());
              return v;
            }());
  gw.Deliver();  // both replies come: only the second counts
  const MessageRef msg = ClipboardMessage();
  ASSERT_TRUE(msg.IsValid());
  // Cue 1 belonged to the cancelled copy and must not show up in the clipboard.
  EXPECT_FALSE(msg->HasName("default/cues/1"));
  EXPECT_TRUE(msg->HasName("default/cues/2"));
}

// Builds deep messages by hand, because a regular copy of cues would not contain items of another
// class or paths without an id.
TEST_F(TableClipboardTest, DeepItemsThatAreNoCuesAreSkippedBeforeAnyUpload) {
  TestCueTable table(&gw);
  Start(table);
  // Wraps an archive the way a subtree node holds it, with the object under "data".
  auto node = [](const MessageRef& data) {
    MessageRef n(new korvel::Message);
    (void)n->AddMessage("data", data);
    return n;
  };
  korvel::Message deep(VexoCue().TypeCode());
  (void)deep.AddBool("__deep", true);
  (void)deep.AddMessage("default/cues/8", node(KeyMapArchive("NotACue", 1)));
  (void)deep.AddMessage("default/cues/9", node(CueArchive("Real")));
  (void)deep.AddMessage("default/cues/nonumber", node(CueArchive("NoID")));
  ASSERT_EQ(0, CopyMimeDataToClipboard(CreateMimeData(77, "default/cues/", deep, "x")));
  ASSERT_EQ(0, table.PasteRequested());
  // Of the three items only cue 9 is both a cue and under a numbered path. One good item is enough
  // for the paste to succeed.
  ASSERT_EQ(1u, gw.Only("uploadvalues").size());
  MessageRef data;
  ASSERT_EQ(0, gw.sent.back()->FindMessage("data", data));
  const char* name = nullptr;
  ASSERT_EQ(0, data->FindString(VEXO_DB_FIELD_NAME, name));
  EXPECT_STREQ("Real", name);

  korvel::Message bad(VexoCue().TypeCode());
  (void)bad.AddBool("__deep", true);
  (void)bad.AddMessage("default/cues/8", node(KeyMapArchive("NotACue", 1)));
  ASSERT_EQ(0, CopyMimeDataToClipboard(CreateMimeData(77, "default/cues/", bad, "x")));
  // With no usable item left the paste fails. The count below is still 1, from the paste before.
  EXPECT_EQ(-1, table.PasteRequested());
  EXPECT_EQ(1u, gw.Only("uploadvalues").size());
}

// Checks the order of a cut with children: request, reply, clipboard, delete. The delete is a sent
// command, so an empty "send" list shows that none has gone out.
TEST_F(TableClipboardTest, CutCuesAreDeletedOnlyOnceTheirCopyArrived) {
  TestCueTable table(&gw);
  Start(table);
  gw.batchNames.clear();
  SelectRowsInOrder(table, {1, 2});
  ASSERT_EQ(0, table.CutRequested());
  EXPECT_TRUE(table.IsCutPending());
  EXPECT_TRUE(gw.Only("send").empty());
  // The selection changes before the reply: the copied cues still go, and only they.
  SelectRowsInOrder(table, {2});
  gw.Deliver();
  EXPECT_FALSE(table.IsCutPending());
  ASSERT_EQ(1u, gw.Only("send").size());
  // Compared as sets, since the order of the paths within the command does not matter.
  EXPECT_EQ(std::set<std::string>({"default/cues/1", "default/cues/2"}),
            [&] {
              const std::vector<std::string> p = testing::CommandPaths(gw.sent.back());
              return std::set<std::string>(p.begin(), p.end());
            }());
  // One batch in all: the request opened none, and the name is still plural although one row is
  // selected by the time of the delete.
  EXPECT_EQ(std::vector<std::string>{"Cut Cues"}, gw.batchNames);
  EXPECT_TRUE(ClipboardMessage().IsValid());
}

// Tries two ways of losing the reply. After either one the cut must no longer be pending, or a
// later reply could still delete the objects.
TEST_F(TableClipboardTest, ACutWhoseReplyIsLostDeletesNothing) {
  struct Case {
    const char* name;
    // Returns nothing because ASSERT_EQ can be used only in functions returning void.
    std::function<void(TestCueTable&)> loseIt;
  };
  const Case cases[] = {
      {"a later copy", [](TestCueTable& t) { ASSERT_EQ(0, t.CopyRequested()); }},
      {"the link went down",
       [this](TestCueTable&) {
         // Going down and up again leaves the gateway connected, so the delivery that follows
         // would still bring any reply that had survived.
         gw.SetConnected(false);
         gw.SetConnected(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestCueTable table(&gw);
    Start(table);
    SelectRowsInOrder(table, {1});
    // The gateway is shared by the cases while the table is new in each, so the calls of the case
    // before are dropped.
    gw.calls.clear();
    ASSERT_EQ(0, table.CutRequested());
    c.loseIt(table);
    gw.Deliver();
    EXPECT_FALSE(table.IsCutPending());
    EXPECT_TRUE(gw.Only("send").empty());
  }
}

// The counterpart for objects without children: no delivery is needed, as copy and delete both
// happen within CutRequested.
TEST_F(TableClipboardTest, KeyMapsCutAreCopiedAndDeletedInOneCutBatch) {
  TestKeyMapTable table(&gw);
  Start(table);
  gw.batchNames.clear();
  SelectRowsInOrder(table, {2});
  ASSERT_EQ(0, table.CutRequested());
  EXPECT_EQ(std::vector<std::string>{"Cut Key Map"}, gw.batchNames);
  ASSERT_EQ(1u, gw.Only("send").size());
  EXPECT_EQ(std::vector<std::string>{"default/kmaps/2"}, testing::CommandPaths(gw.sent.back()));
  EXPECT_TRUE(ClipboardMessage().IsValid());
  table.clearSelection();
  // With nothing selected the copy fails first, and the cut reports that.
  EXPECT_EQ(-1, table.CutRequested());
}

}  // namespace
}  // namespace vexo
