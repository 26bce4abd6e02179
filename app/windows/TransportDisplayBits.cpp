/*
 * Converts the transport window's display word between its forms: the int32 in an archive, the
 * check marks of the "&Display" menu and the uint32 that callers work with. One table drives the
 * menu, and each item carries its bit number as data, so reading and setting the marks go by that
 * number and not by position or text. The key mapping at the end is a pure function that names an
 * action and a step and leaves carrying it out to the caller.
 */
#include "app/windows/TransportDisplayBits.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <new>

#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/CueListPlayerCommands.h"
#include "korvel/system/Log.h"

namespace vexo {

// These names are part of the stored form. With a changed "tw_dpy", for instance, a saved word
// would no longer be found and the default would apply.
const char* const kTransportViewField = "tw_vmsg";
const char* const kTransportPageGroupsField = "tw_pg";
const char* const kTransportKnowsEnableField = "tw_hen";
const char* const kTransportDisplayField = "tw_dpy";

namespace {

// The highest bit a menu item carries.
constexpr int32 kLastMenuBit = kTransportEnableControls;
// A separator in the item table.
constexpr int32 kSeparator = -1;

// A row of the menu. The text is the untranslated source string and is null for a separator, which
// is recognized by its bit of kSeparator.
struct DisplayItem {
  const char* text;
  int32 bit;
};

// The menu's items in menu order; the texts are translated in the window's context.
const DisplayItem kDisplayItems[] = {
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Cue List Name"), kTransportShowChooser},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Cue List"), kTransportShowTable},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Cue Index Prefixes"),
     kTransportShowPrefixes},
    {nullptr, kSeparator},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Time Code"), kTransportShowTimeCode},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Master Stop"), kTransportShowMasterStop},
    {nullptr, kSeparator},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Transport Controls"),
     kTransportShowButtons},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Enable Transport Controls"),
     kTransportEnableControls},
    {nullptr, kSeparator},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Active Cue Display"),
     kTransportShowActiveDisplay},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Enlarge Active Cue Display"),
     kTransportEnlargeActiveDisplay},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Color Active Cue Display"),
     kTransportColorActiveDisplay},
    {nullptr, kSeparator},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Cue-On-Deck Display"),
     kTransportShowOnDeckDisplay},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Enlarge Cue-On-Deck Display"),
     kTransportEnlargeOnDeckDisplay},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Color Cue-On-Deck Display"),
     kTransportColorOnDeckDisplay},
    {nullptr, kSeparator},
    {QT_TRANSLATE_NOOP("vexo::TransportWindow", "Show Page Group Controls"),
     kTransportShowPageGroups},
};

// The item's bit number, or -1 for an item without integer data.
int32 ItemBit(const QAction& action) {
  // A separator has no data, and toInt() returns 0 for that. Without the ok flag it would pass for
  // bit 0.
  bool ok = false;
  const int n = action.data().toInt(&ok);
  return ok ? n : -1;
}

}  // namespace

uint32 TransportDisplayBitsFromArchive(const korvel::Message& archive) {
  int32 stored = 0;
  // The word goes through int32 unchanged: the default 0xFFFFE6BF is a negative number there, and
  // the cast gives the same 32 bits back.
  uint32 bits = (archive.FindInt32(kTransportDisplayField, stored) == korvel::B_NO_ERROR)
                    ? static_cast<uint32>(stored)
                    : kTransportDefaultDisplayBits;
  // Looks for the name alone, so a mark of another type counts. A stored 0x80 (bit 7) without the
  // mark becomes 0x2080, as bit 13 is added. The default word passes through here too, but has bit
  // 13 set already.
  if (HasTransportBit(bits, kTransportShowButtons) &&
      !archive.HasName(kTransportKnowsEnableField)) {
    bits |= 1u << kTransportEnableControls;
  }
  return bits;
}

QMenu* CreateTransportDisplayMenu(QObject* receiver, const char* slot, QWidget* parent) {
  QMenu* menu = new (std::nothrow) QMenu(parent);
  if (menu == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  for (const DisplayItem& item : kDisplayItems) {
    if (item.bit == kSeparator) {
      menu->addSeparator();
      continue;
    }
    // The context has to be the one in the table's QT_TRANSLATE_NOOP entries, or the lookup finds
    // nothing and the English text is shown.
    QAction* a = CreateNumberedMenuAction(
        menu, QCoreApplication::translate("vexo::TransportWindow", item.text), receiver, slot,
        QKeySequence(), item.bit, -1, true);
    if (a != nullptr) a->setChecked((kTransportDisplayMenuInitialBits & (1u << item.bit)) != 0);
  }
  return menu;
}

// Higher bits of a word are lost on the way through the menu, which has items for bits 0 to 13:
// 0xFFFFE6BF reads back as 0x26BF. The limit of 32 keeps the shift defined for items with larger
// numbers.
uint32 TransportDisplayBitsFromMenu(const QMenu& menu) {
  uint32 bits = 0;
  for (const QAction* a : menu.actions()) {
    const int32 bit = ItemBit(*a);
    if ((bit >= 0) && (bit < 32) && a->isChecked()) bits |= 1u << bit;
  }
  return bits;
}

// Items outside 0 to kLastMenuBit, separators among them, keep their state, so entries added by
// others are not unchecked here.
void CheckTransportDisplayMenu(QMenu& menu, uint32 bits) {
  for (QAction* a : menu.actions()) {
    const int32 bit = ItemBit(*a);
    if ((bit >= 0) && (bit <= kLastMenuBit)) a->setChecked((bits & (1u << bit)) != 0);
  }
}

// Alt is the one modifier looked at, so Shift or the keypad flag changes nothing. The arrows are
// settled first because they are the keys that mean something with Alt; after them Alt yields
// kNone, which keeps Alt+Return from firing a cue. delta is cleared up front, so a caller's old
// value never survives.
TransportKeyAction GetTransportKeyAction(int key, Qt::KeyboardModifiers modifiers,
                                         int32& delta) {
  delta = 0;
  const bool large = (modifiers & Qt::AltModifier) != 0;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      delta = large ? kMoveToFirstEntry : -1;
      return TransportKeyAction::kMove;
    case Qt::Key_Right:
    case Qt::Key_Down:
      delta = large ? kMoveToLastEntry : 1;
      return TransportKeyAction::kMove;
    default:
      break;
  }
  if (large) return TransportKeyAction::kNone;
  switch (key) {
    case Qt::Key_Space:
      return TransportKeyAction::kStab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return TransportKeyAction::kGo;
    case Qt::Key_Home:
      delta = kMoveToFirstEntry;
      return TransportKeyAction::kMove;
    case Qt::Key_End:
      delta = kMoveToLastEntry;
      return TransportKeyAction::kMove;
    default:
      return TransportKeyAction::kNone;
  }
}

}  // namespace vexo
