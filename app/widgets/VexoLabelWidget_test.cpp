/*
 * Checks which text labels show for the values and page offsets they receive, and that a right
 * press on a label starts a drag. Values come through a fake gateway and page changes through a
 * real page controller; the tests then read the text back from the widgets.
 */
#include "app/widgets/VexoLabelWidget.h"

#include <gtest/gtest.h>

#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/VexoPageLabelWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Name(int16 ch) { return ControlPointAddress(kInputToken, kz::Level, ch); }

class LabelWidgetTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the application exists when a test creates its first QWidget.
  void SetUp() override { TestApplication(); }
  // As a fixture member it outlives the window in each test body, and with it the label that
  // points to it.
  WidgetTestGateway gateway;
};

TEST_F(LabelWidgetTest, ShowsStringValuesAsPlainText) {
  QWidget window;
  auto* label = new VexoLabelWidget(&gateway, nullptr, &window);
  label->SetBaseAddress(Name(5));
  window.show();
  EXPECT_EQ(1u, gateway.LiveCount(label));
  EXPECT_EQ(Qt::PlainText, label->textFormat()) << "names from other consoles may hold markup";
  struct Case {
    ControlPointValue value;
    QString text;
  };
  // Each value that is not a string follows a string, so an empty text proves that the old one was
  // cleared. The bytes C3 A9 are the UTF-8 form of é and check the decoding.
  const Case cases[] = {{ControlPointValue("Vocals"), QStringLiteral("Vocals")},
                        {ControlPointValue("<b>Kick</b> \xC3\xA9"), QStringLiteral("<b>Kick</b> é")},
                        {FloatValue(3), QString()},
                        {ControlPointValue("Bass"), QStringLiteral("Bass")},
                        {ControlPointValue(), QString()}};
  for (const auto& c : cases) {
    gateway.Deliver(Name(5), c.value);
    EXPECT_EQ(c.text, label->text());
  }
  AddressValueTable table;
  EXPECT_EQ(korvel::B_NO_ERROR, label->AddValuesForSubcue(table, 0));
  EXPECT_EQ(0u, table.GetNumItems()) << "labels add nothing to captured subcues";
}

TEST_F(LabelWidgetTest, RightPressDragsEvenWhenReadOnly) {
  DragRecorder drags;
  QWidget window;
  auto* label = new VexoLabelWidget(&gateway, nullptr, &window);
  label->resize(40, 20);
  label->SetBaseAddress(Name(1));
  label->SetReadOnly(true);
  window.show();
  gateway.Deliver(Name(1), ControlPointValue("Keys"));
  SendMouse(label, QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  EXPECT_EQ(1u, drags.drags.size());
}

TEST(PageLabelWidgetTest, ShowsTheOffsetPlusOneOnlyWhileTheThirdIsZero) {
  TestApplication();
  SimplePageController pages;
  VexoPageLabelWidget first(0, &pages, nullptr);
  VexoPageLabelWidget second(1, &pages, nullptr);
  struct Case {
    PageIndexOffsets offsets;
    QString first, second;
  };
  // With offsets (4, 0, 0) the labels show 4 + 1 and 0 + 1. A third offset of 1 empties both, and
  // the last case shows that they fill again.
  const Case cases[] = {{PageIndexOffsets(4, 0, 0), QStringLiteral("5"), QStringLiteral("1")},
                        {PageIndexOffsets(4, 0, 1), QString(), QString()},
                        {PageIndexOffsets(0, 7, 0), QStringLiteral("1"), QStringLiteral("8")}};
  for (const auto& c : cases) {
    pages.PagesChanged(c.offsets);
    EXPECT_EQ(c.first, first.text());
    EXPECT_EQ(c.second, second.text());
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
