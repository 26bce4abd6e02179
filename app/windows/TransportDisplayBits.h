// TransportDisplayBits.h: the pieces of the transport window that follow its display bits
// (TransportRow.h numbers them) and need no rows: the "&Display" menu that edits the word, the
// word as a window archive holds it (with the migration of archives written before the enable
// bit existed), and the keys of keyboard transport. GUI thread only.
#ifndef VEXO_WINDOWS_TRANSPORTDISPLAYBITS_H
#define VEXO_WINDOWS_TRANSPORTDISPLAYBITS_H

#include <Qt>

#include "app/windows/TransportRow.h"
#include "korvel/message/Message.h"

class QMenu;
class QObject;
class QWidget;

namespace vexo {

// The bits whose items are checked in a menu no archive has been applied to yet.
constexpr uint32 kTransportDisplayMenuInitialBits =
    (1u << kTransportShowTimeCode) | (1u << kTransportShowMasterStop) |
    (1u << kTransportEnlargeActiveDisplay);

constexpr bool HasTransportBit(uint32 bits, TransportDisplayBit bit) {
  return (bits & (1u << bit)) != 0;
}

// The window archive's fields: the view's archive, the page group row's, the mark of an archive
// that knows the enable bit (always written true), and the display word.
extern const char* const kTransportViewField;        // "tw_vmsg"
extern const char* const kTransportPageGroupsField;  // "tw_pg"
extern const char* const kTransportKnowsEnableField; // "tw_hen"
extern const char* const kTransportDisplayField;     // "tw_dpy"

// The display word an archive gives: its int32 "tw_dpy", or the default without one. An archive
// without "tw_hen" (of any type) was written before the enable bit existed: where it shows the
// transport controls, they are enabled too.
uint32 TransportDisplayBitsFromArchive(const korvel::Message& archive);

// The "&Display" menu: one checkable item per bit, its bit number as the item's data, each
// connected to receiver's slot, the items of the initial bits checked. Null when out of memory.
QMenu* CreateTransportDisplayMenu(QObject* receiver, const char* slot, QWidget* parent);
// The OR of 1 << n over menu's checked items whose data is an integer n (others are skipped).
uint32 TransportDisplayBitsFromMenu(const QMenu& menu);
// Checks each item whose data is 0 to 13 exactly when its bit is set in bits.
void CheckTransportDisplayMenu(QMenu& menu, uint32 bits);

// ---- Keyboard transport
enum class TransportKeyAction { kNone, kStab, kGo, kMove };
// What a key press does to the focus row: Space stabs the time code, Return and Enter fire,
// Home and End move to the first and last entry, the arrows by one entry, and with Alt held
// the arrows by the large step. delta receives the move's step (0 for the other actions).
TransportKeyAction GetTransportKeyAction(int key, Qt::KeyboardModifiers modifiers, int32& delta);

}  // namespace vexo

#endif
