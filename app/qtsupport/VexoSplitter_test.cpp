/*
 * Tests saving, restoring and the handle menu on a real three-pane splitter in a shown window. The
 * fixture names the panes 0, 1 and 2 so that a reversed order can be read back as a string, and
 * sizes the splitter so that restored sizes adding up to 600 fit without scaling. The tests write
 * or read archives directly, which pins the stored field names as well as the behaviour.
 */
#include "app/qtsupport/VexoSplitter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoPopupMenu.h"

namespace vexo {
namespace {

using korvel::Message;

class Splitter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is the splitter's parent and deletes it, and the splitter in turn deletes its
    // panes.
    splitter = new VexoSplitter(Qt::Horizontal, &window);
    for (int i = 0; i < 3; i++) {
      panes[i] = new QWidget;
      panes[i]->setObjectName(QString::number(i));
      splitter->addWidget(panes[i]);
    }
    window.resize(612, 300);
    splitter->setGeometry(0, 0, 612, 300);  // 600 of panes and two handles of 6
    window.show();
  }
  std::vector<int> Stored(const Message& m, const char* key = "s") {
    std::vector<int> out;
    korvel::int32 v;
    for (korvel::uint32 i = 0; m.FindInt32(key, i, v) == 0; i++) out.push_back(v);
    return out;
  }
  QString Order() const {
    QString out;
    for (int i = 0; i < splitter->count(); i++) out += splitter->widget(i)->objectName();
    return out;
  }
  // Members are initialised in declaration order, so this one has to stay above window.
  QApplication& app = testing::TestApplication();  // before any widget
  QWidget window;
  VexoSplitter* splitter;
  QWidget* panes[3];
};

TEST_F(Splitter, SizesAndOptionsRoundTrip) {
  splitter->setSizes({100, 200, 300});
  splitter->SetUseAlternativeOrientation(true);
  EXPECT_EQ(Qt::Vertical, splitter->orientation());
  Message m;
  ASSERT_EQ(0, splitter->SaveToArchive("s", m));
  EXPECT_TRUE(m.HasName("s_uae"));
  EXPECT_FALSE(m.HasName("s_uao"));
  EXPECT_EQ(3u, Stored(m).size());

  VexoSplitter other(Qt::Horizontal);
  for (int i = 0; i < 3; i++) other.addWidget(new QWidget);
  ASSERT_EQ(0, other.SetFromArchive("s", m, false));
  EXPECT_EQ(Qt::Vertical, other.orientation());
  // The splitter is only 300 high once it is vertical, so the saved sizes need not be 100, 200 and
  // 300. The comparison therefore uses what was stored, and the restored list, since the other
  // splitter is never shown.
  const std::vector<int> stored = Stored(m);
  EXPECT_EQ(QList<int>(stored.begin(), stored.end()), other.GetRestoredSizes());
}

TEST_F(Splitter, AReversedArchiveRestoresThePanesBeforeTheSizes) {
  Message m;
  for (int v : {50, 150, 400}) m.AddInt32("s", v);
  m.AddBool("s_uao", true);
  ASSERT_EQ(0, splitter->SetFromArchive("s", m, false));
  EXPECT_EQ("210", Order());
  EXPECT_EQ(QList<int>({50, 150, 400}), splitter->sizes());
  // After the reversal pane 2 stands at position 0 and so receives the first size, 50.
  EXPECT_EQ(50, panes[2]->width()) << "sizes fall on the panes in their saved order";
  splitter->ResetToDefaults();
  EXPECT_EQ("012", Order());
  EXPECT_EQ(Qt::Horizontal, splitter->orientation());
}

TEST_F(Splitter, AHiddenPaneKeepsItsRestoredSize) {
  Message m;
  for (int v : {200, 150, 250}) m.AddInt32("s", v);
  ASSERT_EQ(0, splitter->SetFromArchive("s", m, false));
  panes[1]->hide();
  // Hiding a pane only posts the new layout; the events must run before sizes() reports 0 for it.
  QApplication::processEvents();
  const QList<int> now = splitter->sizes();
  ASSERT_EQ(0, now[1]) << now[0] << " " << now[2];
  Message saved;
  ASSERT_EQ(0, splitter->SaveToArchive("s", saved));
  const std::vector<int> s = Stored(saved);
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(150, s[1]);
  // The search for a larger pane starts at the end, so pane 2 gives up the 150 and pane 0 keeps
  // its size.
  EXPECT_EQ(now[2] - 150, s[2]) << "taken from the last pane that was larger";
  EXPECT_EQ(now[0], s[0]);
}

TEST_F(Splitter, KeepFirstPaneOpenAndAnArchiveWithoutSizes) {
  Message m;
  for (int v : {0, 300, 300}) m.AddInt32("s", v);
  ASSERT_EQ(0, splitter->SetFromArchive("s", m, true));
  EXPECT_EQ(1, splitter->GetRestoredSizes()[0]);

  Message optionsOnly;
  optionsOnly.AddBool("s_uae", true);
  ASSERT_EQ(0, splitter->SetFromArchive("s", optionsOnly, false));
  EXPECT_EQ(Qt::Vertical, splitter->orientation());
  // An archive without sizes leaves the list from the first restore in place, including the 1 that
  // replaced the 0.
  EXPECT_EQ(QList<int>({1, 300, 300}), splitter->GetRestoredSizes());
  ASSERT_EQ(0, splitter->SetFromArchive("s", Message(), false));
  EXPECT_EQ(Qt::Horizontal, splitter->orientation()) << "missing options mean off";
}

// Right-clicks the first handle of s and returns the menu that opened.
VexoPopupMenu* RightClickHandle(VexoSplitter* s) {
  // QSplitter keeps handle 0 hidden, so handle 1, between the first two panes, is the first that
  // can be clicked. sendEvent delivers at once, so the menu exists when findChild looks for it.
  QSplitterHandle* h = s->handle(1);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), h->mapToGlobal(QPointF(2, 2)),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(h, &press);
  return s->findChild<VexoPopupMenu*>();
}

TEST_F(Splitter, TheHandleMenuOffersTheOptionsAndResetsAll) {
  VexoPopupMenu* menu = RightClickHandle(splitter);
  ASSERT_NE(nullptr, menu);
  EXPECT_TRUE(menu->GetActionForID(0)->isChecked()) << "side by side";
  EXPECT_FALSE(menu->GetActionForID(2)->isEnabled()) << "no option on";
  EXPECT_FALSE(menu->GetActionForID(3)->isEnabled()) << "the only splitter of its window";
  menu->GetActionForID(1)->trigger();
  menu->hide();
  EXPECT_TRUE(splitter->GetUseAlternativeOrdering());
  EXPECT_EQ("210", Order());
  // The first menu must be gone before the next right click, or findChild could return it instead
  // of the new one. Deferred deletions are run explicitly because no event loop is running here,
  // and the round limit keeps a surviving menu from hanging the test.
  for (int i = 0; i < 100 && splitter->findChild<VexoPopupMenu*>() != nullptr; i++)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(nullptr, splitter->findChild<VexoPopupMenu*>());

  // Nested in a pane, this splitter shares the window, which enables the reset of all. Its option
  // turns it horizontal, so vertical at the end proves that the reset reached it. The outer
  // splitter still has its reversed order from above.
  auto* second = new VexoSplitter(Qt::Vertical, panes[0]);
  second->addWidget(new QWidget);
  second->addWidget(new QWidget);
  second->SetUseAlternativeOrientation(true);
  menu = RightClickHandle(splitter);
  ASSERT_NE(nullptr, menu);
  EXPECT_TRUE(menu->GetActionForID(2)->isEnabled());
  EXPECT_TRUE(menu->GetActionForID(3)->isEnabled());
  menu->GetActionForID(3)->trigger();
  menu->hide();
  EXPECT_FALSE(splitter->GetUseAlternativeOrdering());
  EXPECT_FALSE(second->GetUseAlternativeOrientation());
  EXPECT_EQ(Qt::Vertical, second->orientation());
}

}  // namespace
}  // namespace vexo
