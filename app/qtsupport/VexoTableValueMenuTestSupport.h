// VexoTableValueMenuTestSupport.h: for the tests of the project tables' value menus (they need
// the toolkit's test library): a right press that opens a cell's value menu, a menu's item texts
// and a choice by text.
#ifndef VEXO_QTSUPPORT_VEXOTABLEVALUEMENUTESTSUPPORT_H
#define VEXO_QTSUPPORT_VEXOTABLEVALUEMENUTESTSUPPORT_H

#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"

namespace vexo {
namespace testing {

// Value menus: a right press on id's cell in col and the value menu it opened (or null); the
// texts of a menu's items with "*" before the ticked one; a choice by its text.
inline VexoPopupMenu* RightPressValueMenu(VexoTableWidget& t, int id, int col) {
  const QList<VexoPopupMenu*> before = t.findChildren<VexoPopupMenu*>();
  const QPoint p = t.visualRect(t.GetModel()->index(t.GetRowForID(id), col)).center();
  QTest::mousePress(t.viewport(), Qt::RightButton, Qt::NoModifier, p);
  QTest::mouseRelease(t.viewport(), Qt::RightButton, Qt::NoModifier, p);
  for (VexoPopupMenu* m : t.findChildren<VexoPopupMenu*>()) {
    if (!before.contains(m)) return m;
  }
  return nullptr;
}
inline std::vector<std::string> MenuItems(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) {
    out.push_back((a->isChecked() ? "*" : "") + a->text().toStdString());
  }
  return out;
}
inline void ChooseMenuItem(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) a->trigger();
  }
  menu->hide();
}

}  // namespace testing
}  // namespace vexo

#endif
