/*
 * Checks the numeric menu's layout, labels, mouse and keyboard handling, and painting against real
 * widgets. Most tests build a menu on the stack and send synthetic events straight to its grid, so
 * neither a visible window nor real focus is needed. The fixture turns the menu's two signals into
 * short strings, which lets a test compare both the kind and the order of reports. The last test
 * does show the menu, then checks placement, a click through the view and pixel colours.
 */
#include "app/qtsupport/VexoNumericMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace {

class NumericMenu : public ::testing::Test {
 protected:
  // Qt widgets cannot be constructed before a QApplication exists, so this has to run ahead of
  // every test body.
  void SetUp() override { (void)testing::TestApplication(); }

  // Records every report of menu as "n<value>" or "a<value>".
  void Watch(VexoNumericMenu& menu) {
    // The lambda writes to the fixture, which outlives a menu local to the test body.
    QObject::connect(&menu, &VexoNumericMenu::NumberSelected,
                     [this](int v) { reports.push_back("n" + std::to_string(v)); });
    QObject::connect(&menu, &VexoNumericMenu::ArrowSelected,
                     [this](int v) { reports.push_back("a" + std::to_string(v)); });
  }
  static void Key(NumericTableWidget* grid, int key, const QString& text = QString(),
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    // sendEvent delivers synchronously, so the event may live on the stack and its effect can be
    // checked on return.
    QApplication::sendEvent(grid, &e);
  }
  // Handles digits, the minus sign and lower-case letters only; another character would be given a
  // wrong key code.
  static void Type(NumericTableWidget* grid, const char* text) {
    for (const char* c = text; *c; c++) {
      const int key = (*c >= '0' && *c <= '9') ? Qt::Key_0 + (*c - '0')
                      : (*c == '-')            ? Qt::Key_Minus
                                               : Qt::Key_A + (*c - 'a');
      Key(grid, key, QString(QChar(*c)));
    }
  }
  static int SelectedValue(NumericTableWidget* grid) {
    const int s = grid->GetSelectedEntry();
    // Stands for no selection. It must differ from every value used in these tests, extra ids such
    // as -7 included.
    return s < 0 ? -1000 : grid->GetValues()[s];
  }
  std::vector<std::string> reports;
};

TEST_F(NumericMenu, TheGridIsNearSquare) {
  // The cases cover both outcomes of the rounding. 12 numbers fit 3 rows of 4 at once, while 5..1
  // starts with 2 rows of 2, holds only 4 of its 5 numbers and grows to 3 rows. Arrows turn 3
  // columns into 6 without changing the rows.
  const struct {
    int first, last;
    bool arrows;
    int rows, modelColumns;
  } cases[] = {{1, 10, false, 4, 3}, {1, 12, false, 3, 4}, {0, 15, false, 4, 4},
               {1, 1, false, 1, 1},  {1, 20, false, 4, 5}, {1, 10, true, 4, 6},
               {5, 1, false, 3, 2}};
  for (const auto& c : cases) {
    VexoNumericMenu menu(c.first, c.last, c.arrows);
    EXPECT_EQ(c.rows, menu.GetGrid()->GetRows()) << c.first << ".." << c.last;
    EXPECT_EQ(c.modelColumns, menu.GetGrid()->GetModelColumns()) << c.first << ".." << c.last;
    EXPECT_EQ(c.rows, menu.GetGrid()->model()->rowCount());
  }
}

TEST_F(NumericMenu, LabelsFollowTheRangeDisplayValuesAndOffset) {
  VexoNumericMenu down(5, 1, false);
  EXPECT_EQ(QStringList({"5", "4", "3", "2", "1"}), QStringList(down.GetGrid()->GetLabels()));
  korvel::Queue<uint32> display;
  for (uint32 v : {7u, 8u, 9u}) display.AddTail(v);
  // The queue covers 0 to 2, giving 100 + 7, 8 and 9; 3 to 5 lie past its end and become 103 to
  // 105.
  VexoNumericMenu shown(0, 5, false, nullptr, &display, 100);
  EXPECT_EQ(QStringList({"107", "108", "109", "103", "104", "105"}),
            QStringList(shown.GetGrid()->GetLabels()));
  // Display values and offset must not leak into what gets reported.
  EXPECT_EQ(QList<int>({0, 1, 2, 3, 4, 5}), shown.GetGrid()->GetValues());
}

TEST_F(NumericMenu, CellsShowNumbersArrowsAndTheExtraItems) {
  VexoNumericMenu menu(1, 5, true);  // 3 rows of 2 numbers, each with an arrow cell
  menu.AddItem("Off", -7);
  Watch(menu);
  NumericTableWidget* grid = menu.GetGrid();
  EXPECT_EQ("1", grid->GetTextForCell(0, 0));
  EXPECT_FALSE(grid->GetTextForCell(0, 1).isEmpty());
  EXPECT_EQ("5", grid->GetTextForCell(2, 0));
  EXPECT_EQ("Off", grid->GetTextForCell(2, 2)) << "the cell past the numbers shows the extra";
  EXPECT_TRUE(grid->GetTextForCell(2, 3).isEmpty()) << "no arrow beside an extra item";
  QAbstractItemModel* m = grid->model();
  // With 4 model columns, (0,2) and (0,3) both belong to entry 1, value 2. Cells (2,2) and (2,3)
  // belong to entry 5, the extra, whose arrow column reports even though it shows no arrow.
  menu.CellClicked(m->index(0, 2));
  menu.CellClicked(m->index(0, 3));
  menu.CellClicked(m->index(2, 2));
  menu.CellClicked(m->index(2, 3));
  EXPECT_EQ((std::vector<std::string>{"n2", "a2", "n-7", "a-7"}), reports);
  reports.clear();
  // The button takes another route, through ExtraButtonClicked, and has to report the same id as
  // the cell.
  grid->GetExtraButtons()[0]->click();
  EXPECT_EQ((std::vector<std::string>{"n-7"}), reports);
}

TEST_F(NumericMenu, TypedDigitsSelectTheNumberThatStartsWithThemAndRestart) {
  VexoNumericMenu menu(1, 20, false);
  menu.AddItem("Next", 99);
  Watch(menu);
  NumericTableWidget* grid = menu.GetGrid();
  // Each step builds on the text kept by the one before. "122" fails and restarts as "2", "207" as
  // "7", and "7n" as "n", which finds "Next" despite its capital. The minus gives "-9", which
  // matches nothing but is kept, so "-93" fails too and restarts as "3".
  const struct {
    const char* typed;
    int selected;
    const char* kept;
  } steps[] = {{"1", 1, "1"},   {"2", 12, "12"}, {"2", 2, "2"},   {"0", 20, "20"},
               {"7", 7, "7"},   {"n", 99, "n"},  {"9", 9, "9"},   {"-", 9, "-9"},
               {"3", 3, "3"}};
  for (const auto& s : steps) {
    Type(grid, s.typed);
    EXPECT_EQ(s.selected, SelectedValue(grid)) << s.typed;
    EXPECT_EQ(QString(s.kept), grid->GetTypedText()) << s.typed;
  }
  // "3" selected 3; plus after a minus removes it again.
  Key(grid, Qt::Key_Minus, "-");
  EXPECT_EQ("-3", grid->GetTypedText());
  Key(grid, Qt::Key_Plus, "+");
  EXPECT_EQ("3", grid->GetTypedText());
  // Backspace drops the whole typed text, not one character, and leaves the selection alone.
  Key(grid, Qt::Key_Backspace);
  EXPECT_TRUE(grid->GetTypedText().isEmpty());
  EXPECT_EQ(3, SelectedValue(grid));
  Key(grid, Qt::Key_Return);
  Key(grid, Qt::Key_Return, QString(), Qt::AltModifier);
  EXPECT_EQ((std::vector<std::string>{"n3", "a3"}), reports);
}

TEST_F(NumericMenu, ArrowKeysMoveWithinTheEntriesAndStopAtTheEdges) {
  VexoNumericMenu menu(1, 12, false);  // 3 rows of 4
  menu.AddItem("Off", -5);
  NumericTableWidget* grid = menu.GetGrid();
  Key(grid, Qt::Key_Right);
  EXPECT_EQ(-1, grid->GetSelectedEntry()) << "no move while nothing is selected";
  // Entries are 0 to 11 for the numbers and 12 for the extra. Down from 9 goes from entry 8 to 12,
  // the extra; down from 10 would be entry 13, so nothing moves.
  const struct {
    int start, key, expected;
  } moves[] = {{1, Qt::Key_Up, 1},     {1, Qt::Key_Left, 1},    {1, Qt::Key_Down, 5},
               {6, Qt::Key_Up, 2},     {6, Qt::Key_Right, 7},   {6, Qt::Key_Tab, 7},
               {6, Qt::Key_Backtab, 5}, {12, Qt::Key_Right, -5}, {12, Qt::Key_Down, 12},
               {9, Qt::Key_Down, -5},  {10, Qt::Key_Down, 10}};
  for (const auto& m : moves) {
    // Selecting the start anew keeps the cases independent of each other.
    ASSERT_EQ(0, grid->SelectValue(m.start));
    Key(grid, m.key);
    EXPECT_EQ(m.expected, SelectedValue(grid)) << m.start << " key " << m.key;
  }
  EXPECT_EQ(-1, grid->SelectValue(50));
}

TEST_F(NumericMenu, EscapeFocusLossAndARightClickReportMinusOne) {
  VexoNumericMenu menu(1, 4, false);
  Watch(menu);
  NumericTableWidget* grid = menu.GetGrid();
  Key(grid, Qt::Key_Escape);
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(grid, &out);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  // Sent to the viewport, where a scroll area receives its mouse events before passing them to the
  // grid's own handler.
  QApplication::sendEvent(grid->viewport(), &right);
  EXPECT_EQ((std::vector<std::string>{"n-1", "n-1", "n-1"}), reports);
}

TEST_F(NumericMenu, ShowSelectsTheValueStaysOnScreenAndTakesTheFocus) {
  VexoNumericMenu menu(1, 20, false);
  Watch(menu);
  // Far past the bottom right, so the menu has to be pushed back to fit.
  QCursor::setPos(QPoint(100000, 100000));
  menu.Show(14);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(14, SelectedValue(menu.GetGrid()));
  const QRect avail = menu.screen()->availableGeometry();
  EXPECT_TRUE(avail.contains(menu.geometry())) << "kept inside the screen";
  const QSize hint = menu.GetGrid()->sizeHint();
  EXPECT_EQ(menu.GetGrid()->minimumSizeHint(), hint);
  EXPECT_GE(menu.GetGrid()->width(), hint.width() - 1);
  // A real click on a cell goes through the view's clicked signal.
  NumericTableWidget* grid = menu.GetGrid();
  // Row 1, column 2 in rows of 5 is entry 7, the number 8.
  const QPoint at = grid->visualRect(grid->model()->index(1, 2)).center();
  QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, grid->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // The view emits clicked on release, and only if the press was on the same cell, so both events
  // are needed.
  QApplication::sendEvent(grid->viewport(), &press);
  QApplication::sendEvent(grid->viewport(), &release);
  QImage shot = menu.grab().toImage();
  shot.save(QDir::current().filePath("VexoNumericMenu_1to20.png"));
  // Stops the test here, since back() on an empty vector is undefined. Only the last report is
  // compared, as a loss of focus earlier would add its own.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ("n8", reports.back());
  // The selected cell is painted in the selected colour, the others in the normal one.
  const QRect sel = grid->visualRect(grid->model()->index(2, 3));  // 14
  const QRect other = grid->visualRect(grid->model()->index(0, 0));
  // Cell rectangles are in viewport coordinates while the image covers the whole menu, so they
  // have to be shifted.
  const QPoint offset = grid->viewport()->mapTo(&menu, QPoint(0, 0));
  // Three pixels in from the corner avoids the bevel lines on the cell's edge and the centred
  // text.
  EXPECT_EQ(VexoNumericMenu::SelectedColor(), shot.pixelColor(sel.topLeft() + offset + QPoint(3, 3)));
  EXPECT_EQ(VexoNumericMenu::NormalColor(), shot.pixelColor(other.topLeft() + offset + QPoint(3, 3)));
}

}  // namespace
}  // namespace vexo
