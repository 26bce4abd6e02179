/*
 * Checks that a LayoutFileDialog reports its check box and the box's state only while that widget
 * exists, and that a new NetworkActivityIndicatorLabel keeps its kind and has drawn nothing.
 */
#include "app/windows/LayoutFileDialog.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/NetworkActivityIndicatorLabel.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::MakeApplication;
using testing::RunInOwnProcess;

TEST(LayoutFileDialogTest, LoadPortsIsCheckedOnlyWithACheckedBoxThatStillExists) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  LayoutFileDialog dialog(korvel::String("layouts"), QStringLiteral("Layout File (*.okvLayout)"),
                          QFileDialog::ExistingFiles, nullptr);
  EXPECT_EQ(dialog.GetLoadPortsCheckBox(), nullptr);
  EXPECT_FALSE(dialog.IsLoadPortsChecked());
  QCheckBox* box = new QCheckBox(QStringLiteral("Load Port Settings"), &dialog);
  dialog.SetLoadPortsCheckBox(box);
  EXPECT_FALSE(dialog.IsLoadPortsChecked());
  box->setChecked(true);
  EXPECT_TRUE(dialog.IsLoadPortsChecked());
  // The dialog holds the box through a QPointer, which turns null when the widget is destroyed, so
  // no call to the setter is needed.
  delete box;  // a box removed from the dialog is no box
  EXPECT_EQ(dialog.GetLoadPortsCheckBox(), nullptr);
  EXPECT_FALSE(dialog.IsLoadPortsChecked());

  // Declared after its parent dialog, so it is destroyed first and the dialog never tries to
  // delete a stack object.
  NetworkActivityIndicatorLabel send(NetworkActivityIndicatorLabel::kUpload, &dialog);
  EXPECT_EQ(send.GetKind(), NetworkActivityIndicatorLabel::kUpload);
  EXPECT_EQ(send.GetShownState(), -1);  // nothing drawn yet
}

}  // namespace
}  // namespace vexo
