// VexoPopupMenu.h: a context menu whose items carry integer ids. Go(a, b, default id) pops it up
// at the mouse pointer and returns at once; the chosen item is reported later through
// PopupMenuResult(a, b, id, action), with the a and b of the menu of its tree on which Go was
// called. A menu closed without a choice reports nothing. CreateNumericSubmenuTree builds a tree
// for picking one number of a range.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOPOPUPMENU_H
#define VEXO_QTSUPPORT_VEXOPOPUPMENU_H

#include <QList>
#include <QMenu>
#include <QPair>
#include <QPointer>
#include <QString>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"

namespace vexo {

using korvel::uint32;
using korvel::int32;

class VexoPopupMenu : public QMenu {
  Q_OBJECT

 public:
  // slot takes (int, int, int, QAction*); target or slot null means no connection.
  VexoPopupMenu(bool deleteWhenDone, QObject* target, const char* slot, QWidget* parent);

  // InsertItem: an item with id (ids need not be unique); returns its action.
  QAction* InsertItem(const QString& text, int id, bool enabled = true, bool checked = false);
  void InsertSeparator();
  // InsertSubmenu: submenu must be a child of this menu (otherwise logged, then inserted anyway).
  void InsertSubmenu(const QString& title, QMenu* submenu);
  void Clear();
  // GetActionForID: the first item with id, or null.
  QAction* GetActionForID(int id) const;
  // Go: keeps a and b; an empty menu reports -1 at once without showing.
  void Go(int a, int b, int defaultId = -1);

 signals:
  void PopupMenuResult(int a, int b, int id, QAction* action);

 protected:
  void hideEvent(QHideEvent* e) override;

 private slots:
  void ActionTriggered();
  void EmitSignal();

 private:
  int IdOf(const QAction* action) const;

  QList<QPair<QAction*, int>> _items;
  bool _went = false;
  bool _deleteWhenDone;
  bool _emitPending = false;
  bool _hasSubmenus = false;
  int _a = 0;
  int _b = 0;
  QPointer<QAction> _lastAction;
};

// CreateNumericSubmenuTree: a new menu (child of parent) for picking a number of first..end-1, as
// submenus of at most maxItems entries labelled "from-to"; items read labelOffset + value and
// report idOffset + value, value being labels[v] when given and v is within them.
VexoPopupMenu* CreateNumericSubmenuTree(QMenu* parent, uint32 first, uint32 end, int32 checkedId,
                                        uint32 idOffset, uint32 labelOffset, uint32 maxItems,
                                        const korvel::Queue<uint32>* labels, QObject* receiver,
                                        const char* slot);

}  // namespace vexo

#endif
