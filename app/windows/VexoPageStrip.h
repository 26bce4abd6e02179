// VexoPageStrip.h: one strip of control widgets (a column or a row) inside a page view. A strip
// keeps no channel of its own: its widgets are built once against base addresses with page
// deltas, and the view's page controller re-points them whenever the view pages.
#ifndef VEXO_WINDOWS_VEXOPAGESTRIP_H
#define VEXO_WINDOWS_VEXOPAGESTRIP_H

#include <QBoxLayout>
#include <QList>
#include <QSize>
#include <QWidget>
#include <functional>

#include "app/controlpoints/Config.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/IndexedPageController.h"
#include "app/gateways/PageController.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/windows/VexoSelectWatcher.h"
#include "korvel/message/Message.h"

namespace vexo {

class VexoPageLabelToggleButtonWidget;
class VexoPageView;

class VexoPageStrip : public QWidget, public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  // selectBase and position: the select point of the shown channel is selectBase with page
  // offset position written into the slot after selectBase's last non-zero slot; the strip takes
  // its background from it. ownGateway (may be null): the strip registers with it for the
  // control points it follows itself. stripGateway and pageController: those of the strip's
  // widgets and of its select watcher.
  VexoPageStrip(const ControlPointAddress& selectBase, int position,
                IControlPointValueUpdateGateway* stripGateway,
                IControlPointValueUpdateGateway* ownGateway, IPageController* pageController,
                QWidget* parent);

  // Called once by the view right after it creates the strip.
  virtual void ReadyToRun() {}
  // A row (strips stack vertically) or a column.
  virtual bool IsHorizontal() const = 0;
  virtual QSize GetMinimumCellSize() const { return QSize(0, 0); }
  virtual void MixerConfigurationUpdated(const Config&) {}
  // Asked by the view's arrow-key navigation when both widgets lie in this strip.
  virtual bool CanJumpTo(QWidget*, QWidget*, bool) const { return true; }
  virtual bool AllowStripFocusPage(QWidget*, bool) const { return false; }
  // Shows cells first .. first + count - 1 of list; a plain strip has none and returns false.
  virtual bool UpdateCells(const StripIndexList* list, uint32 first, uint32 count,
                           bool& cellCountChanged);

  // The strip's select button, which doubles as the trigger of the view's channel menu; the
  // caller places it. A select base without room for the channel slot binds no address.
  VexoPageLabelToggleButtonWidget* CreateStripSelectButton(QWidget* parent, bool patchable,
                                                           short indexType);
  // Links tab focus from the previous strip's controls to this one's, once per new strip.
  void CheckFocusTraversalLinks(VexoPageStrip* previous);
  // Tab moves from each control of from to the control of the same kind in to.
  virtual void LinkWidgetsTabFocusTo(QWidget& from, QWidget& to);
  // The pixel width, in the strip's font, of as many '8's as the largest channel number (index
  // + 1) of view's primary list (a row) or secondary list (a column) has digits; one at least.
  int GetMaxChannelNumberWidth(const VexoPageView& view) const;

  IControlPointValueUpdateGateway* GetStripGateway() const { return _stripGateway; }
  IControlPointValueUpdateGateway* GetOwnGateway() const { return GetMixerGateway(); }
  const VexoSelectWatcher& GetSelectWatcher() const { return _selectWatcher; }
  bool AreFocusLinksPending() const { return _focusLinksPending; }

 protected:
  void SetFocusLinksPending() { _focusLinksPending = true; }

  IPageController* GetStripPageController() const { return _pageController; }

 signals:
  void PageLabelContextMenuRequested(uint32 index, bool allowPatching, int16 signalTraceCat);

 private:
  IControlPointValueUpdateGateway* _stripGateway;
  IPageController* _pageController;
  UpdateWidgetSelectWatcher _selectWatcher;
  bool _focusLinksPending = true;
};

// A strip that is also the page controller of its cells: one cell per visible secondary index
// (page offset 1), while the view's controller gives every cell widget the strip's channel (page
// offset 0).
class VexoIndexedPageStrip : public VexoPageStrip, public IndexedPageController,
                             public IStripCellAddresses {
  Q_OBJECT

 public:
  VexoIndexedPageStrip(const ControlPointAddress& selectBase, int position,
                       IControlPointValueUpdateGateway* stripGateway,
                       IControlPointValueUpdateGateway* ownGateway,
                       IPageController* pageController, QWidget* parent);
  ~VexoIndexedPageStrip() override;

  // The first cell's minimum size; (0, 0) without cells.
  QSize GetMinimumCellSize() const override;
  // True when the focused widget lies in the cell area.
  bool AllowStripFocusPage(QWidget* focused, bool forward) const override;
  // Deletes cells from the end or creates them (only with a cell area) until count remain, then
  // pages cell k to the index at first + k of list.
  bool UpdateCells(const StripIndexList* list, uint32 first, uint32 count,
                   bool& cellCountChanged) override;
  virtual QWidget* CreateCell(QWidget* parent) = 0;
  // With selectedOnly and a page view as controller: the view's selected secondary indices.
  const StripIndexList* GetControllerIndex(bool selectedOnly) const override;

  // The values of the cell widgets for every index of a list, for drags and copies of whole rows.
  // Without view the list is the strip's own (one row); with view it is the view's primary list
  // and the cell is the one at position of the strip's own list (one column across the view's
  // strips, taken through this strip, which must be the view's first). A stand-in cell, never
  // shown, is paged through the list alone while the live cells keep their offsets, so the
  // archive holds where each value lives and a restore copies on the server. The save is -1
  // without a list, when no cell can be made or a value cannot be saved; the restore is 0, its
  // value groups taken in order, inside one batch per gateway.
  status_t SaveAddressesToArchiveAux(korvel::Message& archive, VexoPageView* view,
                                     unsigned long position);
  status_t SetAddressesFromArchive(const korvel::Message& archive, VexoPageView* view,
                                   unsigned long position);
  // The row form that a widget group holding the strip saves beside its values.
  status_t SaveStripCellAddresses(korvel::Message& archive) override {
    return SaveAddressesToArchiveAux(archive, nullptr, 0);
  }
  status_t SetStripCellAddresses(const korvel::Message& archive) override {
    return SetAddressesFromArchive(archive, nullptr, 0);
  }

  void SetCellArea(QWidget* area, QBoxLayout* layout);
  void SetCellRegionHidden(bool hidden);
  bool IsInCellArea(const QWidget* w) const;
  const QList<QWidget*>& GetCells() const { return _cells; }
  QWidget* GetCellArea() const { return _cellArea; }

 private:
  void UpdateCellRegionHidden();
  // Pages a stand-in cell through the row's list and calls each for every position, inside one
  // batch per gateway of the cell when batched; false when there is no list or no cell, or when
  // each returned false (it stops there). Everything is put back afterwards.
  bool ForEachRowIndex(VexoPageView* view, unsigned long position, bool batched,
                       const std::function<bool(QWidget*)>& each);

  QWidget* _cellArea = nullptr;
  QBoxLayout* _cellLayout = nullptr;
  QList<QWidget*> _cells;
  bool _cellRegionHidden = false;
};

}  // namespace vexo

#endif
