/*
 * Drives a matrix view of bus-to-output levels with two test gateways and checks its addresses,
 * paging, index keys, header drags, drops and focus rules. MatrixRig shows a BusOutputView,
 * delivers a configuration and waits until the strips and the header are built. The tests then
 * read subscribed addresses, or send mouse and drop events and look at what the gateways were
 * asked to send. Labels and cells use the mixer gateway, select buttons the strips gateway.
 * BusOutputView records column re-binds, so a column drop shows up either there or as value writes
 * on the mixer.
 */
#include "app/windows/MatrixView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>

#include "app/qtsupport/BoundControlTestSupport.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/ChannelLabelTextWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kBusToOutput(kz::Bus, kz::Output, kz::Level);

ControlPointAddress Level(int16 bus, int16 output) {
  return ControlPointAddress(kz::Bus, kz::Output, kz::Level, bus, output);
}

// A bus row whose cells are the bus's levels to the outputs; maxCells limits its cells.
class BusRow : public MatrixStrip {
 public:
  BusRow(MatrixView* view, uint32 flags, QWidget* parent, int maxCells)
      : MatrixStrip(view, flags, parent), _maxCells(maxCells) {}
  bool IsHorizontal() const override { return true; }
  // A cell's address is the base plus its page deltas: row 2, column 1 adds two steps in field 3
  // (bus) and one in field 4 (output), which gives Level(2, 1). With _maxCells at 2 the third call
  // returns nullptr and the row stays at cells 0 and 1.
  QWidget* CreateCell(QWidget* parent) override {
    if (GetCells().size() >= _maxCells) return nullptr;
    auto* cell = new VexoTextWidget(GetOwnGateway(), this, parent);
    cell->SetBaseAddress(kBusToOutput);
    cell->SetPageDelta(0, ControlPointAddress(0, 0, 0, 1));
    cell->SetPageDelta(1, ControlPointAddress(0, 0, 0, 0, 1));
    cell->setMinimumSize(44, 20);
    return cell;
  }

 private:
  int _maxCells;
};

// Buses down, outputs across, a header of outputs; keeps the column addresses it is given.
class BusOutputView : public MatrixView {
 public:
  BusOutputView(WidgetTestGateway* strips, WidgetTestGateway* mixer)
      : MatrixView(kBusToOutput, strips, mixer,
                   kMatrixViewHorizontalPager | kMatrixViewVerticalPager, 4, 16, 4, 16, nullptr) {}

  // Stores just the column's position, enough to tell later where a drag came from. With
  // keepsColumns off, the error leaves the drag without column addresses, and a drop then writes
  // values instead.
  status_t SaveColumnAddressesToArchive(korvel::Message& archive,
                                        unsigned long position) override {
    if (!keepsColumns) return korvel::B_ERROR;
    return archive.AddInt32("column", static_cast<int32>(position));
  }
  status_t SetColumnAddressesFromArchive(const korvel::Message& archive,
                                         unsigned long position) override {
    int32 from = -1;
    (void)archive.FindInt32("column", from);
    rebinds.push_back({from, static_cast<int32>(position)});
    return korvel::B_NO_ERROR;
  }
  MatrixHeaderStrip* GetHeader() const { return header; }

  bool keepsColumns = true;
  int shortRow = -1;  // the row that gets only two cells
  // Source and target column of each re-bind; a source of -1 means that the message had no column
  // field.
  std::vector<std::pair<int32, int32>> rebinds;
  MatrixHeaderStrip* header = nullptr;

 protected:
  VexoPageStrip* CreateStrip(QWidget* parent) override {
    // The view sets the slot of each strip it adds (and leaves 0 for its sample strip).
    const int row = static_cast<int>(GetRegistrationSlot());
    // A shortRow of 0 would also shorten the sample strip, which has slot 0 too.
    return new BusRow(this, kMatrixStripHead | kMatrixStripIndexType, parent,
                      (row == shortRow) ? 2 : 1000);
  }
  VexoPageStrip* CreateHeaderStrip(QWidget* parent) override {
    // Remembered for the tests, not owned here. It stays null until the view asks for its header,
    // so MatrixRig waits for it.
    header = new MatrixHeaderStrip(
        this,
        kMatrixStripIndexType | kMatrixStripHorizontalHeader | 0x100 | kMatrixStripLabelPosition,
        parent);
    return header;
  }
};

// A drag that enters target and drops there; whether the drop was taken.
bool DragOnto(QWidget* target, const QMimeData* mime) {
  return SendDragEnter(target, mime) && SendDrop(target, mime);
}

// Shows four rows and four columns out of eight buses and eight outputs, which leaves room to
// page. Members are destroyed in reverse order, so the view goes before the gateways it points to,
// and the application goes last.
struct MatrixRig {
  explicit MatrixRig(int shortRow = -1) {
    // Has to be set before the configuration arrives, because CreateStrip reads it while each
    // strip is made.
    view.shortRow = shortRow;
    view.resize(520, 260);
    view.show();
    mixer.Deliver(ConfigBuilder::Address(), ConfigBuilder()
                                                .Single(ControlPointAddress(kz::Bus), "0-7")
                                                .Single(ControlPointAddress(kz::Output), "0-7")
                                                .BuildValue());
    // Strips and header are built some time after the configuration is delivered. EXPECT is used
    // because gtest's ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_TRUE(
        WaitFor([&] { return view.GetStrips().size() == 4 && view.GetHeader() != nullptr; }));
    QApplication::processEvents();
  }
  BusRow* Row(int i) const { return static_cast<BusRow*>(view.GetStrips().at(i)); }
  QWidget* HeaderButton(int j) const {
    return view.GetHeader()->GetCells().at(j)->findChild<QWidget*>(QStringLiteral("sel"));
  }
  // Every cell's level: bus + output / 10.
  void FillLevels() {
    for (int i = 0; i < view.GetStrips().size(); i++) {
      for (QWidget* cell : Row(i)->GetCells()) {
        // Taking the address from the cell keeps the values right after paging: with the outputs
        // starting at 3, the first cell of row 2 gets 2.3.
        const ControlPointAddress a = static_cast<VexoTextWidget*>(cell)->GetSubscribedAddress();
        mixer.Deliver(a, FloatValue(static_cast<float>(a[3]) + a[4] / 10.0f));
      }
    }
  }
  // The message a recorded drag carries.
  static korvel::MessageRef DragMessage(const QMimeData& mime) {
    const DragOpData op(kDragOpDrop, mime);
    korvel::MessageRef m;
    int32 modifiers = 0;
    EXPECT_EQ(korvel::B_NO_ERROR, GetDroppedDataMessage(op, m, modifiers));
    return m;
  }

  OwnApplication app;
  WidgetTestGateway strips, mixer;
  BusOutputView view{&strips, &mixer};
};

TEST(MatrixViewTest, BusesAreStripsAndOutputsCells) {
  if (RunInOwnProcess()) return;
  MatrixRig rig;
  ASSERT_EQ(4, rig.view.GetStrips().size());
  // The view starts at bus 0 and output 0, so here the row and column numbers are also the
  // expected positions in the addresses.
  for (int i = 0; i < 4; i++) {
    BusRow* row = rig.Row(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(ControlPointAddress(kz::Bus, kz::Select, i),
              row->GetSelectButton()->GetSubscribedAddress());
    EXPECT_EQ(1u, rig.strips.LiveCount(row->GetSelectButton())) << "selects on the strip gateway";
    EXPECT_EQ(ControlPointAddress(kz::Bus, kz::Label, i), row->GetLabel()->GetSubscribedAddress());
    EXPECT_EQ(1u, rig.mixer.LiveCount(row->GetLabel())) << "names on the own gateway";
    ASSERT_EQ(4, row->GetCells().size());
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(Level(i, j),
                static_cast<VexoTextWidget*>(row->GetCells()[j])->GetSubscribedAddress());
    }
  }
  MatrixHeaderStrip* header = rig.view.GetHeader();
  ASSERT_EQ(4, header->GetCells().size());
  for (int j = 0; j < 4; j++) {
    auto* button = static_cast<VexoPageLabelToggleButtonWidget*>(rig.HeaderButton(j));
    auto* label = header->GetCells()[j]->findChild<ChannelLabelTextWidget*>();
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(ControlPointAddress(kz::Output, kz::Select, j), button->GetSubscribedAddress());
    EXPECT_EQ(1u, rig.strips.LiveCount(button));
    EXPECT_EQ(ControlPointAddress(kz::Output, kz::Label, j), label->GetSubscribedAddress());
    EXPECT_EQ(2u, rig.mixer.LiveCount(label)) << "the header's labels follow the positions too";
    EXPECT_EQ(&rig.view.GetPlaceholderSubscriber(), button->GetStripeIndexProvider());
    EXPECT_EQ(&rig.view.GetPlaceholderSubscriber(), label->GetStripeIndexProvider());
  }
  // The base uses fields 0 to 2, so the placeholder steps the first free one, field 3. It does so
  // without a subscription of its own.
  EXPECT_EQ(ControlPointAddress(0, 0, 0, 1), rig.view.GetPlaceholderSubscriber().GetPageDelta(0));
  EXPECT_FALSE(rig.view.GetPlaceholderSubscriber().IsSubscribed());

  // Paging across moves the header and the cells together.
  rig.view.SetSecondaryFirstVisibleIndex(3);
  ASSERT_TRUE(WaitFor([&] {
    return static_cast<VexoPageLabelToggleButtonWidget*>(rig.HeaderButton(0))
               ->GetSubscribedAddress() == ControlPointAddress(kz::Output, kz::Select, 3);
  }));
  // With output 3 visible first, column 1 is output 3 + 1 = 4. The bus stays at 2, since only the
  // secondary direction moved.
  EXPECT_EQ(Level(2, 4),
            static_cast<VexoTextWidget*>(rig.Row(2)->GetCells()[1])->GetSubscribedAddress());

  for (int i = 0; i < 4; i++) {
    rig.mixer.Deliver(ControlPointAddress(kz::Bus, kz::Label, i),
                      ControlPointValue(QString("Bus %1").arg(i + 1).toUtf8().constData()));
  }
  for (int j = 3; j < 7; j++) {
    rig.mixer.Deliver(ControlPointAddress(kz::Output, kz::Label, j),
                      ControlPointValue(QString("Out %1").arg(j + 1).toUtf8().constData()));
  }
  rig.FillLevels();
  QApplication::processEvents();
  rig.view.grab().save(ScreenshotPath("matrix-view-bus-outputs.png"));
}

TEST(MatrixViewTest, IndexKeysAndABaseWithoutRoomForTheChannel) {
  if (RunInOwnProcess()) return;
  OwnApplication app;
  WidgetTestGateway strips, mixer;
  struct Probe : BusOutputView {
    using BusOutputView::BusOutputView;
    using BusOutputView::GetIndexKey;
  };
  Probe probe(&strips, &mixer);
  long category = -1;
  // Index 0 asks for the buses and 1 for the outputs; 2 has no meaning in this view and gives an
  // empty address. None of the calls may change category.
  EXPECT_EQ(ControlPointAddress(kz::Bus), probe.GetIndexKey(0, category));
  EXPECT_EQ(ControlPointAddress(kz::Output), probe.GetIndexKey(1, category));
  EXPECT_EQ(ControlPointAddress(), probe.GetIndexKey(2, category));
  EXPECT_EQ(-1, category);

  // Three kinds and five positions take eight fields, which leaves none for the channel step that
  // the placeholder makes over a shorter base.
  const ControlPointAddress full(kz::Bus, kz::Output, kz::Level, 1, 2, 3, 4, 5);
  struct FullView : MatrixView {
    FullView(const ControlPointAddress& h, WidgetTestGateway* s, WidgetTestGateway* m)
        : MatrixView(h, s, m, 0, 4, 16, 4, 16, nullptr) {}
    VexoPageStrip* CreateStrip(QWidget*) override { return nullptr; }
  } fullView(full, &strips, &mixer);
  EXPECT_EQ(ControlPointAddress(), fullView.GetPlaceholderSubscriber().GetPageDelta(0))
      << "no slot after a full base: the placeholder pages nothing";
}

TEST(MatrixViewTest, AStripOfNoChannelShowsItsHeadDisabledAndNeverSubscribesIt) {
  if (RunInOwnProcess()) return;
  MatrixRig rig;
  QWidget holder;
  // Made outside the view's own strips, so ReadyToRun is called by hand. The holder owns the row
  // and, being declared after the rig, is destroyed before the view and gateways that the row
  // uses.
  auto* row = new BusRow(
      &rig.view, kMatrixStripHead | kMatrixStripIndexType | kMatrixStripNoChannel, &holder, 4);
  row->ReadyToRun();
  holder.show();
  QApplication::processEvents();
  EXPECT_FALSE(row->GetSelectButton()->isEnabled());
  EXPECT_FALSE(row->GetLabel()->isEnabled());
  // Checks the reason too: the button must be disabled by the not-applicable bit, not by some
  // other one alone.
  EXPECT_NE(0u, row->GetSelectButton()->GetDisableBits() & kDisableBitNotApplicable);
  EXPECT_EQ(0u, rig.strips.LiveCount(row->GetSelectButton()));
  EXPECT_EQ(0u, rig.mixer.LiveCount(row->GetLabel()));
  EXPECT_FALSE(row->GetSelectButton()->IsSubscribed());
}

TEST(MatrixViewTest, HeaderColumnDragCarriesEveryStripsCellAndItsColumnAddresses) {
  if (RunInOwnProcess()) return;
  MatrixRig rig;
  rig.FillLevels();
  // Must exist before the press, because it catches the drag that the right button starts and
  // keeps its data for the drop.
  DragRecorder drags;
  SendMouse(rig.HeaderButton(1), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  const korvel::MessageRef dragged = MatrixRig::DragMessage(*drags.drags[0]);
  ASSERT_TRUE(dragged());
  // One value from each of the four rows, though a single header button was pressed.
  EXPECT_EQ(4u, dragged()->GetNumValuesInName("values"));
  korvel::MessageRef addresses;
  ASSERT_EQ(korvel::B_NO_ERROR, dragged()->FindMessage(kMatrixColumnAddressesField, addresses));
  int32 column = -1;
  EXPECT_EQ(korvel::B_NO_ERROR, addresses()->FindInt32("column", column));
  EXPECT_EQ(1, column);
  const QString text = drags.drags[0]->text();
  EXPECT_EQ(4, text.count(QLatin1Char('\n'))) << text.toStdString();

  // Onto column 3's button: the column's addresses re-bind column 3, no value is written, and
  // the button's own handling takes the drop as a group restore of nothing.
  rig.mixer.calls.clear();
  // Forgets earlier traffic, so that the empty Sends() below speak for this drop alone.
  rig.strips.calls.clear();
  EXPECT_TRUE(SendDragEnter(rig.HeaderButton(3), drags.drags[0].get()));
  (void)SendDrop(rig.HeaderButton(3), drags.drags[0].get());
  EXPECT_EQ((std::vector<std::pair<int32, int32>>{{1, 3}}), rig.view.rebinds);
  EXPECT_TRUE(rig.mixer.Sends().empty());
  EXPECT_TRUE(rig.strips.Sends().empty());
}

TEST(MatrixViewTest, ColumnValuesDropOntoTheTargetColumnUntilAStripHasNoCell) {
  if (RunInOwnProcess()) return;
  MatrixRig rig(2);
  // Without column addresses a drop has to write values, which is the path tested here. Row 2 was
  // built with cells 0 and 1 only.
  rig.view.keepsColumns = false;
  rig.FillLevels();
  DragRecorder drags;
  SendMouse(rig.HeaderButton(3), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  EXPECT_TRUE(drags.drags.empty()) << "row 2 has no cell 3: nothing is dragged";
  // The short row has a cell 0 as well, so this column can be dragged. It carries 0.0, 1.0, 2.0
  // and 3.0.
  SendMouse(rig.HeaderButton(0), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  EXPECT_FALSE(MatrixRig::DragMessage(*drags.drags[0])()->HasName(kMatrixColumnAddressesField));

  rig.mixer.calls.clear();
  EXPECT_TRUE(DragOnto(rig.HeaderButton(3), drags.drags[0].get()));
  std::vector<ControlPointAddress> written;
  for (const auto& s : rig.mixer.Sends()) written.push_back(s.addresses.at(0));
  // Row 3 does have a cell 3 but gets nothing: the drop stops at the first row without the cell
  // instead of skipping it, and the writes to rows 0 and 1 stand.
  EXPECT_EQ((std::vector<ControlPointAddress>{Level(0, 3), Level(1, 3)}), written)
      << "row 2 has no cell 3: the drop ends there";
  EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), SentFloats(rig.mixer));
  EXPECT_TRUE(rig.view.rebinds.empty());

  // Onto column 1 every row takes its value; a drag of fewer values stops at the last one.
  rig.mixer.calls.clear();
  EXPECT_TRUE(DragOnto(rig.HeaderButton(1), drags.drags[0].get()));
  EXPECT_EQ((std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}), SentFloats(rig.mixer));
  korvel::MessageRef two = MatrixRig::DragMessage(*drags.drags[0]);
  // Index 3 goes first: removing 2 first would move the last value down to index 2 and leave
  // nothing at 3. The values 0.0 and 1.0 remain.
  ASSERT_EQ(korvel::B_NO_ERROR, two()->RemoveData("values", 3));
  ASSERT_EQ(korvel::B_NO_ERROR, two()->RemoveData("values", 2));
  std::unique_ptr<QMimeData> shorter(
      CreateMimeData(0, rig.view.GetHeader()->GetDataTypeKeyString(), *two(), QString()));
  rig.mixer.calls.clear();
  // The drop before wrote 0.0 and 1.0 to these cells, the same numbers that come now, so 7.0 makes
  // both writes real changes.
  rig.mixer.Deliver(Level(0, 1), FloatValue(7.0f));
  rig.mixer.Deliver(Level(1, 1), FloatValue(7.0f));
  EXPECT_TRUE(DragOnto(rig.HeaderButton(1), shorter.get()));
  EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), SentFloats(rig.mixer));
}

TEST(MatrixViewTest, DropsOfOtherKindsGoToTheButtonsOwnHandling) {
  if (RunInOwnProcess()) return;
  MatrixRig rig;
  rig.FillLevels();
  DragRecorder drags;
  // A single cell's value drag.
  SendMouse(rig.Row(0)->GetCells()[0], QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  MatrixHeaderStrip* header = rig.view.GetHeader();
  // The event is made by hand and given to HandleDropEvent directly, because its result is what
  // counts: false leaves the drop to the button.
  QDropEvent drop(QPointF(2, 2), Qt::CopyAction, drags.drags[0].get(), Qt::NoButton,
                  Qt::NoModifier);
  EXPECT_FALSE(header->HandleDropEvent(drop, *header, rig.HeaderButton(1)));
  // The right kind but bytes cut short, and a button that is no header cell's.
  SendMouse(rig.HeaderButton(0), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
  ASSERT_EQ(2u, drags.drags.size());
  QByteArray bytes = drags.drags[1]->data(VT4_DRAG_DROP_MIME_TYPE);
  QMimeData cut;
  // Half of the bytes still have the right MIME type but no longer form a whole message, so the
  // handler has to give up without writing.
  cut.setData(VT4_DRAG_DROP_MIME_TYPE, bytes.left(bytes.size() / 2));
  QDropEvent cutDrop(QPointF(2, 2), Qt::CopyAction, &cut, Qt::NoButton, Qt::NoModifier);
  rig.mixer.calls.clear();
  EXPECT_FALSE(header->HandleDropEvent(cutDrop, *header, rig.HeaderButton(1)));
  QDropEvent whole(QPointF(2, 2), Qt::CopyAction, drags.drags[1].get(), Qt::NoButton,
                   Qt::NoModifier);
  // This drag is complete, so the refusal has to come from the button, which sits in row 0's head
  // and not in a header cell.
  EXPECT_FALSE(header->HandleDropEvent(whole, *header, rig.Row(0)->GetSelectButton()));
  EXPECT_TRUE(rig.mixer.Sends().empty());
}

TEST(MatrixViewTest, FocusMovesBetweenCellsButNeverFromACellOntoTheHead) {
  if (RunInOwnProcess()) return;
  MatrixRig rig;
  BusRow* row = rig.Row(1);
  QWidget* button = row->GetSelectButton();
  QWidget* label = row->GetLabel();
  QWidget* cell0 = row->GetCells()[0];
  QWidget* cell1 = row->GetCells()[1];
  struct Case {
    QWidget* from;
    QWidget* to;
    bool cellAreaOnly;
    bool allowed;
  };
  // The head is the select button and the label. Moves within the cells, within the head and from
  // head to cell are allowed, cell to head is not. The last case also goes from head to cell, but
  // there cellAreaOnly turns the answer into a refusal.
  const Case cases[] = {{cell0, cell1, false, true},   {cell1, cell0, true, true},
                        {button, label, false, true},  {label, button, false, true},
                        {cell0, button, false, false}, {cell0, label, false, false},
                        {label, cell0, false, true},   {button, cell1, true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.allowed, row->CanJumpTo(c.from, c.to, c.cellAreaOnly))
        << c.from->metaObject()->className() << " -> " << c.to->metaObject()->className();
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
