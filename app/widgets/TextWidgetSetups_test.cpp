/*
 * Checks each set-up function by applying it to a fresh widget and reading the properties back.
 * Besides the values that a set-up assigns, the tests cover what it must leave alone, by giving
 * the widget distinctive settings beforehand. Each test also expects the function to return the
 * pointer it was given.
 */
#include "app/widgets/TextWidgetSetups.h"

#include <gtest/gtest.h>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

class TextWidgetSetupsTest : public ::testing::Test {
 protected:
  QApplication& app = TestApplication();  // before any widget
  WidgetTestGateway gateway;
};

TEST_F(TextWidgetSetupsTest, PanIsCentredAndSizedForItsTemplate) {
  VexoTextWidget w(&gateway, nullptr, nullptr);
  EXPECT_EQ(&w, SetupTextWidgetForPan(&w));
  EXPECT_EQ(QStringLiteral("-88.88"), w.GetMaxString());
  EXPECT_EQ(Qt::AlignCenter, w.GetAlignment());
  EXPECT_EQ(kTextBarTintAtMinimum, w.GetBarStyle());
  EXPECT_EQ(100.0f, w.GetDragRange());
  ASSERT_NE(nullptr, w.GetRangeNormalizer());
  EXPECT_EQ(FloatValue(-1.0f), w.GetRangeNormalizer()->GetRawMinimum());
  // The expected width is that of the template in the widget's own drawing font plus 6 pixels, so
  // the check holds for whatever font the machine supplies.
  EXPECT_EQ(GetStringWidth(w.GetDrawFont(), QStringLiteral("-88.88")) + 6, w.sizeHint().width())
      << "sized for -88.88 (no bar beside it)";
}

TEST_F(TextWidgetSetupsTest, DecibelTemplatesStylesAndRanges) {
  struct Case {
    bool signedStyle;
    uint32 decimals;
    const char* suffix;
    QString maxString;
    uint32 style;
  };
  // The rows cover both bar styles, each template and a suffix; the last has decimals beyond the
  // templates.
  const Case cases[] = {
      {true, 0, nullptr, QStringLiteral("+88"), kTextBarTintAtMinimum},
      {false, 1, nullptr, QStringLiteral("+88.8"), kTextBarVertical},
      {false, 2, " dB", QStringLiteral("+88.88 dB"), kTextBarVertical},
      {true, 3, nullptr, QStringLiteral("earlier"), kTextBarTintAtMinimum},  // keeps its template
  };
  for (const auto& c : cases) {
    VexoTextWidget w(&gateway, nullptr, nullptr);
    // Set before the call so that the row with 3 decimals can show the template surviving, and the
    // other rows show it replaced.
    w.SetMaxString(QStringLiteral("earlier"));
    EXPECT_EQ(&w, SetupTextWidgetForDecibels(&w, c.signedStyle, c.decimals, c.suffix));
    EXPECT_EQ(c.maxString, w.GetMaxString()) << c.decimals;
    EXPECT_EQ(c.style, w.GetBarStyle());
    EXPECT_EQ(100.0f, w.GetDragRange());
    ASSERT_NE(nullptr, w.GetRangeNormalizer());
    EXPECT_EQ(FloatValue(10.0f), w.GetRangeNormalizer()->GetRawMaximum());
  }
}

TEST_F(TextWidgetSetupsTest, WaitFadeSetsTheRangeAndTravelOnly) {
  VexoTextWidget w(&gateway, nullptr, nullptr);
  // These two settings are placeholders that the wait and fade set-up has to leave as they are;
  // the alignment is compared with whatever the widget started with.
  w.SetMaxString(QStringLiteral("kept"));
  w.SetBarStyle(kTextBarMarker);
  const Qt::Alignment before = w.GetAlignment();
  EXPECT_EQ(&w, SetupTextWidgetForWaitFade(&w));
  EXPECT_EQ(100000.0f, w.GetDragRange());
  ASSERT_NE(nullptr, w.GetRangeNormalizer());
  EXPECT_EQ(QStringLiteral("kept"), w.GetMaxString());
  EXPECT_EQ(kTextBarMarker, w.GetBarStyle());
  EXPECT_EQ(before, w.GetAlignment());
  EXPECT_EQ(nullptr, SetupTextWidgetForWaitFade(nullptr));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
