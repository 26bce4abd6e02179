/*
 * Checks the GUI helpers by building real Qt objects and reading their state back; the fixture
 * obtains the application object first because widgets cannot exist without one. The pure text and
 * modifier functions are mostly driven by tables of input and expected result. The two tests of
 * the text-width cache empty it before they start, since it is shared by the whole process. Dialog
 * placement is measured against the primary screen's available area, so those expectations adapt
 * to the machine.
 */
#include "app/qtsupport/GUIFunctions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QMenu>
#include <QScreen>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VirtualDesktop.h"

namespace vexo {
namespace {

class GUIFunctions : public ::testing::Test {
 protected:
  void SetUp() override { (void)testing::TestApplication(); }
};

TEST_F(GUIFunctions, ModifierBitsCombineShiftControlMiddleAndAlt) {
  // The first row sets each bit: 1 + 2 + 4 + 8 = 15. The others show that the left and right
  // buttons and the Meta key add nothing.
  const struct {
    Qt::KeyboardModifiers m;
    Qt::MouseButtons b;
    uint32 bits;
  } cases[] = {{Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, Qt::MiddleButton, 15},
               {Qt::NoModifier, Qt::LeftButton, 0},
               {Qt::AltModifier, Qt::LeftButton | Qt::RightButton, 8},
               {Qt::ControlModifier | Qt::MetaModifier, Qt::NoButton, 2}};
  for (const auto& c : cases) EXPECT_EQ(c.bits, GetSASModifierBits(c.m, c.b));
}

TEST_F(GUIFunctions, BoxAndGridLayoutsTakeTheMarginAndSpacingRule) {
  QWidget probe;
  // The toolkit's margin depends on the style in use, so it is read from an untouched layout
  // instead of being written as a number.
  const int defaultMargin =
      (new QBoxLayout(QBoxLayout::LeftToRight, &probe))->contentsMargins().left();
  const struct {
    bool vertical;
    int margin, spacing, wantMargin, wantSpacing;
  } cases[] = {{true, 5, -1, 5, 5},
               {false, -1, -1, 0, 0},
               {false, -1, 3, defaultMargin, 3},
               {true, 2, 7, 2, 7}};
  for (const auto& c : cases) {
    // A fresh widget for each row, because a widget accepts only one layout and Qt refuses a
    // second.
    QWidget w;
    QBoxLayout* b = c.vertical ? NewVBoxLayout(&w, c.margin, c.spacing)
                               : NewHBoxLayout(&w, c.margin, c.spacing);
    EXPECT_EQ(c.vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, b->direction());
    EXPECT_EQ(c.wantMargin, b->contentsMargins().top()) << c.margin << "," << c.spacing;
    EXPECT_EQ(c.wantSpacing, b->spacing()) << c.margin << "," << c.spacing;
    // Building the layout on the widget is enough to install it; no setLayout call is needed.
    EXPECT_EQ(b, w.layout());
  }
  QWidget g;
  QGridLayout* grid = NewGridLayout(&g, 4, -1);
  EXPECT_EQ(4, grid->contentsMargins().right());
  // The negative spacing was replaced by the margin of 4.
  EXPECT_EQ(4, grid->horizontalSpacing());
  QFrame* f = NewFrame(&g);
  EXPECT_EQ(QFrame::Panel | QFrame::Sunken, f->frameStyle());
  EXPECT_EQ(1, f->lineWidth());
}

TEST_F(GUIFunctions, TextFunctionsFollowTheirKeywordRules) {
  EXPECT_EQ(QString("a.TXT"), AddFileExtension("a.TXT", ".txt"));
  EXPECT_EQ(QString("a.txt.okvLayout"), AddFileExtension("a.txt", ".okvLayout"));
  EXPECT_EQ(QString("R&&D"), EscapeMenuChars("R&D"));
  EXPECT_EQ(QString(""), EscapeMenuChars(static_cast<const char*>(nullptr)));
  // "<" and "~" gain a backslash only in first place, while ">" and "." gain none anywhere.
  const struct {
    const char* in;
    const char* out;
  } escapes[] = {{"<1-5>", "\\<1\\-5>"},
                 {"a.b*", "a.b\\*"},
                 {"~a~", "\\~a~"},
                 {"x<y", "x<y"},
                 {"[a,b]", "\\[a\\,b\\]"}};
  for (const auto& e : escapes) {
    QString s = QString::fromLatin1(e.in);
    EscapeRegexTokens(s);
    EXPECT_EQ(QString::fromLatin1(e.out), s) << e.in;
  }
  QString only = "a.b*";
  const QString dots = ".";
  // With a list of its own the function ignores the built-in one, so "*" stays bare here.
  EscapeRegexTokens(only, &dots);
  EXPECT_EQ(QString("a\\.b*"), only);
  // "not" counts as true because of its "t": the letters are searched anywhere in the text.
  // "false" holds none of the three characters.
  for (const char* yes : {"  yes ", "True", "1", "not"}) EXPECT_TRUE(ParseBoolString(yes)) << yes;
  for (const char* no : {"no", "false", ""}) EXPECT_FALSE(ParseBoolString(no)) << no;
  EXPECT_EQ(QString("Yes"), GetBoolString(true));
  // Keywords match as parts of words and are tried from level 0 upward, so "warnings" finds "Warn"
  // and "NONE but Trace" stops at "None". Text without a keyword gives 0 as well.
  const struct {
    const char* text;
    int level;
  } levels[] = {{"warnings", 3}, {"Information", 4}, {"NONE but Trace", 0},
                {"trace", 6},    {"gibberish", 0},   {"", 0}};
  for (const auto& l : levels) EXPECT_EQ(l.level, ParseLogLevelKeywordVT4(l.text)) << l.text;
  EXPECT_EQ(QString("Debug"), GetLogLevelKeywordVT4(5));
  EXPECT_EQ(QString("???"), GetLogLevelKeywordVT4(7));
  EXPECT_EQ(1234000000u, GetCreationDate(1234567890u));
}

TEST_F(GUIFunctions, SpecialCharsFallBackToASCIIAndEndInANullString) {
  // The glyph expectations rest on this font being installed with U+2192 and U+221E; a font
  // without them would give "->" and "oo".
  const QFontMetrics dejavu{QFont(QStringLiteral("DejaVu Sans"), 10)};
  EXPECT_EQ(QString(QChar(0x2192)), GetSpecialChar(0, dejavu));
  EXPECT_EQ(QString(QChar(0x221E)), GetSpecialChar(9, dejavu));
  EXPECT_EQ(QString("..."), GetSpecialChar(11, dejavu));
  EXPECT_TRUE(GetSpecialChar(12, dejavu).isNull());
  EXPECT_TRUE(GetSpecialChar(0xFFFFFFFF, dejavu).isNull());
  EXPECT_EQ(QString("123456789"), GetChannelLabelWidthTemplateString());
}

TEST_F(GUIFunctions, MenuItemsAreFoundByIdFromTheLastAction) {
  QMenu m;
  // The positions -1 and 99 both lie outside the menu, so the first two actions are appended;
  // position 0 then puts the third in front of them.
  QAction* first =
      CreateNumberedMenuAction(&m, "one", nullptr, nullptr, QKeySequence(), 7, -1, false);
  QAction* second =
      CreateNumberedMenuAction(&m, "two", nullptr, nullptr, QKeySequence(), 7, 99, true);
  QAction* front =
      CreateNumberedMenuAction(&m, "zero", &m, SLOT(close()), QKeySequence("Ctrl+Z"), 3, 0, true);
  ASSERT_EQ(3, m.actions().size());
  EXPECT_EQ(front, m.actions()[0]);
  EXPECT_EQ(QKeySequence("Ctrl+Z"), front->shortcut());
  // Two actions carry id 7. The search runs from the end, so "two" is renamed and checked while
  // "one" keeps its text.
  SetMenuItemText(&m, 7, "renamed");
  SetMenuItemChecked(&m, 7, true);
  SetMenuItemEnabled(&m, 3, false);
  // No action has id 42; the call must leave the menu as it is.
  SetMenuItemText(&m, 42, "nobody");
  EXPECT_EQ(QString("one"), first->text());
  EXPECT_EQ(QString("renamed"), second->text());
  EXPECT_TRUE(second->isChecked());
  EXPECT_FALSE(front->isEnabled());
  EXPECT_EQ(nullptr, FindMenuItem(&m, 42));
}

TEST_F(GUIFunctions, TheWidthCacheKeepsItsBoundAndDropsTheLeastRecentlyUsed) {
  ClearStringWidthCache();
  const QFont font(QStringLiteral("DejaVu Sans"), 10);
  const int firstWidth = GetStringWidth(font, "text 0");
  EXPECT_EQ(QFontMetrics(font).horizontalAdvance("text 0"), firstWidth);
  // Together with "text 0" this stores "text 0" to "text 4998", 4999 entries, one short of the
  // limit.
  for (int i = 1; i < static_cast<int>(kStringWidthCacheLimit) - 1; i++)
    (void)GetStringWidth(font, QString("text %1").arg(i));
  EXPECT_EQ(kStringWidthCacheLimit - 1, GetStringWidthCacheSize());
  (void)GetStringWidth(font, "text 0");  // now the most recently used
  (void)GetStringWidth(font, "one more");
  // "one more" was entry 5000 and set off the drop of 100, leaving 4900. "text 0" had just been
  // refreshed, so "text 1" to "text 100" went and "text 101" is now the oldest.
  EXPECT_EQ(kStringWidthCacheLimit - kStringWidthCacheDrop, GetStringWidthCacheSize());
  EXPECT_TRUE(IsStringWidthCached(font, "text 0"));
  EXPECT_FALSE(IsStringWidthCached(font, "text 1"));
  EXPECT_FALSE(IsStringWidthCached(font, "text 100"));
  EXPECT_TRUE(IsStringWidthCached(font, "text 101"));
  // Enough new texts to reach the limit many times over, so the bound is shown to hold beyond the
  // first drop.
  for (int i = 0; i < 20000; i++) (void)GetStringWidth(font, QString::number(i));
  EXPECT_GT(kStringWidthCacheLimit, GetStringWidthCacheSize());
}

TEST_F(GUIFunctions, TheWidthCacheKeepsFontsOfOneHeightApart) {
  ClearStringWidthCache();
  QFont plain(QStringLiteral("DejaVu Sans"), 10);
  QFont bold = plain;
  bold.setBold(true);
  const QString text = "WWWWWWWWWWWWWWWW";
  // Both conditions are needed for the test to mean anything: with equal heights and different
  // widths, a cache keyed on height would return the plain width for the bold font.
  ASSERT_EQ(QFontMetrics(plain).height(), QFontMetrics(bold).height());
  ASSERT_NE(QFontMetrics(plain).horizontalAdvance(text),
            QFontMetrics(bold).horizontalAdvance(text));
  EXPECT_EQ(QFontMetrics(plain).horizontalAdvance(text), GetStringWidth(plain, text));
  EXPECT_EQ(QFontMetrics(bold).horizontalAdvance(text), GetStringWidth(bold, text));
}

TEST_F(GUIFunctions, ShowDialogShrinksALargeDialogAndCentresOneOffScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QDialog big;
  big.resize(area.width() * 2, area.height() * 3);
  ShowDialog(&big);
  EXPECT_TRUE(big.isVisible());
  EXPECT_GE(area.width(), big.frameGeometry().width());
  EXPECT_GE(area.height(), big.frameGeometry().height());
  // The oversized frame is cut to the screen's size, and its top-left corner has to end up inside
  // the area.
  EXPECT_TRUE(area.contains(big.frameGeometry().topLeft()));

  QDialog lost;
  lost.resize(100, 80);
  // Far enough away that the frame does not touch the area at all, which selects centring instead
  // of pulling the edges in.
  lost.move(area.right() + 5000, area.bottom() + 5000);
  ShowDialog(&lost);
  const QPoint centre = lost.frameGeometry().center();
  // One pixel of tolerance, since halving odd sizes in whole numbers rounds.
  EXPECT_LE(std::abs(centre.x() - area.center().x()), 1);
  EXPECT_LE(std::abs(centre.y() - area.center().y()), 1);

  QWidget over;
  over.setGeometry(100, 100, 400, 300);
  QDialog centred;
  CenterDialog(&over, &centred, QSize(100, 50));
  // (200, 150) is the middle of the 400 x 300 widget, and (50, 25) is half the dialog's size.
  EXPECT_EQ(QRect(over.mapToGlobal(QPoint(200, 150)) - QPoint(50, 25), QSize(100, 50)),
            centred.geometry());
}

TEST_F(GUIFunctions, WithoutX11TheVirtualDesktopReadsMinusOneAndCannotBeSet) {
  // On xcb a window manager may report a real desktop number, so -1 could not be expected there.
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    GTEST_SKIP() << "runs on the xcb platform";
  QWidget w;
  w.show();
  EXPECT_EQ(-1, GetVirtualDesktopForWindow(&w));
  EXPECT_EQ(-1, SetVirtualDesktopForWindow(&w, 2));
  EXPECT_EQ(-1, GetVirtualDesktopForWindow(nullptr));
  EXPECT_EQ(1, ExamineX11EventForDesktopChange(19));
  EXPECT_EQ(-1, ExamineX11EventForDesktopChange(18));
  EXPECT_EQ(0, ExamineX11EventForDesktopChange(2));
}

}  // namespace
}  // namespace vexo
