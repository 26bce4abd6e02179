// LayoutFileDialog.h: the file dialog a console window sets up for layout files. Besides the file
// dialog it knows its "Load Port Settings" check box, when the window gave it one.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_LAYOUTFILEDIALOG_H
#define VEXO_WINDOWS_LAYOUTFILEDIALOG_H

#include <QCheckBox>
#include <QPointer>

#include "app/qtsupport/VexoFileDialog.h"

namespace vexo {

class LayoutFileDialog : public VexoFileDialog {
 public:
  using VexoFileDialog::VexoFileDialog;

  // The "Load Port Settings" box (a widget of the dialog), or null.
  QCheckBox* GetLoadPortsCheckBox() const { return _loadPorts.data(); }
  void SetLoadPortsCheckBox(QCheckBox* box) { _loadPorts = box; }
  // IsLoadPortsChecked: true when the dialog has the box and it is checked.
  bool IsLoadPortsChecked() const { return !_loadPorts.isNull() && _loadPorts->isChecked(); }

 private:
  QPointer<QCheckBox> _loadPorts;
};

}  // namespace vexo

#endif
