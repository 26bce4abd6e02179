// CueEntryTableWidgetMenus.cpp: the value menus of the cue list entries table (trigger, time,
// cue by id or name, overlap, auto-follow, wait), the time dialog that adds, subtracts or sets
// the selected entries' times, and the references menu of the "Refs" column.
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SMPTETimeCode.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "app/widgets/ReferencesMenu.h"

namespace vexo {

using korvel::Hashtable;
using korvel::String;

namespace {

// The second pass of a confirmed time adjustment carries its column plus this.
constexpr uint32 kConfirmedColumnOffset = 100;
constexpr uint32 kWaitItemCount = 22;  // 0, 0.1 and 0.5 .. 10.0 seconds

// The menus take their current item from the first selected entry only. An empty selection, or an
// object that is not an entry, gives null.
const VexoCueEntry* FirstEntry(const Hashtable<int32, VexoDBObject*>& objects) {
  return (objects.HasItems()) ? dynamic_cast<const VexoCueEntry*>(*objects.GetValue(*objects.GetKeyAt(0))) : nullptr;
}

// The wait menu's seconds at item i.
double WaitSecondsAt(uint32 i) {
  if (i == 0) return 0.0;
  if (i == 1) return 0.1;
  // Item 2 is 0.5 seconds and item 21, the last one, is 10.0.
  return 0.5 * (i - 1);
}

}  // namespace

// Fills items with a stable key and a translated text for each choice and sets current to the
// position of the value in force. The keys, not the texts, come back when an item is chosen.
// Columns without a menu of their own go to the base.
status_t CueEntryTableWidget::GetContextMenu(const Hashtable<int32, VexoDBObject*>& objects,
                                             int32 column, Hashtable<String, QString>& items,
                                             int32& current, const QPoint& pos) {
  const VexoCueEntry* entry = FirstEntry(objects);
  const uint32 col = static_cast<uint32>(column);
  if ((entry == nullptr) || (column < 0) || (col == kColumnIndex) ||
      ((col >= kColumnRefs) && (col <= kColumnLocked))) {
    return MappedColumnsTableWidget::GetContextMenu(objects, column, items, current, pos);
  }
  switch (col) {
    case kColumnTrigger:
      (void)items.Put(String("Manual"), tr("Manual"));
      (void)items.Put(String("Forward"), tr("TC-Fwd ONLY"));
      (void)items.Put(String("Time Code"), tr("Time Code"));
      // Modes 0 and 1 both point at Manual; above that the item is the mode less one, so mode 2
      // gives item 1, TC-Fwd ONLY.
      current = (entry->GetTriggerMode() == 0) ? 0 : entry->GetTriggerMode() - 1;
      return korvel::B_NO_ERROR;
    case kColumnTime: {
      const QString dots = GetSpecialChar(11, QFontMetrics(font()));
      (void)items.Put(String("forward"), tr("Move Time Forward") + dots);
      (void)items.Put(String("backward"), tr("Move Time Backward") + dots);
      (void)items.Put(String("set"), tr("Set Time") + dots);
      return korvel::B_NO_ERROR;
    }
    case kColumnCueID:
    case kColumnCueName:
      return GetCuesContextMenu(*entry, column, items, current);
    case kColumnOverlap: {
      // Overlap belongs to the cue and not to the entry, so this menu needs the cue to be mirrored
      // here.
      const VexoCue* cue = GetMirroredCue(entry->GetCueID());
      if (cue == nullptr) {
        return MappedColumnsTableWidget::GetContextMenu(objects, column, items, current, pos);
      }
      (void)items.Put(String("Yes"), tr("Yes"));
      (void)items.Put(String("No"), tr("No"));
      current = cue->IsOverlap() ? 0 : 1;
      return korvel::B_NO_ERROR;
    }
    case kColumnAutoFollow: {
      (void)items.Put(String(), tr("None"));
      (void)items.Put(String("Next"), tr("Next"));
      // The positions count from 0 and follow the list's order, after the two fixed items.
      for (uint32 p = 0; p < _indexIDs.GetNumItems(); p++) {
        const QString text = QString::number(p);
        (void)items.Put(String(text.toUtf8().constData()), text);
      }
      const int32 target = entry->GetAutoFollowID();
      if (target == VEXO_CUE_ENTRY_AUTO_FOLLOW_NEXT) {
        current = 1;
      } else if (target == VEXO_CUE_ENTRY_AUTO_FOLLOW_NONE) {
        current = 0;
      } else if (GetEntryPosition(target) >= 0) {
        // The 2 skips None and Next: a target at position 3 is item 5. A target that is no longer
        // in the list leaves current as it came in.
        current = GetEntryPosition(target) + 2;
      }
      return korvel::B_NO_ERROR;
    }
    case kColumnWait: {
      const uint32 delay = entry->GetAutoFollowDelay();
      for (uint32 i = 0; i < kWaitItemCount; i++) {
        const double seconds = WaitSecondsAt(i);
        const QString text = QString::asprintf("%.01fs", seconds);
        (void)items.Put(String(text.toUtf8().constData()), text);
        // The delay is stored in milliseconds, so the seconds are scaled and rounded before
        // comparing. A delay of 500 gives item 2, while 750 matches no item and leaves current
        // alone.
        if (static_cast<double>(delay) == std::round(seconds * 1000.0)) current = static_cast<int32>(i);
      }
      return korvel::B_NO_ERROR;
    }
    case kColumnChannels: {
      // A right press on a track the cue uses starts a track drag; there is never a menu.
      const VexoCue* cue = GetMirroredCue(entry->GetCueID());
      const int32 entryID = *objects.GetKeyAt(0);
      // Moving a track changes the cue, so the cue has to be present, changeable and open to this
      // user. Otherwise the press ends here with success and an empty menu.
      if ((cue == nullptr) || !AcceptsEdits() || !cue->IsChangeable() ||
          !IsObjectAccessAllowed(25, entry->GetCueID())) {
        return korvel::B_NO_ERROR;
      }
      // Arming records the entry and the track under the pointer and fails when the cue has no
      // track there; only an armed drag may be started.
      if (_trackDrag.Arm(_painter, entryID, GetChansDragX(pos.x()), cue->GetTapeloomChannels())) {
        StartTrackDrag();
      }
      return korvel::B_NO_ERROR;
    }
    default:
      return MappedColumnsTableWidget::GetContextMenu(objects, column, items, current, pos);
  }
}

// Lists the mirrored cues by ID or by name. The key is the cue ID in both columns, so a choice
// means the same whichever column was clicked.
status_t CueEntryTableWidget::GetCuesContextMenu(const VexoCueEntry& entry, int32 column,
                                                 Hashtable<String, QString>& items,
                                                 int32& current) const {
  std::vector<std::pair<int32, const VexoCue*>> cues;
  cues.reserve(_cues.GetNumItems());
  for (uint32 i = 0; i < _cues.GetNumItems(); i++) cues.emplace_back(*_cues.GetKeyAt(i), *_cues.GetValue(*_cues.GetKeyAt(i)));
  const bool byName = (static_cast<uint32>(column) == kColumnCueName);
  // Names are compared byte by byte, so capitals sort before small letters. Equal names fall back
  // to the ID, which keeps their order fixed.
  std::stable_sort(cues.begin(), cues.end(), [byName](const auto& a, const auto& b) {
    if (byName) {
      const int c = strcmp(a.second->GetName().Cstr(), b.second->GetName().Cstr());
      if (c != 0) return c < 0;
    }
    return a.first < b.first;
  });
  for (const auto& c : cues) {
    const QString name = QString::fromUtf8(c.second->GetName().Cstr());
    const QString text = byName ? QStringLiteral("%1 (%2)").arg(name).arg(c.first)
                                : QStringLiteral("%1. %2").arg(c.first).arg(name);
    // The item is not added yet, so the number of items so far is the position it is about to get.
    if (c.first == entry.GetCueID()) current = static_cast<int32>(items.GetNumItems());
    (void)items.Put(String(QString::number(c.first).toUtf8().constData()), EscapeMenuChars(text));
  }
  return korvel::B_NO_ERROR;
}

// Puts a dialog in front of the time choices. The error returned for the time column stops the
// choice from being applied at once. The confirmed pass comes with the offset added to its column,
// so it does not match kColumnTime and no second dialog opens.
status_t CueEntryTableWidget::BeginContextMenuItemSelections(uint32 row, uint32 column,
                                                             const QString& key) {
  if (column != kColumnTime) return korvel::B_NO_ERROR;
  QString prompt;
  QString initial = QString::fromUtf8(SMPTEToString(0).Cstr());
  // The index follows the order in which GetContextMenu adds the items: forward, backward, set. It
  // goes through the dialog and is used to choose the same item again.
  int itemIndex = 0;
  const int32 id = GetRowID(row);
  if (key == QLatin1String("forward")) {
    prompt = tr("Please enter the time value to add to the selected entries.");
    // The mode is kept in a member because the answer arrives later in a slot, and
    // ContextMenuItemSelected needs it then.
    _timeAdjustMode = kTimeAdd;
  } else if (key == QLatin1String("backward")) {
    prompt = tr("Please enter the time value to subtract from the selected entries.");
    _timeAdjustMode = kTimeSubtract;
    itemIndex = 1;
  } else {
    prompt = tr("Please enter the new time value for the selected entries.");
    _timeAdjustMode = kTimeSet;
    itemIndex = 2;
    const VexoCueEntry* entry = GetEntry(id);
    // Setting starts from the time of the clicked entry, while adding and subtracting start from
    // zero.
    if (entry != nullptr) {
      initial = QString::fromUtf8(SMPTEToString(static_cast<int32>(entry->GetTimeStampFrames())).Cstr());
    }
  }
  OpenTimeDialog(prompt, initial, itemIndex, (GetEntry(id) != nullptr) ? id : -1);
  return korvel::B_ERROR;  // the dialog's answer applies the choice
}

void CueEntryTableWidget::OpenTimeDialog(const QString& prompt, const QString& initial,
                                         int itemIndex, int32 objID) {
  auto* dlg = new VexoInputDialog(
      true, this, SLOT(TimeValueEntered(int, const QString&, const MessageRef&, int, int)),
      tr("Adjust Time Values"), prompt, initial, this, Qt::MSWindowsFixedSizeDialogHint);
  // The item index and the entry ID are handed to the dialog so that the slot gets them back with
  // the answer.
  dlg->Go(itemIndex, objID, MessageRef());
}

void CueEntryTableWidget::TimeValueEntered(int result, const QString& text, const MessageRef&,
                                           int menuItemID, int objID) {
  // A result of 0 leaves all times as they are.
  if (result == 0) return;
  const int32 value = ParseDialogTimeCode(text);
  // A negative value means the text could not be read as a time. The return below comes before the
  // stored value is touched, so nothing is adjusted.
  if (value < 0) {
    (void)ShowAndLogErrorBox(
        this, tr("Adjust Time Values"),
        tr("\"%1\" is not a time value: enter hours, minutes, seconds and frames, such as "
           "01:02:03:04, within one day.")
            .arg(text.trimmed()),
        3);
    return;
  }
  _timeAdjustValue = value;
  // Choosing the item again with the offset column runs the selection a second time, now with the
  // value in place.
  PopupMenuItemChosen(static_cast<int>(kColumnTime + kConfirmedColumnOffset), objID, menuItemID);
}

void CueEntryTableWidget::ContextMenuItemSelected(int32 id, uint32 row, uint32 column,
                                                  const QString& key) {
  // Taking the offset off again lets the confirmed pass reach the time branch below.
  if (column >= kConfirmedColumnOffset) column -= kConfirmedColumnOffset;
  if (column == kColumnTime) {
    const VexoCueEntry* entry = GetEntry(GetRowID(row));
    if ((entry == nullptr) || !IsCellEditable(row, kColumnTime)) return;
    // The adjustment starts from each row's own time, so adding or subtracting does not give all
    // entries the same value. The result goes on as time-code text through the cell's normal
    // change path.
    const int32 t = AdjustTimeCode(static_cast<int32>(entry->GetTimeStampFrames()),
                                   _timeAdjustValue, _timeAdjustMode);
    CellContentsChanged(row, kColumnTime, QString::fromUtf8(SMPTEToString(t).Cstr()));
    return;
  }
  // The name menu's keys are cue IDs, so a choice there is applied as a change of the ID column.
  if (column == kColumnCueName) column = kColumnCueID;
  MappedColumnsTableWidget::ContextMenuItemSelected(id, row, column, key);
}

// The references menu opens only on an existing row and with a connected gateway; in other cases
// the base handles the press.
void CueEntryTableWidget::RightMouseButtonPressed(int row, int col, const QPoint& pos) {
  if ((col == static_cast<int>(kColumnRefs)) && (row >= 0) && GetAutomationGateway()->IsConnected()) {
    const int32 id = GetRowID(static_cast<uint32>(row));
    if (id >= 0) {
      const VexoCueEntry* entry = GetEntry(id);
      // An entry that cannot be found gives a cue ID of -1.
      auto* menu = new ReferencesMenu(GetAutomationGateway(), true,
                                      (entry != nullptr) ? entry->GetCueID() : -1, true, this,
                                      SLOT(CueReferencesMenuResult(int, int, int)), this);
      menu->Go(0, 0, -1);
      return;
    }
  }
  MappedColumnsTableWidget::RightMouseButtonPressed(row, col, pos);
}

void CueEntryTableWidget::CueReferencesMenuResult(int, int, int cueListID) {
  // A negative ID means no cue list was chosen, so nothing is shown.
  if (cueListID >= 0) emit ShowCueList(cueListID);
}

}  // namespace vexo
