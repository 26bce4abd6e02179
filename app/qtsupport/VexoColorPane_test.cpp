/*
 * Works the colour pane through its own controls and compares the colours it reports. The
 * fixture's Follow() records each ColorChanged in a list, so the tests can check both the number
 * of reports and their values. Between them they cover silent setting, single reports for sliders
 * and menu, the reading of typed numbers, and the window form with Accept and Cancel.
 */
#include "app/qtsupport/VexoColorPane.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"

namespace vexo {
namespace {

class ColorPane : public ::testing::Test {
 protected:
  void SetUp() override { (void)testing::TestApplication(); }

  // Connect before acting: only changes made after this call are recorded. The list is not emptied
  // here.
  void Follow(VexoColorPane& pane) {
    QObject::connect(&pane, &VexoColorPane::ColorChanged, [this](const QColor& c) { changes.push_back(c); });
  }
  std::vector<QColor> changes;
};

TEST_F(ColorPane, SetColorShowsTheColourEverywhereAndPicksOnlyAnExactName) {
  VexoColorPane pane(false, "Strip", Qt::black, nullptr);
  Follow(pane);
  const struct {
    QColor color;
    int menu;
  } cases[] = {
      {QColor(127, 127, 255), 5}, {QColor(127, 127, 254), 0}, {QColor(Qt::white), 2},
      {QColor(Qt::gray), 11},     {QColor(67, 67, 67), 13},  {QColor(255, 192, 96), 9},
      {QColor(Qt::black), 14},    {QColor(1, 2, 3), 0},
  };
  // The same pane is used for all rows, so each colour also has to replace what the row before
  // left in the controls. One step off in blue, 254 for 255, already falls back to "Other" (0).
  for (const auto& c : cases) {
    pane.SetColor(c.color);
    EXPECT_EQ(c.menu, pane.GetColorMenu()->currentIndex()) << c.color.name().toStdString();
    EXPECT_EQ(c.color, pane.GetColor());
    const int rgb[3] = {c.color.red(), c.color.green(), c.color.blue()};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(rgb[i], pane.GetSlider(i)->value());
      EXPECT_EQ(QString::number(rgb[i]), pane.GetField(i)->text());
    }
  }
  EXPECT_TRUE(changes.empty()) << "SetColor reports nothing, though it moves the sliders";
  // "Other" and the 14 built-in names, so the first colour added later gets index 15.
  EXPECT_EQ(15, pane.GetColorMenu()->count());
  EXPECT_EQ(QString("Very Dark Gray"), pane.GetColorMenu()->itemText(13));
  EXPECT_TRUE(pane.findChildren<QPushButton*>().isEmpty()) << "embedded: no Accept or Cancel";
}

TEST_F(ColorPane, EachSliderMoveAndMenuChoiceReportsOnce) {
  VexoColorPane pane(false, "Strip", QColor(10, 20, 30), nullptr);
  Follow(pane);
  pane.GetSlider(1)->setValue(200);
  ASSERT_EQ(1u, changes.size());
  EXPECT_EQ(QColor(10, 200, 30), changes[0]);
  EXPECT_EQ(QString("200"), pane.GetField(1)->text());
  // The page step is 10, which takes blue from 30 to 40.
  pane.GetSlider(2)->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_EQ(2u, changes.size());
  EXPECT_EQ(QColor(10, 200, 40), changes[1]);

  // Emitted by hand, since setting the index from code would not raise activated().
  emit pane.GetColorMenu()->activated(3);  // Red
  ASSERT_EQ(3u, changes.size());
  EXPECT_EQ(QColor(Qt::red), changes[2]);
  EXPECT_EQ(255, pane.GetSlider(0)->value());
  emit pane.GetColorMenu()->activated(0);  // Other
  emit pane.GetColorMenu()->activated(99);
  EXPECT_EQ(3u, changes.size());
  // Neither "Other" nor an index past the end touches the colour.
  EXPECT_EQ(QColor(Qt::red), pane.GetColor());

  // A named colour added later is chosen like the others.
  pane.AddColorShortcut("Stage Blue", QColor(0, 40, 90));
  emit pane.GetColorMenu()->activated(15);
  ASSERT_EQ(4u, changes.size());
  EXPECT_EQ(QColor(0, 40, 90), changes[3]);
  EXPECT_EQ(15, pane.GetColorMenu()->currentIndex());
  // Its icon: the colour inside a black outline, the white surround masked away.
  const QImage icon = pane.GetColorMenu()->itemIcon(15).pixmap(15, 10).toImage();
  ASSERT_EQ(QSize(15, 10), icon.size());
  // Column 13 lies outside the outline, which ends at column 10, so it must be transparent.
  EXPECT_EQ(0, icon.pixelColor(13, 5).alpha());
  EXPECT_EQ(QColor(0, 40, 90), icon.pixelColor(5, 5));
  EXPECT_EQ(QColor(Qt::black), icon.pixelColor(1, 0));
}

TEST_F(ColorPane, TypedComponentsAreReadFromTheirLeadingNumberAndHeldInRange) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"42abc", 42}, {"abc", 0}, {" +17 ", 17}, {"-5", 0}, {"300", 255},
               {"99999999999999999999", 255}, {"", 0}, {"12 34", 12}};
  for (const auto& c : cases) {
    // A new pane for each text, so that red and blue are still 1 and 3 and only green can differ.
    VexoColorPane pane(false, "Strip", QColor(1, 2, 3), nullptr);
    changes.clear();
    Follow(pane);
    VexoLineEdit* green = pane.GetField(1);
    // With everything selected, the insert replaces the "2" that is already there; an empty text
    // just deletes it.
    green->selectAll();
    green->insert(QString::fromUtf8(c.text));  // as typed: marks the field modified
    green->TextUpdatedAux();
    ASSERT_EQ(1u, changes.size()) << c.text;
    EXPECT_EQ(QColor(1, c.value, 3), changes[0]) << c.text;
    EXPECT_TRUE(changes[0].isValid());
    // The slider follows the number that was read, not the text: "300" puts it at 255.
    EXPECT_EQ(c.value, pane.GetSlider(1)->value());
  }
}

TEST_F(ColorPane, CancelAfterLiveChangesRestoresTheSavedColourOnceAndHides) {
  VexoColorPane pane(true, "Cue Colour", QColor(Qt::yellow), nullptr);
  Follow(pane);
  pane.RevertState();
  EXPECT_TRUE(changes.empty()) << "nothing saved yet: nothing to revert to";
  EXPECT_EQ(QColor(Qt::yellow), pane.GetColor());

  pane.SaveState();
  pane.show();
  pane.resize(pane.sizeHint());
  pane.GetSlider(0)->setValue(10);
  pane.GetSlider(2)->setValue(200);
  ASSERT_EQ(2u, changes.size());
  // Yellow is (255, 255, 0); red went to 10 and blue to 200, each with one report.
  EXPECT_EQ(QColor(10, 255, 200), pane.GetColor());
  pane.grab().toImage().save(QDir::current().filePath("VexoColorPane_window.png"));

  QPushButton* cancel = nullptr;
  QPushButton* accept = nullptr;
  for (QPushButton* b : pane.findChildren<QPushButton*>()) {
    if (b->text() == "Cancel") cancel = b;
    if (b->text() == "Accept") accept = b;
  }
  ASSERT_NE(nullptr, cancel);
  ASSERT_NE(nullptr, accept);
  cancel->click();
  // One more report, although reverting moves several sliders at once.
  ASSERT_EQ(3u, changes.size());
  EXPECT_EQ(QColor(Qt::yellow), changes[2]);
  EXPECT_EQ(QColor(Qt::yellow), pane.GetColor());
  // The menu follows too: yellow is the seventh named colour.
  EXPECT_EQ(7, pane.GetColorMenu()->currentIndex());
  EXPECT_FALSE(pane.isVisible());

  // Accept keeps the colour and only hides.
  pane.show();
  pane.GetSlider(1)->setValue(0);
  accept->click();
  EXPECT_FALSE(pane.isVisible());
  // The fourth report is the slider's; accepting adds none.
  EXPECT_EQ(4u, changes.size());
  EXPECT_EQ(QColor(255, 0, 0), pane.GetColor());
}

}  // namespace
}  // namespace vexo
