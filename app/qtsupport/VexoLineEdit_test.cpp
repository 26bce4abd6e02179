/*
 * Checks the line edit by sending it key and focus events directly, so most cases need no visible
 * window. Signals are collected in local variables and compared with the text, cursor or selection
 * that the field has afterwards.
 */
#include "app/qtsupport/VexoLineEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace {

void Press(QWidget* w, int key, const QString& text = QString()) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &down);
}

class LineEdit : public ::testing::Test {
 protected:
  void SetUp() override { (void)testing::TestApplication(); }
};

TEST_F(LineEdit, ATemplateFixesTheWidthWhateverTheFieldHolds) {
  QWidget window;
  window.resize(600, 60);
  auto* row = new QHBoxLayout(&window);
  VexoLineEdit* fixed = CreateTextEntry("Level", "-88.88", &window, row);
  // A null template leaves the field free to grow, so it takes the width that the fixed one does
  // not.
  VexoLineEdit* free = CreateTextEntry("Name", QString(), &window, row);
  window.show();
  const int width = GetStringWidth(fixed->font(), "-88.88") + 10;
  EXPECT_EQ(width, fixed->sizeHint().width());
  EXPECT_EQ(width, fixed->width());
  // 200 wide letters and a wider window are the two things that could stretch the field; neither
  // may.
  fixed->setText(QString(200, QLatin1Char('W')));
  window.resize(800, 60);
  QApplication::processEvents();
  EXPECT_EQ(width, fixed->width());
  EXPECT_GT(free->width(), free->sizeHint().width());
  auto* label = qobject_cast<QLabel*>(row->itemAt(0)->widget());
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(fixed, label->buddy());
}

TEST_F(LineEdit, EnterTwiceWithoutTypingReportsAtMostOnce) {
  VexoLineEdit edit("MMMM", "old", nullptr);
  QStringList updates;
  QObject::connect(&edit, &VexoLineEdit::TextUpdated, [&](const QString& t) { updates << t; });
  Press(&edit, Qt::Key_Return);
  EXPECT_TRUE(updates.isEmpty());
  // Puts the cursor at the end, so that the typed x gives "oldx".
  edit.end(false);
  Press(&edit, Qt::Key_X, "x");
  Press(&edit, Qt::Key_Return);
  Press(&edit, Qt::Key_Return);
  EXPECT_EQ(QStringList{"oldx"}, updates);
  EXPECT_FALSE(edit.isModified());
}

TEST_F(LineEdit, NavigationKeysAreAnnouncedBeforeTheFieldMoves) {
  VexoLineEdit edit(nullptr);
  edit.setText("abc");
  std::vector<std::pair<int, int>> seen;  // key, cursor position when announced
  QObject::connect(&edit, &VexoLineEdit::NavigationKeyPressed,
                   [&](int key) { seen.emplace_back(key, edit.cursorPosition()); });
  Press(&edit, Qt::Key_Left);
  Press(&edit, Qt::Key_Up);
  Press(&edit, Qt::Key_A, "a");
  // Left is announced at position 3 and then moves the cursor to 2, where Up finds it. Up does not
  // move it, so the typed "a" goes in at 2 and "abc" becomes "abac".
  EXPECT_EQ((std::vector<std::pair<int, int>>{{Qt::Key_Left, 3}, {Qt::Key_Up, 2}}), seen);
  EXPECT_EQ(QString("abac"), edit.text());  // the base handling still ran for every key
}

TEST_F(LineEdit, FocusCanSelectAllAndIsAlwaysAnnounced) {
  VexoLineEdit edit("MMMM", "text", nullptr);
  edit._selectAllOnFocus = true;
  int gained = 0;
  QObject::connect(&edit, &VexoLineEdit::GainedFocus, [&] { gained++; });
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(&edit, &in);
  EXPECT_EQ(1, gained);
  // The selection is made by a zero timer, so events must be processed first. The limit of 100
  // rounds ends the wait if it never comes.
  for (int i = 0; i < 100 && !edit.hasSelectedText(); i++) QApplication::processEvents();
  EXPECT_EQ(QString("text"), edit.selectedText());
}

}  // namespace
}  // namespace vexo
