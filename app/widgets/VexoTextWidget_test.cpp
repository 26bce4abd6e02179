/*
 * Drives the text widget through simulated keys, mouse events and gateway deliveries, then checks
 * what it sends, shows and draws. The fixture's Field makes a visible widget with a delivered
 * value and clears the gateway's record, so Sends() holds what the test itself caused. Drawing is
 * checked through the picture key and the pixmap cache, the route that painting takes. Since that
 * cache is shared by the whole process, tests that depend on fresh drawings clear it first.
 */
#include "app/widgets/VexoTextWidget.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// Tests tell fields apart by channel alone; the rest of the address is fixed.
ControlPointAddress Level(int16 ch) { return ControlPointAddress(kInputToken, kz::Level, ch); }

// Counts its drawings.
class CountingTextWidget : public VexoTextWidget {
 public:
  using VexoTextWidget::VexoTextWidget;
  status_t DrawPixmap(const korvel::String& key, QPixmap& pm) const override {
    draws++;
    return VexoTextWidget::DrawPixmap(key, pm);
  }
  // Mutable because DrawPixmap is const and still has to count.
  mutable int draws = 0;
};

// Members are built in order of declaration and destroyed in reverse, and the order here matters:
// the application exists before the window, and the window with its fields goes before the gateway
// they use.
class TextWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    window.resize(300, 200);
  }
  // A shown float field on (Input, Level, ch) over -20 to 20 in steps of 0.5, showing value.
  VexoTextWidget* Field(int16 ch = 0,
                        const ControlPointValueNormalizerRef& n = FloatRange(-20, 20, 0.5f),
                        const ControlPointValue& value = FloatValue(12.5f)) {
    // The window owns the field, so a test deletes it only when the address or position is needed
    // again.
    auto* w = new CountingTextWidget(&gateway, nullptr, &window);
    // Fields are 24 high at a pitch of 30, so those on different channels do not overlap.
    w->setGeometry(10, 10 + 30 * ch, 80, 24);
    w->SetNormalizer(n);
    w->SetBaseAddress(Level(ch));
    window.show();
    w->show();
    gateway.Deliver(Level(ch), value);
    // Drops what setting up and the first delivery recorded, so counts in the tests start at 0.
    gateway.calls.clear();
    return w;
  }
  std::vector<GatewayCall> Sends() const { return gateway.Sends(); }

  // A QWidget may not be constructed before the application object, and SetUp runs too late for
  // the window member.
  bool app = (TestApplication(), true);  // before the window
  WidgetTestGateway gateway;
  QWidget window;
};

// Each string is typed one key at a time, so a row shows how later characters act on the entry so
// far. "01" on a boolean first gives "false" and then "true", and "3.5-+" passes through "-3.5"
// before ending as "+3.5".
TEST_F(TextWidgetTest, TypingBuildsTheEntryByFieldKind) {
  struct Case {
    const char* what;
    ControlPointValue lo, hi;
    const char* typed;
    const char* entry;
  } cases[] = {
      {"float digits", FloatValue(-20), FloatValue(20), "3", "3"},
      {"float point", FloatValue(-20), FloatValue(20), "3.5", "3.5"},
      {"second point ignored", FloatValue(-20), FloatValue(20), "3.5.", "3.5"},
      {"minus in front", FloatValue(-20), FloatValue(20), "3.5-", "-3.5"},
      {"plus replaces minus", FloatValue(-20), FloatValue(20), "3.5-+", "+3.5"},
      {"letters and blanks ignored", FloatValue(-20), FloatValue(20), "1a 2", "12"},
      {"int ignores points letters blanks", Int32Value(0), Int32Value(100), "1.2a 3", "123"},
      {"bool t", Bool(false), Bool(true), "t", "true"},
      {"bool T", Bool(false), Bool(true), "T", "true"},
      {"bool 1", Bool(false), Bool(true), "01", "true"},
      {"bool f", Bool(false), Bool(true), "tf", "false"},
      {"bool 0", Bool(false), Bool(true), "0", "false"},
      {"bool space toggles", Bool(false), Bool(true), "f ", "true"},
      {"bool space toggles back", Bool(false), Bool(true), "t ", "false"},
  };
  for (const auto& c : cases) {
    auto* w = Field(0, TypedRange(c.lo, c.hi), c.lo);
    Type(w, QString::fromLatin1(c.typed));
    EXPECT_EQ(QString::fromLatin1(c.entry), w->GetEntryText()) << c.what;
    EXPECT_TRUE(Sends().empty()) << c.what << ": typing sends nothing";
    // The next case makes another field on the same address, so this one has to go first.
    delete w;
  }
}

// "35" on a range of -20 to 20 leaves as 20, and the shown text follows the limited value, not the
// typed one. Escape clears the entry without a send and without touching the shown text.
TEST_F(TextWidgetTest, ReturnSendsTheLimitedValueAndEscapeRestores) {
  auto* w = Field();
  EXPECT_EQ(QStringLiteral("12.50"), w->GetShownText());
  QSignalSpy changed(w, &VexoTextWidget::UserChangedValue);
  Type(w, QStringLiteral("35"));
  EXPECT_TRUE(w->GetPictureKey().Cstr() != nullptr);
  SendKey(w, Qt::Key_Return);
  ASSERT_EQ(1u, Sends().size());
  EXPECT_EQ(FloatValue(20.0f), Sends()[0].values.at(0));
  EXPECT_EQ(Level(0), Sends()[0].addresses.at(0));
  EXPECT_EQ(QStringLiteral("20.00"), w->GetShownText());
  EXPECT_FALSE(w->HasEntry());
  EXPECT_EQ(1, changed.count());

  Type(w, QStringLiteral("-3.5"));
  SendKey(w, Qt::Key_Escape);
  EXPECT_FALSE(w->HasEntry());
  EXPECT_EQ(1u, Sends().size()) << "Escape sends nothing";
  EXPECT_EQ(QStringLiteral("20.00"), w->GetShownText());

  Type(w, QStringLiteral("-3.5"));
  SendKey(w, Qt::Key_Enter);
  ASSERT_EQ(2u, Sends().size());
  EXPECT_EQ(FloatValue(-3.5f), Sends()[1].values.at(0));
}

// Signs and points alone are accepted as typing but stand for no number, so GetValueFromString
// yields an unset value and the send is skipped.
TEST_F(TextWidgetTest, EmptyOrUnparsableNumericEntriesSendNothing) {
  const char* entries[] = {"", "-", "+", ".", "-."};
  auto* w = Field();
  for (const char* e : entries) {
    // Made anew in each round, so the expected count stays 1.
    QSignalSpy changed(w, &VexoTextWidget::UserChangedValue);
    w->SimulateUserEnteredString(QString::fromLatin1(e), true);
    EXPECT_TRUE(Sends().empty()) << '"' << e << '"';
    EXPECT_EQ(QStringLiteral("12.50"), w->GetShownText()) << e;
    EXPECT_FALSE(w->HasEntry());
    EXPECT_EQ(1, changed.count()) << "the entry is still closed";
  }
  // Backspace empties the entry without ending it; Return then sends nothing either.
  Type(w, QStringLiteral("7"));
  // Chopping "7" leaves an empty entry that is not null: HasEntry() is true while
  // IsUserEnteringString() is false.
  SendKey(w, Qt::Key_Backspace);
  EXPECT_TRUE(w->HasEntry());
  EXPECT_FALSE(w->IsUserEnteringString());
  SendKey(w, Qt::Key_Return);
  EXPECT_TRUE(Sends().empty());
  EXPECT_FALSE(w->HasEntry());

  // A free-text field sends the empty text.
  auto* name = Field(1, ControlPointValueNormalizerRef(), ControlPointValue("Kick"));
  // A null QString is turned into an empty entry, so it still commits; for text, unlike a number,
  // empty is a valid value.
  name->SimulateUserEnteredString(QString(), true);
  ASSERT_EQ(1u, Sends().size());
  EXPECT_EQ(ControlPointValue(""), Sends()[0].values.at(0));
}

// The large texts exceed what a float can hold, roughly 3.4e38. A send is allowed here as long as
// its value is finite, for instance after limiting to the range.
TEST_F(TextWidgetTest, NoValueThatIsNotFiniteLeaves) {
  auto* w = Field();
  for (const char* e : {"nan", "inf", "-inf", "1e40", "-1e40"}) {
    w->SimulateUserEnteredString(QString::fromLatin1(e), true);
  }
  for (const auto& s : Sends()) {
    for (const auto& v : s.values) EXPECT_TRUE(std::isfinite(v.GetFloat()));
  }
  // A drag range of 0 makes no infinite step either.
  CursorWarpRecorder warps;
  w->SetDragRange(0.0f);
  SendMouse(w, QEvent::MouseButtonPress, QPoint(40, 12), Qt::LeftButton);
  // The first move sets the drag origin; the next, 10 pixels higher, divides by the drag range of
  // 0 and must end at the limit.
  SendMouse(w, QEvent::MouseMove, QPoint(40, 12), Qt::LeftButton);
  SendMouse(w, QEvent::MouseMove, QPoint(40, 2), Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, QPoint(40, 2), Qt::LeftButton);
  for (const auto& s : Sends()) {
    for (const auto& v : s.values) EXPECT_TRUE(std::isfinite(v.GetFloat()));
  }
}

TEST_F(TextWidgetTest, FocusOutAndPageChangesCommitWithoutResend) {
  ScopedModifiers held(0);
  auto* w = Field();
  auto* other = Field(1);
  w->setFocus();
  Type(w, QStringLiteral("4"));
  other->setFocus();
  // Sent by hand because real focus changes depend on the window being active. If setFocus has
  // already committed the entry, this second event finds none and sends nothing, so the count
  // stays 1 either way.
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(w, &out);
  ASSERT_EQ(1u, Sends().size());
  EXPECT_EQ(FloatValue(4.0f), Sends()[0].values.at(0));

  // With a gang modifier held, Return sends an equal value again; a focus out does not.
  held.bits = 2;
  Type(w, QStringLiteral("4"));
  SendKey(w, Qt::Key_Return);
  const size_t afterReturn = Sends().size();
  EXPECT_EQ(2u, afterReturn);
  Type(w, QStringLiteral("4"));
  QApplication::sendEvent(w, &out);
  EXPECT_EQ(afterReturn, Sends().size());
  held.bits = 0;

  // A page change sends the entry to the address it was typed for.
  w->SetPageDelta(0, ControlPointAddress(0, 0, 1));
  gateway.calls.clear();
  Type(w, QStringLiteral("6"));
  const PageIndexOffsets next(5, 0, 0);
  w->PagesChanged(next);
  // The send carries the old address and the subscription has the new one, which holds only if the
  // entry is committed before the base class changes pages.
  ASSERT_EQ(1u, Sends().size());
  EXPECT_EQ(Level(0), Sends()[0].addresses.at(0));
  EXPECT_EQ(FloatValue(6.0f), Sends()[0].values.at(0));
  EXPECT_EQ(Level(5), w->GetSubscribedAddress());
}

TEST_F(TextWidgetTest, ALocalChangeAbandonsAnEntryAnotherDoesNot) {
  // Sends come back to the subscribers, so what field a commits also reaches field b on the same
  // address.
  gateway.echoSends = true;
  auto* a = Field(0);
  auto* b = new VexoTextWidget(&gateway, nullptr, &window);
  b->SetNormalizer(FloatRange(-20, 20, 0.5f));
  b->SetBaseAddress(Level(0));
  b->show();
  Type(b, QStringLiteral("9"));
  // Delivered as not local, so UpdateUserInterface leaves the entry alone.
  gateway.Deliver(Level(0), FloatValue(1.0f), false);
  EXPECT_EQ(QStringLiteral("9"), b->GetEntryText()) << "a change from elsewhere keeps the entry";
  a->SimulateUserEnteredString(QStringLiteral("2"), true);
  EXPECT_FALSE(b->HasEntry()) << "a change made by this console abandons it";
  EXPECT_EQ(QStringLiteral("2.00"), b->GetShownText());
}

// From 12.5 in steps of 0.5, one step up gives 13 and two down give 12, with a send for each. The
// jump keys differ: they fill the entry and send nothing until Return.
TEST_F(TextWidgetTest, StepsAndExtremes) {
  auto* w = Field();
  QSignalSpy changed(w, &VexoTextWidget::UserChangedValue);
  SendKey(w, Qt::Key_PageUp);
  ASSERT_EQ(1u, Sends().size());
  EXPECT_EQ(FloatValue(13.0f), Sends()[0].values.at(0));
  SendKey(w, Qt::Key_PageDown);
  SendKey(w, Qt::Key_PageDown);
  ASSERT_EQ(3u, Sends().size());
  EXPECT_EQ(FloatValue(12.0f), Sends()[2].values.at(0));
  EXPECT_EQ(QStringLiteral("12.00"), w->GetShownText());

  gateway.Deliver(Level(0), FloatValue(20.0f));
  gateway.calls.clear();
  changed.clear();
  // 20.5 is limited back to 20, which is already held, so nothing goes out; the signal still
  // reports the key.
  SendKey(w, Qt::Key_PageUp);
  EXPECT_TRUE(Sends().empty()) << "at the top, the same value is not sent again";
  EXPECT_EQ(1, changed.count());

  struct Case {
    int key;
    const char* text;
    const char* entry;
    float sent;
  } cases[] = {{Qt::Key_Home, "", "0.00", 0.0f},
               {Qt::Key_Z, "z", "0.00", 0.0f},
               {Qt::Key_End, "", "-20.00", -20.0f},
               {Qt::Key_N, "N", "-20.00", -20.0f},
               {Qt::Key_X, "x", "20.00", 20.0f}};
  for (const auto& c : cases) {
    // Starting from 5 keeps the held value different from each target, and Home and Z, which both
    // give 0, do not depend on one another.
    gateway.Deliver(Level(0), FloatValue(5.0f));
    gateway.calls.clear();
    SendKey(w, c.key, QString::fromLatin1(c.text));
    EXPECT_EQ(QString::fromLatin1(c.entry), w->GetEntryText()) << c.entry;
    EXPECT_TRUE(Sends().empty()) << "nothing before Return";
    SendKey(w, Qt::Key_Return);
    ASSERT_EQ(1u, Sends().size()) << c.entry;
    EXPECT_EQ(FloatValue(c.sent), Sends()[0].values.at(0));
  }
}

// With a null range, steps and extremes return before doing anything. The keys are still consumed
// and create no entry.
TEST_F(TextWidgetTest, WithoutANormalizerSteppingAndDraggingDoNothing) {
  CursorWarpRecorder warps;
  auto* w = Field(0, ControlPointValueNormalizerRef(), ControlPointValue("Kick"));
  QSignalSpy changed(w, &VexoTextWidget::UserChangedValue);
  for (int key : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End}) SendKey(w, key);
  SendMouse(w, QEvent::MouseButtonPress, QPoint(40, 12), Qt::LeftButton);
  // This move sets the origin and the next one drags, so UserChangedValue comes once, not twice.
  SendMouse(w, QEvent::MouseMove, QPoint(40, 12), Qt::LeftButton);
  SendMouse(w, QEvent::MouseMove, QPoint(40, 2), Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, QPoint(40, 2), Qt::LeftButton);
  EXPECT_TRUE(Sends().empty());
  EXPECT_FALSE(w->HasEntry());
  EXPECT_EQ(1, changed.count()) << "a drag still reports a user change";

  // A double click edits the shown text of a free-text field.
  SendMouse(w, QEvent::MouseButtonDblClick, QPoint(40, 12), Qt::LeftButton);
  // The double click also starts a press through Qt's default handler; the release ends it and
  // brings the pointer back.
  SendMouse(w, QEvent::MouseButtonRelease, QPoint(40, 12), Qt::LeftButton);
  EXPECT_EQ(QStringLiteral("Kick"), w->GetEntryText());
  // Typing goes on from the end of the copied text, which gives "Kicks".
  Type(w, QStringLiteral("s"));
  SendKey(w, Qt::Key_Return);
  ASSERT_EQ(1u, Sends().size());
  EXPECT_EQ(ControlPointValue("Kicks"), Sends()[0].values.at(0));
}

// With a start of 0.25 and a drag range of 100, 50 pixels up add 0.5. Alt reduces that to 0.05,
// and Alt with Ctrl is back to full speed. The 200-pixel rows would reach 2.25 and -1.75 and stop
// at the ends.
TEST_F(TextWidgetTest, DraggingUpRaisesTheValue) {
  struct Case {
    Qt::KeyboardModifiers mods;
    int up;
    float want;  // normalized
  } cases[] = {{Qt::NoModifier, 50, 0.75f},
               {Qt::AltModifier, 50, 0.30f},
               {Qt::AltModifier | Qt::ControlModifier, 50, 0.75f},
               {Qt::NoModifier, 200, 1.0f},
               {Qt::NoModifier, -200, 0.0f}};
  for (const auto& c : cases) {
    CursorWarpRecorder warps;
    // -10 of -20 to 20 is a quarter of the range.
    auto* w = Field(0, FloatRange(-20, 20, 0.5f), FloatValue(-10.0f));
    w->SetDragRange(100.0f);
    QSignalSpy begin(w, &VexoTextWidget::BeginMouseDrag);
    QSignalSpy end(w, &VexoTextWidget::EndMouseDrag);
    const QPoint at(40, 12);
    SendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, c.mods);
    ASSERT_NE(nullptr, QGuiApplication::overrideCursor());
    EXPECT_EQ(Qt::BlankCursor, QGuiApplication::overrideCursor()->shape());
    // A move at the press point begins the drag without changing the value, so the single send
    // expected below comes from the next move.
    SendMouse(w, QEvent::MouseMove, at, Qt::LeftButton, c.mods);
    EXPECT_EQ(1, begin.count());
    SendMouse(w, QEvent::MouseMove, at - QPoint(0, c.up), Qt::LeftButton, c.mods);
    ASSERT_EQ(1u, Sends().size()) << c.up;
    // Compared in normalized form, because the send carries the raw value: 0.75 on this range is
    // 10.
    const ControlPointValue norm = w->GetNormalizer()->NormalizeValue(Sends()[0].values.at(0));
    EXPECT_NEAR(c.want, norm.GetFloat(), 1e-4) << c.up << " mods " << int(c.mods);
    ASSERT_FALSE(warps.warps.empty());
    EXPECT_EQ(w->mapToGlobal(at), warps.warps.back()) << "the pointer goes back to the origin";

    // The mixer's echo of the field's own address is dropped while the button is held.
    gateway.Deliver(Level(0), FloatValue(-7.0f));
    // The echo is dropped because the button is down; the same delivery after the release is
    // taken.
    EXPECT_NE(FloatValue(-7.0f), w->GetRawValue());
    SendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, c.mods);
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
    EXPECT_EQ(1, end.count());
    gateway.Deliver(Level(0), FloatValue(-7.0f));
    EXPECT_EQ(FloatValue(-7.0f), w->GetRawValue());
    delete w;
    gateway.calls.clear();
  }
}

TEST_F(TextWidgetTest, TheHiddenPointerComesBackWhenTheWidgetGoesMidPress) {
  CursorWarpRecorder warps;
  // Both ways out go through EndPress: hiding calls it from hideEvent, deleting from the
  // destructor.
  for (bool destroy : {false, true}) {
    auto* w = Field();
    SendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, QPoint(5, 5), Qt::LeftButton);
    ASSERT_NE(nullptr, QGuiApplication::overrideCursor());
    if (destroy) {
      delete w;
    } else {
      w->hide();
      EXPECT_FALSE(w->IsMouseDown());
      delete w;
    }
    // The override cursor is application-wide, so one left behind would hide the pointer in other
    // windows as well.
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor()) << (destroy ? "destroyed" : "hidden");
  }
  // A right press is the value drag and never hides the pointer.
  DragRecorder drags;
  auto* w = Field();
  SendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  // The base class handles right presses, so the press state of the text widget stays untouched.
  EXPECT_EQ(1u, drags.drags.size());
  EXPECT_FALSE(w->IsMouseDown());
  EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
}

// Withdrawing the right disables the field, after which typed characters and step keys leave no
// entry and no send. Granting it again enables the field without rebuilding it.
TEST_F(TextWidgetTest, ReadOnlyOrRefusedFieldsIgnoreKeys) {
  auto* w = Field();
  gateway.SetRight(kAccessRightSetControlPoints, Level(0), false);
  EXPECT_FALSE(w->isEnabled());
  Type(w, QStringLiteral("5"));
  SendKey(w, Qt::Key_PageUp);
  EXPECT_FALSE(w->HasEntry());
  EXPECT_TRUE(Sends().empty());
  gateway.SetRight(kAccessRightSetControlPoints, Level(0), true);
  EXPECT_TRUE(w->isEnabled());
}

// A control point may deliver a type that does not match the field's range. Rendering then uses -1
// in place of the level, stepping returns at the type comparison, and typing must come through
// without a crash; no particular result is demanded.
TEST_F(TextWidgetTest, ValuesOfUnexpectedTypesAreSafe) {
  auto* w = Field();
  ControlPointValue point;
  point.SetToDefaultForValueType(CPV_TYPE_POINT);
  ControlPointValue message;
  message.SetToDefaultForValueType(CPV_TYPE_MESSAGE);
  for (const auto& v : {point, message, ControlPointValue("text"), ControlPointValue()}) {
    gateway.Deliver(Level(0), v);
    QPixmap pm(w->size());
    w->render(&pm);
    SendKey(w, Qt::Key_PageUp);
    ASSERT_NO_FATAL_FAILURE(w->SimulateUserEnteredString(QStringLiteral("1"), true));
  }
  // Keys without the prefix and sizes of nothing draw nothing.
  QPixmap pm(10, 10);
  // The literal is split because a hex escape takes in as many hex digits as follow: "\x011" would
  // be read as one character.
  EXPECT_EQ(korvel::B_ERROR, w->DrawPixmap("xx\x01"
                                           "1",
                                           pm));
  EXPECT_EQ(korvel::B_ERROR, w->GetPixmap(w->GetPictureKey(), 0, 10, pm));
  // A short or garbled key still draws.
  for (const char* k : {"tw", "tw\x01", "tw\x01zz\x01\x01\x01",
                        "tw\x01"
                        "1\x01"
                        "1\x01"
                        "1\x01"
                        "9e9"}) {
    // Missing fields are filled with empty ones, which read as 0 or false. In the last key "9e9"
    // lands in the value field and is clamped to 1.
    QPixmap p(12, 12);
    EXPECT_EQ(korvel::B_NO_ERROR, w->DrawPixmap(k, p)) << k;
  }
}

// The colour of a pixel of the widget's picture.
QColor PixelAt(VexoTextWidget* w, int x, int y) {
  QPixmap pm;
  // Goes through the key and the cache, as painting does, so a look that is missing from the key
  // would show up as a stale colour.
  EXPECT_EQ(korvel::B_NO_ERROR, w->GetPixmap(w->GetPictureKey(), w->width(), w->height(), pm));
  return pm.toImage().pixelColor(x, y);
}

// For 80 by 24 pixels and a value in the middle, the horizontal bar ends at column 39 and the
// strip takes columns 1 to 7 from row 13 down. The marker bands cover rows 11 to 14 or columns 33
// to 46. The last row shows that plain wins over vertical.
TEST_F(TextWidgetTest, BarStylesDrawAsSpecified) {
  QPixmapCache::clear();
  const QColor F(200, 0, 0);
  const QColor B(0, 0, 200);
  // The value 0.0 of -20 to 20 sits at the middle.
  struct Case {
    uint32 style;
    QPoint at;
    QColor want;
  } cases[] = {
      {0, {10, 22}, F},  // horizontal bar from the left
      {0, {70, 22}, B},
      {kTextBarVertical, {3, 20}, F},  // level strip at the left, filled from below
      {kTextBarVertical, {3, 3}, B},
      {kTextBarVertical, {20, 22}, B},                  // right of the strip
      {kTextBarVertical | kTextBarMarker, {5, 12}, F},  // band around the middle row
      {kTextBarVertical | kTextBarMarker, {5, 2}, B},
      {kTextBarMarker, {39, 22}, F},  // band around the middle column
      {kTextBarMarker, {5, 3}, B},
      {kTextBarPlain | kTextBarVertical, {3, 20}, B},
  };
  auto* w = Field(0, FloatRange(-20, 20, 0.5f), FloatValue(0.0f));
  w->resize(80, 24);
  // Without a chosen colour the bar would be a mix of the background and grey, and could not be
  // compared with F.
  w->SetForegroundColor(F);
  w->SetBackgroundColor(B);
  for (const auto& c : cases) {
    w->SetBarStyle(c.style);
    EXPECT_EQ(c.want, PixelAt(w, c.at.x(), c.at.y()))
        << "style " << c.style << " at " << c.at.x() << "," << c.at.y();
  }
  // Style 8 tints the background while the value is at its minimum.
  w->SetBarStyle(kTextBarTintAtMinimum);
  const QColor plain = PixelAt(w, 70, 22);
  gateway.Deliver(Level(0), FloatValue(-20.0f));
  // At the minimum the foreground is mixed into the background, so a pixel outside any bar changes
  // too.
  EXPECT_NE(plain, PixelAt(w, 70, 22));
}

// Draws the styles side by side and saves the picture for viewing; what it asserts is that the
// file is written and that an open entry appears in red.
TEST_F(TextWidgetTest, AColumnOfFieldsInEachStyle) {
  QPixmapCache::clear();
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  const uint32 styles[] = {0,
                           kTextBarPlain,
                           kTextBarVertical,
                           kTextBarMarker,
                           kTextBarVertical | kTextBarMarker,
                           kTextBarTintAtMinimum};
  std::vector<VexoTextWidget*> fields;
  int16 ch = 0;
  for (uint32 s : styles) {
    auto* w = new VexoTextWidget(&gateway, nullptr, &column);
    w->SetNormalizer(FloatRange(-20, 20, 0.5f));
    w->SetBaseAddress(Level(ch));
    w->SetBarStyle(s);
    w->SetMaxString(QStringLiteral("-88.88"));
    layout->addWidget(w);
    fields.push_back(w);
    ch++;
  }
  column.show();
  for (size_t i = 0; i < fields.size(); i++) {
    // Spreads the levels from -20 in steps of 7, so the bars differ; the tinted style, last, gets
    // 15 and is shown untinted.
    gateway.Deliver(Level(static_cast<int16>(i)), FloatValue(-20.0f + 7.0f * i));
  }
  Type(fields[2], QStringLiteral("-3.5"));
  const QPixmap shot = column.grab();
  EXPECT_TRUE(shot.save(ScreenshotPath(QStringLiteral("text-widget-styles.png"))));
  // The entry is drawn in red.
  const QImage img = fields[2]->grab().toImage();
  bool red = false;
  for (int y = 0; y < img.height(); y++) {
    // Looks for the exact pen colour, since smoothed glyph edges have other shades.
    for (int x = 0; x < img.width(); x++) red |= (img.pixelColor(x, y) == QColor(Qt::red));
  }
  EXPECT_TRUE(red);
}

TEST_F(TextWidgetTest, EqualFieldsDrawOnce) {
  QPixmapCache::clear();
  // The cast holds because Field makes a CountingTextWidget in each case.
  auto* a = static_cast<CountingTextWidget*>(Field(0, FloatRange(-20, 20), FloatValue(3.0f)));
  auto* b = static_cast<CountingTextWidget*>(Field(1, FloatRange(-20, 20), FloatValue(3.0f)));
  // The cache looks up by size as well as by key, so differing sizes would be drawn separately.
  b->resize(a->size());
  EXPECT_EQ(a->GetPictureKey(), b->GetPictureKey());
  (void)a->grab();
  (void)b->grab();
  // Summed because it does not matter which of the two was painted first.
  EXPECT_EQ(1, a->draws + b->draws);
  // Another font or another colour set gives another picture.
  QFont big = a->font();
  big.setPointSize(big.pointSize() + 3);
  b->SetDrawFont(big);
  // The draw font is part of the key, in its size field as well as in its text form.
  EXPECT_NE(a->GetPictureKey(), b->GetPictureKey());
}

// The first and last columns holding text (pixels far from the background).
std::pair<int, int> TextColumns(const QImage& img, const QColor& bg) {
  int first = -1, last = -1;
  // Two pixels are left out at each edge so that the frame, which is two pixels wide with focus,
  // is not taken for text.
  for (int x = 2; x < img.width() - 2; x++) {
    for (int y = 2; y < img.height() - 2; y++) {
      const QColor c = img.pixelColor(x, y);
      // The channel differences are added up: black on white gives 765, while faint glyph edges
      // stay below 200 and are passed over. If no pixel qualifies, both columns are -1.
      if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) +
              std::abs(c.blue() - bg.blue()) >
          200) {
        if (first < 0) first = x;
        last = x;
      }
    }
  }
  return {first, last};
}

// At a width of 60 the text area covers columns 3 to 56. The long text overflows it, so it reaches
// the right side in both states, and the first column shows that the shown text keeps its
// beginning.
TEST_F(TextWidgetTest, AWideCentredTextIsAlignedToItsStartOrWhileTypingItsEnd) {
  QPixmapCache::clear();
  auto* w = Field(0, ControlPointValueNormalizerRef(), ControlPointValue("WWWWWWWWWWWWWWWW"));
  w->resize(60, 24);
  // A bar would differ from the background and be counted as text.
  w->SetBarStyle(kTextBarPlain);
  w->SetBackgroundColor(Qt::white);
  w->SetAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  QPixmap pm;
  ASSERT_EQ(korvel::B_NO_ERROR, w->GetPixmap(w->GetPictureKey(), 60, 24, pm));
  auto shown = TextColumns(pm.toImage(), Qt::white);
  EXPECT_LE(shown.first, 4) << "left-aligned";
  EXPECT_GE(shown.second, 54);
  // Opens the entry with the long shown text, so the typed X is appended to something that is
  // already too wide.
  SendMouse(w, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  Type(w, QStringLiteral("X"));
  ASSERT_EQ(korvel::B_NO_ERROR, w->GetPixmap(w->GetPictureKey(), 60, 24, pm));
  auto typing = TextColumns(pm.toImage(), Qt::white);
  EXPECT_GE(typing.second, 54) << "right-aligned while typing";
  EXPECT_NE(shown, typing);
  // A narrow text stays centred.
  w->SimulateUserEnteredString(QStringLiteral("W"), true);
  ASSERT_EQ(korvel::B_NO_ERROR, w->GetPixmap(w->GetPictureKey(), 60, 24, pm));
  auto centred = TextColumns(pm.toImage(), Qt::white);
  EXPECT_GT(centred.first, 15);
  EXPECT_LT(centred.second, 45);
}

TEST_F(TextWidgetTest, SizesFollowTheTemplateAndFontsNeverShrink) {
  auto* w = Field();
  w->SetMaxString(QStringLiteral("-88.88"));
  w->SetBarStyle(kTextBarVertical);
  // Computed from the real font, because text widths differ between systems; 6 is the margin of 3
  // pixels on both sides.
  const int W = GetStringWidth(w->GetDrawFont(), QStringLiteral("-88.88")) + 6;
  EXPECT_EQ(W + W / 10 + 2, w->minimumSizeHint().width());
  EXPECT_EQ(w->minimumSizeHint(), w->sizeHint());
  w->SetBarStyle(0);
  EXPECT_EQ(W, w->minimumSizeHint().width());
  // Without a template the range's widest text sizes it.
  w->SetMaxString(QString());
  // "-20.00" has six characters, and six eights are wider than that text or the five eights made
  // for "20.00".
  EXPECT_EQ(QStringLiteral("888888"), w->GetDefaultMaxString());

  // QFontInfo gives the pixel size really in use, even when the font was sized in points.
  const int widgetPx = QFontInfo(w->font()).pixelSize();
  // Leaves 4 by 2 pixels for the text, so the computed size falls below the widget font's and the
  // lower limit applies.
  w->resize(10, 8);
  (void)w->SetDrawFontToFitString(QStringLiteral("12.50"));
  EXPECT_GE(w->GetDrawFont().pixelSize(), widgetPx);
  w->resize(400, 200);
  EXPECT_TRUE(w->SetDrawFontToFitString(QStringLiteral("12.50")));
  EXPECT_GT(w->GetDrawFont().pixelSize(), widgetPx);
  // The fit is computed from the widget's font and not from the present draw font, so a repeated
  // call reaches the same size and reports no change.
  EXPECT_FALSE(w->SetDrawFontToFitString(QStringLiteral("12.50")));
}

// The pasted text holds three values, which go to the three lowest channels that accept input: 2,
// 4 and 5. Creation order plays no part, channel 9 is passed over for want of rights, and channel
// 7 gets nothing because the values have run out.
TEST_F(TextWidgetTest, AFrameWithTextPasteFillsItsLowestAddressedFields) {
  VexoWidgetFrame frame(QStringLiteral("Levels"), &window);
  auto* layout = new QVBoxLayout(&frame);
  // Made out of address order; channel 9 is refused, so it takes no text.
  const int16 channels[] = {7, 2, 9, 5, 4};
  std::vector<VexoTextWidget*> fields;
  for (int16 ch : channels) {
    auto* w = new VexoTextWidget(&gateway, nullptr, &frame);
    w->SetNormalizer(FloatRange(-20, 20, 0.5f));
    w->SetBaseAddress(Level(ch));
    layout->addWidget(w);
    fields.push_back(w);
  }
  gateway.SetRight(kAccessRightSetControlPoints, Level(9), false);
  window.show();
  frame.show();
  for (int16 ch : channels) gateway.Deliver(Level(ch), FloatValue(0.0f));
  gateway.calls.clear();
  // A comma with a blank and a semicolon both separate values here.
  QGuiApplication::clipboard()->setText(QStringLiteral("1, 2;3"));
  uint32 selected = 0, marked = 0;
  EXPECT_EQ(0u, frame.GetAvailableClipboardActions(selected, marked) & kClipboardActionPaste);
  EXPECT_EQ(korvel::B_ERROR, frame.PasteRequested()) << "text paste is off";
  EXPECT_TRUE(Sends().empty());

  // Pasting is off until a frame is told otherwise, so the same clipboard text that was refused
  // above is now taken.
  frame.SetTextPasteEnabled(true);
  ASSERT_EQ(korvel::B_NO_ERROR, frame.PasteRequested());
  ASSERT_EQ(3u, Sends().size());
  const std::pair<int16, float> want[] = {{2, 1.0f}, {4, 2.0f}, {5, 3.0f}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(Level(want[i].first), Sends()[i].addresses.at(0));
    EXPECT_EQ(FloatValue(want[i].second), Sends()[i].values.at(0));
  }
  EXPECT_EQ(QStringLiteral("0.00"), fields[0]->GetShownText()) << "channel 7 is left alone";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
