/*
 * Checks a transport view against test gateways. The fixture's tests start from a view with a
 * single row, feed it configuration and cue nodes through the gateways, and read the outcome back
 * from the rows' labels, tables and display bits. Rows may change only after the call that asks
 * for them has returned, so the tests wait for a row count or a player number before they go on.
 * The last test does without the fixture and passes null for every gateway.
 */
#include "app/windows/TransportView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <memory>
#include <vector>

#include "app/widgets/TimeLeftButton.h"
#include "app/widgets/VexoCheckBoxWidget.h"
#include "app/windows/TransportTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using T = TransportTableWidget;

TEST_F(TransportViewTest, OneRowPerPlayerUnderF5AndF6WithTheDefaultBits) {
  // The view's protected key, reached through a member pointer (the view is no Probe).
  struct Probe : TransportView {
    using TransportView::GetIndexKey;
  };
  // The using-declaration makes the name public in Probe, yet the pointer's type stays that of a
  // TransportView member, so it can be applied to a plain view without a cast.
  const auto indexKey = &Probe::GetIndexKey;
  long category = -1;
  EXPECT_EQ(ControlPointAddress(kz::Automation), (view.get()->*indexKey)(0, category));
  EXPECT_EQ(ControlPointAddress(), (view.get()->*indexKey)(1, category));
  // The variable still holds the -1 it started with: neither call wrote to it.
  EXPECT_EQ(-1, category);
  EXPECT_EQ(8u, view->GetIndexList(0).GetNumItems());
  EXPECT_EQ(nullptr, view->GetHorizontalPager());
  ASSERT_NE(nullptr, view->GetVerticalPager());
  EXPECT_EQ(nullptr, view->GetScrollArea());
  // The clear bits in 0xFFFFE6BF are 6, 8, 11 and 12. With bit 8 clear the window's page group row
  // is hidden by default; bit 13, which enables the controls, is set.
  EXPECT_EQ(0xFFFFE6BFu, view->GetVisibleBits());
  EXPECT_EQ(0xFFFFE6BFu, Row().GetVisibleBits());

  // F6 pages forward, F5 back; Page Down is no paging key here.
  view->InstallKeyPressEventFilter(view.get());
  auto press = [&](int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &e);
  };
  press(Qt::Key_F6);
  ASSERT_TRUE(WaitFor([&] { return Row().GetPlayer() == 1; }));
  // Player 1 is showing here. If Page Down paged as well, the view would move on to player 2, F5
  // would return only to 1, and the wait for player 0 would fail.
  press(Qt::Key_PageDown);
  press(Qt::Key_F5);
  ASSERT_TRUE(WaitFor([&] { return Row().GetPlayer() == 0; }));

  // The bits reach every row, and rows made later.
  const uint32 bits = 0x2080;
  // 0x2080 is bits 13 and 7 alone; the table's bit is not among them, so the table must disappear.
  view->SetVisibleBits(bits);
  EXPECT_EQ(bits, Row().GetVisibleBits());
  EXPECT_FALSE(Row().GetTable()->isVisible());
  ShowRows(3);
  for (TransportRow* row : view->GetRows()) EXPECT_EQ(bits, row->GetVisibleBits());
  // Rows stack ten pixels apart without margins.
  auto* layout = qobject_cast<QBoxLayout*>(view->GetRows().first()->parentWidget()->layout());
  ASSERT_NE(nullptr, layout);
  EXPECT_EQ(QBoxLayout::TopToBottom, layout->direction());
  EXPECT_EQ(10, layout->spacing());
  EXPECT_EQ(QMargins(0, 0, 0, 0), layout->contentsMargins());
}

TEST_F(TransportViewTest, TheArchiveKeepsEveryRowsTableLayoutForRowsMadeLater) {
  ShowRows(2);
  // Each row gets its own width, so that a layout saved or restored under the wrong position shows
  // up.
  Row(0).GetTable()->setColumnWidth(T::kColumnCueName, 111);
  Row(1).GetTable()->setColumnWidth(T::kColumnCueName, 222);
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, view->SaveToArchive(archive));
  EXPECT_EQ(2u, archive.GetNumValuesInName(kTransportRowLayoutsField));

  // A second view: its one row takes the first layout; rows added later take their own
  // position's layout, or the nearest earlier one's.
  TransportView other(nullptr, &host, &mixer, nullptr, &gw, nullptr);
  other.resize(1100, 420);
  other.show();
  ASSERT_EQ(korvel::B_NO_ERROR, other.SetFromArchive(archive));
  // The archive went in before this configuration is delivered, so the view has to hold on to the
  // layouts until it builds rows.
  mixer.Deliver(ConfigBuilder::Address(),
                ConfigBuilder().Single(ControlPointAddress(kz::Automation), "0-7").BuildValue());
  ASSERT_TRUE(WaitFor([&] { return !other.GetRows().isEmpty(); }));
  EXPECT_EQ(111, other.GetRows()[0]->GetTable()->columnWidth(T::kColumnCueName));
  other.GetPrimaryPager()->SetNumVisibleCells(4);
  ASSERT_TRUE(WaitFor([&] { return other.GetRows().size() == 4; }));
  // The archive holds two layouts for four rows: rows 0 and 1 have their own, rows 2 and 3 both
  // fall back to item 1 and its 222.
  const int widths[4] = {111, 222, 222, 222};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(widths[i], other.GetRows()[i]->GetTable()->columnWidth(T::kColumnCueName)) << i;
  }
  // Restoring into existing rows applies item i to row i.
  Row(0).GetTable()->setColumnWidth(T::kColumnCueName, 50);
  // Both widths are moved off the saved values first, so 111 and 222 can only come back from the
  // archive.
  Row(1).GetTable()->setColumnWidth(T::kColumnCueName, 50);
  ASSERT_EQ(korvel::B_NO_ERROR, view->SetFromArchive(archive));
  EXPECT_EQ(111, Row(0).GetTable()->columnWidth(T::kColumnCueName));
  EXPECT_EQ(222, Row(1).GetTable()->columnWidth(T::kColumnCueName));
  // An archive without row layouts leaves the tables as they are.
  Row(1).GetTable()->setColumnWidth(T::kColumnCueName, 77);
  // 77 differs from the 222 restored last, so applying the earlier layout again would be noticed.
  ASSERT_EQ(korvel::B_NO_ERROR, view->SetFromArchive(korvel::Message()));
  EXPECT_EQ(77, Row(1).GetTable()->columnWidth(T::kColumnCueName));
}

TEST_F(TransportViewTest, TheFocusRowIsTheOnlyRowOrTheOneHoldingTheFocus) {
  EXPECT_EQ(&Row(), view->GetFocusRow()) << "a single row takes the keys without focus";
  ShowRows(3);
  const TransportView& constView = *view;
  // Showing gave a select button the focus; without it no row qualifies.
  ASSERT_NE(nullptr, view->focusWidget());
  EXPECT_NE(nullptr, view->GetFocusRow());
  // With three rows the single-row rule no longer helps, so losing the focus must leave no focus
  // row.
  view->focusWidget()->clearFocus();
  EXPECT_EQ(nullptr, constView.GetFocusRow());
  VexoCheckBoxWidget* box = Row(1).GetTimeCodeCheckBox();
  box->setFocusPolicy(Qt::StrongFocus);
  view->activateWindow();
  box->setFocus();
  ASSERT_TRUE(WaitFor([&] { return view->focusWidget() == box; }));
  // The focus sits on a check box inside row 1, not on the row itself: a row qualifies through the
  // widgets it contains.
  EXPECT_EQ(&Row(1), view->GetFocusRow());
  EXPECT_EQ(&Row(1), constView.GetFocusRow());
  EXPECT_EQ(1, view->GetFocusRow()->GetPlayer());
}

TEST_F(TransportViewTest, TheCueMirrorFollowsTheProjectAndEmptiesWhenTheLinkDrops) {
  EXPECT_EQ(3u, view->GetMirroredCueCount());
  ASSERT_NE(nullptr, view->GetMirroredCue(2));
  EXPECT_EQ(korvel::String("Storm"), view->GetMirroredCue(2)->GetName());
  EXPECT_EQ(nullptr, view->GetMirroredCue(9));
  // The report names cue 2, and the label takes its name, Storm, from the mirror.
  Report(Row(), 4, Ref(4, 12), Ref(4, 11), 2);
  EXPECT_EQ(QStringLiteral("#0: Storm"), Row().GetActiveLabel()->text());

  // A removed cue leaves only the position on the displays that showed it.
  gw.BeginServerMessage();
  gw.RemoveNode("default/cues/2");
  gw.EndServerMessage();
  gw.Deliver();
  EXPECT_EQ(nullptr, view->GetMirroredCue(2));
  EXPECT_EQ(QStringLiteral("#0: "), Row().GetActiveLabel()->text());
  // A cue that arrives shows at once.
  gw.BeginServerMessage();
  // No new player report follows: the change in the mirror alone must redraw the label, under the
  // position it already had.
  gw.SetNode("default/cues/2", MirroredCueArchive("Squall", 0, 1, ""));
  gw.EndServerMessage();
  gw.Deliver();
  EXPECT_EQ(QStringLiteral("#0: Squall"), Row().GetActiveLabel()->text());

  gw.SetConnected(false);
  // The test makes this call itself after dropping the link; the view then gives up its cues.
  view->AutomationGatewayConnectionStateChanged();
  EXPECT_EQ(0u, view->GetMirroredCueCount());
}

TEST(TransportViewGatewaysTest, WithoutGatewaysTheViewAndARowStillBuild) {
  (void)TestApplication();
  TransportView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  view.show();
  EXPECT_TRUE(view.GetRows().isEmpty()) << "no configuration arrives";
  EXPECT_EQ(nullptr, view.GetFocusRow());
  korvel::Message archive;
  EXPECT_EQ(korvel::B_NO_ERROR, view.SaveToArchive(archive));

  // Declared after the view and so destroyed before it, the row never outlives the view it was
  // given.
  TransportRow row(&view, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  row.show();
  EXPECT_EQ(-1, row.GetPlayer());
  EXPECT_FALSE(row.GetGoButton()->isEnabled());
  // Nothing is checked after these four calls: the test passes if they return with no gateway to
  // send to.
  row.GoPressed();
  row.NextPressed();
  row.StabTimeCode();
  row.UserSelectedCueList(3);
  // 7 marks values nobody wrote. TransportWindow::GetCurrentCaptureIDs relies on the same
  // behaviour when it hands its caller's values to the row.
  long player = 7, list = 7, cue = 7;
  row.GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(-1, player);
  EXPECT_EQ(-1, list);
  EXPECT_EQ(7, cue) << "no active cue leaves the cue alone";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
