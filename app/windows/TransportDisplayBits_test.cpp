/*
 * Table-driven tests of the display word and the transport keys. Archives are built field by field
 * and read back, the menu is compared item by item and then used for round trips of several words,
 * and the keys are checked with and without modifiers. Bits and steps are written as plain numbers
 * rather than constants, so that renumbering a bit, which would change the meaning of stored
 * archives, makes a test fail. The menu test alone needs an application object and its own
 * process.
 */
#include "app/windows/TransportDisplayBits.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <memory>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/PageViewTestSupport.h"

namespace vexo {
namespace testing {
namespace {

TEST(TransportDisplayBitsTest, ArchivesGiveTheirWordTheDefaultOrTheMigratedEnableBit) {
  // The three ways the "tw_hen" field can appear: absent, as a bool, or as an int32.
  enum Mark { kNoMark, kBoolMark, kInt32Mark };
  struct Case {
    const char* what;
    bool hasWord;
    uint32 word;
    Mark mark;
    uint32 expected;
  };
  const Case cases[] = {
      {"no fields: the default", false, 0, kNoMark, 0xFFFFE6BF},
      {"default word with the mark", false, 0, kBoolMark, 0xFFFFE6BF},
      {"old archive showing the controls gets them enabled", true, 0x80, kNoMark, 0x2080},
      {"a marked archive keeps them disabled", true, 0x80, kBoolMark, 0x80},
      {"a mark of another type counts too", true, 0x80, kInt32Mark, 0x80},
      {"old archive hiding the controls stays as it was", true, 0x05, kNoMark, 0x05},
      {"all clear", true, 0, kNoMark, 0},
      {"enabled without shown controls", true, 0x2000, kBoolMark, 0x2000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    korvel::Message archive;
    if (k.hasWord) {
      // Added as an int32 because that is the type the reader looks for.
      ASSERT_EQ(0, archive.AddInt32(kTransportDisplayField, static_cast<int32>(k.word)));
    }
    if (k.mark == kBoolMark) {
      ASSERT_EQ(0, archive.AddBool(kTransportKnowsEnableField, true));
    }
    if (k.mark == kInt32Mark) {
      // The value is 0 on purpose: the field's presence decides, not what it holds.
      ASSERT_EQ(0, archive.AddInt32(kTransportKnowsEnableField, 0));
    }
    EXPECT_EQ(k.expected, TransportDisplayBitsFromArchive(archive));
  }
  // A word of another type is no word.
  korvel::Message wrongType;
  // The text "128" would be 0x80, the word that shows the controls, if strings were converted. The
  // default is expected instead.
  ASSERT_EQ(0, wrongType.AddString(kTransportDisplayField, "128"));
  EXPECT_EQ(kTransportDefaultDisplayBits, TransportDisplayBitsFromArchive(wrongType));
}

TEST(TransportDisplayBitsTest, TheMenuListsTheBitsInOrderAndReadsAndSetsTheWord) {
  if (RunInOwnProcess()) return;
  OwnApplication app;
  // Created without a receiver or slot, as the test reads and sets the check marks and triggers no
  // item.
  std::unique_ptr<QMenu> menu(CreateTransportDisplayMenu(nullptr, nullptr, nullptr));
  ASSERT_NE(nullptr, menu);
  struct Item {
    const char* text;  // null: a separator
    int bit;
    bool checked;
  };
  // Nineteen rows: fourteen items that cover bits 0 to 13 once each, and five separators. The size
  // check below has to come before the loop, which indexes this array by action.
  const Item items[] = {
      {"Show Cue List Name", 9, false},
      {"Show Cue List", 0, false},
      {"Show Cue Index Prefixes", 1, false},
      {nullptr, -1, false},
      {"Show Time Code", 2, true},
      {"Show Master Stop", 10, true},
      {nullptr, -1, false},
      {"Show Transport Controls", 7, false},
      {"Enable Transport Controls", 13, false},
      {nullptr, -1, false},
      {"Show Active Cue Display", 3, false},
      {"Enlarge Active Cue Display", 5, true},
      {"Color Active Cue Display", 11, false},
      {nullptr, -1, false},
      {"Show Cue-On-Deck Display", 4, false},
      {"Enlarge Cue-On-Deck Display", 6, false},
      {"Color Cue-On-Deck Display", 12, false},
      {nullptr, -1, false},
      {"Show Page Group Controls", 8, false},
  };
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(static_cast<int>(sizeof(items) / sizeof(items[0])), actions.size());
  for (int i = 0; i < actions.size(); i++) {
    SCOPED_TRACE(i);
    const QAction* a = actions[i];
    if (items[i].text == nullptr) {
      EXPECT_TRUE(a->isSeparator());
      continue;
    }
    EXPECT_EQ(QString::fromLatin1(items[i].text), a->text());
    EXPECT_EQ(items[i].bit, a->data().toInt());
    EXPECT_TRUE(a->isCheckable());
    EXPECT_EQ(items[i].checked, a->isChecked());
    // The items are created with an empty key sequence, so the menu claims no keys of its own.
    EXPECT_TRUE(a->shortcut().isEmpty());
  }
  EXPECT_EQ(kTransportDisplayMenuInitialBits, TransportDisplayBitsFromMenu(*menu));
  // 0x424 is 0x400 + 0x20 + 0x4, the bits 10, 5 and 2 that are checked in the table above.
  EXPECT_EQ(0x424u, kTransportDisplayMenuInitialBits);

  // The word's bits 0 to 13 check their items; the higher ones select no item and read back
  // as clear.
  for (uint32 bits : {kTransportDefaultDisplayBits, 0x2080u, 0u, 0x3FFFu}) {
    SCOPED_TRACE(bits);
    // The same menu is used for each word, so marks left by the previous one have to be cleared as
    // well: 0 follows 0x2080, and 0x3FFF then checks the fourteen items again.
    CheckTransportDisplayMenu(*menu, bits);
    EXPECT_EQ(bits & 0x3FFFu, TransportDisplayBitsFromMenu(*menu));
  }
  // A checked item without integer data counts for nothing and is never unchecked.
  QAction* extra = menu->addAction(QStringLiteral("Other"));
  extra->setCheckable(true);
  extra->setChecked(true);
  CheckTransportDisplayMenu(*menu, 0x1);
  EXPECT_EQ(0x1u, TransportDisplayBitsFromMenu(*menu));
  EXPECT_TRUE(extra->isChecked());
}

// Covers both arrow directions with and without Alt, and the keys that Alt turns off. Shift and
// the keypad flag are mixed in to show that they do not matter.
TEST(TransportDisplayBitsTest, KeysMapToStabGoAndMovesWithAltForTheLargeStep) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    TransportKeyAction action;
    int32 delta;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers alt = Qt::AltModifier;
  const Case cases[] = {
      {Qt::Key_Space, none, TransportKeyAction::kStab, 0},
      {Qt::Key_Return, none, TransportKeyAction::kGo, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, TransportKeyAction::kGo, 0},
      {Qt::Key_Home, none, TransportKeyAction::kMove, -1000000},
      {Qt::Key_End, none, TransportKeyAction::kMove, 1000000},
      {Qt::Key_Left, none, TransportKeyAction::kMove, -1},
      {Qt::Key_Up, none, TransportKeyAction::kMove, -1},
      {Qt::Key_Right, none, TransportKeyAction::kMove, 1},
      {Qt::Key_Down, Qt::ShiftModifier, TransportKeyAction::kMove, 1},
      {Qt::Key_Up, alt, TransportKeyAction::kMove, -1000000},
      {Qt::Key_Left, alt, TransportKeyAction::kMove, -1000000},
      {Qt::Key_Down, alt, TransportKeyAction::kMove, 1000000},
      {Qt::Key_Right, alt | Qt::ShiftModifier, TransportKeyAction::kMove, 1000000},
      {Qt::Key_Return, alt, TransportKeyAction::kNone, 0},
      {Qt::Key_Space, alt, TransportKeyAction::kNone, 0},
      {Qt::Key_A, none, TransportKeyAction::kNone, 0},
      {Qt::Key_F5, none, TransportKeyAction::kNone, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    // A value no case expects, so a function that left delta alone for kStab, kGo or kNone would
    // be noticed.
    int32 delta = 99;
    EXPECT_EQ(k.action, GetTransportKeyAction(k.key, k.modifiers, delta));
    EXPECT_EQ(k.delta, delta);
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
