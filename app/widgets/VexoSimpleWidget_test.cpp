/*
 * Checks the base widget against a recording gateway, and the pixmap and label helpers that drawn
 * controls use. The widget tests build KeyedWidget children in a window, drive them with synthetic
 * mouse, drag and clipboard actions, and then read what the gateway or the drag recorder
 * collected. Values are fed straight into the subscriber callback, so no real control point is
 * needed. The helper tests use small generators and label providers that count or record their
 * calls, which makes caching and argument passing visible.
 */
#include "app/widgets/VexoSimpleWidget.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmapCache>
#include <memory>

#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/PixmapGenerator.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Level(int16 ch) { return ControlPointAddress(kInputToken, kz::Level, ch); }

// A base widget with its own data type key that records the flags of every restore.
class KeyedWidget : public VexoSimpleWidget {
 public:
  // Each test picks the type key, because the key decides which drops and pastes a widget takes.
  KeyedWidget(IControlPointValueUpdateGateway* g, QWidget* parent, int32 key,
              bool dragSource = true)
      : VexoSimpleWidget(g, nullptr, parent), key(key), dragSource(dragSource) {
    // Large enough to contain the (5, 5) position that the press tests use.
    resize(40, 20);
  }
  int32 GetDefaultDataTypeKey() const override { return key; }
  bool IsDragSource() const override { return dragSource; }
  status_t SetValueFromArchive(const korvel::Message& archive, uint32 flags) override {
    // Recorded before the base class runs, so a restore that fails is listed too.
    restoreFlags.push_back(flags);
    return VexoSimpleWidget::SetValueFromArchive(archive, flags);
  }
  int32 key;
  bool dragSource;
  std::vector<uint32> restoreFlags;
};

class SimpleWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  // As a fixture member it outlives the windows local to the test bodies, so widgets can still
  // unsubscribe from it while they are destroyed.
  WidgetTestGateway gateway;
};

TEST_F(SimpleWidgetTest, SubscribesOnlyWhileShown) {
  QWidget window;
  auto* w = new KeyedWidget(&gateway, &window, 0);
  // Setting the address while hidden only stores it; the add call has to wait for the show event.
  w->SetBaseAddress(Level(3));
  EXPECT_EQ(0u, gateway.LiveCount(w));
  EXPECT_TRUE(gateway.CallsNamed("add").empty()) << "a widget never shown subscribes nothing";

  // Showing the window also shows its child, whose showEvent then clears the hidden bit.
  window.show();
  EXPECT_EQ(1u, gateway.LiveCount(w));
  EXPECT_EQ(1u, gateway.CallsNamed("add").size());
  EXPECT_EQ(Level(3), gateway.CallsNamed("add")[0].addresses.at(0));

  w->hide();
  EXPECT_EQ(0u, gateway.LiveCount(w));
  w->show();
  EXPECT_EQ(1u, gateway.LiveCount(w));
  EXPECT_EQ(2u, gateway.CallsNamed("add").size());

  // Deleting the child by hand takes it out of the window's child list, so the window does not
  // delete it again, and the gateway can be checked for leftovers while the window still exists.
  delete w;
  EXPECT_TRUE(gateway.live.empty());
  EXPECT_TRUE(gateway.registered.empty());
}

TEST_F(SimpleWidgetTest, EnabledFollowsTheSetRight) {
  QWidget window;
  auto* w = new KeyedWidget(&gateway, &window, 0);
  w->SetBaseAddress(Level(1));
  window.show();
  EXPECT_TRUE(w->isEnabled());
  gateway.SetRight(kAccessRightSetControlPoints, Level(1), false);
  // The test never calls UpdateUserInterface itself, so the change of right must reach the widget
  // through the gateway.
  EXPECT_FALSE(w->isEnabled());
  // Another right on the address does not matter.
  gateway.SetRight(kAccessRightSetControlPoints, Level(1), true);
  gateway.SetRight(9, Level(1), false);
  EXPECT_TRUE(w->isEnabled());
}

TEST_F(SimpleWidgetTest, RightPressStartsADragAtOnceOtherPressesDoNothing) {
  DragRecorder drags;
  PressCountingParent window;
  auto* w = new KeyedWidget(&gateway, &window, 7);
  // Differs from w only in not being a drag source, so a missing drag can have no other cause.
  auto* passive = new KeyedWidget(&gateway, &window, 7, false);
  w->SetBaseAddress(Level(2));
  passive->SetBaseAddress(Level(4));
  window.show();
  // Calls the subscriber callback directly, which gives the widget a value to archive without a
  // delivery through the gateway.
  w->ControlPointValueUpdated(Level(2), FloatValue(0.25f));

  for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton}) {
    SendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), b);
  }
  EXPECT_TRUE(drags.drags.empty());
  EXPECT_EQ(0, window.presses) << "presses on the base are not passed to the parent";
  SendMouse(passive, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  EXPECT_TRUE(drags.drags.empty()) << "a widget that is no drag source starts nothing";

  SendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_EQ(w, drags.sources[0]);
  // The recorded mime data is parsed back as a drop target would do it; key 7 appears there as the
  // text "s7".
  DragOpData op(kDragOpEnter, *drags.drags[0]);
  EXPECT_STREQ("s7", op.typeKey.Cstr());
  // Only the separator is checked, so the wording on either side of it may change.
  EXPECT_TRUE(drags.drags[0]->text().contains(QStringLiteral(": ")));
}

TEST_F(SimpleWidgetTest, DropsTakeTheirOwnKeyOnly) {
  DragRecorder drags;
  QWidget window;
  auto* source = new KeyedWidget(&gateway, &window, 16);
  auto* same = new KeyedWidget(&gateway, &window, 16);
  // Key 3 against the source's key 16: only the keys differ in kind, since all three widgets are
  // bound to the same sort of control point.
  auto* other = new KeyedWidget(&gateway, &window, 3);
  source->SetBaseAddress(Level(0));
  same->SetBaseAddress(Level(1));
  other->SetBaseAddress(Level(2));
  window.show();
  source->ControlPointValueUpdated(Level(0), FloatValue(0.75f));
  SendMouse(source, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  const QMimeData* mime = drags.drags[0].get();

  EXPECT_FALSE(SendDragEnter(other, mime)) << "another type key is refused at drag enter";
  EXPECT_TRUE(SendDragEnter(same, mime));
  // Clears what showing and entering recorded, so the count below covers the drop alone.
  gateway.calls.clear();
  EXPECT_TRUE(SendDrop(same, mime));
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Level(1), gateway.Sends()[0].addresses.at(0));
  // The value went through archive and mime data and must come out unchanged, sent to the target's
  // address and not to the source's.
  EXPECT_EQ(FloatValue(0.75f), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(same, gateway.Sends()[0].originator);
  // Exactly one restore, with flags 0; a paste uses kPasteArchiveFlags instead. The braces build a
  // vector of one element, not an empty one.
  EXPECT_EQ(std::vector<uint32>{0}, same->restoreFlags);
}

TEST_F(SimpleWidgetTest, CopyAndPasteCarryTheDragData) {
  DragRecorder drags;
  QWidget window;
  auto* source = new KeyedWidget(&gateway, &window, 16);
  auto* target = new KeyedWidget(&gateway, &window, 16);
  source->SetBaseAddress(Level(0));
  target->SetBaseAddress(Level(1));
  window.show();
  source->ControlPointValueUpdated(Level(0), FloatValue(0.5f));

  // Output arguments the call requires; the test looks only at the returned action bits.
  uint32 selected = 0, marked = 0;
  EXPECT_TRUE(source->GetAvailableClipboardActions(selected, marked) & kClipboardActionCopy);
  ASSERT_EQ(korvel::B_NO_ERROR, source->CopyRequested());
  // Drags the same unchanged value, so its bytes can be compared with those copied to the
  // clipboard.
  SendMouse(source, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(nullptr, clip);
  EXPECT_EQ(drags.drags[0]->data(VT4_DRAG_DROP_MIME_TYPE), clip->data(VT4_DRAG_DROP_MIME_TYPE));

  EXPECT_TRUE(target->GetAvailableClipboardActions(selected, marked) & kClipboardActionPaste);
  gateway.calls.clear();
  ASSERT_EQ(korvel::B_NO_ERROR, target->PasteRequested());
  EXPECT_EQ(std::vector<uint32>{kPasteArchiveFlags}, target->restoreFlags);
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Level(1), gateway.Sends()[0].addresses.at(0));
  // A second paste of the same value sends nothing.
  ASSERT_EQ(korvel::B_NO_ERROR, target->PasteRequested());
  // The calls are not cleared between the two pastes, so the count stays at 1 only if the second
  // one sent nothing.
  EXPECT_EQ(1u, gateway.Sends().size());
}

// Draws a plain picture and counts the drawings.
class CountingGenerator : public IPixmapGenerator {
 public:
  status_t DrawPixmap(const korvel::String& key, QPixmap& pm) const override {
    // Counted before the failure check, so failed attempts show up in the total as well.
    draws++;
    if (key == "fail") return korvel::B_ERROR;
    pm.fill(Qt::green);
    return korvel::B_NO_ERROR;
  }
  mutable int draws = 0;
};

TEST_F(SimpleWidgetTest, GetPixmapDrawsOncePerKeyAndSize) {
  // QPixmapCache is shared by the whole process; an entry left by another test could stand in for
  // a drawing and spoil the counts.
  QPixmapCache::clear();
  CountingGenerator g;
  QPixmap pm;
  ASSERT_EQ(korvel::B_NO_ERROR, g.GetPixmap("a", 10, 8, pm));
  EXPECT_EQ(QSize(10, 8), pm.size());
  ASSERT_EQ(korvel::B_NO_ERROR, g.GetPixmap("a", 10, 8, pm));
  EXPECT_EQ(1, g.draws);
  ASSERT_EQ(korvel::B_NO_ERROR, g.GetPixmap("a", 11, 8, pm));
  EXPECT_EQ(2, g.draws) << "the size is part of the cache key";
  ASSERT_EQ(korvel::B_NO_ERROR, g.GetPixmap("b", 10, 8, pm));
  EXPECT_EQ(3, g.draws);

  // A copy of a QPixmap keeps the same cacheKey until one of them is changed, so equal keys below
  // prove that pm was not touched.
  const QPixmap before = pm;
  struct Bad {
    int w, h;
  } bad[] = {{0, 8}, {8, 0}, {-1, 5}};
  for (const auto& b : bad) {
    EXPECT_EQ(korvel::B_ERROR, g.GetPixmap("a", b.w, b.h, pm)) << b.w << "x" << b.h;
    EXPECT_EQ(before.cacheKey(), pm.cacheKey()) << "out is left alone";
  }
  // Still 3: the bad sizes were refused before DrawPixmap was called.
  EXPECT_EQ(3, g.draws);
  EXPECT_EQ(korvel::B_ERROR, g.GetPixmap("fail", 4, 4, pm));
  EXPECT_EQ(korvel::B_ERROR, g.GetPixmap("fail", 4, 4, pm));
  EXPECT_EQ(5, g.draws) << "a failed drawing is not cached";
}

// Three labels at 5, 15 and 25 pixels along either axis.
class ThreeLabels : public ILabelInfoProvider {
 public:
  using ILabelInfoProvider::ILabelInfoProvider;
  // The axis number is ignored, so differences between axes in the results come from the caller's
  // coordinate mapping alone. Label 2, for example, is at 5 + 10 * 2 = 25.
  status_t GetNthLabelInfoAux(unsigned long, unsigned long n, int length, QString& label,
                              int& position) const override {
    lengths.push_back(length);
    if (n >= 3) return korvel::B_ERROR;
    label = QString::number(n);
    position = 5 + 10 * static_cast<int>(n);
    return korvel::B_NO_ERROR;
  }
  mutable std::vector<int> lengths;
};

TEST_F(SimpleWidgetTest, LabelPositionsComeInTheAskingWidgetsCoordinates) {
  QWidget window;
  window.resize(200, 200);
  auto* scale = new QWidget(&window);
  scale->setGeometry(30, 40, 20, 100);
  auto* axis = new QWidget(&window);
  // The scale's origin (30, 40) minus this widget's origin (10, 15) gives the offsets the cases
  // expect: 20 across and 25 down.
  axis->setGeometry(10, 15, 20, 100);
  window.show();
  ThreeLabels labels(scale);
  struct Case {
    unsigned long axis;
    unsigned long n;
    int want;
  } cases[] = {{0, 0, 5 + 20}, {0, 2, 25 + 20}, {1, 1, 15 + 25}, {2, 0, 5 + 25}};
  for (const auto& c : cases) {
    QString label;
    int pos = -1;
    ASSERT_EQ(korvel::B_NO_ERROR, labels.GetNthLabelInfo(axis, c.axis, c.n, 77, label, pos));
    EXPECT_EQ(c.want, pos) << "axis " << c.axis << " label " << c.n;
    EXPECT_EQ(QString::number(c.n), label);
  }
  QString label;
  int pos = 123;
  // Label 3 is past the last one, and a failed lookup must leave the position at 123.
  EXPECT_EQ(korvel::B_ERROR, labels.GetNthLabelInfo(axis, 0, 3, 77, label, pos));
  EXPECT_EQ(123, pos);
  // Includes the failed lookup, because the length is recorded before the range check.
  for (int l : labels.lengths) EXPECT_EQ(77, l);
}

}  // namespace
}  // namespace testing
}  // namespace vexo
