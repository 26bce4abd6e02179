// A panel of every standard wrapper bound to live values, as an operator sees it; the picture is
// saved under the test's build folder.
#include <gtest/gtest.h>

#include <QFormLayout>

#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/AnalogScaleSpinBoxWidget.h"
#include "app/widgets/ProjectChecksumWidget.h"
#include "app/widgets/VexoCheckBoxWidget.h"
#include "app/widgets/VexoComboBoxWidget.h"
#include "app/widgets/VexoLabelWidget.h"
#include "app/widgets/VexoLineEditWidget.h"
#include "app/widgets/VexoPageLabelWidget.h"
#include "app/widgets/VexoSpinBoxWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// Builds one panel with a wrapper of each kind, binds each to its own address, delivers one value
// per address and then reads the shown text or state back from the widgets. The page label is the
// exception: it follows the page controller instead of the gateway.
TEST(StandardWrapperPanel, EveryWrapperShowsItsLiveValue) {
  TestApplication();
  WidgetTestGateway gateway;
  SimplePageController pages;
  // Declared after the gateway and the page controller, so it is destroyed before them. The
  // wrappers are its children and go with it while both objects they were given still exist.
  QWidget panel;
  auto* form = new QFormLayout(&panel);
  auto* page = new VexoPageLabelWidget(0, &pages, &panel);
  auto* name = new VexoLabelWidget(&gateway, &pages, &panel);
  auto* edit = new VexoLineEditWidget(&gateway, &pages, &panel);
  auto* mute = new VexoCheckBoxWidget(QStringLiteral("Mute"), &gateway, &pages, &panel);
  // A plain widget beside the check box. It is handed to SetColors below, and its window colour
  // then shows the mute state.
  QWidget* muteLamp = new QWidget(&panel);
  muteLamp->setMinimumSize(40, 12);
  auto* mode = new VexoComboBoxWidget(QString(), &gateway, &pages, &panel);
  auto* steps = new VexoSpinBoxWidget(QStringLiteral("none"), &gateway, &pages, &panel);
  auto* scale = new AnalogScaleSpinBoxWidget(&gateway, &pages, &panel);
  // The last argument, 99, is the expected checksum. The value delivered below is 98, so the
  // widget has to show the mismatch text.
  auto* sum = new ProjectChecksumWidget(&gateway, &pages, QStringLiteral("OK"),
                                        QStringLiteral("MISMATCH"), QStringLiteral("Unknown"),
                                        &panel, 99);
  form->addRow(QStringLiteral("Channel"), page);
  form->addRow(QStringLiteral("Name"), name);
  form->addRow(QStringLiteral("Level"), edit);
  form->addRow(mute, muteLamp);
  form->addRow(QStringLiteral("Mode"), mode);
  form->addRow(QStringLiteral("Steps"), steps);
  form->addRow(QStringLiteral("Scale"), scale);
  form->addRow(QStringLiteral("DSP 1"), sum);

  // The addresses all differ, so a value delivered to one of them can change only the wrapper
  // bound to it.
  const ControlPointAddress nameAt(kInputToken, kz::Level, 10), levelAt(kInputToken, kz::Level, 11),
      muteAt(kInputToken, kz::Mute, 3), modeAt(kInputToken, kz::Mute, 4),
      stepsAt(kInputToken, kz::Mute, 5), scaleAt(kz::Analog, kInputToken, kz::Scale, 2),
      sumAt(kz::DSP, kz::Checksum, 1);
  name->SetBaseAddress(nameAt);
  edit->SetNormalizer(FloatRange(0.0f, 10.0f));
  edit->SetBaseAddress(levelAt);
  mute->SetBaseAddress(muteAt);
  mute->SetColors(Qt::red, Qt::darkGray, muteLamp);
  // Each state pairs a text with a value. A delivered 1 therefore selects "Gate" here and "Fast"
  // in the spin box.
  mode->AddState(QStringLiteral("Off"), Int32Value(0));
  mode->AddState(QStringLiteral("Gate"), Int32Value(1));
  mode->SetBaseAddress(modeAt);
  steps->AddState(QStringLiteral("Slow"), Int32Value(0));
  steps->AddState(QStringLiteral("Fast"), Int32Value(1));
  steps->SetBaseAddress(stepsAt);
  scale->SetBaseAddress(scaleAt);
  sum->SetBaseAddress(sumAt);
  // Page offsets count from 0 while the label counts from 1, so offset 2 is shown as "3".
  pages.PagesChanged(PageIndexOffsets(2, 0, 0));
  panel.show();

  gateway.Deliver(nameAt, ControlPointValue("Lead vocal"));
  gateway.Deliver(levelAt, FloatValue(7.25f));
  gateway.Deliver(muteAt, Bool(true));
  gateway.Deliver(modeAt, Int32Value(1));
  gateway.Deliver(stepsAt, Int32Value(1));
  // The scale shows positive values with their sign, so 16 reads "+16".
  gateway.Deliver(scaleAt, FloatValue(16));
  gateway.Deliver(sumAt, Int32Value(98));

  EXPECT_EQ(QStringLiteral("3"), page->text());
  EXPECT_EQ(QStringLiteral("Lead vocal"), name->text());
  EXPECT_EQ(QStringLiteral("7.25"), edit->text());
  EXPECT_TRUE(mute->isChecked());
  EXPECT_EQ(QColor(Qt::red), muteLamp->palette().color(QPalette::Window));
  EXPECT_EQ(QStringLiteral("Gate"), mode->currentText());
  EXPECT_EQ(QStringLiteral("Fast"), steps->text());
  EXPECT_EQ(QStringLiteral("+16"), scale->text());
  EXPECT_EQ(QStringLiteral("MISMATCH"), sum->text());
  EXPECT_TRUE(gateway.Sends().empty()) << "shown values are never sent back";

  // Fits the panel to its contents once the delivered texts are in, so the saved picture has room
  // for them.
  panel.adjustSize();
  EXPECT_TRUE(panel.grab().save(ScreenshotPath(QStringLiteral("standard-wrappers.png"))));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
