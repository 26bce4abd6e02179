/*
 * Drives the message box and the input dialog through their widgets: a test shows one with Go,
 * closes it by a click, a key press or close(), and then looks at what a Receiver slot was given.
 * The answer arrives during the closing call itself, so receiver.answers can be read right after
 * it. The deletion of the dialog comes later, through a deferred event, and DeletedSoon pumps
 * events until a QPointer to the dialog turns null.
 */
#include "app/qtsupport/VexoMessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {
namespace {

// Collects every answer; records whether the sending dialog was still alive inside the slot.
class Receiver : public QObject {
  Q_OBJECT

 public:
  struct Answer {
    int code;
    QString text;
    MessageRef msg;
    int a;
    int b;
    bool senderAlive;
  };
  std::vector<Answer> answers;

 public slots:
  void BoxChosen(int r, const MessageRef& msg, int a, int b) {
    answers.push_back({r, QString(), msg, a, b, sender() != nullptr});
  }
  void InputChosen(int code, const QString& text, const MessageRef& msg, int a, int b) {
    answers.push_back({code, text, msg, a, b, sender() != nullptr});
  }
};

// Runs posted events (deferred deletions too) until p is gone, at most a bounded number of rounds.
template <class T>
bool DeletedSoon(const QPointer<T>& p) {
  // processEvents() alone leaves deletions deferred at the same loop level waiting, so they are
  // sent explicitly. The cap of 200 rounds turns a dialog that stays alive into a false result
  // instead of an endless loop.
  for (int i = 0; i < 200 && !p.isNull(); i++) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  return p.isNull();
}

// sendEvent() delivers at once, so whatever the key triggers, an answer included, has happened
// when Press returns.
void Press(QWidget* w, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &down);
}

class LineCollector : public korvel::LogLineCallback {
 public:
  void LogLine(long, int level, const char* line) override {
    lines.push_back(std::to_string(level) + " " + line);
  }
  std::vector<std::string> lines;
};

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)testing::TestApplication(); }
  // Declared first, so it is constructed before msg is taken from the pool and destroyed after msg
  // and the messages held in receiver.answers are released.
  korvel::CompleteSetupSystem setup;
  Receiver receiver;
  MessageRef msg = korvel::GetMessageFromPool(0x71756573);
};

enum class Closing { kButton, kReturn, kEscape, kWindowManager };

TEST_F(MessageBoxTest, EveryWayOfClosingAnswersOnceWithTheCallersValues) {
  const Closing ways[] = {Closing::kButton, Closing::kReturn, Closing::kEscape,
                          Closing::kWindowManager};
  for (Closing way : ways) {
    receiver.answers.clear();
    // The leading true makes the box delete itself after closing, so each way of closing gets a
    // new one. The default flag on OK is what lets Return answer with kMessageBoxOk.
    QPointer<VexoMessageBox> box = new VexoMessageBox(
        true, &receiver, SLOT(BoxChosen(int, const MessageRef&, int, int)), "Title", "Text",
        QMessageBox::Warning, kMessageBoxOk | kMessageBoxDefaultFlag, 0x400000 /* Cancel */, 0);
    box->Go(7, -3, msg);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(receiver.answers.empty()) << "Go must not wait for the answer";
    switch (way) {
      case Closing::kButton: box->button(QMessageBox::Cancel)->click(); break;
      case Closing::kReturn: Press(box, Qt::Key_Return); break;
      case Closing::kEscape: Press(box, Qt::Key_Escape); break;
      case Closing::kWindowManager: box->close(); break;
    }
    ASSERT_EQ(1u, receiver.answers.size()) << int(way);
    const auto& got = receiver.answers[0];
    EXPECT_EQ(7, got.a);
    EXPECT_EQ(-3, got.b);
    EXPECT_EQ(msg(), got.msg());
    EXPECT_TRUE(got.senderAlive);
    if (way == Closing::kButton || way == Closing::kEscape) {
      EXPECT_EQ(0x400000, got.code);
    }
    if (way == Closing::kReturn) {
      EXPECT_EQ(kMessageBoxOk, got.code);
    }
    EXPECT_TRUE(DeletedSoon(box)) << int(way);
    // Counted again after the deletion, so that a second answer sent late or from the destructor
    // would show.
    EXPECT_EQ(1u, receiver.answers.size());
  }
}

// With false as the first argument the box survives its answers and can be shown again. The second
// answer must carry 3, 4 and a null message, with nothing left over from the first Go.
TEST_F(MessageBoxTest, AKeptBoxAnswersEachGoWithItsLatestValues) {
  VexoMessageBox box(false, &receiver, SLOT(BoxChosen(int, const MessageRef&, int, int)), "T",
                     "x", QMessageBox::Information, kMessageBoxOk, 0, 0);
  box.Go(1, 2, msg);
  box.button(QMessageBox::Ok)->click();
  box.Go(3, 4, MessageRef());
  box.button(QMessageBox::Ok)->click();
  QPointer<VexoMessageBox> p(&box);
  // The box lives on the stack, so it must not delete itself: all 200 rounds run and p has to stay
  // set.
  EXPECT_FALSE(DeletedSoon(p));
  ASSERT_EQ(2u, receiver.answers.size());
  EXPECT_EQ(1, receiver.answers[0].a);
  EXPECT_EQ(3, receiver.answers[1].a);
  EXPECT_EQ(4, receiver.answers[1].b);
  EXPECT_EQ(nullptr, receiver.answers[1].msg());
}

// By default a QMessageBox guesses whether its text is rich text, and would show this one as a
// bold word without its tags. Neither dialog has a receiver or is shown.
TEST_F(MessageBoxTest, ServerTextsShowAsPlainText) {
  VexoMessageBox box(true, nullptr, nullptr, "T", "<b>node</b>", QMessageBox::Information,
                     kMessageBoxOk, 0, 0);
  EXPECT_EQ(Qt::PlainText, box.textFormat());
  VexoInputDialog dlg(true, nullptr, nullptr, "T", "<i>user</i>", "");
  EXPECT_EQ(Qt::PlainText, dlg.GetPromptLabel()->textFormat());
}

TEST_F(MessageBoxTest, ShowMessageFreesItselfWhenClosed) {
  QPointer<VexoMessageBox> box =
      VexoMessageBox::ShowMessage("Note", "Saved.", QMessageBox::Information, nullptr);
  ASSERT_FALSE(box.isNull());
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(1, int(box->buttons().size()));
  EXPECT_EQ(box->button(QMessageBox::Ok), box->defaultButton());
  box->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(DeletedSoon(box));
}

TEST_F(MessageBoxTest, ErrorBoxPicksItsIconByLevelAndLogsTheTextLiterally) {
  // Levels 7 and -1 lie outside the range of log levels and fall back to Information, as 0 and 4
  // do.
  const struct {
    int level;
    QMessageBox::Icon icon;
  } cases[] = {{0, QMessageBox::Information}, {1, QMessageBox::Critical},
               {2, QMessageBox::Critical},    {3, QMessageBox::Warning},
               {4, QMessageBox::Information}, {5, QMessageBox::Question},
               {7, QMessageBox::Information}, {-1, QMessageBox::Information}};
  for (const auto& c : cases) {
    QPointer<VexoMessageBox> box = ShowAndLogErrorBox(nullptr, "Error", "x", c.level);
    EXPECT_EQ(c.icon, box->icon()) << c.level;
    box->close();
    EXPECT_TRUE(DeletedSoon(box));
  }
  // Registered after the loop, so that nothing logged by the boxes above is counted. ref keeps the
  // collector alive past RemoveLogCallback, so lines can still be read then.
  korvel::LogCallbackRef ref(new LineCollector);
  ASSERT_EQ(0, korvel::PutLogCallback(ref));
  // The text holds %s and %d with no arguments to fill them; used as a format string it would not
  // come out unchanged.
  QPointer<VexoMessageBox> box =
      ShowAndLogErrorBox(nullptr, "Error", "Could not open %s on node %d", 2);
  ref()->Flush();
  korvel::RemoveLogCallback(ref);
  const auto& lines = static_cast<LineCollector*>(ref())->lines;
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("2 Could not open %s on node %d", lines[0]);
  EXPECT_EQ("Could not open %s on node %d", box->text());
  box->grab().save(QDir::current().filePath("VexoMessageBox_error.png"));
  box->close();
  EXPECT_TRUE(DeletedSoon(box));
}

// One kept dialog goes through seven closings. Round n passes n and 100 + n to Go and sets a text
// to match, so values left over from an earlier round are noticed: round 2 clicks Clear and must
// report 18, "text 2", 2 and 102 as the third answer.
TEST_F(MessageBoxTest, InputDialogReportsButtonsCustomCodesAndTheTextAtClosing) {
  VexoInputDialog dlg(false, &receiver,
                      SLOT(InputChosen(int, const QString&, const MessageRef&, int, int)),
                      "Rename", "New name:", "Mixer 1");
  ASSERT_EQ(0, dlg.AddCustomButton("Default", 17));
  ASSERT_EQ(0, dlg.AddCustomButton("Clear", 18));
  EXPECT_EQ("Mixer 1", dlg.GetLineEdit()->selectedText());
  struct Case {
    const char* how;
    int expected;
  };
  const Case cases[] = {{"custom17", 17}, {"ok", 1},      {"custom18", 18},
                        {"cancel", 0},    {"escape", 0},  {"return", 1},
                        {"close", 0}};
  auto buttons = dlg.findChildren<QPushButton*>();
  QPushButton* custom17 = nullptr;
  QPushButton* custom18 = nullptr;
  for (QPushButton* b : buttons) {
    if (b->text() == "Default") custom17 = b;
    if (b->text() == "Clear") custom18 = b;
  }
  ASSERT_TRUE(custom17 && custom18);
  int n = 0;
  for (const Case& c : cases) {
    dlg.Go(n, 100 + n, msg);
    // Set after Go, so the answer has to hold the text at closing, not the one at opening.
    dlg.GetLineEdit()->setText(QString("text %1").arg(n));
    const std::string how = c.how;
    if (how == "custom17") custom17->click();
    if (how == "custom18") custom18->click();
    if (how == "ok") dlg.GetOkayButton()->click();
    if (how == "cancel") dlg.GetCancelButton()->click();
    if (how == "escape") Press(&dlg, Qt::Key_Escape);
    if (how == "return") Press(dlg.GetLineEdit(), Qt::Key_Return);
    if (how == "close") dlg.close();
    ASSERT_EQ(size_t(n + 1), receiver.answers.size()) << c.how;
    const auto& got = receiver.answers.back();
    EXPECT_EQ(c.expected, got.code) << c.how;
    EXPECT_EQ(QString("text %1").arg(n), got.text) << c.how;
    EXPECT_EQ(n, got.a);
    EXPECT_EQ(100 + n, got.b);
    EXPECT_EQ(msg(), got.msg());
    EXPECT_FALSE(dlg.isVisible());
    n++;
  }
  // Custom buttons sit after OK in the order they were added, Cancel last.
  EXPECT_LT(dlg.GetOkayButton()->x(), custom17->x());
  EXPECT_LT(custom17->x(), custom18->x());
  EXPECT_LT(custom18->x(), dlg.GetCancelButton()->x());
}

// The slot must get the typed text even on Cancel, and the field must be empty right afterwards.
// Clearing before the signal would hand the slot an empty text.
TEST_F(MessageBoxTest, PasswordModeClearsTheFieldOnlyAfterTheAnswerWentOut) {
  QPointer<VexoInputDialog> dlg = new VexoInputDialog(
      true, &receiver, SLOT(InputChosen(int, const QString&, const MessageRef&, int, int)),
      "Log in", "Password for alice:", "");
  dlg->SetPasswordMode(true);
  EXPECT_TRUE(dlg->IsPasswordMode());
  dlg->AddCustomButton("Guest", 5);
  dlg->Go(0, 0, msg);
  dlg->GetLineEdit()->setText("s3cret");
  dlg->grab().save(QDir::current().filePath("VexoInputDialog_password.png"));
  dlg->GetCancelButton()->click();
  ASSERT_EQ(1u, receiver.answers.size());
  EXPECT_EQ(0, receiver.answers[0].code);
  EXPECT_EQ("s3cret", receiver.answers[0].text);
  // Deletion is deferred, so the dialog still exists after the click and its field can be examined
  // until DeletedSoon runs the events.
  ASSERT_FALSE(dlg.isNull());
  EXPECT_TRUE(dlg->GetLineEdit()->text().isEmpty());
  EXPECT_TRUE(DeletedSoon(dlg));

  VexoInputDialog plain(false, nullptr, nullptr, "T", "Name:", "keep");
  plain.SetPasswordMode(false);
  plain.Go(0, 0, msg);
  plain.accept();
  EXPECT_EQ("keep", plain.GetLineEdit()->text());
}

}  // namespace
}  // namespace vexo

#include "VexoMessageBox_test.moc"
