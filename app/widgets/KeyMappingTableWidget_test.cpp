// The key mappings table against the fake project gateway: the key table's codes, the texts and
// parsers of the mapping fields, new mappings, the warning colour, sorting, the value menus and
// the control menu.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <string>
#include <vector>

#include "app/db/VexoKeyMapping.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/qtsupport/VexoTableValueMenuTestSupport.h"
#include "app/widgets/KeyMappingTableWidget.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using korvel::Queue;
using K = KeyMappingTableWidget;

constexpr uint32 kShift = VEXO_KEY_MODIFIER_SHIFT;
constexpr uint32 kControl = VEXO_KEY_MODIFIER_CONTROL;
constexpr uint32 kAlt = VEXO_KEY_MODIFIER_ALT;
constexpr uint32 kMeta = VEXO_KEY_MODIFIER_META;

// Builds a mapping and saves it as a message, the form in which a gateway node holds it. The
// defaults stand for no target (-1) and no addresses, which the table shows as an empty cell and
// "Any".
MessageRef MappingArchive(uint32 key, uint32 modifiers, int32 target = -1,
                          std::vector<uint32> ips = {}) {
  VexoKeyMapping m;
  m.SetKey(key);
  m.SetModifiers(modifiers);
  m.SetTargetID(target);
  for (uint32 ip : ips) (void)m.GetClientAddresses().AddTail(ip);
  MessageRef msg(new korvel::Message);
  (void)m.SaveToArchive(*msg);
  return msg;
}

uint32 IP(uint32 a, uint32 b, uint32 c, uint32 d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// Puts mapping nodes into the fake gateway and reads the table back by mapping ID. Cell and Warned
// look the row up from the ID, so they stay right after a sort; Mapping reaches the stored object,
// for values whose text would hide a difference.
class KeyMappingTableTest : public testing::FakeGatewayTableTest {
 protected:
  void AddMapping(int id, const MessageRef& archive) {
    gw.SetNode("default/kmaps/" + std::to_string(id), archive);
    gw.Deliver();
  }
  QString Cell(const VexoTableWidget& t, int id, int col) const {
    return t.GetModel()->index(t.GetRowForID(id), col).data().toString();
  }
  const VexoKeyMapping* Mapping(const VexoTableWidget& t, int id) const {
    return dynamic_cast<const VexoKeyMapping*>(t.GetObject(id));
  }
  bool Warned(const K& t, int id, int col) const {
    // Starts as false, so the check passes only if the table itself sets the flag along with the
    // colour.
    bool asIs = false;
    const QColor c = t.GetColorForCell(t.GetModel()->index(t.GetRowForID(id), col), *t.GetObject(id), asIs);
    return asIs && c == t.GetWarningColor();
  }
};

// Stored codes are the toolkit's key numbers, which projects hold in "km_key": pinned here.
TEST(KeyMappingKeyTable, HoldsTheNamedKeysInOrderWithTheStoredCodes) {
  (void)testing::TestApplication();
  // The application is created first, because the first call fills the table and translates the
  // names for the rest of the process.
  const auto& table = K::GetKeyTable();
  // With "Unmapped" at position 0, the 162 entries end at position 161.
  ASSERT_EQ(162u, table.GetNumItems());
  EXPECT_EQ(0u, *table.GetKeyAt(0));
  EXPECT_EQ(QStringLiteral("Unmapped"), *table.GetValue(0u));
  EXPECT_EQ(0x010000b1u, *table.GetKeyAt(161));  // LaunchF last
  const struct {
    const char* name;
    uint32 code;
  } pinned[] = {{"Escape", VEXO_KEY_ESCAPE},       {"Tab", VEXO_KEY_TAB},
                {"Backspace", VEXO_KEY_BACKSPACE}, {"Delete", VEXO_KEY_DELETE},
                {"F1", VEXO_KEY_F1},               {"F24", 0x01000047},
                {"Space", 0x20},                   {"0", 0x30},
                {"A", 0x41},                       {"Z", 0x5a},
                {"AsciiTilde", 0x7e},              {"MediaPrev", 0x01000082},
                {"HomePage", 0x01000090},          {"Launch0", 0x010000a2},
                {"LaunchF", 0x010000b1}};
  // Goes both ways, name to code and code to name, so an entry with a wrong code or a misspelt
  // name fails.
  for (const auto& p : pinned) {
    EXPECT_EQ(p.code, K::ParseKeyName(QString::fromLatin1(p.name))) << p.name;
    EXPECT_EQ(QString::fromLatin1(p.name), K::GetKeyName(p.code)) << p.name;
  }
  // The table's function keys end at F24, so F35 has no entry.
  EXPECT_EQ(QStringLiteral("Unknown"), K::GetKeyName(VEXO_KEY_F35));
}

TEST(KeyMappingTexts, FieldsPrintAndParseLeniently) {
  (void)testing::TestApplication();
  // The masks are combined out of order on purpose; the text must still follow Shift, Control,
  // Alt, Meta.
  EXPECT_EQ(QStringLiteral("Shift-Control-Alt"), K::GetStateName(kAlt | kShift | kControl));
  EXPECT_EQ(QStringLiteral("Shift-Control-Alt-Meta"), K::GetStateName(kMeta | kAlt | kShift | kControl));
  EXPECT_EQ(QString(), K::GetStateName(0));
  // Two masks together are not the name of one modifier.
  EXPECT_EQ(QStringLiteral("???"), K::GetModifierName(kShift | kAlt));

  // "ctrl" is not the name "control", so "ctrl+shift" leaves Shift alone.
  const struct {
    const char* text;
    uint32 state;
  } states[] = {{"alt control", kControl | kAlt}, {"ctrl+shift", kShift}, {"", 0},
                {"META-shift", kShift | kMeta},   {"nothing", 0}};
  for (const auto& c : states) EXPECT_EQ(c.state, K::ParseStateName(QString::fromLatin1(c.text))) << c.text;

  // The text "0" is the digit key, not code 0, while "esc" is just a part of "Escape" and finds no
  // key.
  const struct {
    const char* text;
    const char* key;
  } keys[] = {{"x", "X"},  {" X ", "X"},        {"f5", "F5"},     {"esc", "Unmapped"},
              {"0", "0"},  {"Unmapped", "Unmapped"}, {"pageup", "PageUp"}, {"", "Unmapped"}};
  for (const auto& c : keys) {
    EXPECT_EQ(QString::fromLatin1(c.key), K::GetKeyName(K::ParseKeyName(QString::fromLatin1(c.text))))
        << c.text;
  }

  // Each text runs through both word parsers. "SUBCUE 3" contains "cue" as well, yet must come out
  // as type 0.
  const struct {
    const char* text;
    uint32 action, type;
  } words[] = {{"cue", 0, 1}, {"", 0, 1}, {"SUBCUE 3", 0, 0}, {"updated", 1, 1}, {"recall", 0, 1}};
  for (const auto& c : words) {
    EXPECT_EQ(c.action, K::ParseActionName(QString::fromLatin1(c.text))) << c.text;
    EXPECT_EQ(c.type, K::ParseTargetTypeName(QString::fromLatin1(c.text))) << c.text;
  }

  // 4294967338 is 2 to the power of 32 plus 42, so cutting it to 32 bits would name cue 42. The
  // 20-digit number does not fit into 64 bits either. Both must give -1.
  const struct {
    const char* text;
    int32 id;
  } ids[] = {{"", -1},          {"  ", -1},          {"42abc", 42},       {"abc", 0},
             {" 7 ", 7},        {"2147483647", 2147483647}, {"2147483648", -1}, {"4294967338", -1},
             {"-2147483649", -1}, {"99999999999999999999", -1}};
  for (const auto& c : ids) EXPECT_EQ(c.id, K::ParseTargetIDString(QString::fromLatin1(c.text))) << c.text;
  EXPECT_EQ(QString(), K::GetTargetIDString(-1));
  EXPECT_EQ(QStringLiteral("0"), K::GetTargetIDString(0));

  // The expected addresses are in text order, while the shown text is sorted; the first case has
  // them in opposite order to tell the two apart.
  const struct {
    const char* text;
    std::vector<uint32> ips;
    const char* shown;
  } lists[] = {
      {"10.0.0.2, 10.0.0.1", {IP(10, 0, 0, 2), IP(10, 0, 0, 1)}, "10.0.0.1,10.0.0.2"},
      {"10.0.0.1 10.0.0.1", {IP(10, 0, 0, 1), IP(10, 0, 0, 1)}, "10.0.0.1,10.0.0.1"},
      {"Any", {}, "Any"},
      {"", {}, "Any"},
      // Pieces that are no address add nothing (no byte of a number is kept on its own).
      {"10.0.0.300,\t10.1 192.168.1.2,,0.0.0.0 1.2.3.4.5 a.b.c.d", {IP(192, 168, 1, 2)},
       "192.168.1.2"},
  };
  for (const auto& c : lists) {
    // Starts with an address already in it, so each case also proves that the parser clears the
    // old list.
    Queue<uint32> out;
    (void)out.AddTail(IP(1, 1, 1, 1));
    K::ParseIPString(QString::fromLatin1(c.text), out);
    std::vector<uint32> got;
    for (uint32 i = 0; i < out.GetNumItems(); i++) got.push_back(out[i]);
    EXPECT_EQ(c.ips, got) << c.text;
    EXPECT_EQ(QString::fromLatin1(c.shown), K::GetIPString(out)) << c.text;
  }
}

TEST_F(KeyMappingTableTest, NewMappingShowsItsDefaultsInTheWarningColourUntilAKeyIsSet) {
  K t(&gw, nullptr, false, nullptr);
  // A fatal assertion inside Show would end just that helper; the wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(Show(t, 900, 240));
  // Six mapping columns and six that come from the base class.
  EXPECT_EQ(12, t.GetModel()->columnCount());
  EXPECT_EQ(QStringLiteral("Modifiers"), t.GetColumnName(1));
  EXPECT_EQ(QStringLiteral("Client IPs"), t.GetColumnName(6));
  EXPECT_EQ(QStringLiteral("Comment"), t.GetColumnName(7));
  EXPECT_EQ(QStringLiteral("Locked"), t.GetColumnName(11));
  EXPECT_FALSE(t.IsColumnVisibleByDefault(K::kColumnCreated));
  EXPECT_TRUE(t.IsColumnVisibleByDefault(K::kColumnClientIPs));

  EXPECT_EQ(0, t.NewRequested());
  EXPECT_EQ("Create Mapping", gw.batchNames.back());
  const char* autoName = nullptr;
  // A result other than 0 means the field was not found in the message.
  EXPECT_NE(0, gw.sent.back()->FindString("autoname", autoName));  // mappings get no name
  // The new row appears once the gateway has delivered the change back to the table.
  gw.Deliver();
  ASSERT_EQ(1u, t.GetModelRowCount());
  const int id = t.GetRowID(0);
  // Columns 1 to 6 in order, hence the col - 1 below. The key is still "Unmapped", which makes the
  // combination unusable and colours the row.
  const std::vector<std::string> expected = {"Control", "Unmapped", "Recall", "Subcue", "", "Any"};
  for (int col = 1; col <= 6; col++) {
    EXPECT_EQ(expected[col - 1], Cell(t, id, col).toStdString()) << col;
    EXPECT_TRUE(Warned(t, id, col)) << col;
  }
  EXPECT_TRUE(Warned(t, id, K::kColumnID));
  (void)t.grab().save(QDir::current().filePath("KeyMappingTable_new.png"));

  // A typed key is uploaded and, with its echo, ends the warning.
  t.CellContentsChanged(0, K::kColumnKey, QStringLiteral(" x "));
  EXPECT_EQ("Modify Mapping", gw.batchNames.back());
  gw.Deliver();
  EXPECT_EQ(QStringLiteral("X"), Cell(t, id, K::kColumnKey));
  EXPECT_FALSE(Warned(t, id, K::kColumnKey));
  // Both edits use row 0, the one row there is. The number is too big for an ID and the second
  // address is invalid, so -1 and a single address must remain.
  t.CellContentsChanged(0, K::kColumnTargetID, QStringLiteral("4294967338"));
  t.CellContentsChanged(0, K::kColumnClientIPs, QStringLiteral("10.0.0.9 10.0.0.300"));
  gw.Deliver();
  // Read from the object, since the cell would be empty for any negative ID.
  EXPECT_EQ(-1, Mapping(t, id)->GetTargetID());
  EXPECT_EQ(QStringLiteral("10.0.0.9"), Cell(t, id, K::kColumnClientIPs));
  (void)t.grab().save(QDir::current().filePath("KeyMappingTable_edited.png"));
}

TEST_F(KeyMappingTableTest, WarningColourMarksTheCombinationsTheConsoleCannotUse) {
  K t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(t, 900, 260));
  // The same key can go either way: F1 is marked with Control alone, but not with Shift-Control or
  // without modifiers.
  const struct {
    uint32 key, modifiers;
    bool warned;
  } cases[] = {{VEXO_KEY_F1, kControl, true},
               {VEXO_KEY_ESCAPE, kControl, true},
               {VEXO_KEY_DELETE, kControl | kAlt, true},
               {VEXO_KEY_F1, kShift | kControl, false},
               {0x41, kControl, false},
               {VEXO_KEY_F1, 0, false}};
  // IDs follow the order of the cases from 1 up, so the second loop finds the row for a case by
  // counting again.
  int id = 1;
  for (const auto& c : cases) AddMapping(id++, MappingArchive(c.key, c.modifiers));
  id = 1;
  for (const auto& c : cases) {
    EXPECT_EQ(c.warned, Warned(t, id, K::kColumnModifiers)) << id;
    // A column that has nothing to do with the key is checked as well, to show that the whole row
    // is coloured.
    EXPECT_EQ(c.warned, Warned(t, id, K::kColumnComment)) << id;
    id++;
  }
  (void)t.grab().save(QDir::current().filePath("KeyMappingTable_warnings.png"));
}

// The IDs are chosen so that the two sort orders differ from each other and from the order of
// insertion. As text, target 12 would come before 5, so the second sort also shows that targets
// compare as numbers.
TEST_F(KeyMappingTableTest, UnknownKeysSortByTheirTextAndEmptyTargetsComeFirst) {
  K t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  AddMapping(1, MappingArchive(0x41, kShift, 5));       // "A"
  AddMapping(2, MappingArchive(VEXO_KEY_F35, kShift, 0));  // no entry: "Unknown"
  AddMapping(3, MappingArchive(0x5a, kShift, -1));      // "Z"
  AddMapping(4, MappingArchive(VEXO_KEY_TAB, kShift, 12));
  EXPECT_EQ(QStringLiteral("Unknown"), Cell(t, 2, K::kColumnKey));

  t.SortColumn(K::kColumnKey, true);
  EXPECT_EQ((std::vector<int>{1, 4, 2, 3}), testing::ShownIDs(t));  // A, Tab, Unknown, Z
  t.SortColumn(K::kColumnTargetID, true);
  EXPECT_EQ((std::vector<int>{3, 2, 1, 4}), testing::ShownIDs(t));  // empty, 0, 5, 12
  EXPECT_EQ(QString(), Cell(t, 3, K::kColumnTargetID));
}

TEST_F(KeyMappingTableTest, ValueMenusOfferTheirChoicesAndApplyThemToEveryMapping) {
  K t(&gw, nullptr, false, nullptr);
  gw.SetServerID(77);
  // Mappings 1 and 3 hold the same two addresses in opposite order, so the Client IPs menu must
  // list them as one choice.
  AddMapping(1, MappingArchive(0x41, kShift | kControl, 3, {IP(10, 0, 0, 2), IP(10, 0, 0, 1)}));
  AddMapping(2, MappingArchive(0x42, kAlt | kShift | kControl, 4, {IP(10, 0, 0, 3)}));
  AddMapping(3, MappingArchive(0x43, kAlt, 5, {IP(10, 0, 0, 1), IP(10, 0, 0, 2)}));
  ASSERT_NO_FATAL_FAILURE(Show(t, 900, 260));
  testing::SelectRowsInOrder(t, {1, 2});

  VexoPopupMenu* menu = testing::RightPressValueMenu(t, 1, K::kColumnModifiers);
  ASSERT_NE(nullptr, menu);
  // The star marks the current value, here that of mapping 1, although mapping 2 is selected too
  // and holds three modifiers.
  EXPECT_EQ((std::vector<std::string>{"Shift", "Control", "Alt", "Meta", "*Shift-Control",
                                      "Shift-Alt", "Shift-Meta", "Control-Alt", "Alt-Meta",
                                      "Control-Meta"}),
            testing::MenuItems(menu));
  testing::ChooseMenuItem(menu, QStringLiteral("Control-Meta"));
  // The uploads do not come at once, so the test lets events run until there is one for each of
  // the two selected mappings.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gw.Only("upload").size() >= 2; }, 5000));
  gw.Deliver();
  EXPECT_EQ(kControl | kMeta, Mapping(t, 1)->GetModifiers());
  EXPECT_EQ(kControl | kMeta, Mapping(t, 2)->GetModifiers());
  // Mapping 3 was not selected and keeps its modifiers.
  EXPECT_EQ(kAlt, Mapping(t, 3)->GetModifiers());

  // Three modifiers match no choice: nothing is marked.
  testing::SelectRowsInOrder(t, {2});
  // The choice above replaced the three modifiers of mapping 2, so they are put back first.
  gw.SetNode("default/kmaps/2", MappingArchive(0x42, kAlt | kShift | kControl, 4, {IP(10, 0, 0, 3)}));
  gw.Deliver();
  menu = testing::RightPressValueMenu(t, 2, K::kColumnModifiers);
  ASSERT_NE(nullptr, menu);
  for (const std::string& item : testing::MenuItems(menu)) EXPECT_NE('*', item[0]) << item;
  menu->hide();

  menu = testing::RightPressValueMenu(t, 2, K::kColumnKey);
  ASSERT_NE(nullptr, menu);
  const std::vector<std::string> keys = testing::MenuItems(menu);
  ASSERT_EQ(162u, keys.size());
  EXPECT_EQ("Unmapped", keys[0]);
  // The menu keeps the order of the key table, so the position of a code in the table is also its
  // place in the menu.
  EXPECT_EQ("*B", keys[K::GetKeyTable().IndexOfKey(0x42)]);
  EXPECT_EQ("LaunchF", keys.back());
  // Earlier uploads are still recorded, so the wait below counts from here.
  size_t uploads = gw.Only("upload").size();
  testing::ChooseMenuItem(menu, QStringLiteral("F7"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gw.Only("upload").size() == uploads + 1; }, 5000));
  gw.Deliver();
  EXPECT_EQ(QStringLiteral("F7"), Cell(t, 2, K::kColumnKey));

  // "Any", then each mapping's IP text once, in the order of the table's objects.
  menu = testing::RightPressValueMenu(t, 2, K::kColumnClientIPs);
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ((std::vector<std::string>{"Any", "10.0.0.1,10.0.0.2", "*10.0.0.3"}),
            testing::MenuItems(menu));
  (void)menu->grab().save(QDir::current().filePath("KeyMappingTable_ip_menu.png"));
  uploads = gw.Only("upload").size();
  testing::ChooseMenuItem(menu, QStringLiteral("Any"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gw.Only("upload").size() == uploads + 1; }, 5000));
  gw.Deliver();
  // "Any" holds no address, so choosing it empties the list.
  EXPECT_TRUE(Mapping(t, 2)->GetClientAddresses().IsEmpty());

  menu = testing::RightPressValueMenu(t, 2, K::kColumnAction);
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ((std::vector<std::string>{"*Recall", "Update"}), testing::MenuItems(menu));
  menu->hide();
  menu = testing::RightPressValueMenu(t, 2, K::kColumnTargetType);
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ((std::vector<std::string>{"*Subcue", "Cue"}), testing::MenuItems(menu));
  menu->hide();
}

TEST_F(KeyMappingTableTest, ControlMenuIsMissingOnlyFromAReadOnlyTable) {
  K t(&gw, nullptr, false, nullptr);
  QMenu* menu = t.CreateControlMenu();
  ASSERT_NE(nullptr, menu);
  std::vector<std::string> texts;
  // Separators have no text of their own, so they are written as "-" to check their place too.
  for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ((std::vector<std::string>{"&New Mapping", "&Duplicate Mapping", "-", "&Delete Mapping"}),
            texts);
  K readOnly(&gw, nullptr, true, nullptr);
  EXPECT_EQ(nullptr, readOnly.CreateControlMenu());
}

}  // namespace
}  // namespace vexo
