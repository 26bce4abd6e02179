// The window's side of its utility bar: the Layout menu's new button, the bar's drag and drop,
// and the frames' button command; the bar keeps the buttons.
#include <QMimeData>

#include "app/widgets/VexoSimpleWidget.h"
#include "app/windows/CustomUtilityButtonsWidget.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

void VexoStandardWindow::AddCustomUtilityButton() { (void)_buttonRow->AddNewButton(); }

int VexoStandardWindow::StartCustomUtilityButtonsDrag(QWidget* source) {
  QMimeData* mime = _buttonRow->MakeButtonsDragData();
  if (mime == nullptr) return -1;
  return VexoSimpleWidget::RunDrag(source, mime);
}

korvel::status_t VexoStandardWindow::PutCustomUtilityButtonsDragObject(const QMimeData& data) {
  return _buttonRow->PutButtonsDragObject(data);
}

void VexoStandardWindow::CustomUtilityButtonCommandReceived(MessageRef msg) {
  if (msg()) _buttonRow->ApplyButtonCommand(*msg);
}

}  // namespace vexo
