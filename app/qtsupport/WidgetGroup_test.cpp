/*
 * Exercises widget groups and clipboard targets on real Qt widgets whose controls are bound to
 * recording gateways, so each test can compare both the values that arrive and the exact begin,
 * set and end calls that carried them. Group tests build a small widget tree, give the controls
 * addresses and values, save the tree into an archive and bring it back through a direct restore,
 * a drop or a paste. The control keys and the order of children decide which group takes which
 * data, so the trees are built in a deliberate order. The later tests cover request forwarding
 * through a proxy target and the refresh and drawing that follow focus.
 */
#include "app/qtsupport/WidgetGroup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "korvel/system/SetupSystem.h"

namespace vexo {
namespace {

using korvel::Message;
using testing::BoundControl;
using testing::FloatValue;
using testing::RecordingMixerGateway;

// The std::string is built before the temporary korvel string dies, so the result owns its text
// and gtest can compare and print it.
std::string Key(const IArchivableControlPointValueHolder& h) {
  return h.GetDataTypeKeyString().Cstr();
}

// Controls are locals of a test body and point at these gateways; the fixture outlives the body,
// so the gateways are still there when the controls are destroyed.
class WidgetGroups : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the gateways and destroyed after them.
  korvel::CompleteSetupSystem setup;
  QApplication& app = testing::TestApplication();
  RecordingMixerGateway mixer;
  // A second gateway lets a test tell one batch per gateway from one batch per control.
  RecordingMixerGateway other;
};

TEST_F(WidgetGroups, TheKeyJoinsTheControlsKeysWithoutACommaBeforeAPlainSubPanel) {
  VexoWidgetGroupBox group(QStringLiteral("Strip"));
  BoundControl a(&group, &mixer, 1);
  BoundControl b(&group, &mixer, 2);
  QWidget panel(&group);
  BoundControl c(&panel, &mixer, 3);
  BoundControl d(&panel, &mixer, 4);
  // The group gathers "s1", then ",s2"; the plain panel then adds "s3,s4", gathered at its own
  // level, without a comma in front, which joins s2 and s3.
  EXPECT_EQ("iwg(s1,s2s3,s4)", Key(group));

  // A nested group contributes its own key; its controls are not visited again.
  VexoWidgetGroup outer;
  BoundControl e(&outer, &mixer, 5);
  VexoWidgetFrame inner(QStringLiteral("EQ"), &outer);
  BoundControl f(&inner, &mixer, 6);
  // Unlike a plain panel, the nested frame is a holder, so its key follows a comma as a single
  // item.
  EXPECT_EQ("iwg(s5,iwg(s6))", Key(outer));
  VexoWidgetGroup empty;
  EXPECT_EQ("iwg()", Key(empty));
  EXPECT_TRUE(group.CanAcceptValueDrop(group.GetDataTypeKeyString()));
  // Differs from the group's key by one comma and is refused: data copied under one key fits only
  // where the same quirk is reproduced.
  EXPECT_FALSE(group.CanAcceptValueDrop("iwg(s1,s2,s3,s4)"));
}

TEST_F(WidgetGroups, TheArchiveHoldsEveryValueInTreeOrderAndRestoresInOneBatchPerGateway) {
  VexoWidgetFrame group(QStringLiteral("Strip"));
  BoundControl a(&group, &mixer, 1);
  QWidget panel(&group);
  BoundControl b(&panel, &other, 1);
  BoundControl c(&panel, &mixer, 1);
  // Depth-first order of the tree: a, then the panel's b and c. The index therefore matches the
  // position of each value in the archive: 0.1, 0.2, 0.3.
  BoundControl* controls[] = {&a, &b, &c};
  for (int i = 0; i < 3; i++) {
    controls[i]->SetBaseAddress(testing::InputPan(static_cast<int16>(i + 1)));
    controls[i]->Deliver(FloatValue(0.1f * static_cast<float>(i + 1)));
  }
  Message archive;
  ASSERT_EQ(0, group.SaveValueToArchive(archive, 0));
  EXPECT_EQ(korvel::FourCC("vt4v"), archive.what);
  for (uint32 i = 0; i < 3; i++) {
    korvel::MessageRef entry;
    // Each control's archive is a nested message under "values", and inside it the value itself is
    // again stored under "values".
    ASSERT_EQ(0, archive.FindMessage("values", i, entry));
    ControlPointValue v;
    ASSERT_EQ(0, entry()->FindFlat("values", v));
    EXPECT_EQ(FloatValue(0.1f * static_cast<float>(i + 1)), v) << "entry " << i;
  }
  korvel::MessageRef past;
  // Index 3 must be missing: three controls give exactly three entries, and the panel adds none.
  EXPECT_EQ(-1, archive.FindMessage("values", 3, past));

  // Restored into another group of the same shape: one begin and one end on each gateway.
  a.Deliver(FloatValue(0.9f));
  mixer.calls.clear();
  other.calls.clear();
  // Only a differs from the archive (0.9 against 0.1), so it is the one control with something to
  // send. The flags value 2 is chosen to be recognisable further down.
  ASSERT_EQ(0, group.SetValueFromArchive(archive, 2));
  EXPECT_EQ(FloatValue(0.1f), a.GetRawValue());
  // The group's pair wraps the control's own batch of its write; c already held its value.
  EXPECT_EQ((std::vector<std::string>{"begin", "begin", "set", "end", "end"}), mixer.Names());
  // b already held 0.2, so this gateway sees the group's pair and no set; a gateway gets its pair
  // even when nothing is written to it.
  EXPECT_EQ((std::vector<std::string>{"begin", "end"}), other.Names());
  // The group hands its flags on to the controls unchanged.
  EXPECT_EQ(std::vector<uint32>{2}, a.restoreFlags);

  // An archive of another what code: refused, the batches still balanced.
  archive.what = korvel::FourCC("xxxx");
  mixer.calls.clear();
  other.calls.clear();
  EXPECT_EQ(-1, group.SetValueFromArchive(archive, 0));
  EXPECT_EQ((std::vector<std::string>{"begin", "end"}), mixer.Names());
  EXPECT_EQ((std::vector<std::string>{"begin", "end"}), other.Names());

  // Controls without a gateway share the dummy gateway: still one pair per distinct gateway.
  QWidget root;
  BoundControl n1(&root, nullptr, 1);
  BoundControl n2(&root, nullptr, 1);
  BoundControl m1(&root, &mixer, 1);
  mixer.calls.clear();
  RecursiveBeginGatewayOperationBatch(&root);
  RecursiveEndGatewayOperationBatch(&root);
  EXPECT_EQ((std::vector<std::string>{"begin", "end"}), mixer.Names());
}

TEST_F(WidgetGroups, AnEmptyGroupOffersNoCopyAndStartsNoDrag) {
  VexoWidgetGroupBox group(QStringLiteral("Empty"));
  Message archive;
  ASSERT_EQ(0, group.SaveValueToArchive(archive, 0));
  // Saving an empty group succeeds, so success alone doesn't tell whether there is data; the
  // absence of any field is what makes copy and drag refuse.
  EXPECT_FALSE(archive.HasNames());
  EXPECT_EQ(-1, group.CopyRequested());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  EXPECT_FALSE(group.HandleDragEvent(press, &group));
}

TEST_F(WidgetGroups, AKeyTheControlRefusesMakesTheGroupTheProxyAndLightsItUp) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // Widgets created with new are owned by their Qt parent and go away with window.
  auto* group = new VexoWidgetGroupBox(QStringLiteral("Input 1"), &window);
  auto* inner = new QVBoxLayout(group);
  auto* a = new BoundControl(group, &mixer, 1);
  auto* b = new BoundControl(group, &mixer, 2);
  inner->addWidget(a);
  inner->addWidget(b);
  layout->addWidget(group);
  a->SetBaseAddress(testing::InputPan(1));
  b->SetBaseAddress(testing::InputPan(2));
  window.resize(160, 120);
  window.show();

  // The data of a second group of the same shape.
  VexoWidgetGroupBox source(QStringLiteral("Input 2"));
  BoundControl sa(&source, &mixer, 1);
  BoundControl sb(&source, &mixer, 2);
  // Source addresses 5 and 6 differ from the target's 1 and 2: the drop must carry values over and
  // leave the target's controls where they are bound.
  sa.SetBaseAddress(testing::InputPan(5));
  sb.SetBaseAddress(testing::InputPan(6));
  sa.Deliver(FloatValue(0.3f));
  sb.Deliver(FloatValue(0.6f));
  Message archive;
  ASSERT_EQ(0, source.SaveValueToArchive(archive, 0));
  // The mime data stays owned here, because the same object serves two hovers with drops as well
  // as the first hover that only leaves.
  std::unique_ptr<QMimeData> mime(
      CreateMimeData(0, source.GetDataTypeKeyString(), archive, QString()));
  ASSERT_EQ(Key(source), Key(*group));

  // Taken before any hover, as the colour the group must return to.
  const QColor before = group->palette().color(QPalette::Window);
  // The drag enters the control, whose own key is s1, while the data has the key iwg(s1,s2); the
  // enclosing group is the holder that fits.
  EXPECT_TRUE(testing::SendDragEnter(a, mime.get()));
  EXPECT_EQ(group, dynamic_cast<VexoWidgetGroupBox*>(a->GetHolderProxy()));
  EXPECT_TRUE(group->IsHighlighted());
  EXPECT_EQ(GetWidgetGroupHighlightColor(), group->palette().color(QPalette::Window));
  // Qt fills a child widget with its Window colour only when this is on; the palette change alone
  // would not show.
  EXPECT_TRUE(group->autoFillBackground());
  const QImage shot = window.grab().toImage();
  // Saved for viewing by eye; the pixel comparison below is the actual check.
  shot.save(QDir::current().filePath("VexoWidgetGroupBox_highlighted.png"));
  // Above the frame, beside the title.
  EXPECT_EQ(GetWidgetGroupHighlightColor().rgb(),
            shot.pixelColor(group->geometry().topLeft() + QPoint(group->width() - 3, 1)).rgb());

  // Switching the highlight off and on during the hover.
  group->SetHighlightEnabled(false);
  EXPECT_FALSE(group->IsHighlighted());
  EXPECT_EQ(before, group->palette().color(QPalette::Window));
  group->SetHighlightEnabled(true);
  EXPECT_TRUE(group->IsHighlighted());

  testing::SendDragLeave(a);
  EXPECT_EQ(nullptr, a->GetHolderProxy());
  EXPECT_FALSE(group->IsHighlighted());
  EXPECT_EQ(before, group->palette().color(QPalette::Window));
  EXPECT_FALSE(group->autoFillBackground());

  // Entering again and dropping: the group takes both values in one batch and goes dark.
  EXPECT_TRUE(testing::SendDragEnter(b, mime.get()));
  EXPECT_TRUE(group->IsHighlighted());
  // Clears the calls so that the list below covers the drop alone.
  mixer.calls.clear();
  EXPECT_TRUE(testing::SendDrop(b, mime.get()));
  EXPECT_FALSE(group->IsHighlighted());
  EXPECT_EQ(FloatValue(0.3f), a->GetRawValue());
  EXPECT_EQ(FloatValue(0.6f), b->GetRawValue());
  // The outer begin and end are the group's; between them a and b each write inside a pair of
  // their own.
  EXPECT_EQ((std::vector<std::string>{"begin", "begin", "set", "end", "begin", "set", "end", "end"}),
            mixer.Names())
      << "one pair around both controls' writes";
  // A drop restores with flags 0, whereas the paste in the clipboard test arrives with 2.
  EXPECT_EQ(std::vector<uint32>{0}, a->restoreFlags);

  // Dropped on the group itself.
  EXPECT_TRUE(testing::SendDragEnter(group, mime.get()));
  EXPECT_TRUE(group->IsHighlighted());
  EXPECT_TRUE(testing::SendDrop(group, mime.get()));
  EXPECT_FALSE(group->IsHighlighted());
}

TEST_F(WidgetGroups, SimpleTargetsOfferCopyForBoundControlsAndPasteForDataTheyTake) {
  QWidget window;
  BoundControl bound(&window, &mixer, 1);
  // Never gets an address, which is why it offers no copy below.
  BoundControl unbound(&window, &mixer, 1);
  BoundControl otherKind(&window, &mixer, 2);
  bound.SetBaseAddress(testing::InputPan(1));
  otherKind.SetBaseAddress(testing::InputPan(2));
  bound.Deliver(FloatValue(0.5f));
  // Starts at a value other than 0, so the checks show that the simple target overwrites both
  // counts.
  uint32 selected = 9;
  uint32 marked = 9;
  // The clipboard is shared by the whole application, so content left by another test could
  // otherwise offer a paste.
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(kClipboardActionCopy, bound.GetAvailableClipboardActions(selected, marked));
  EXPECT_EQ(0u, selected);
  EXPECT_EQ(0u, marked);
  EXPECT_EQ(0u, unbound.GetAvailableClipboardActions(selected, marked));
  EXPECT_EQ(-1, bound.PasteRequested()) << "nothing to paste";

  ASSERT_EQ(0, bound.CopyRequested());
  EXPECT_EQ(kClipboardActionCopy | kClipboardActionPaste,
            bound.GetAvailableClipboardActions(selected, marked));
  EXPECT_EQ(kClipboardActionCopy, otherKind.GetAvailableClipboardActions(selected, marked))
      << "another key: no paste";
  otherKind.SetReadOnly(true);
  EXPECT_EQ(kClipboardActionCopy, otherKind.GetAvailableClipboardActions(selected, marked));
  EXPECT_EQ(QStringLiteral("Control Point Value"), bound.GetClipboardItemTypeName(true));
  EXPECT_EQ(-1, bound.NewRequested());
  EXPECT_EQ(-1, bound.CutRequested()) << "copy succeeds, delete is refused";

  // A group around the other control takes the data although the control does not.
  VexoWidgetGroupBox group(QStringLiteral("Any"));
  BoundControl inside(&group, &mixer, 1);
  inside.SetBaseAddress(testing::InputPan(3));
  // Holder without a subscriber: copy is still offered. Paste is not, since the clipboard holds
  // data of key s1 and the group's key is iwg(s1).
  SimpleClipboardTarget plain(&group, &group, nullptr);
  EXPECT_EQ(kClipboardActionCopy, plain.GetAvailableClipboardActions(selected, marked));
  EXPECT_EQ(QStringLiteral("Any"), group.GetClipboardItemTypeName(false));
  SimpleClipboardTarget none;
  EXPECT_EQ(0u, none.GetAvailableClipboardActions(selected, marked));
  EXPECT_EQ(-1, none.CopyRequested());
  EXPECT_EQ(-1, none.PasteRequested());
  // With the switch on, Paste is offered although the clipboard's key still does not fit the
  // group.
  group.SetTextPasteEnabled(true);
  EXPECT_EQ(kClipboardActionCopy | kClipboardActionPaste,
            group.GetAvailableClipboardActions(selected, marked));

  // The group copied and pasted onto itself.
  inside.Deliver(FloatValue(0.2f));
  ASSERT_EQ(0, group.CopyRequested());
  EXPECT_EQ(kClipboardActionCopy | kClipboardActionPaste,
            inside.GetAvailableClipboardActions(selected, marked))
      << "the control refuses the group's key, its group takes it";
  EXPECT_EQ(kClipboardActionCopy, bound.GetAvailableClipboardActions(selected, marked))
      << "no holder around this control takes it";
  // Moves the value away from the copied 0.2, so that the paste has a visible effect.
  inside.Deliver(FloatValue(0.7f));
  ASSERT_EQ(0, group.PasteRequested());
  EXPECT_EQ(FloatValue(0.2f), inside.GetRawValue());
  EXPECT_EQ(std::vector<uint32>{2}, inside.restoreFlags);
}

// Counts every request it gets and answers with a result of its own.
class CountingTarget : public IClipboardTarget {
 public:
  // Adds to the counts instead of setting them, which shows that a proxy passes the caller's own
  // variables through: 5 and 6 become 8 and 7.
  uint32 GetAvailableClipboardActions(uint32& s, uint32& m) const override {
    s += 3;
    m += 1;
    return 0x7fff;
  }
  status_t NewRequested() override { return Count(); }
  status_t DuplicateRequested() override { return Count(); }
  status_t DeleteRequested(bool byKey) override {
    lastByKey = byKey;
    return Count();
  }
  status_t CopyRequested() override { return Count(); }
  status_t PasteRequested() override { return Count(); }
  status_t SelectAllRequested() override { return Count(); }
  status_t SelectRequested() override { return Count(); }
  status_t LockItemsRequested() override { return Count(); }
  QString GetClipboardItemTypeName(bool plural) const override {
    return plural ? QStringLiteral("Cues") : QStringLiteral("Cue");
  }
  // Returns 0 so that a forwarded request can be told from a refused one, which gives -1.
  status_t Count() {
    requests++;
    return 0;
  }
  int requests = 0;
  bool lastByKey = false;
};

TEST(ProxyClipboardTarget, ForwardsEveryRequestAndWithoutATargetRefusesThem) {
  using Request = status_t (IClipboardTarget::*)();
  // Requests that share one signature, called through member pointers with normal virtual
  // dispatch. DeleteRequested takes an argument and is therefore called separately.
  const Request requests[] = {
      &IClipboardTarget::NewRequested,           &IClipboardTarget::DuplicateRequested,
      &IClipboardTarget::CutRequested,           &IClipboardTarget::CopyRequested,
      &IClipboardTarget::PasteRequested,         &IClipboardTarget::SelectAllRequested,
      &IClipboardTarget::SelectRequested,        &IClipboardTarget::LockItemsRequested,
      &IClipboardTarget::UnlockItemsRequested,   &IClipboardTarget::EnableItemsRequested,
      &IClipboardTarget::DisableItemsRequested,  &IClipboardTarget::UniquifyItemsRequested,
      &IClipboardTarget::ShareifyItemsRequested, &IClipboardTarget::FilterCPsItemsRequested,
  };
  ProxyClipboardTarget empty;
  uint32 s = 5;
  uint32 m = 6;
  EXPECT_EQ(0u, empty.GetAvailableClipboardActions(s, m));
  // Without a target the counts stay as the caller set them, unlike with the simple target, which
  // zeroes them.
  EXPECT_EQ(5u, s);
  EXPECT_EQ(6u, m);
  EXPECT_EQ(QStringLiteral("???"), empty.GetClipboardItemTypeName(false));
  EXPECT_EQ(-1, empty.DeleteRequested(true));
  for (Request r : requests) EXPECT_EQ(-1, (empty.*r)());

  CountingTarget target;
  ProxyClipboardTarget proxy(&target);
  EXPECT_EQ(0x7fffu, proxy.GetAvailableClipboardActions(s, m));
  EXPECT_EQ(8u, s);
  EXPECT_EQ(7u, m);
  EXPECT_EQ(QStringLiteral("Cues"), proxy.GetClipboardItemTypeName(true));
  EXPECT_EQ(0, proxy.DeleteRequested(true));
  EXPECT_TRUE(target.lastByKey);
  // Starts at 1 for the DeleteRequested call just made.
  int expected = 1;
  for (Request r : requests) {
    const status_t result = (proxy.*r)();
    // The target's own defaults answer the item operations it does not override.
    const bool counted = (r != &IClipboardTarget::UnlockItemsRequested &&
                          r != &IClipboardTarget::EnableItemsRequested &&
                          r != &IClipboardTarget::DisableItemsRequested &&
                          r != &IClipboardTarget::UniquifyItemsRequested &&
                          r != &IClipboardTarget::ShareifyItemsRequested &&
                          r != &IClipboardTarget::FilterCPsItemsRequested);
    EXPECT_EQ(counted ? 0 : -1, result);
    // Cut is the target's copy and then its delete.
    expected += counted ? ((r == &IClipboardTarget::CutRequested) ? 2 : 1) : 0;
    // The count runs 2 for New, 3 for Duplicate, 5 for Cut, and reaches 10 at Lock; the refused
    // item operations after it leave it at 10.
    EXPECT_EQ(expected, target.requests);
  }
  // The direct delete had set this to true, so false here comes from the delete inside the cut.
  EXPECT_FALSE(target.lastByKey) << "cut deletes as the menu does";
}

// The hook the window layer installs to refresh its Edit menu.
IClipboardTarget* gRefreshed = nullptr;
void RecordRefresh(IClipboardTarget& t) { gRefreshed = &t; }

TEST_F(WidgetGroups, FocusRefreshesTheEditMenuAndDrawsTheFocusFrame) {
  QWidget window;
  auto* group = new VexoWidgetFrame(QStringLiteral("Strip"), &window);
  group->setGeometry(10, 10, 80, 60);
  window.resize(100, 80);
  window.show();
  window.activateWindow();
  // Installed before the press, so that the focus change it causes is recorded.
  IClipboardTarget::SetEditMenuUpdateHook(&RecordRefresh);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(group, &press);
  EXPECT_TRUE(press.isAccepted());
  // Focus may arrive only after the window system has activated the window. The bounded loop waits
  // for that, and ends in a failed check instead of hanging.
  for (int i = 0; i < 100 && !group->hasFocus(); i++) QApplication::processEvents();
  ASSERT_TRUE(group->hasFocus());
  // With several base classes the clipboard part can lie at another address than the widget, so
  // the cast selects the pointer the hook was given.
  EXPECT_EQ(static_cast<IClipboardTarget*>(group), gRefreshed);
  // The hook is static and would otherwise stay installed for later tests.
  IClipboardTarget::SetEditMenuUpdateHook(nullptr);
  const QImage shot = group->grab().toImage();
  // x = 2 lies within the 4 pixels of the left edge, and y = 30 is halfway down the 60-pixel
  // height, away from the corners.
  EXPECT_EQ(QColor(Qt::blue).lighter(130).rgb(), shot.pixelColor(2, 30).rgb()) << "the 4-pixel focus frame";
  // frameStyle combines shape and shadow, so equality with Box also means that no shadow bit is
  // set.
  EXPECT_EQ(QFrame::Box, group->frameStyle());
}

}  // namespace
}  // namespace vexo
