// What the console window does with the project file dialogs' answers beyond the file itself.
#include "app/util/SettingsFolder.h"
#include "app/windows/FilterProjectFileDialog.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

namespace {

// Asks the project server to have the frames verify the multitrack subcues.
constexpr uint32 kVerifyTapeloomSubcuesCommand = korvel::FourCC("Cuel");

}  // namespace

void VexoStandardWindow::HandleTapeloomSubcuesVerification(
    const FilterProjectFileDialog* dialog) {
  if (dialog == nullptr) return;
  const QCheckBox* box = dialog->GetVerifyBox();
  const bool verify = (box != nullptr) && box->isEnabled() && box->isChecked();
  korvel::Message saved;
  if (saved.AddBool(kVerifyTapeloomSubcuesField, verify) != korvel::B_NO_ERROR ||
      SaveMessageToRegistry(kVerifyTapeloomSubcuesKey, saved) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Couldn't remember the Verify Tape Loom Subcues setting\n");
  }
  if (!verify) return;
  const korvel::MessageRef request = korvel::GetMessageFromPool(kVerifyTapeloomSubcuesCommand);
  if (request.IsValid()) (void)_projectGateway()->SendMessageToGateway(request, nullptr);
}

}  // namespace vexo
