// MatrixView.h: the base of every paged view over two channel index types at once: one strip
// per channel of the first type (the buses of a bus-to-output matrix) and, in every strip, one
// cell per channel of the second type (the outputs). A header base address names the two types
// in its first two slots ({Bus, Output, Level}: strips are buses, cells outputs).
//
// - MatrixView: the page view keyed by the header base, with a placeholder subscriber that
//   gives the header cells their index list for ganged changes.
// - MatrixStrip: an indexed page strip with an optional head (a select button on {X, Select, n}
//   and a label on {X, Label, n}) and a cell area inside a widget group.
// - MatrixHeaderStrip: the strip of the second type's select buttons and names; a column of
//   cells is dragged from its header button and dropped on another one.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_MATRIXVIEW_H
#define VEXO_WINDOWS_MATRIXVIEW_H

#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPageView.h"

class QBoxLayout;

namespace vexo {

class ChannelLabelTextWidget;
class MasterSelectToggleButtonWidget;
class VexoTextWidget;

// Flags of MatrixView's construction.
constexpr uint32 kMatrixViewScrollArea = 0x20;
constexpr uint32 kMatrixViewHorizontalPager = 0x40;
constexpr uint32 kMatrixViewVerticalPager = 0x80;

// Strip flags; other bits belong to subclasses.
constexpr uint32 kMatrixStripHead = 0x001;              // a select button and a channel label
constexpr uint32 kMatrixStripPatchable = 0x002;         // the select button is the patchable kind
constexpr uint32 kMatrixStripIndexType = 0x004;         // buttons tied to the header's index type
constexpr uint32 kMatrixStripHorizontalHeader = 0x008;  // the header strip runs horizontally
constexpr uint32 kMatrixStripNoChannel = 0x010;         // the strip stands for no channel
constexpr uint32 kMatrixStripLabelPosition = 0x200;     // labels show the channel's position

// The field of a column drag that carries the column's cross-strip addresses.
extern const char* const kMatrixColumnAddressesField;  // "__mhscp"

class MatrixView : public VexoPageView {
  Q_OBJECT

 public:
  MatrixView(const ControlPointAddress& headerBase, IControlPointValueUpdateGateway* stripGateway,
             IControlPointValueUpdateGateway* ownGateway, uint32 flags, long horizontalPagerFirst,
             unsigned long horizontalPagerCount, long verticalPagerFirst,
             unsigned long verticalPagerCount, QWidget* parent);

  const ControlPointAddress& GetHeaderBaseAddress() const { return _headerBase; }
  uint32 GetFlags() const { return _flags; }
  IControlPointValueUpdateGateway* GetMatrixStripGateway() const { return _stripGateway; }
  IControlPointValueUpdateGateway* GetMatrixOwnGateway() const { return _ownGateway; }
  // Never subscribes; header cells take their ganged index list from it.
  NullSingleAddressSubscriber& GetPlaceholderSubscriber() { return _placeholder; }

  // The addresses of column position of every strip (the cross-strip addresses), saved into or
  // restored from archive through the page view's cross-strip archive; -1 when it cannot.
  virtual status_t SaveColumnAddressesToArchive(korvel::Message& archive, unsigned long position);
  virtual status_t SetColumnAddressesFromArchive(const korvel::Message& archive,
                                                 unsigned long position);

 protected:
  // 0: {header slot 0}, 1: {header slot 1}, otherwise empty.
  ControlPointAddress GetIndexKey(unsigned long which, long& category) const override;

 private:
  ControlPointAddress _headerBase;
  uint32 _flags;
  IControlPointValueUpdateGateway* _stripGateway;
  IControlPointValueUpdateGateway* _ownGateway;
  NullSingleAddressSubscriber _placeholder;
};

class MatrixStrip : public VexoIndexedPageStrip {
  Q_OBJECT

 public:
  MatrixStrip(MatrixView* view, uint32 flags, QWidget* parent);

  void ReadyToRun() override;
  void MixerConfigurationUpdated(const Config& config) override;
  // Focus may enter the head only from the head; from the cell area only within it when
  // cellAreaOnly.
  bool CanJumpTo(QWidget* from, QWidget* to, bool cellAreaOnly) const override;
  // Whether the cell area is framed (a titled frame instead of a plain group); false here.
  virtual bool DataHasBorder() const { return false; }

  // Makes widget the select button's highlight buddy when that button is the patchable kind.
  void SetPatchHighlightBuddy(QWidget* widget);
  // Sizes a channel label by the channel label template; the width set (or, for no label,
  // the width it would get).
  int SetChannelLabelWidgetWidth(VexoTextWidget* label);
  // The width of the largest channel number of the view's list, cached until the next
  // configuration.
  int GetMaxChannelNumberWidth() const;
  // Fixes widget's width at the channel number width plus 8 (none: only measures); that width.
  int SetUniformSelectButtonWidth(QWidget* widget);

  uint32 GetFlags() const { return _flags; }
  MatrixView* GetView() const { return _view; }
  ChannelLabelTextWidget* GetLabel() const { return _label; }
  VexoPageLabelToggleButtonWidget* GetSelectButton() const { return _selectButton; }
  QWidget* GetWidgetGroup() const { return _group; }

 protected:
  // The index type the select buttons are tied to: from the header base when asked for (slot 1
  // for a strip of no channel), else -1.
  short GetIndexType() const;
  bool IsInHead(const QWidget* w) const;

 private:
  uint32 _flags;
  MatrixView* _view;
  ChannelLabelTextWidget* _label = nullptr;
  VexoPageLabelToggleButtonWidget* _selectButton = nullptr;
  QWidget* _group = nullptr;
  QBoxLayout* _groupLayout = nullptr;
  mutable int _maxNumberWidth = -1;
};

class MatrixHeaderStrip : public MatrixStrip, public IWidgetGroup {
  Q_OBJECT

 public:
  MatrixHeaderStrip(MatrixView* view, uint32 flags, QWidget* parent);

  bool IsHorizontal() const override { return (GetFlags() & kMatrixStripHorizontalHeader) != 0; }
  QWidget* CreateCell(QWidget* parent) override;
  void MixerConfigurationUpdated(const Config& config) override;

  // A header button starts a drag of its column: every strip's cell of that column, in strip
  // order, and the column's cross-strip addresses. Nothing is dragged when a strip lacks the
  // cell or a value cannot be saved.
  bool HandleDragEvent(const QMouseEvent& event, QWidget* widget) override;
  // A column dropped on a header button: column addresses re-bind the target column and hand
  // the drop on (false); column values go to the target column's cells, strip by strip, until
  // a strip has no cell or value for it (true when one was applied). Data of another kind is
  // handed on.
  bool HandleDropEvent(const QDropEvent& event, IArchivableControlPointValueHolder& holder,
                       QWidget* widget) override;
  virtual ChannelLabelTextWidget* CreateLabelWidget(QWidget* parent);

  // A master select button of indexType for subclass headers: "Select" and a down (true) or
  // right (false) arrow, bound to {Master, indexType, Select}.
  MasterSelectToggleButtonWidget* CreateMasterSelectButton(short indexType, bool down,
                                                           QWidget* parent);

 private:
  // The index of the cell whose header button is widget, from the last; -1 when none.
  int FindColumn(const QWidget* widget) const;
};

}  // namespace vexo

#endif
