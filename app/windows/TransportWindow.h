// TransportWindow.h: the console window 'vxwD' shows are run from: one transport row per cue
// list player, paged by the transport view (F5/F6), under a header with the running time code
// and MASTER STOP, above the page group row. Its "&Display" menu edits the display bits
// (TransportDisplayBits.h) that the rows and the header follow; the keyboard fires, stops and
// moves the player of the row that has the focus; the window archive keeps the display bits, the
// view's archive (every row's table layout) and the page group row's settings. The standard
// window's questions about the current player and cue are answered from the focus row.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_TRANSPORTWINDOW_H
#define VEXO_WINDOWS_TRANSPORTWINDOW_H

#include <QSize>

#include "app/windows/TransportDisplayBits.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"

class QMenu;
class QToolButton;

namespace vexo {

class PageGroupView;
class TimeCodeLabelWidget;
class TransportRow;
class TransportView;

constexpr uint32 kTransportWindowType = WindowTypeCode('D');

// The access right MASTER STOP needs.
constexpr int32 kRightMasterStopButton = 9;

class TransportWindow : public VexoStandardWindow {
  Q_OBJECT

 public:
  TransportWindow(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
                  QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // The view, the page group row and the header go first: their widgets unregister from the
  // window's gateways, which the standard window destroys before its children.
  ~TransportWindow() override;

  QSize GetDefaultWindowSize() const override { return QSize(800, 400); }

  // ReadyToRun: the base's, then the transport colours from the current colour set, the header,
  // the view, the page group row and the "&Display" menu.
  void ReadyToRun() override;
  status_t SaveToArchive(korvel::Message& archive) const override;
  // An archive the standard window refuses applies none of the transport's own fields.
  status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode) override;
  // Keyboard transport for the focus row, after the standard window's own filter.
  bool eventFilterFromApp(QObject* object, QEvent* event) override;
  void AccessPoliciesChanged() override;
  void MixerGatewayConnectionStateChanged() override;
  // The focus row's player, cue list and active cue; nothing changes without a focus row.
  void GetCurrentCaptureIDs(int32& playerID, int32& cueListID, int32& cueID) const override;
  // The focus row's player; 0 without a focus row.
  int32 GetCurrentCueListPlayerID() const override;

  // SetVisibleBits: the view's rows follow bits; the page group row, the time code label and
  // MASTER STOP are shown by bits 8, 2 and 10; MASTER STOP's enable is evaluated again.
  void SetVisibleBits(uint32 bits);
  uint32 GetVisibleBits() const;
  // MASTER STOP is usable exactly when right 9 is granted and display bit 13 is set.
  void UpdateMasterStopEnabled();

  TransportView* GetView() const { return _view; }
  PageGroupView* GetPageGroupView() const { return _pageGroups; }
  TimeCodeLabelWidget* GetTimeCodeLabel() const { return _timeCode; }
  QToolButton* GetMasterStopButton() const { return _masterStop; }
  QWidget* GetHeader() const { return _header; }
  QMenu* GetDisplayMenu() const { return _displayMenu; }

 public slots:
  // The display bits from the menu's checked items; a change is applied and the window's state
  // uploaded.
  void UserSelectedDisplayMenuItem();

 private:
  QWidget* CreateHeader(QWidget* parent);
  // Whether a key press is for keyboard transport at all: a focus row whose player may be
  // operated, the window active with no menu open, the controls enabled, and the key not meant
  // for a dialog or another window of the window's own.
  bool TakesTransportKeys(QObject* target, const QEvent& event, TransportRow*& row) const;

  TransportView* _view = nullptr;
  PageGroupView* _pageGroups = nullptr;
  QWidget* _header = nullptr;
  TimeCodeLabelWidget* _timeCode = nullptr;
  QToolButton* _masterStop = nullptr;
  QMenu* _displayMenu = nullptr;
  // The bits the window shows until the view holds them.
  uint32 _bits = kTransportDefaultDisplayBits;
};

// Installs the window type's class in the window factory.
void InstallTransportWindowCreator();

}  // namespace vexo

#endif
