// BusAssignsView.h: the framed panel of numbered assign buttons of one input channel. Button k
// stands for assign slot k: it switches {Input, Assign, Enable, ch, k} and its keypad picks the
// bus that {Input, Assign, Index, ch, k} feeds; its tooltip names that bus. The panel follows the
// mixer configuration: as many buttons as the {Assign} mapping has slots, each keypad offering
// the buses of the {Bus} mapping. The buttons are chained, so that the keypad's ripple assigns
// consecutive buses along the row. With an Edit button checked, any left press opens the keypad.
//
// The buttons are paged by the page controller given at construction (the channel comes in page
// offset 0). GUI thread only.
#ifndef VEXO_WINDOWS_BUSASSIGNSVIEW_H
#define VEXO_WINDOWS_BUSASSIGNSVIEW_H

#include <QList>

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/PageController.h"
#include "app/qtsupport/WidgetGroup.h"

class QGridLayout;
class QToolButton;

namespace vexo {

class Config;
class VexoAssignableButtonWidget;

class BusAssignsView : public VexoWidgetFrame,
                       public IControlPointValueSubscriber,
                       public IPageChangeSubscriber {
  Q_OBJECT

 public:
  BusAssignsView(bool editButton, IControlPointValueUpdateGateway* gateway,
                 IPageController* pageController, QWidget* parent);
  ~BusAssignsView() override;

  // The keypads' font pixel size (0 keeps their default); passed to every button.
  void SetBingoFontSize(int size);

  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void PagesChanged(const PageIndexOffsets& offsets) override;

  const QList<VexoAssignableButtonWidget*>& GetButtons() const { return _buttons; }
  QToolButton* GetEditButton() const { return _editButton; }
  QGridLayout* GetGrid() const { return _grid; }

 private slots:
  void EditStateToggled();

 private:
  IControlPointValueUpdateGateway* Gateway() const;
  void ConfigurationUpdated(const Config& config);
  VexoAssignableButtonWidget* MakeButton(int slot, int targets, bool edit);

  IControlPointValueUpdateGateway* _gateway;
  PageIndexOffsets _offsets;
  QGridLayout* _grid = nullptr;
  QList<VexoAssignableButtonWidget*> _buttons;
  QToolButton* _editButton = nullptr;
  int _bingoFontSize = 0;
};

}  // namespace vexo

#endif
