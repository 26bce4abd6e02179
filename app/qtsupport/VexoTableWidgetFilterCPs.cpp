// VexoTableWidgetFilterCPs.cpp: the table's side of the batch control-point modification dialog:
// it opens the dialog and, when "Do it" is clicked, sends one 'Cuep' for the selected objects.
// The server changes the stored entries; the rows follow its updates.
#include "app/qtsupport/FilterCPsDialog.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "app/qtsupport/VexoWindow.h"

namespace vexo {

using korvel::MessageRef;
using korvel::String;

namespace {

const uint32 kFilterCPsCommand = korvel::FourCC("Cuep");
// The time-code format sent by a table outside a window that has one.
const uint32 kDefaultTimeCodeFormat = 5;

uint32 TimeCodeFormatOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    uint32 format = 0;
    const VexoWindow* window = dynamic_cast<const VexoWindow*>(w);
    if (window != nullptr && window->GetTimeCodeDisplayFormat(format)) return format;
  }
  return kDefaultTimeCodeFormat;
}

}  // namespace

FilterCPsDialog* VexoTableWidget::CreateFilterCPsDialog() {
  FilterCPsDialog* dlg = new FilterCPsDialog(_pluralName);
  dlg->setFixedHeight(dlg->minimumSizeHint().height());
  return dlg;
}

status_t VexoTableWidget::FilterCPsItemsRequested() {
  if (_filterCPsDialog == nullptr) {
    _filterCPsDialog = CreateFilterCPsDialog();
    if (_filterCPsDialog == nullptr) return korvel::B_ERROR;
    connect(_filterCPsDialog, &FilterCPsDialog::DoFilterCPs, this,
            &VexoTableWidget::DoFilterCPsOperation);
    CenterDialog(this, _filterCPsDialog);
  }
  _filterCPsDialog->Appear();
  return korvel::B_NO_ERROR;
}

void VexoTableWidget::DoFilterCPsOperation() {
  const FilterCPsDialog* dlg = _filterCPsDialog;
  if (dlg == nullptr || dlg->GetOperation() < 0) return;
  MessageRef msg = MakeCommandFromSelection(kFilterCPsCommand, nullptr);
  if (!msg.IsValid()) return;
  const korvel::Queue<IndexedBlockAddressSet> patterns = dlg->GetIBASQ();
  for (uint32 i = 0; i < patterns.GetNumItems(); i++) {
    MessageRef archive = korvel::GetMessageFromPool();
    if (!archive.IsValid() || patterns[i].SaveToArchive(*archive) != 0 ||
        msg->AddMessage("ibases", archive) != 0) {
      return;
    }
  }
  if (msg->AddInt32("fcpop", dlg->GetOperation()) != 0 ||
      msg->AddBool("fcnot", dlg->IsInverted()) != 0 ||
      msg->AddString("fcval", String(dlg->GetValueText().toUtf8().constData())) != 0 ||
      msg->AddInt32("fcsmpte", static_cast<int32>(TimeCodeFormatOf(this))) != 0) {
    return;
  }
  (void)SendMessageToGateway(msg, tr("Batch Modify Control Point Entries"));
}

}  // namespace vexo
