/*
 * Checks the application object from outside: the font and style it picks from start-up words, its
 * task counter, and the events it handles for menus, windows and input widgets. Each test returns
 * at once when RunInOwnProcess() is true, and otherwise builds its own application with
 * MakeApplication(); style, font, palette and the single QApplication are state of the whole
 * process. Input is faked with QCoreApplication::sendEvent(), which delivers before it returns, so
 * its effect can be checked on the next line. Later effects, such as a window becoming active, are
 * awaited with WaitFor().
 */
#include "app/qtsupport/VexoApplication.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOption>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VT4Style.h"
#include "app/qtsupport/VexoWindow.h"
#include "korvel/system/TestSetup.h"

namespace vexo {

// A stand-in for the console window class that the application looks for on a close.
class VexoStandardWindow : public VexoWindow {
  Q_OBJECT

 public:
  VexoStandardWindow() : VexoWindow(nullptr, Qt::WindowFlags()) {}
  // Ends in 31 where PlainWindow's code ends in 32, so the two window classes never share a type
  // code.
  uint32 TypeCode() const override { return 0x76787731; }
  int quitAllCalls = 0;

 public slots:
  // As a slot it can be called through the meta-object. Q_OBJECT in a source file needs the .moc
  // include at the end of the file.
  void QuitAll() { quitAllCalls++; }
};

namespace {

using testing::WaitFor;

using testing::MakeApplication;
using testing::RunInOwnProcess;

// A window without a QuitAll slot. The close test creates it before the console window, so the
// application has to pick the right one of two.
class PlainWindow : public VexoWindow {
 public:
  PlainWindow() : VexoWindow(nullptr, Qt::WindowFlags()) {}
  uint32 TypeCode() const override { return 0x76787732; }
};

// Sends a press without a release. The event may live on the stack because sendEvent() finishes
// the delivery before returning and does not take ownership.
void SendKey(QObject* to, int key, const QString& text = QString(),
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(to, &press);
}

// One row of the table below: the start-up words and what the application must look like, and
// print, after being built from them.
struct WordCase {
  std::vector<std::string> words;
  int pixelSize;           // expected application font pixel size; -1: the toolkit's own font
  // When set, the output must also hold "Using style [name]" with this same text.
  const char* styleName;   // expected style (lower case); null: VT4Style
  const char* printed;     // expected in the printed output; null: no list of styles
};

class VexoApplicationWordsTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(VexoApplicationWordsTest, FontAndStyleFollowTheWords) {
  if (RunInOwnProcess()) return;
  const WordCase& c = GetParam();
  ::testing::internal::CaptureStdout();
  // The capture has to be running by now, since the style messages are printed while the
  // application is being made.
  std::unique_ptr<VexoApplication> app = MakeApplication(c.words);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(app, nullptr);
  // QFont::pixelSize() is -1 for a font whose size was given in points, which is what "fontsize=0"
  // expects.
  EXPECT_EQ(QApplication::font().pixelSize(), c.pixelSize);
  if (c.styleName == nullptr) {
    ASSERT_NE(qobject_cast<VT4Style*>(QApplication::style()), nullptr);
    // Created only to read its standard palette: the application runs VT4Style but must carry
    // Fusion's window and button colours. The factory hands over ownership, hence the unique_ptr.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              fusion->standardPalette().color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Button),
              fusion->standardPalette().color(QPalette::Button));
  } else {
    EXPECT_EQ(qobject_cast<VT4Style*>(QApplication::style()), nullptr);
    EXPECT_EQ(QApplication::style()->name().toLower().toStdString(), c.styleName);
  }
  if (c.styleName != nullptr) {
    EXPECT_NE(printed.find(std::string("Using style [") + c.styleName + "]"), std::string::npos);
  }
  if (c.printed == nullptr) {
    EXPECT_EQ(printed.find("Unrecognized style"), std::string::npos) << printed;
  } else {
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    // After an unknown name each style of the factory must be listed on a line of its own, in
    // lower case and indented by three spaces.
    for (const QString& key : QStyleFactory::keys()) {
      EXPECT_NE(printed.find("   " + key.toLower().toStdString() + "\n"), std::string::npos);
    }
  }
}

// The rows show that part of a name in any case is enough ("FUS" gives fusion), that the first of
// two style words wins ("win" before "fusion" gives windows), and that an unknown style falls back
// to VT4Style while "fontsize=9" next to it still counts.
INSTANTIATE_TEST_SUITE_P(
    Words, VexoApplicationWordsTest,
    ::testing::Values(
        WordCase{{}, 11, nullptr, nullptr}, WordCase{{"fontsize=0"}, -1, nullptr, nullptr},
        WordCase{{"fontsize=14"}, 14, nullptr, nullptr},
        WordCase{{"style=FUS"}, 11, "fusion", nullptr},
        WordCase{{"style=win", "style=fusion"}, 11, "windows", nullptr},
        WordCase{{"style=nosuch", "fontsize=9"}, 9, nullptr,
                 "Unrecognized style [nosuch].  Available styles are:\n"}));

// Sample controls drawn in VT4Style, saved as VT4Style_sample.png in the working folder.
TEST(VexoApplicationTest, VT4StyleDrawsFlatGroovesShadedSortedHeadersAndRaisedToolButtons) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  QWidget panel;
  auto* layout = new QVBoxLayout(&panel);
  auto* bar = new QScrollBar(Qt::Horizontal);
  bar->setRange(0, 100);
  // With a range of 100 and a page step of 10 the slider takes roughly 10/110 of the groove. The
  // value stays 0, so x = 200 of 300 is well clear of it.
  bar->setPageStep(10);
  bar->setFixedSize(300, 18);
  auto* table = new QTableWidget(3, 2);
  table->setHorizontalHeaderLabels({QStringLiteral("Sorted"), QStringLiteral("Other")});
  table->horizontalHeader()->setSortIndicatorShown(true);
  table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  // Column 0 covers header x 0 to 139, so the probes below at x = 3 and x = 146 fall into the
  // sorted and the other section. Changing this width means moving the second probe.
  table->setColumnWidth(0, 140);
  table->setColumnWidth(1, 140);
  auto* tool = new QToolButton;
  tool->setText(QStringLiteral("Tool"));
  tool->setAutoRaise(true);
  tool->setFixedSize(60, 24);
  // The layout makes the panel the parent of the three widgets, so they are deleted with it.
  layout->addWidget(bar);
  layout->addWidget(table);
  layout->addWidget(tool);
  panel.resize(320, 220);
  panel.show();
  ASSERT_TRUE(WaitFor([&] { return panel.isVisible(); }));

  const QImage shot = panel.grab().toImage();
  EXPECT_TRUE(shot.save(QDir::current().filePath(QStringLiteral("VT4Style_sample.png"))));

  // The groove right of the slider (the slider sits at the left end).
  const QImage barImage = bar->grab().toImage();
  EXPECT_EQ(QColor(barImage.pixel(200, 9)), QColor(Qt::darkGray));

  // The sorted section is darker than the other one, away from text and arrow.
  const QImage header = table->horizontalHeader()->grab().toImage();
  const QColor sorted(header.pixel(3, header.height() / 2));
  const QColor other(header.pixel(143 + 3, header.height() / 2));
  // Only the order of the two shades is checked, not exact colours.
  EXPECT_LT(sorted.lightness(), other.lightness());

  // Tool-button panels are drawn as the base style draws them under the mouse.
  QStyleOptionToolButton option;
  // Takes palette, font and the like from the real button; the rectangle and state are then
  // replaced, so the result does not depend on where the mouse happens to be.
  option.initFrom(tool);
  option.rect = QRect(0, 0, 60, 24);
  option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_AutoRaise;
  // Paints one panel on a white image of fixed size, so that two styles can be compared pixel by
  // pixel.
  auto drawPanel = [&](const QStyle& style, const QStyleOptionToolButton& o) {
    QImage image(60, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_PanelButtonTool, &o, &painter, nullptr);
    return image;
  };
  std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
  QStyleOptionToolButton hovered(option);
  hovered.state |= QStyle::State_MouseOver;
  // The left side has no State_MouseOver and the right side has it; that flag is the only
  // difference between the two options. Equal images mean that VT4Style draws the resting button
  // as Windows draws the hovered one.
  EXPECT_EQ(drawPanel(*QApplication::style(), option), drawPanel(*windows, hovered));
}

TEST(VexoApplicationTest, TaskCounterSignalsAllDoneOnce) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->GetTaskCount(), 1);  // the start-up task
  int allDone = 0;
  // The lambda runs directly inside TaskCompleted(), so allDone is up to date as soon as that call
  // returns.
  QObject::connect(app.get(), &VexoApplication::AllDone, [&] { allDone++; });
  app->TaskStarted();
  app->TaskStarted();
  app->TaskCompleted();
  app->TaskCompleted();
  // The count went 1, 2, 3 and back to 2, 1: the start-up task still holds it above zero.
  EXPECT_EQ(allDone, 0);
  app->TaskCompleted();
  EXPECT_EQ(allDone, 1);
  // One completion too many, followed by a new start and completion, must not raise the signal
  // again.
  app->TaskCompleted();
  app->TaskStarted();
  app->TaskCompleted();
  EXPECT_EQ(allDone, 1);
}

TEST(VexoApplicationTest, WithoutWindowsTheStartUpTaskEndsTheEventLoop) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  // Runs on the first turn of the event loop. It completes the start-up task, the only one
  // counted, which must make exec() return 0.
  QTimer::singleShot(0, app.get(), &VexoApplication::TaskCompleted);
  // If the loop does not end by itself, exec() returns 7 after 20 seconds and the test fails
  // instead of hanging.
  QTimer::singleShot(20000, app.get(), [] { QCoreApplication::exit(7); });  // the bound
  EXPECT_EQ(app->exec(), 0);
}

TEST(VexoApplicationTest, ACloseOfTheApplicationSchedulesQuitAllOnTheConsoleWindow) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  {
    QCloseEvent none;
    // With no console window open, the one forbidden outcome is the pair "handled" and "not
    // accepted", which is the answer expected further down when there is one.
    EXPECT_FALSE(QCoreApplication::sendEvent(app.get(), &none) && !none.isAccepted());
  }
  PlainWindow plain;
  VexoStandardWindow console;
  QCloseEvent close;
  // True says the application dealt with the event; the ignored state says the close itself is
  // refused, leaving the quitting to QuitAll().
  EXPECT_TRUE(QCoreApplication::sendEvent(app.get(), &close));
  EXPECT_FALSE(close.isAccepted());
  EXPECT_EQ(console.quitAllCalls, 0);  // scheduled, not run
  // The call arrives after sendEvent() has returned, so it has to be waited for.
  EXPECT_TRUE(WaitFor([&] { return console.quitAllCalls == 1; }));
}

TEST(VexoApplicationTest, ParentlessMenusFollowTypeAhead) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  QMenu menu;
  QAction* open = menu.addAction(QStringLiteral("Open"));
  QAction* options = menu.addAction(QStringLiteral("Options"));
  // The ampersand only marks the mnemonic; type-ahead must match "c" against "Close".
  QAction* close = menu.addAction(QStringLiteral("&Close"));
  // popup() returns at once, where exec() would block in its own event loop and leave no chance to
  // send keys.
  menu.popup(QPoint(10, 10));
  struct Step {
    int key;
    const char* text;
    QAction* expected;
  };
  // The steps are one sequence, not separate cases: the typed text carries over from row to row,
  // so moving or removing a row changes what the later ones expect.
  const std::vector<Step> steps = {
      {Qt::Key_O, "o", open},
      {Qt::Key_P, "p", open},          // "op": Open is the first action that starts with it
      {Qt::Key_T, "t", options},       // "opt"
      {Qt::Key_C, "c", close},         // "optc" matches nothing: the text restarts with c
      {Qt::Key_F5, "", close},         // no text: the first action starting with "c"
      {Qt::Key_Backspace, "", close},  // empties the text, consumed
      {Qt::Key_F5, "", open},          // the first action of all
      {Qt::Key_X, "x", open},          // nothing matches: the text is emptied
      {Qt::Key_O, "o", open},          {Qt::Key_P, "p", open}, {Qt::Key_T, "t", options},
  };
  for (size_t i = 0; i < steps.size(); i++) {
    // An empty string here makes a key press without text, as a function key or Backspace would be
    // told apart from a letter.
    SendKey(&menu, steps[i].key, QString::fromLatin1(steps[i].text));
    EXPECT_EQ(menu.activeAction(), steps[i].expected) << "step " << i;
  }
  // Another menu starts its own text.
  QMenu second;
  QAction* paste = second.addAction(QStringLiteral("Paste"));
  second.addAction(QStringLiteral("Open"));
  second.popup(QPoint(10, 10));
  SendKey(&second, Qt::Key_P, QStringLiteral("p"));
  EXPECT_EQ(second.activeAction(), paste);
}

TEST(VexoApplicationTest, PageKeysMoveByHalfTheMenuHeightInLines) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  QMenu menu;
  std::vector<QAction*> actions;
  // There must be more than 2 * page actions, as that index is read below. With 14-pixel lines the
  // page is 7 and the second PageDown lands on 14, well within 30.
  for (int i = 0; i < 30; i++) actions.push_back(menu.addAction(QString::number(i)));
  // A font whose line is 14 pixels, when one is found; the page follows the real line otherwise.
  QFont f = menu.font();
  // Leaves f at the first size whose line is 14 pixels high, or at 23 pixels when none fits.
  for (int px = 8; px < 24; px++) {
    f.setPixelSize(px);
    if (QFontMetrics(f).height() == 14) break;
  }
  menu.setFont(f);
  menu.popup(QPoint(0, 0));
  menu.setFixedHeight(200);
  // Measured from the menu's own font, so the expected page stays right whichever size the loop
  // ended on.
  const int line = QFontMetrics(menu.font()).height();
  // Half the height in whole lines, rounded down: 200 / (2 * 14) = 200 / 28 = 7.
  const int page = 200 / (2 * line);
  if (line == 14) {
    EXPECT_EQ(page, 7);
  }
  // The first PageDown must start from no active action; it then lands on index page itself, as if
  // counted from the first line.
  ASSERT_EQ(menu.activeAction(), nullptr);
  SendKey(&menu, Qt::Key_PageDown);
  EXPECT_EQ(menu.activeAction(), actions[page]);
  SendKey(&menu, Qt::Key_PageDown);
  EXPECT_EQ(menu.activeAction(), actions[2 * page]);
  SendKey(&menu, Qt::Key_PageUp);
  EXPECT_EQ(menu.activeAction(), actions[page]);
  SendKey(&menu, Qt::Key_End);
  EXPECT_EQ(menu.activeAction(), actions[29]);
  SendKey(&menu, Qt::Key_PageDown);
  EXPECT_EQ(menu.activeAction(), actions[29]);  // clamped
  SendKey(&menu, Qt::Key_Home);
  EXPECT_EQ(menu.activeAction(), actions[0]);
  SendKey(&menu, Qt::Key_PageUp);
  EXPECT_EQ(menu.activeAction(), actions[0]);
}

// A widget that takes the keyboard focus and offers the given clipboard actions.
class TargetWidget : public QWidget, public IClipboardTarget {
 public:
  explicit TargetWidget(uint32 actions) : _actions(actions) { setFocusPolicy(Qt::StrongFocus); }
  // Reports the same set each time and leaves both reference arguments untouched.
  uint32 GetAvailableClipboardActions(uint32&, uint32&) const override { return _actions; }
  status_t NewRequested() override { return -1; }
  status_t DuplicateRequested() override { return -1; }
  // Keeps the argument of each call, so the vector's size gives the number of deletes and its
  // values tell whether they came from the key.
  status_t DeleteRequested(bool byKey) override {
    deletes.push_back(byKey);
    return 0;
  }
  status_t CopyRequested() override { return -1; }
  status_t PasteRequested() override { return -1; }
  status_t SelectAllRequested() override { return -1; }
  status_t SelectRequested() override { return -1; }
  QString GetClipboardItemTypeName(bool) const override { return QStringLiteral("Item"); }
  std::vector<bool> deletes;
  int keysSeen = 0;

 protected:
  // Counts the presses that get through to the widget; a key that the application consumes leaves
  // the count alone.
  void keyPressEvent(QKeyEvent*) override { keysSeen++; }

 private:
  uint32 _actions;
};

TEST(VexoApplicationTest, DeleteEditsTextOrGoesToTheFocusedClipboardTarget) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit(QStringLiteral("abc"));
  auto* deleting = new TargetWidget(kClipboardActionDelete | kClipboardActionCopy);
  auto* copying = new TargetWidget(kClipboardActionCopy);
  layout->addWidget(edit);
  layout->addWidget(deleting);
  layout->addWidget(copying);
  window.show();
  window.activateWindow();
  // A widget gets the keyboard focus only in the active window, so the focus checks below depend
  // on this wait.
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &window; }));

  edit->setFocus();
  // Delete removes the character after the cursor; from position 0 that turns "abc" into "bc".
  edit->setCursorPosition(0);
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == edit; }));
  SendKey(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), QStringLiteral("bc"));

  deleting->setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == deleting; }));
  SendKey(deleting, Qt::Key_Delete);
  EXPECT_EQ(deleting->deletes, std::vector<bool>{true});
  EXPECT_EQ(deleting->keysSeen, 0);  // the key went no further
  SendKey(deleting, Qt::Key_Delete, QString(), Qt::ShiftModifier);
  EXPECT_EQ(deleting->deletes.size(), 1u);  // with a modifier it is an ordinary key
  EXPECT_EQ(deleting->keysSeen, 1);

  copying->setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == copying; }));
  // This target has the focus but does not offer Delete, so the key must reach it as an ordinary
  // press.
  SendKey(copying, Qt::Key_Delete);
  EXPECT_TRUE(copying->deletes.empty());
  EXPECT_EQ(copying->keysSeen, 1);
}

TEST(VexoApplicationTest, TheWheelNeverChangesComboBoxesSpinBoxesOrLineEdits) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  // Combo box, spin box and slider start away from their ends, so that a wheel step in either
  // direction would show.
  combo->setCurrentIndex(1);
  auto* spin = new QSpinBox;
  spin->setRange(0, 100);
  spin->setValue(50);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(0, 100);
  slider->setValue(50);
  auto* edit = new QLineEdit(QStringLiteral("text"));
  for (QWidget* w : std::vector<QWidget*>{combo, spin, slider, edit}) layout->addWidget(w);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
  // Sends one notch (120 units) downwards at the middle of the widget.
  auto wheel = [](QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
  };
  wheel(combo);
  wheel(spin);
  // The spin box's inner line edit lies under the mouse in real use, so the wheel is tried there
  // as well.
  wheel(spin->findChild<QLineEdit*>());
  wheel(edit);
  wheel(slider);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(spin->value(), 50);
  EXPECT_EQ(edit->text(), QStringLiteral("text"));
  // Only a change is asked for, since the distance per notch depends on the wheel settings.
  EXPECT_NE(slider->value(), 50);  // other widgets keep their wheel
}

class ToolTipCounter : public QWidget {
 public:
  int tips = 0;

 protected:
  // Counts the tool-tip events that arrive and still passes each event on to QWidget.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) tips++;
    return QWidget::event(e);
  }
};

TEST(VexoApplicationTest, ToolTipEventsAreSwallowedWhileTheSwitchIsOff) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  // Tool tips are on from the start. The switch is static, so it belongs to the process and not to
  // one application object.
  EXPECT_TRUE(VexoApplication::AreToolTipsGloballyEnabled());
  ToolTipCounter w;
  auto tip = [&] {
    QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(&w, &e);
  };
  tip();
  EXPECT_EQ(w.tips, 1);
  VexoApplication::SetToolTipsGloballyEnabled(false);
  tip();
  EXPECT_EQ(w.tips, 1);
  VexoApplication::SetToolTipsGloballyEnabled(true);
  tip();
  EXPECT_EQ(w.tips, 2);
}

TEST(VexoApplicationTest, ReportsTheModifiersOfTheLastInputEvent) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  // The application registers itself as the provider when it is built.
  EXPECT_EQ(SingleAddressSubscriber::GetControlChangeModifiersProvider(), app.get());
  QWidget w;
  SendKey(&w, Qt::Key_A, QStringLiteral("a"), Qt::ShiftModifier | Qt::ControlModifier);
  // Shift and Control together give the bits 1 and 2.
  EXPECT_EQ(app->GetCurrentSASModifierBits(), 3u);
  // Drags record the same modifiers.
  korvel::Message payload(korvel::FourCC("test"));
  std::unique_ptr<QMimeData> mime(CreateMimeData(1, korvel::String("k"), payload, QString()));
  ASSERT_NE(mime, nullptr);
  uint32 what = 0;
  korvel::uint64 source = 0;
  int32 modifiers = 0;
  korvel::String key;
  uint32 length = 0;
  ASSERT_FALSE(ParseDragHeaderFromMIME(*mime, what, source, modifiers, key, length).isNull());
  // The drag header holds the plain Qt modifier flags, not the small bits returned by
  // GetCurrentSASModifierBits().
  EXPECT_EQ(modifiers, static_cast<int32>(Qt::ShiftModifier | Qt::ControlModifier));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::MiddleButton,
                    Qt::MiddleButton, Qt::AltModifier);
  QCoreApplication::sendEvent(&w, &press);
  // Alt with the middle button gives 4 | 8 = 12. The earlier 3 is gone, so the bits describe the
  // last event and do not add up.
  EXPECT_EQ(app->GetCurrentSASModifierBits(), 4u | 8u);
  // Destroying the application must also withdraw it as provider, or the static pointer would
  // dangle.
  app.reset();
  EXPECT_EQ(SingleAddressSubscriber::GetControlChangeModifiersProvider(), nullptr);
}

TEST(VexoApplicationTest, MissingCataloguesLeaveTextsUntranslated) {
  if (RunInOwnProcess()) return;
  // Done before the application is made, so that a search relative to the working folder starts in
  // the temporary folder.
  ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  // translate() returns the source text when no installed translator knows it.
  EXPECT_EQ(QCoreApplication::translate("vexo::VexoWindow", " - VT4"), QStringLiteral(" - VT4"));
}

}  // namespace
}  // namespace vexo

#include "VexoApplication_test.moc"
