#include "app/windows/VexoStandardWindow.h"

#include <QApplication>
#include <QPointer>
#include <vector>

namespace vexo {

VexoStandardWindow::VexoStandardWindow(uint32 typeCode,
                                       const korvel::Queue<korvel::String>& arguments,
                                       uint32 availableTypesMask, QWidget* parent,
                                       Qt::WindowFlags flags)
    : VexoWindow(parent, flags),
      _typeCode(typeCode),
      _arguments(arguments),
      _availableTypesMask(availableTypesMask),
      _contentArea(new QWidget(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setCentralWidget(_contentArea);
  UpdateWindowTitle();
}

void VexoStandardWindow::QuitAll() {
  // Closing deletes a window later; collect guarded pointers first so that no window is visited
  // after another's close has removed it.
  std::vector<QPointer<VexoStandardWindow>> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (VexoStandardWindow* sw = qobject_cast<VexoStandardWindow*>(w)) windows.emplace_back(sw);
  }
  for (QPointer<VexoStandardWindow>& w : windows) {
    if (!w.isNull()) w->close();
  }
}

}  // namespace vexo
