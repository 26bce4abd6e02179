/*
 * Covers window positions and widget values on real Qt widgets. The position tests save from one
 * window or build an archive by hand, restore into another widget, and compare position and size.
 * The value tests use a small tree of Holder widgets, some directly below the root, one in a plain
 * box and one below another holder, to pin down the order of entries and the movement of the
 * shared index.
 */
#include "app/qtsupport/WidgetArchives.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <vector>

#include "app/gateways/ArchivableControlPointValueHolder.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/util/Rect.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::Rect;

class WindowPosition : public ::testing::Test {
 protected:
  // The application object must exist before a test body makes its first widget.
  void SetUp() override { (void)testing::TestApplication(); }
  QRect Avail() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowPosition, AWindowRoundTripsItsGeometry) {
  QWidget window;
  window.setGeometry(10, 20, 300, 200);
  window.show();
  Message archive;
  ASSERT_EQ(0, SaveWindowPositionToArchive(&window, archive));
  Rect g;
  ASSERT_EQ(0, archive.FindRect("geometry", g));
  const QPoint frame = window.frameGeometry().topLeft();
  // The right and bottom edges are the frame's origin plus the client size, not the frame's own
  // far edges.
  EXPECT_EQ(float(frame.x()), g.left());
  EXPECT_EQ(float(frame.y()), g.top());
  EXPECT_EQ(float(frame.x() + 300), g.right());
  EXPECT_EQ(float(frame.y() + 200), g.bottom());
  EXPECT_FALSE(archive.HasName("screen")) << "one screen is one virtual desktop";

  QDialog dialog;
  // Starts with another position and size, so that a restore doing nothing would fail the checks
  // below.
  dialog.setGeometry(400, 300, 50, 60);
  ASSERT_EQ(0, RestoreWindowPositionFromArchive(&dialog, archive, false, true));
  EXPECT_EQ(window.frameGeometry().topLeft(), dialog.frameGeometry().topLeft());
  EXPECT_EQ(QSize(300, 200), dialog.size());
}

TEST_F(WindowPosition, RestoreRoundsBoundsAndCentresAsStated) {
  // Row one rounds halves away from zero, -0.5 to -1 and 0.5 to 1. Row two holds 100 by 50, raised
  // to the minimum 120 by 80. Row three is cut to the maximum. Row four moves the window but keeps
  // its 150 by 150.
  const struct {
    Rect stored;
    bool restoreSize;
    QPoint at;
    QSize size;
  } cases[] = {
      {Rect(-0.5f, 0.5f, 299.5f, 200.5f), true, QPoint(-1, 1), QSize(300, 200)},
      {Rect(10.4f, 20.6f, 110.4f, 70.6f), true, QPoint(10, 21), QSize(120, 80)},  // minimum
      {Rect(0, 0, 5000, 4000), true, QPoint(0, 0), QSize(800, 600)},             // maximum
      {Rect(30, 40, 330, 240), false, QPoint(30, 40), QSize(150, 150)},
  };
  for (const auto& c : cases) {
    QWidget w;
    w.setMinimumSize(120, 80);
    w.setMaximumSize(800, 600);
    w.setGeometry(500, 500, 150, 150);
    Message archive;
    archive.AddRect("geometry", c.stored);
    // The desktop is asked for, but the archive has no "desktop" entry, so that step is passed
    // over.
    ASSERT_EQ(0, RestoreWindowPositionFromArchive(&w, archive, true, c.restoreSize));
    EXPECT_EQ(c.at, w.pos()) << c.stored.left();
    EXPECT_EQ(c.size, w.size()) << c.stored.left();
  }
  // Off every screen: centred on the default screen's available area.
  QWidget w;
  Message archive;
  // 200 by 100, far from any screen; the size is kept and the position replaced.
  archive.AddRect("geometry", Rect(-90000, -90000, -89800, -89900));
  ASSERT_EQ(0, RestoreWindowPositionFromArchive(&w, archive, true, true));
  EXPECT_EQ(QSize(200, 100), w.size());
  // Centres are whole pixels, so halving an even or odd extent may differ by one.
  EXPECT_LE(std::abs(w.geometry().center().x() - Avail().center().x()), 1);
  EXPECT_LE(std::abs(w.geometry().center().y() - Avail().center().y()), 1);
}

TEST_F(WindowPosition, AnArchiveWithoutGeometryLeavesTheWindowAlone) {
  QWidget w;
  w.setGeometry(70, 80, 90, 100);
  Message archive;
  archive.AddInt32("desktop", 2);
  // The misspelt name makes the lookup of "geometry" fail. The "desktop" entry is tried first, but
  // the widget was not shown and has no native window, so that attempt changes nothing.
  archive.AddRect("geometri", Rect(0, 0, 10, 10));
  EXPECT_EQ(-1, RestoreWindowPositionFromArchive(&w, archive, true, true));
  EXPECT_EQ(QRect(70, 80, 90, 100), w.geometry());
}

// A widget that holds one int32 value; fails to save when asked to.
class Holder : public QWidget, public IArchivableControlPointValueHolder {
 public:
  Holder(QWidget* parent, int value) : QWidget(parent), value(value) {}
  korvel::status_t SaveValueToArchive(Message& archive, korvel::uint32 flags) const override {
    if (failSave) return -1;
    lastFlags = flags;
    return archive.AddInt32("v", value);
  }
  korvel::status_t SetValueFromArchive(const Message& archive, korvel::uint32 flags) override {
    lastFlags = flags;
    return archive.FindInt32("v", value);
  }
  korvel::String GetDataTypeKeyString() const override { return "int"; }
  korvel::String GetTextDescription() const override { return "holder"; }
  int value;
  bool failSave = false;
  // Mutable because saving is const yet has to record the flags it was given.
  mutable korvel::uint32 lastFlags = 0;
};

std::vector<int> Entries(const Message& archive) {
  std::vector<int> out;
  korvel::MessageRef m;
  for (korvel::uint32 i = 0; archive.FindMessage("values", i, m) == 0; i++) {
    // -999 would show up in the result for an entry that has no "v".
    int32_t v = -999;
    m()->FindInt32("v", v);
    out.push_back(v);
  }
  return out;
}

// Builds the tree root: a(1), a plain box with b(2), and c(3), with inner(99) below b. Walking it
// gives 1, 2, 3. The root owns all of them, so the raw pointers stay valid as long as the fixture.
class ValuesArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    a = new Holder(&root, 1);
    auto* box = new QWidget(&root);
    b = new Holder(box, 2);
    inner = new Holder(b, 99);  // below a holder: never visited
    c = new Holder(&root, 3);
  }
  // Declaration order matters: the pool and the application are made before root, and root with
  // its children is destroyed before either goes.
  korvel::CompleteSetupSystem setup;  // the message pool
  QApplication& app = testing::TestApplication();  // before any widget
  QWidget root;
  Holder* a;
  Holder* b;
  Holder* inner;
  Holder* c;
};

TEST_F(ValuesArchive, HoldersAreSavedInTreeOrderAndRestoredFromASharedIndex) {
  Message archive;
  ASSERT_EQ(0, RecursiveSaveValuesToArchive(archive, 0x5, &root, false));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Entries(archive));
  EXPECT_EQ(0x5u, a->lastFlags);
  Message twice;
  // The root is not a holder, so including it walks its children once through the root and once
  // directly.
  ASSERT_EQ(0, RecursiveSaveValuesToArchive(twice, 0, &root, true));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2, 3}), Entries(twice));

  // One archive, two calls: the second goes on where the first stopped.
  Message shared;
  for (int v : {10, 20, 30, 40, 50, 60}) {
    korvel::MessageRef m = korvel::GetMessageFromPool();
    m()->AddInt32("v", v);
    shared.AddMessage("values", m);
  }
  korvel::uint32 index = 0;
  ASSERT_EQ(0, RecursiveSetValuesFromArchive(shared, 0x9, &root, index, false));
  EXPECT_EQ(3u, index);
  EXPECT_EQ(10, a->value);
  EXPECT_EQ(20, b->value);
  EXPECT_EQ(30, c->value);
  EXPECT_EQ(0x9u, c->lastFlags);
  EXPECT_EQ(99, inner->value);
  // Starts at index 3. The pass through the root takes 40, 50 and 60; the second pass over the
  // children asks for entries 6, 7 and 8, which do not exist, so the values stay and the index
  // ends at 9.
  ASSERT_EQ(0, RecursiveSetValuesFromArchive(shared, 0, &root, index, true));
  EXPECT_EQ(9u, index) << "root and children both visited: six holders, past the end included";
  EXPECT_EQ(40, a->value);
  EXPECT_EQ(50, b->value);
  EXPECT_EQ(60, c->value) << "holders past the last entry stay unchanged";
}

TEST_F(ValuesArchive, FewerEntriesOrAFailingHolder) {
  Message shortArchive;
  korvel::MessageRef m = korvel::GetMessageFromPool();
  m()->AddInt32("v", 7);
  shortArchive.AddMessage("values", m);
  korvel::uint32 index = 0;
  // The single entry goes to a; b and c find none but still advance the index to 3.
  EXPECT_EQ(0, RecursiveSetValuesFromArchive(shortArchive, 0, &root, index, false));
  EXPECT_EQ(7, a->value);
  EXPECT_EQ(2, b->value);
  EXPECT_EQ(3, c->value);
  EXPECT_EQ(3u, index);

  // a saves its 7 first, then b fails and the walk ends before c.
  b->failSave = true;
  Message archive;
  EXPECT_EQ(-1, RecursiveSaveValuesToArchive(archive, 0, &root, false));
  EXPECT_EQ((std::vector<int>{7}), Entries(archive)) << "entries so far are kept";
}

}  // namespace
}  // namespace vexo
