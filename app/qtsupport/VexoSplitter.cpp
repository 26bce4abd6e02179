/*
 * Extends QSplitter with two switchable options, a flipped orientation and a reversed pane order,
 * and saves and restores them beside the pane sizes. Each option is a flag whose setter changes
 * the live splitter only when the flag changes. Restoring applies the options before the sizes and
 * remembers those sizes, which a later save uses for panes hidden by then. createHandle routes the
 * handles' events to eventFilter, whose right-click menu ends in the same setters.
 */
#include "app/qtsupport/VexoSplitter.h"

#include <QMouseEvent>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoPopupMenu.h"

namespace vexo {

using korvel::Message;
using korvel::status_t;
using korvel::String;

namespace {

// WindowSplitters: the other splitters of s's window (s may be the window itself).
QList<VexoSplitter*> WindowSplitters(VexoSplitter* s) {
  QList<VexoSplitter*> all = s->window()->findChildren<VexoSplitter*>();
  all.removeAll(s);
  return all;
}

}  // namespace

VexoSplitter::VexoSplitter(Qt::Orientation o, QWidget* parent) : QSplitter(o, parent) {
  setHandleWidth(6);
}

status_t VexoSplitter::SaveToArchive(const String& key, Message& archive) const {
  QList<int> s = sizes();
  const int n = std::min(s.size(), _restoredSizes.size());
  // A hidden pane measures 0 and would come back closed, so its restored size is taken from the
  // last pane that is larger: {250, 0, 350} with 150 restored becomes {250, 150, 200}. If none is
  // larger, all panes share the total equally: {100, 0, 100} with 300 restored becomes {66, 66,
  // 66}.
  for (int i = 0; i < n; i++) {
    const QWidget* pane = widget(i);
    if (pane == nullptr || !pane->isHidden() || s[i] >= 1) continue;
    int total = 0;
    for (int v : s) total += v;
    s[i] = _restoredSizes[i];
    bool taken = false;
    for (int j = s.size() - 1; j >= 0 && !taken; j--) {
      if (s[j] > s[i]) {
        s[j] -= s[i];
        taken = true;
      }
    }
    if (!taken)
      for (int& v : s) v = total / s.size();
  }
  for (int v : s)
    if (archive.AddInt32(key, v) != 0) return -1;
  if (_altOrientation && archive.AddBool(key + "_uae", true) != 0) return -1;
  if (_altOrdering && archive.AddBool(key + "_uao", true) != 0) return -1;
  return 0;
}

status_t VexoSplitter::SetFromArchive(const String& key, const Message& archive,
                                      bool keepFirstPaneOpen) {
  bool b = false;
  // An option missing from the archive reads as off, so restoring also undoes one that is on now.
  // The pane order must be settled before setSizes, which assigns sizes by position.
  SetUseAlternativeOrientation(archive.FindBool(key + "_uae", b) == 0 && b);
  b = false;
  SetUseAlternativeOrdering(archive.FindBool(key + "_uao", b) == 0 && b);
  QList<int> s;
  korvel::int32 v;
  for (korvel::uint32 i = 0; archive.FindInt32(key, i, v) == 0; i++) s.append(v);
  if (!s.isEmpty()) {
    if (keepFirstPaneOpen && s[0] < 1) s[0] = 1;
    setSizes(s);
    _restoredSizes = s;
  }
  return 0;
}

void VexoSplitter::SetUseAlternativeOrientation(bool b) {
  // The flip below is relative to the current orientation, so a repeated call with the same value
  // must not reach it.
  if (b == _altOrientation) return;
  _altOrientation = b;
  setOrientation(orientation() == Qt::Vertical ? Qt::Horizontal : Qt::Vertical);
}

void VexoSplitter::SetUseAlternativeOrdering(bool b) {
  if (b == _altOrdering) return;
  _altOrdering = b;
  QList<QWidget*> panes;
  // Panes A B C are listed as C B A; re-adding them in turn gives A B C, A C B and finally C B A.
  for (int i = count() - 1; i >= 0; i--) panes.append(widget(i));
  for (QWidget* w : panes) addWidget(w);  // re-adding moves a pane to the end
}

void VexoSplitter::ResetToDefaults() {
  SetUseAlternativeOrientation(false);
  SetUseAlternativeOrdering(false);
}

QSplitterHandle* VexoSplitter::createHandle() {
  QSplitterHandle* h = QSplitter::createHandle();
  if (h == nullptr) return nullptr;
  h->installEventFilter(this);
  QPalette pal = h->palette();
  pal.setBrush(QPalette::Window, QBrush(QColor(Qt::blue).lighter(150), Qt::Dense5Pattern));
  h->setPalette(pal);
  h->setAutoFillBackground(true);
  return h;
}

bool VexoSplitter::eventFilter(QObject* watched, QEvent* e) {
  // The type is tested first because the cast holds only for mouse events.
  if (e->type() == QEvent::MouseButtonPress &&
      IsRightClickEvent(static_cast<QMouseEvent*>(e))) {
    auto* menu = new VexoPopupMenu(true, this, SLOT(ContextMenuItemChosen(int, int, int)), this);
    menu->InsertItem(tr("Vertical Divider"), 0, true, orientation() == Qt::Horizontal);
    menu->InsertItem(tr("Swap Pane Locations"), 1, true, _altOrdering);
    menu->InsertSeparator();
    menu->InsertItem(tr("Reset this Splitter to Default Settings"), 2,
                     _altOrientation || _altOrdering, false);
    menu->InsertItem(tr("Reset All Splitters to Default Settings"), 3,
                     !WindowSplitters(this).isEmpty(), false);
    menu->Go(0, 0, -1);
    return true;
  }
  return QSplitter::eventFilter(watched, e);
}

void VexoSplitter::ContextMenuItemChosen(int, int, int id) {
  switch (id) {
    case 0: SetUseAlternativeOrientation(!_altOrientation); break;
    case 1: SetUseAlternativeOrdering(!_altOrdering); break;
    case 2: ResetToDefaults(); break;
    case 3:
      // WindowSplitters leaves this splitter out, so it is reset separately.
      ResetToDefaults();
      for (VexoSplitter* s : WindowSplitters(this)) s->ResetToDefaults();
      break;
    default: break;
  }
}

}  // namespace vexo
