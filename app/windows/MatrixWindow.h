// MatrixWindow.h: the console window 'vxw<' of the bus output matrix (BusOutputMatrixView.h):
// the view, a "&Display" menu of its modes with a "Show Page Group Controls" toggle, a "&Matrix"
// menu of its clears and diagonals (enabled only while the mixer is connected and right 0 is
// granted), and a page group row below the view. F5/F6 page the rows, F7/F8 the outputs.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_MATRIXWINDOW_H
#define VEXO_WINDOWS_MATRIXWINDOW_H

#include "app/windows/BusOutputMatrixView.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"

class QAction;
class QMenu;

namespace vexo {

class PageGroupView;
class VexoPagerWidget;

constexpr uint32 kMatrixWindowType = WindowTypeCode('<');

// The window archive's fields: the page group row's settings and whether the row is shown.
extern const char* const kMatrixPageGroupsField;      // "mw_pg"
extern const char* const kMatrixShowPageGroupsField;  // "mw_sp"

class MatrixWindow : public VexoStandardWindow {
  Q_OBJECT

 public:
  MatrixWindow(const korvel::Queue<korvel::String>& arguments, uint32 availableTypesMask,
               QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // The view and the row go first: their widgets unregister from the window's gateways, which
  // the standard window destroys before its children.
  ~MatrixWindow() override;

  void ReadyToRun() override;
  status_t SaveToArchive(korvel::Message& archive) const override;
  status_t SetFromArchive(const korvel::Message& archive, uint32& windowMode) override;
  QString GetStatusString() const override;
  void SetViewColumn(uint32 column) override;
  void SetViewRow(uint32 row) override;

  // Moves the pager's first visible cell to n now when the view has its configuration, else
  // once it arrives.
  void SetPagerOffset(VexoPagerWidget* pager, int32 n);

  BusOutputMatrixView* GetView() const { return _view; }
  PageGroupView* GetPageGroupView() const { return _pageGroups; }
  QMenu* GetDisplayMenu() const { return _displayMenu; }
  QMenu* GetControlMenu() const { return _controlMenu; }
  QAction* GetShowPageGroupsAction() const { return _showPageGroups; }

 public slots:
  status_t Quit() override;
  void TogglePageGroupsVisible();
  void UpdatePageGroupsVisible();
  void UpdateWindowStatus() override;

 private:
  BusOutputMatrixView* _view = nullptr;
  QMenu* _displayMenu = nullptr;
  QMenu* _controlMenu = nullptr;
  QAction* _showPageGroups = nullptr;
  PageGroupView* _pageGroups = nullptr;
};

// Installs the window type's class in the window factory.
void InstallMatrixWindowCreator();

}  // namespace vexo

#endif
