// VexoPageView.h: the paged view of every strip window. It shows a run of strips, one per
// channel of some kind, and pages them through the channels that the mixer configuration offers:
// the primary list chooses which channels get a strip, the secondary list which indices the cells
// of indexed strips show. Each list has an optional pager bar.
//
// The view is itself the page controller of every strip widget (page offset 0 carries the
// channel), so strips are built once and re-pointed when the view pages; every re-paging changes
// the subscriptions inside one batch per gateway (the strip gateway, the host daemon's in the
// mixer windows, and the view gateway, the mixer's). A strip update is not repeated while the
// round trip that the previous one started is outstanding (for at most two seconds).
//
// Subclasses give the index keys and create the strips. GUI thread only.
#ifndef VEXO_WINDOWS_VEXOPAGEVIEW_H
#define VEXO_WINDOWS_VEXOPAGEVIEW_H

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QList>
#include <QScrollArea>
#include <QWidget>
#include <functional>

#include "app/controlpoints/Config.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/IndexedPageController.h"
#include "app/windows/VexoSelectWatcher.h"
#include "korvel/message/Message.h"

class QLayout;
class QGridLayout;

namespace vexo {

class VexoIndexedPageStrip;
class VexoPageStrip;
class VexoPagerWidget;

// The strips holder inside the view's scroll area: keeps itself at its minimum size.
class KeepSmallWidget : public QWidget {
  Q_OBJECT

 public:
  KeepSmallWidget(class VexoPageView* view, QWidget* parent);
  bool event(QEvent* e) override;

 private:
  class VexoPageView* _view;
};

// A scroll area that leaves the arrow keys to its parent.
class NoArrowKeysScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  using QScrollArea::QScrollArea;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// The child of w at p (in w's coordinates), searched on below children that take no keyboard
// focus; null where there is none.
QWidget* LeafChildAt(QWidget* w, const QPoint& p);

class VexoPageView : public QWidget, public IndexedPageController,
                     public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  VexoPageView(IControlPointValueUpdateGateway* stripGateway,
               IControlPointValueUpdateGateway* viewGateway, bool scrollArea, bool horizontalPager,
               long horizontalDefaultVisible, unsigned long horizontalMaxVisible,
               bool verticalPager, long verticalDefaultVisible, unsigned long verticalMaxVisible,
               QWidget* parent);
  ~VexoPageView() override;

  virtual status_t SaveToArchive(korvel::Message& archive) const;
  virtual status_t SetFromArchive(const korvel::Message& archive);
  // Handles {System, Config}; every other address is ignored.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  virtual void InstallKeyPressEventFilter(QObject* target);
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;
  void MixerGatewayConnectionStateChanged() override;
  const StripIndexList* GetControllerIndex(bool selectedOnly) const override;
  virtual bool AreSideBarsFullySetUp() const { return true; }

  void SetPagingKeys(int primaryBack, int primaryForward, int secondaryBack, int secondaryForward);
  int32 GetPrimaryFirstVisibleIndex() const;
  int32 GetSecondaryFirstVisibleIndex() const;
  const ConfigRef& GetConfig() const { return _config; }
  // The nearest strip of this view that holds widget, or null.
  VexoPageStrip* GetStripForWidget(const QWidget* widget) const;
  // One column across the strips: the cell at position (from the secondary pager's first
  // visible cell) of every channel of the primary list, saved or restored through the first
  // strip, which must be an indexed strip (-1 otherwise, or without strips; else the strip's
  // result). The strips are paged back where they were afterwards.
  status_t SaveCrossStripAddressesToArchiveAux(korvel::Message& archive, unsigned long position);
  status_t SetCrossStripAddressesFromArchive(const korvel::Message& archive,
                                             unsigned long position);
  // Writes {C, Patch, index} on the view gateway: source, or -1 when source is index.
  void SetPatch(int which, int index, int source);
  // Moves the focus to the nearest control in the key's direction; past the view's edge the
  // search wraps and the pager across (or along) the strips turns. Always true.
  bool DoArrowKey(int key);

  int GetNumOpenDialogs() const { return _dialogs.size(); }
  const StripIndexList& GetIndexList(int which) const { return _lists[which & 1]; }
  // The selected channels of list which, ascending.
  const StripIndexList& GetSelectedIndex(int which) const {
    return _selectedWatchers[which & 1].GetIndex();
  }
  const korvel::Queue<uint32>& GetUserMap(int which) const { return _userMaps[which & 1]; }
  const QList<VexoPageStrip*>& GetStrips() const { return _strips; }
  VexoPagerWidget* GetVerticalPager() const { return _vPager; }
  VexoPagerWidget* GetHorizontalPager() const { return _hPager; }
  VexoPagerWidget* GetPrimaryPager() const { return _primaryPager; }
  VexoPagerWidget* GetSecondaryPager() const { return _secondaryPager; }
  QLabel* GetNoConfigurationLabel() const { return _noConfigLabel; }
  QWidget* GetMainWidget() const { return _main; }
  QScrollArea* GetScrollArea() const { return _scrollArea; }
  int32 GetPendingRequest() const { return _pendingRequest; }
  bool IsUpdateDeferred() const { return _updateDeferred; }

  // The clock of the update throttle (microseconds); null restores the run-time clock.
  void SetClock(std::function<uint64()> clock);

 public slots:
  void SwapPrimaryIndex(uint32 index, bool allowPatching, int16 signalTraceCat);
  void SwapSecondaryIndex(uint32 index, bool allowPatching, int16 signalTraceCat);
  virtual void SetPrimaryFirstVisibleIndex(int32 index);
  virtual void SetSecondaryFirstVisibleIndex(int32 index);
  void UpdateMaximumSize();
  // What a choice of the channel menu does (axis: which | (category + 128) << 8).
  void PopupMenuResultChosen(int axis, int index, int result);
  // Deletes every open signal path dialog; windows call it when they quit.
  void DestroyAllDialogs();
  // Moves the pager's first visible cell to index now when the view has its configuration, else
  // once it arrives. Nothing without a pager.
  void SetPagerFirstVisibleIndex(VexoPagerWidget* pager, int32 index);

 signals:
  void VisiblePagesChanged();
  void NumStripsChanged();
  void NumCellsPerStripChanged();
  void ScrollBarsChanged();
  void TotalStripAreaExtentChanged(int extent);
  void UserChangedFirstPrimaryVisibleIndex(int32 index);
  void UserChangedFirstSecondaryVisibleIndex(int32 index);
  void MaximumSizeChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

  virtual void MixerConfigurationUpdated() {}
  virtual void PopulateIndex(unsigned long which, StripIndexList& out) const;
  // The key address of list which (0 primary, 1 secondary); category stays -1 unless the list
  // comes from a double mapping.
  virtual ControlPointAddress GetIndexKey(unsigned long which, long& category) const = 0;
  virtual VexoPageStrip* CreateStrip(QWidget* parent) = 0;
  virtual VexoPageStrip* CreateHeaderStrip(QWidget*) { return nullptr; }
  virtual QLayout* CreateStripsLayout(QWidget* parent, bool horizontalStrips);
  virtual VexoPageStrip* CreateFooterStrip(QWidget*) { return nullptr; }
  virtual bool IsOkayToShowItem(unsigned long, short) const { return true; }
  virtual void StripReadyToRun(VexoPageStrip*) {}
  // Whether the arrow keys may move the focus from from to to.
  virtual bool CanJumpTo(QWidget* from, QWidget* to, bool wrapped) const;

 protected slots:
  virtual void NumStripsChangedAux();
  virtual void RestoreScrollBarOffsets();

 private slots:
  void ScheduleUpdateStrips();
  void UpdateStrips();

 private:
  IControlPointValueUpdateGateway* StripGateway() const;
  IControlPointValueUpdateGateway* ViewGateway() const;
  VexoPagerWidget* AddScrollBar(QGridLayout* grid, bool vertical, long defaultVisible,
                                unsigned long maxVisible);
  void MixerConfigurationUpdatedAux();
  // The select points of every channel of list which; empty when they cannot be built.
  IndexedBlockAddressSet SelectWatchSet(int which) const;
  bool UpdateStrip(VexoPageStrip* strip, bool& cellsChanged);
  void SetupSideBarStrip(VexoPageStrip* strip);
  void InsertIntoLayout(VexoPageStrip* strip, int stretch);
  void UpdateVisibleWidgets();
  void DoIndexSwapMenu(int which, uint32 index, bool allowPatching, int16 signalTraceCat);
  int32 PositionOf(int which, unsigned long index) const;
  bool DoPagingKey(int key, Qt::KeyboardModifiers modifiers);
  bool IsSideBar(const VexoPageStrip* strip) const;
  // Calls archive with the first strip and the column position of its own list; see
  // SaveCrossStripAddressesToArchiveAux.
  status_t CrossStripArchive(unsigned long position,
                             const std::function<status_t(VexoIndexedPageStrip&, unsigned long)>&
                                 archive);
  // Opens (or brings up) the signal path dialog of channel index of category.
  void ShowSignalPath(int16 category, int16 index);

  IControlPointValueUpdateGateway* _stripGateway;
  IControlPointValueUpdateGateway* _viewGateway;
  NoArrowKeysScrollArea* _scrollArea = nullptr;
  int32 _restoreH = -1;
  int32 _restoreV = -1;
  QWidget* _holder = nullptr;
  QWidget* _main = nullptr;
  QLabel* _noConfigLabel = nullptr;
  QLayout* _stripsLayout = nullptr;
  int _stripsLayoutKind = 2;
  VexoPageStrip* _header = nullptr;
  VexoPageStrip* _footer = nullptr;
  QList<VexoPageStrip*> _strips;
  VexoPagerWidget* _vPager = nullptr;
  VexoPagerWidget* _hPager = nullptr;
  VexoPagerWidget* _primaryPager = nullptr;
  VexoPagerWidget* _secondaryPager = nullptr;
  StripIndexList _lists[2];
  VexoSelectedIndicesWatcher _selectedWatchers[2];
  bool _firstShowPending = true;
  bool _stripsUpdated = false;
  ConfigRef _config;
  int _keys[4];
  uint64 _lastUpdateTime = 0;
  int32 _pendingRequest = -1;
  int32 _requestCounter = 0;
  bool _updateDeferred = false;
  korvel::Queue<uint32> _userMaps[2];
  std::function<uint64()> _clock;
  QHash<short, QPointer<QWidget>> _dialogs;
};

}  // namespace vexo

#endif
