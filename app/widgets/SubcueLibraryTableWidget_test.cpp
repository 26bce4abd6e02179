/*
 * Drives the subcue library table against fake gateways and checks what it shows, which menus it
 * builds and what it sends. SetRows puts subcue headers into the fake project database, a started
 * or shown widget takes them up as rows, and the test then calls a slot, triggers a menu item or
 * sends a drag event. What the widget uploads collects in gw.sent, so a test notes the size before
 * it acts and LastCreation takes the creation apart from there. User subcue types need two more
 * steps: KnowConfig delivers a mixer configuration, and the host gateway answers the value request
 * that comes before the creation command.
 */
#include "app/widgets/SubcueLibraryTableWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QSignalSpy>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/DroppedSubcueData.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/ReferencesMenu.h"
#include "app/widgets/WidgetTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace testing {
namespace {

// The payload goes out in the same batch as its header, before the client has heard the new node's
// id, so the parent is written as a placeholder and not as a number.
const char* const kPayloadPath = "default/subcues/%lgid=default_subcues%/scd";

// The type text and the type number are set independently. SetRows passes the text alone, so its
// rows all have type 0 whatever their text says, and the table's type counts go by the text.
korvel::MessageRef SubcueWith(const std::string& name, const std::string& typeText, uint32 type = 0,
                              int32 uses = 0) {
  VexoSubcueHeader h;
  (void)h.SetName(korvel::String(name.c_str()));
  (void)h.SetTypeString(korvel::String(typeText.c_str()));
  h.SetSubcueType(type);
  h.SetUseCount(uses);
  korvel::MessageRef msg(new korvel::Message);
  (void)h.SaveToArchive(*msg);
  return msg;
}

// What one creation sent: the header's upload and the payload's.
struct Created {
  std::string batch;
  // This and payloadWhat start at 99, which is none of the built-in types 0 to 2, so a creation
  // that sent no header or no payload fails the comparison instead of passing as type 0.
  uint32 type = 99;
  std::string typeText, name, autoname;
  std::string payloadPath;
  uint32 payloadWhat = 99;
};

// The project gateway gw comes from the base fixture and lives for the whole test, so a loop over
// cases shares its nodes and its logs between the cases.
class SubcueLibraryTableTest : public FakeGatewayTableTest {
 protected:
  // The widget takes its configuration from mixer and sends the value requests of user types to
  // host, which logs each request and replies once its replies are enabled.
  WidgetTestGateway mixer;
  WidgetTestGateway host;

  // The library holds subcues 1, 2, ... of these type texts, and nothing else; the server's new
  // ids start at 1000.
  void SetRows(const std::vector<std::string>& typeTexts) {
    gw.SetServerID(5);
    gw.BeginServerMessage();
    // The range covers the low ids that SetRows gives out and the first hundred that the server
    // gives out from 1000 on. In a loop over cases, the subcue created by one case would otherwise
    // still be a row in the next and change the type counts.
    for (int old = 1; old < 1100; old++) {
      const std::string path = "default/subcues/" + std::to_string(old);
      if (gw.Node(path) != nullptr) gw.RemoveNode(path);
    }
    gw.nextID = 1000;
    int id = 1;
    for (const auto& t : typeTexts) {
      gw.SetNode("default/subcues/" + std::to_string(id), SubcueWith("S" + std::to_string(id), t));
      id++;
    }
    gw.EndServerMessage();
  }
  // Describes a mixer with four inputs and two auxes. Until this is delivered the table has no
  // configuration, and user types are neither listed in the submenu nor created.
  void KnowConfig() {
    mixer.Deliver(ConfigBuilder::Address(),
                  ConfigBuilder()
                      .Single(ControlPointAddress(kz::Input), "1-4")
                      .Single(ControlPointAddress(kz::Aux), "1-2")
                      .BuildValue());
  }
  // The creation that the calls from `from` on hold (the last header upload and payload).
  Created LastCreation(size_t from) const {
    Created c;
    // Later messages overwrite earlier ones, so the result describes the newest creation even when
    // several were sent after from.
    for (size_t i = from; i < gw.sent.size(); i++) {
      const korvel::MessageRef& m = gw.sent[i];
      if (!m.IsValid()) continue;
      if (m->what == VEXO_DB_TYPE_SUBCUE_HEADER) {
        VexoSubcueHeader h;
        (void)h.SetFromArchive(*m);
        c.type = h.GetSubcueType();
        c.typeText = h.GetTypeString().Cstr();
        c.name = h.GetName().Cstr();
        korvel::String autoname;
        if (m->FindString("autoname", autoname) == 0) c.autoname = autoname.Cstr();
      } else {
        // The payload is recognised merely by not being a header. If the widget sent some other
        // message after from, such as the command for user types, its code would land here.
        c.payloadWhat = m->what;
      }
    }
    // The bound from applies to the sent messages alone. The upload log and the batch names are
    // read over the whole run, so payloadPath and batch mean something only when a creation really
    // followed from.
    for (const std::string& call : gw.Only("upload ")) {
      // The prefix "upload " is seven characters long, so cutting it off leaves the bare node
      // path.
      if (call.find("/scd") != std::string::npos) c.payloadPath = call.substr(7);
    }
    if (!gw.batchNames.empty()) c.batch = gw.batchNames.back();
    return c;
  }
  // Searches everything sent since the test began, so callers compare with an earlier count or
  // pick an index in sending order.
  std::vector<korvel::MessageRef> SentWhat(uint32 what) const {
    std::vector<korvel::MessageRef> out;
    for (const auto& m : gw.sent) {
      if (m.IsValid() && (m->what == what)) out.push_back(m);
    }
    return out;
  }
  // Writes each action as its text and data, such as "Externals=-3", and each separator as "|", so
  // one comparison covers the order, the grouping and the data the slots will read.
  static std::vector<std::string> MenuItems(QMenu* m) {
    std::vector<std::string> items;
    for (QAction* a : m->actions()) {
      items.push_back(a->isSeparator() ? "|" : a->text().toStdString() + "=" +
                                                 a->data().toString().toStdString());
    }
    return items;
  }
};

TEST_F(SubcueLibraryTableTest, Columns) {
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  gw.SetServerID(5);
  gw.BeginServerMessage();
  gw.SetNode("default/subcues/1", SubcueWith("Intro", "Mixer Settings", 0, 3));
  // Chosen so that a plain comparison would reverse both sort checks below: "M" comes before "e"
  // in ASCII, and -1 is less than 3 when signed but 4294967295 when unsigned.
  gw.SetNode("default/subcues/2", SubcueWith("Band", "externals", 1, -1));
  gw.EndServerMessage();
  ASSERT_NO_FATAL_FAILURE(Show(t, 760, 200));
  struct Case {
    uint32 col;
    const char* name;
    bool shown;
    const char* text;  // of subcue 1
  };
  const std::vector<Case> cases = {
      {0, "ID #", true, "1"},         {1, "Name", true, "Intro"},
      {2, "Type", true, "Mixer Settings"}, {3, "Refs", true, "3"},
      {4, "Comment", true, ""},       {5, "Created", false, nullptr},
      {6, "Modified", false, nullptr}, {7, "Enabled", true, nullptr},
      {8, "Locked", true, nullptr},
  };
  const VexoDBObject& one = *t.GetObject(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, t.GetColumnName(c.col).toStdString());
    EXPECT_EQ(c.shown, t.IsColumnVisibleByDefault(c.col));
    // A null text marks the columns whose contents are not compared here, the two dates and the
    // two flags.
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, t.GetTextForCell(c.col, 1, one).toStdString());
    }
  }
  // The returned value may also carry vertical alignment bits, so these are masked off before the
  // comparison.
  EXPECT_EQ(Qt::AlignRight, t.GetAlignmentForColumn(3) & Qt::AlignHorizontal_Mask);
  EXPECT_EQ(Qt::ElideNone, t.GetTextElideModeForColumn(3));
  EXPECT_EQ("Misc. Mixer Settings", t.GetExpectedCellContents(2).toStdString());
  EXPECT_TRUE(t.IsCellEditable(0, 2));
  EXPECT_FALSE(t.IsCellEditable(0, 3));
  // Types sort without case ("externals" before "Mixer Settings"); counts unsigned (-1 last).
  EXPECT_LT(t.CompareFields(2, *t.GetObject(2), 1, one, 2, nullptr), 0);
  EXPECT_GT(t.CompareFields(2, *t.GetObject(2), 1, one, 3, nullptr), 0);
  // A typed type text is kept as typed; a count reads trimmed.
  VexoSubcueHeader copy;
  ASSERT_EQ(0, t.UpdateObjectFromText(2, copy, QStringLiteral(" Foo Bar")));
  EXPECT_STREQ(" Foo Bar", copy.GetTypeString().Cstr());
  ASSERT_EQ(0, t.UpdateObjectFromText(3, copy, QStringLiteral(" 12 ")));
  EXPECT_EQ(12, copy.GetUseCount());
  (void)t.grab().save(QDir::current().filePath("SubcueLibraryTable.png"));
}

// The Edit menu's New picks the commonest type text, then the type filter, then mixer settings.
TEST_F(SubcueLibraryTableTest, NewPicksTheTypeFromTheRowsThenTheFilter) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    const char* filter;
    uint32 type;
  };
  // With one SyncMap row and the filter "Ext*", the row's text names type 2 exactly and the filter
  // is not consulted. The deck text occurs twice but names no type and the filter is empty, so New
  // falls through to type 0, as it does when "Nothing*" matches none of the type names.
  const std::vector<Case> cases = {
      {"empty library", {}, "", 0},
      {"equal counts, mixer settings first",
       {"Mixer Settings", "Externals", "Mixer Settings", "Externals", "Mixer Settings", "Externals"},
       "", 0},
      {"equal counts, externals first",
       {"Externals", "Mixer Settings", "Externals", "Mixer Settings"}, "", 1},
      {"the commonest wins", {"Externals", "SyncMap", "SyncMap"}, "", 2},
      {"a deck text matches no type exactly", {"Tape Loom Deck (1,*)", "Tape Loom Deck (1,*)"}, "", 0},
      {"empty library with a filter", {}, "Ext*", 1},
      {"the rows before the filter", {"SyncMap"}, "Ext*", 2},
      {"a filter matching nothing", {}, "Nothing*", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gw.SetConnected(false);
    gw.SetConnected(true);
    SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
    (void)t.CreateControlMenu();
    SetRows(c.rows);
    Start(t);
    ASSERT_EQ(c.rows.size(), t.GetModelRowCount());
    t.SetTypeFilter(korvel::String(c.filter));
    // Taken after the rows are in place, so that whatever was sent during start-up does not count
    // towards the creation.
    const size_t from = gw.sent.size();
    const size_t pings = gw.Only("ping").size();
    EXPECT_EQ(0, t.NewRequested());
    const Created made = LastCreation(from);
    EXPECT_EQ(c.type, made.type);
    EXPECT_EQ(c.type, made.payloadWhat);
    EXPECT_EQ("Create Subcue", made.batch);
    EXPECT_EQ(kPayloadPath, made.payloadPath);
    EXPECT_EQ(c.type == 0 ? "Mixer Settings" : c.type == 1 ? "Externals" : "SyncMap", made.typeText);
    // New gives no name, so the header goes out nameless and the message carries the base word in
    // its "autoname" field instead.
    EXPECT_EQ("", made.name);
    EXPECT_EQ("Subcue", made.autoname);
    // The two uploads travel in the one outer batch, between the auto-select pongs.
    EXPECT_EQ(2u, gw.sent.size() - from);
    EXPECT_EQ(pings + 2, gw.Only("ping").size());
    // The row appears through the server's update. Two nodes were uploaded but one row is added,
    // because the payload is a child of the subcue's node and not a subcue itself.
    gw.Deliver();
    EXPECT_EQ(c.rows.size() + 1, t.GetModelRowCount());
  }
}

// The built-in types are registered by CreateControlMenu. Before it runs there is no prototype to
// upload, so both ways of creating do nothing, and NewRequested still returns 0; its result does
// not tell whether a subcue was made.
TEST_F(SubcueLibraryTableTest, NoBuiltInTypeWithoutTheControlMenu) {
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  SetRows({});
  Start(t);
  const size_t from = gw.sent.size();
  EXPECT_EQ(0, t.NewRequested());
  t.NewSubcueRequested(0);
  EXPECT_EQ(from, gw.sent.size());
  (void)t.CreateControlMenu();
  // Indices outside the three built-in types make nothing.
  for (int index : {-1, 3, 40}) t.NewSubcueRequested(index);
  EXPECT_EQ(from, gw.sent.size());
  t.NewSubcueRequested(2);
  EXPECT_EQ(2u, LastCreation(from).type);
}

// A user type named by the commonest type text: its values are asked of the host, and 'Cueb'
// carries the addresses whose value is a true boolean.
TEST_F(SubcueLibraryTableTest, UserTypeSubcuesAskTheHostThenSendTheCommand) {
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  (void)t.CreateControlMenu();
  // "Band FX" occurs twice against one "Mixer Settings", so New looks for a type of that name and
  // finds user type 7.
  SetRows({"Band FX", "Band FX", "Mixer Settings"});
  gw.BeginServerMessage();
  gw.SetNode("default/stypes/7", SubcueTypeArchive("Band FX", "Fx", 1.0f));
  gw.EndServerMessage();
  Start(t);
  ASSERT_EQ(1u, t.GetSubcueTypeHeaders().GetNumItems());

  // Without a configuration nothing at all is made, and no built-in type either.
  const size_t from = gw.sent.size();
  // The matching name ends New's search even though the creation cannot go ahead. A fall back to
  // mixer settings here would give the user a subcue of a type they did not ask for.
  EXPECT_EQ(0, t.NewRequested());
  EXPECT_EQ(from, gw.sent.size());
  EXPECT_TRUE(host.CallsNamed("request").empty());

  KnowConfig();
  ListAddressSet addresses(ControlPointAddress(kz::Input, kz::Select, 1),
                           ControlPointAddress(kz::Input, kz::Select, 2));
  (void)addresses.GetAddresses().AddTail(ControlPointAddress(kz::Aux, kz::Select, 1));
  // Values belong to addresses by position: input 1 gets false, input 2 gets true and aux 1 gets
  // the number 1.0. Input 2 alone may reach the command, since a float does not count as a true
  // boolean even when it is not zero.
  ListValueSet values;
  ControlPointValue on, off, number;
  on.SetBool(true);
  off.SetBool(false);
  number.SetFloat(1.0f);
  (void)values.AddValue(off);
  (void)values.AddValue(on);
  (void)values.AddValue(number);
  // The replies keep pointers to these local sets, so the sets must outlive the requests made
  // below.
  host.replies.addresses = &addresses;
  host.replies.values = &values;
  // With replies enabled the host answers during the request itself, so the command has been sent
  // by the time NewRequested returns and no delivery step is needed in between.
  host.replies.enabled = true;
  const size_t pingsBefore = gw.Only("ping").size();
  EXPECT_EQ(0, t.NewRequested());
  ASSERT_EQ(1u, host.CallsNamed("request").size());
  // Inputs 1-4 and auxes 1-2.
  EXPECT_EQ(6u, host.CallsNamed("request")[0].addresses.size());
  const auto cmds = SentWhat(PROJECT_COMMAND_NEW_SUBCUE_BY_TYPE);
  ASSERT_EQ(1u, cmds.size());
  int32 typeID = -1;
  korvel::String autoname;
  EXPECT_EQ(0, cmds[0]->FindInt32("subcuetypeid", typeID));
  EXPECT_EQ(7, typeID);
  EXPECT_EQ(0, cmds[0]->FindString("autoname", autoname));
  EXPECT_STREQ("Subcue", autoname.Cstr());
  const ControlPointAddressSetRef sent = GetAddressSet(*cmds[0]);
  ASSERT_TRUE(sent());
  EXPECT_EQ(std::vector<ControlPointAddress>{ControlPointAddress(kz::Input, kz::Select, 2)},
            AddressesOf(*sent));
  EXPECT_EQ("Create Subcue", gw.batchNames.back());
  EXPECT_EQ(pingsBefore + 2, gw.Only("ping").size());  // the auto-select pongs around it

  // A reply without a true value still creates, with an empty set.
  ListValueSet allOff;
  // One value for each of the three addresses, to keep the two sets the same length.
  for (int i = 0; i < 3; i++) (void)allOff.AddValue(off);
  host.replies.values = &allOff;
  t.CreateUserTypeSubcue(7);
  ASSERT_EQ(2u, SentWhat(PROJECT_COMMAND_NEW_SUBCUE_BY_TYPE).size());
  // The search covers the whole test, so index 0 is still the command from New and index 1 is this
  // one.
  const ControlPointAddressSetRef none = GetAddressSet(*SentWhat(PROJECT_COMMAND_NEW_SUBCUE_BY_TYPE)[1]);
  ASSERT_TRUE(none());
  EXPECT_TRUE(AddressesOf(*none).empty());

  // Replies that are not a user type's, or hold no sets, make nothing.
  struct Bad {
    const char* tag;
    bool sets;
  };
  // Each entry spoils a good reply in one way: the sets are missing, the prefix is foreign, the id
  // is absent, the id is not a number, or the id exceeds the int32 maximum of 2147483647.
  for (const Bad& b : {Bad{"cuts_7", false}, Bad{"other_7", true}, Bad{"cuts_", true},
                       Bad{"cuts_x", true}, Bad{"cuts_99999999999", true}}) {
    SCOPED_TRACE(b.tag);
    t.ControlPointValuesRequestResultsReturned(korvel::String(b.tag), b.sets ? &addresses : nullptr,
                                               b.sets ? &values : nullptr);
  }
  EXPECT_EQ(2u, SentWhat(PROJECT_COMMAND_NEW_SUBCUE_BY_TYPE).size());
}

TEST_F(SubcueLibraryTableTest, NewSubcueSubmenuGroupsUserTypesWhileTheConfigIsKnown) {
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  QMenu* control = t.CreateControlMenu();
  SetRows({});
  gw.BeginServerMessage();
  // The last argument is the display order within the category. Drums at 1.0 comes first in Band;
  // Bass and Vocals tie at 2.0 and fall back to their names, so Bass precedes Vocals although its
  // id is higher.
  gw.SetNode("default/stypes/3", SubcueTypeArchive("Vocals", "Band", 2.0f));
  gw.SetNode("default/stypes/4", SubcueTypeArchive("Drums", "Band", 1.0f));
  gw.SetNode("default/stypes/5", SubcueTypeArchive("Echo", "Fx", 0.0f));
  gw.SetNode("default/stypes/6", SubcueTypeArchive("Bass", "Band", 2.0f));
  // Not a type header: logged, left out of the menu.
  gw.SetNode("default/stypes/8", SubcueWith("Not a type", ""));
  gw.EndServerMessage();
  Start(t);
  EXPECT_EQ(4u, t.GetSubcueTypeHeaders().GetNumItems());
  QMenu* sub = t.GetNewSubcueMenu();
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ(3u, t.GetNumSubcueTypes());

  // The data is -2 minus the index, giving -2, -3 and -4. Being negative, these values cannot be
  // mistaken for the user type ids that other items of the same menu carry.
  const std::vector<std::string> builtIn = {"Mixer Settings=-2", "Externals=-3", "SyncMap=-4"};
  t.AboutToShowUserTypes();
  EXPECT_EQ(builtIn, MenuItems(sub));

  KnowConfig();
  // Emitting the menu's own signal, where the step above called the slot directly, also proves
  // that the two are connected.
  emit sub->aboutToShow();
  std::vector<std::string> all = builtIn;
  for (const char* s : {"|", "Drums=4", "Bass=6", "Vocals=3", "|", "Echo=5"}) all.push_back(s);
  EXPECT_EQ(all, MenuItems(sub));
  control->popup(QPoint(10, 10));
  sub->popup(QPoint(200, 10));
  (void)sub->grab().save(QDir::current().filePath("SubcueLibrary_new_submenu.png"));
  sub->hide();
  control->hide();

  // Triggering the items: a built-in type by its data, a user type by its id.
  size_t from = gw.sent.size();
  // The actions are fetched from the menu afresh, because showing it rebuilds its contents and
  // pointers taken earlier may no longer be valid.
  sub->actions()[1]->trigger();
  EXPECT_EQ(1u, LastCreation(from).type);
  // Indices 0 to 2 are the built-in types and 3 is the separator, so 4 is Drums. Replies are not
  // enabled in this test, so the creation stops at the request to the host.
  sub->actions()[4]->trigger();
  ASSERT_EQ(1u, host.CallsNamed("request").size());

  // A lost connection forgets the user types and the type counts.
  gw.SetConnected(false);
  EXPECT_EQ(0u, t.GetSubcueTypeHeaders().GetNumItems());
  EXPECT_EQ(0u, t.GetTypeCounts().GetNumItems());
  // A removed header leaves the menu.
  gw.SetConnected(true);
  // The type nodes stayed on the server while the connection was down, so the four headers return
  // with the new subscription's updates.
  gw.Deliver();
  EXPECT_EQ(4u, t.GetSubcueTypeHeaders().GetNumItems());
  gw.BeginServerMessage();
  gw.RemoveNode("default/stypes/5");
  gw.EndServerMessage();
  gw.Deliver();
  t.AboutToShowUserTypes();
  // Echo was the one type in its category, so its item and the separator before it both go.
  all.pop_back();
  all.pop_back();
  EXPECT_EQ(all, MenuItems(sub));
}

TEST_F(SubcueLibraryTableTest, TypeCountsFollowTheRows) {
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  SetRows({"B", "A", "B"});
  Start(t);
  auto counts = [&] {
    std::vector<std::string> out;
    for (uint32 i = 0; i < t.GetTypeCounts().GetNumItems(); i++) {
      const korvel::String* key = t.GetTypeCounts().GetKeyAt(i);
      out.push_back(std::string(key->Cstr()) + "=" +
                    std::to_string(*t.GetTypeCounts().GetValue(*key)));
    }
    return out;
  };
  EXPECT_EQ((std::vector<std::string>{"B=2", "A=1"}), counts());
  gw.BeginServerMessage();
  gw.SetNode("default/subcues/2", SubcueWith("S2", "B"));  // retyped
  gw.RemoveNode("default/subcues/1");
  gw.EndServerMessage();
  gw.Deliver();
  // Retyping subcue 2 takes A from 1 to 0 and adds one to B, and removing subcue 1 takes one off
  // B, which leaves 2. A text whose count reaches zero must leave the table, or it would still
  // appear here as "A=0".
  EXPECT_EQ((std::vector<std::string>{"B=2"}), counts());
}

TEST_F(SubcueLibraryTableTest, ControlMenuAndEditActions) {
  struct Case {
    bool readOnly;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {false,
       {"&Recall Subcue|Ctrl+R", "&Instant Recall Subcue|Ctrl+T", "|", "&New Subcue|",
        "&Duplicate Subcue|", "|", "&Delete Subcue|"}},
      {true, {"&Recall Subcue|Ctrl+R", "&Instant Recall Subcue|Ctrl+T", "|"}},
  };
  for (const auto& c : cases) {
    SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, c.readOnly, nullptr);
    QMenu* m = t.CreateControlMenu();
    std::vector<std::string> items;
    for (QAction* a : m->actions()) {
      items.push_back(a->isSeparator() ? "|"
                                       : a->text().toStdString() + "|" +
                                             a->shortcut().toString().toStdString());
    }
    EXPECT_EQ(c.items, items);
    EXPECT_EQ(c.readOnly ? 0u : 3u, t.GetNumSubcueTypes());
  }
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  SetRows({"A", "B"});
  ASSERT_NO_FATAL_FAILURE(Show(t));
  SelectRowsInOrder(t, {2});
  uint32 selected = 0, marked = 0;
  const uint32 actions = t.GetAvailableClipboardActions(selected, marked);
  ASSERT_TRUE(actions & kClipboardActionDelete);
  const uint32 extra = kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter;
  // Comparing with the full mask demands all three bits; testing for a nonzero result would pass
  // with just one of them.
  EXPECT_EQ(extra, actions & extra);
  // Only a double click in "ID #" recalls.
  const size_t recalls = SentWhat(korvel::FourCC("CueG")).size();
  t.DoubleClicked(t.GetRowForID(2), 1, Qt::LeftButton);
  EXPECT_EQ(recalls, SentWhat(korvel::FourCC("CueG")).size());
  t.DoubleClicked(t.GetRowForID(2), 0, Qt::LeftButton);
  EXPECT_EQ(recalls + 1, SentWhat(korvel::FourCC("CueG")).size());
}

TEST_F(SubcueLibraryTableTest, DroppedSubcueDataBecomesOneSubcue) {
  std::unique_ptr<QMimeData> mime(InputLevelDragData());
  ASSERT_NE(nullptr, mime);
  QMimeData text;
  text.setText(QStringLiteral("no subcue here"));
  // A Message that holds no values: offered as mixer settings, but it does not parse.
  std::unique_ptr<QMimeData> empty(CreateMimeData(7, "k", korvel::Message(korvel::FourCC("xxxx")), QString()));

  // Drag events go to the viewport because that is where Qt delivers them for item views. Whether
  // the event was accepted tells if the table offers to take the data.
  auto enter = [](VexoTableWidget& t, const QMimeData* m) {
    QDragEnterEvent e(QPoint(20, 20), Qt::CopyAction, m, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.viewport(), &e);
    return e.isAccepted();
  };
  // A fatal assertion inside a lambda leaves just the lambda, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. Entering comes first, as a drop follows an
  // accepted drag.
  auto drop = [&](VexoTableWidget& t, const QMimeData* m) {
    ASSERT_TRUE(enter(t, m));
    QDropEvent e(QPointF(20, 20), Qt::CopyAction, m, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t.viewport(), &e);
  };
  {
    SubcueLibraryTableWidget readOnly(&gw, nullptr, &mixer, &host, true, nullptr);
    SetRows({});
    ASSERT_NO_FATAL_FAILURE(Show(readOnly));
    EXPECT_FALSE(enter(readOnly, mime.get()));
  }
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  EXPECT_TRUE(enter(t, mime.get()));
  EXPECT_FALSE(enter(t, &text));
  const size_t from = gw.sent.size();
  ASSERT_NO_FATAL_FAILURE(drop(t, empty.get()));
  // Accepting the drag does not promise a subcue: the data is parsed at the drop, and when that
  // fails neither a header nor a payload may go out.
  EXPECT_EQ(from, gw.sent.size());
  ASSERT_NO_FATAL_FAILURE(drop(t, mime.get()));
  const Created made = LastCreation(from);
  // A drop names the type in its batch, unlike New and the submenu, which use plain "Create
  // Subcue".
  EXPECT_EQ("Create Mixer Settings Subcue", made.batch);
  EXPECT_EQ(0u, made.type);
  EXPECT_EQ("Mixer Settings", made.typeText);
  EXPECT_EQ(kPayloadPath, made.payloadPath);
  ASSERT_EQ(2u, gw.sent.size() - from);
  // The payload travels deflated and has to be inflated before its values can be read back.
  const korvel::MessageRef plain = korvel::InflateMessage(gw.sent.back());
  ASSERT_TRUE(plain.IsValid());
  MixerParameterSubcueData payload;
  ASSERT_EQ(0, payload.SetFromArchive(*plain));
  EXPECT_EQ(1u, payload.GetSize());
  EXPECT_TRUE(SentWhat(PROJECT_COMMAND_INIT_DECK_DATA).empty());  // not a deck
  gw.Deliver();
  EXPECT_EQ(1u, t.GetModelRowCount());
}

// What the drag runner was given (the test owns it).
QMimeData* gDragged = nullptr;
// Takes ownership of the drag data and frees what an earlier call left, so at most one object is
// held. Used as the drag runner, it lets a test look at the data without starting a real drag.
status_t KeepDrag(QWidget*, QMimeData* mime) {
  delete gDragged;
  gDragged = mime;
  return korvel::B_NO_ERROR;
}

// Subcues dragged from another library are copied with their subtrees by the base, and the drop
// is not also taken for subcue data.
TEST_F(SubcueLibraryTableTest, SubcuesDraggedFromAnotherLibraryAreCopiedOnce) {
  FakeProjectGateway hostDaemon;
  SubcueLibraryTableWidget source(&gw, &hostDaemon, &mixer, &host, false, nullptr);
  SubcueLibraryTableWidget target(&gw, &hostDaemon, &mixer, &host, false, nullptr);
  SetRows({"Mixer Settings"});
  // Gives the subcue a child node, so that the copy has a subtree to carry and not just a header.
  gw.SetNode("default/subcues/1/scd", korvel::MessageRef(new korvel::Message(0)));
  ASSERT_NO_FATAL_FAILURE(Show(source));
  ASSERT_NO_FATAL_FAILURE(Show(target));
  VexoTableWidget::SetDragRunner(KeepDrag);
  source.RightMouseButtonPressed(source.GetRowForID(1), 0, QPoint());
  // The runner is shared by all tables, so it is reset at once; otherwise later drags in the same
  // process would end up in KeepDrag.
  VexoTableWidget::SetDragRunner(nullptr);
  std::unique_ptr<QMimeData> mime(gDragged);
  // The unique_ptr owns the data now. Clearing the global keeps a later KeepDrag from deleting it
  // a second time.
  gDragged = nullptr;
  ASSERT_NE(nullptr, mime);
  // Emptied so that the last check sees just the batches of the drop.
  gw.batchNames.clear();
  const size_t uploads = gw.Only("upload ").size();
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target.viewport(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target.viewport(), &drop);
  // The drag data alone does not complete the drop; it stays pending until the source's subtrees
  // arrive through the host daemon.
  EXPECT_EQ(1u, target.GetPendingDropCount());
  gw.Deliver();  // the source's subtrees go to the host daemon, which tells every console
  const std::string key = "__asyncdrag:" + std::to_string(source.GetDragSourceID()) + ":0";
  const korvel::MessageRef* stored = hostDaemon.Node(key);
  ASSERT_NE(nullptr, stored);
  // Puts the stored subtrees under an absolute path by hand, as the update another console would
  // receive. Once it is delivered the target finishes its pending drop.
  hostDaemon.SetNode("/127.0.0.1/1/" + key, *stored);
  hostDaemon.Deliver();
  EXPECT_EQ(0u, target.GetPendingDropCount());
  EXPECT_EQ(1u, gw.Only("uploadvalues").size());
  EXPECT_EQ(uploads, gw.Only("upload ").size());  // no subcue made from the drag data
  EXPECT_EQ(std::vector<std::string>{"Drop Subcue"}, gw.batchNames);
}

TEST_F(SubcueLibraryTableTest, ReferencesMenuShowsTheChosenCue) {
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  SetRows({"A"});
  gw.BeginServerMessage();
  gw.SetNode("default/cues/4", CueArchive("Opening"));
  // The entry under cue 4 refers to subcue 1 through "se_scid"; this reference is what makes the
  // cue turn up in the subcue's references menu.
  korvel::MessageRef entry(new korvel::Message(korvel::FourCC("dbof")));
  (void)entry->AddInt32("se_scid", 1);
  gw.SetNode("default/cues/4/1", entry);
  gw.EndServerMessage();
  ASSERT_NO_FATAL_FAILURE(Show(t));
  QSignalSpy shown(&t, &SubcueLibraryTableWidget::ShowCue);
  // Elsewhere than "Refs" no references menu opens.
  t.RightMouseButtonPressed(t.GetRowForID(1), 2, QPoint(5, 5));
  EXPECT_TRUE(t.findChildren<ReferencesMenu*>().isEmpty());
  t.RightMouseButtonPressed(t.GetRowForID(1), SubcueLibraryTableWidget::kColumnRefs, QPoint(5, 5));
  QList<ReferencesMenu*> menus = t.findChildren<ReferencesMenu*>();
  ASSERT_EQ(1, menus.size());
  // The menu learns the referring cues from the gateway, so the updates must be delivered before
  // the item for cue 4 can be found.
  gw.Deliver();
  QAction* item = menus[0]->GetActionForID(4);
  ASSERT_NE(nullptr, item);
  item->trigger();
  menus[0]->hide();
  ASSERT_EQ(1, shown.count());
  // The signal carries the cue's database id, 4, and not the position of the item in the menu.
  EXPECT_EQ(4, shown[0][0].toInt());
}

TEST_F(SubcueLibraryTableTest, SelectsByControlPointsOnTheServer) {
  SubcueLibraryTableWidget t(&gw, nullptr, &mixer, &host, false, nullptr);
  SetRows({"A", "B", "C"});
  ASSERT_NO_FATAL_FAILURE(Show(t));
  ASSERT_EQ(0, t.SelectRequested());
  SelectFilterDialog* dlg = t.GetSelectFilterDialog();
  // "Control Points" comes after the table's own columns, so it is found as the last entry
  // whatever the number of columns.
  const int fields = dlg->GetColumnBox()->count();
  EXPECT_EQ("Control Points", dlg->GetColumnBox()->itemText(fields - 1).toStdString());
  dlg->GetColumnBox()->setCurrentIndex(fields - 1);
  dlg->GetValueField()->setText(QStringLiteral("Input 1 Level"));
  t.DoSelectOperation();
  // The text describes control points inside the payloads, which are not cell contents, so the
  // table sends one subtree request to the server instead of comparing its rows itself.
  EXPECT_EQ(1u, gw.Only("subtrees SL_DSO_0").size());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
