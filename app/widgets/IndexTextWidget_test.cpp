/*
 * Checks a text field that shows a zero-based integer as a one-based number and sends typed
 * numbers back reduced by one. The fixture binds the field to a single control point on a test
 * gateway: Deliver feeds values in, and what the field sends is read back from the calls the
 * gateway recorded. The last test gives the field a range and moves it to both ends.
 */
#include "app/widgets/IndexTextWidget.h"

#include <gtest/gtest.h>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kCurrent(kz::Input, kz::Patch, 1);

class IndexTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    field = new IndexTextWidget(&gateway, nullptr, &window);
    field->SetBaseAddress(kCurrent);
    window.show();
  }
  // Declared first, so the application exists before the QWidget member is constructed, which Qt
  // requires.
  QApplication& app = TestApplication();
  WidgetTestGateway gateway;
  QWidget window;
  IndexTextWidget* field = nullptr;
};

TEST_F(IndexTextTest, ShowsOneBasedNumbersAndBlanksForNoChannel) {
  struct Case {
    ControlPointValue value;
    const char* shown;
  };
  const Case cases[] = {{Int32Value(0), "1"},
                        {Int32Value(11), "12"},
                        {Int32Value(-1), " "},
                        {ControlPointValue(), " "},
                        {FloatValue(3.0f), " "}};
  for (const auto& c : cases) {
    gateway.Deliver(kCurrent, c.value);
    EXPECT_EQ(QString::fromLatin1(c.shown), field->GetShownText()) << c.value.ToString().Cstr();
  }
  EXPECT_EQ(10, field->GetDefaultDataTypeKey());
}

TEST_F(IndexTextTest, SendsTypedMinusOneAndNothingForNonNumbers) {
  gateway.Deliver(kCurrent, Int32Value(4));
  struct Case {
    const char* typed;
    bool sends;
    int32 sent;
  };
  // Order matters: "1" leaves "1" on show, and the three rejected texts after it must bring that
  // back.
  const Case cases[] = {{"12", true, 11}, {" 3 ", true, 2}, {"1", true, 0}, {"x", false, 0},
                        {"", false, 0},   {"9z", false, 0}, {"0", true, -1}};
  for (const auto& c : cases) {
    gateway.calls.clear();
    // Read before typing, because a rejected text is compared with it afterwards.
    const QString before = field->GetShownText();
    field->SimulateUserEnteredString(QString::fromLatin1(c.typed), true);
    const std::vector<int32> sent = SentInt32s(gateway);
    EXPECT_EQ(c.sends ? std::vector<int32>({c.sent}) : std::vector<int32>(), sent) << c.typed;
    EXPECT_EQ(c.sends ? field->GetStringFromValue(Int32Value(c.sent)) : before,
              field->GetShownText())
        << c.typed << ": a non-number restores the shown value";
  }
}

TEST_F(IndexTextTest, CentreGoesToTheMinimum) {
  // The range 0 to 31 appears as "1" to "32"; position 0 lands on its minimum.
  field->SetNormalizer(TypedRange(Int32Value(0), Int32Value(31)));
  gateway.Deliver(kCurrent, Int32Value(7));
  field->MoveToExtreme(0);
  EXPECT_EQ(QStringLiteral("1"), field->GetEntryText());
  field->MoveToExtreme(1);
  EXPECT_EQ(QStringLiteral("32"), field->GetEntryText());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
