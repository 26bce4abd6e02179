/*
 * Puts a bus output matrix view into a standard window with two menus, a page group row and saved
 * state. ReadyToRun builds these parts; until then their pointers are null, and the other methods
 * check for that. The checkable Show Page Group Controls action is the one record of whether the
 * row is shown, so toggling, saving and restoring all go through it. Changes of page, mode or row
 * settings request a delayed upload of the window state, and a mode change also refreshes the
 * status line.
 */
#include "app/windows/MatrixWindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <new>

#include "app/qtsupport/GUIFunctions.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

const char* const kMatrixPageGroupsField = "mw_pg";
const char* const kMatrixShowPageGroupsField = "mw_sp";

// The right that the "&Matrix" menu's writes need.
static constexpr int32 kSetControlPointsRight = 0;

MatrixWindow::MatrixWindow(const korvel::Queue<korvel::String>& arguments,
                           uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags)
    : VexoStandardWindow(kMatrixWindowType, arguments, availableTypesMask, parent, flags) {}

// The row goes before the view because it was built with a pointer to it. A deleted widget leaves
// its parent's child list, so it is not deleted again later. If ReadyToRun never ran, both
// pointers are null and the deletes do nothing.
MatrixWindow::~MatrixWindow() {
  delete _pageGroups;
  _pageGroups = nullptr;
  delete _view;
  _view = nullptr;
}

void MatrixWindow::ReadyToRun() {
  VexoStandardWindow::ReadyToRun();
  QWidget* content = GetContentArea();
  _view = new (std::nothrow)
      BusOutputMatrixView(GetHostControlPointGateway(), GetMixerGatewayOrDummy(), content);
  // Without a view no menus and no row are made either; the null checks in the other methods cover
  // that state.
  if (_view == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Rows page with F5/F6 here, outputs with F7/F8: the other way round from the page views.
  _view->SetPagingKeys(Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8);
  connect(_view, &VexoPageView::VisiblePagesChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  connect(_view, &BusOutputMatrixView::ModeChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  connect(_view, &BusOutputMatrixView::ModeChanged, this,
          &VexoStandardWindow::ScheduleUpdateWindowStatus);
  _view->InstallKeyPressEventFilter(this);

  _displayMenu = _view->CreateDisplayMenu();
  _displayMenu->addSeparator();
  _showPageGroups = _displayMenu->addAction(tr("Show Page Group Controls"), this,
                                            &MatrixWindow::TogglePageGroupsVisible);
  _showPageGroups->setCheckable(true);
  InsertUserMenu(tr("&Display"), _displayMenu);
  _controlMenu = _view->CreateControlMenu();
  InsertUserMenu(tr("&Matrix"), _controlMenu);

  QBoxLayout* layout = NewVBoxLayout(content, -1, -1);
  layout->addWidget(_view, 10);
  // Takes the view's pointer, so the view has to exist first. The stretch of 0 against the view's
  // 10 leaves spare height to the view.
  _pageGroups = new PageGroupView(GetMixerGatewayOrDummy(), _view, true, content);
  connect(_pageGroups, &PageGroupView::PageGroupSettingsChanged, this,
          &VexoStandardWindow::RequestDelayedWindowStateUpload);
  layout->addWidget(_pageGroups, 0);
  // A window neither restored nor toggled shows the row as its unchecked action says.
  UpdatePageGroupsVisible();
  ScheduleUpdateWindowStatus();
}

void MatrixWindow::UpdatePageGroupsVisible() {
  if ((_pageGroups == nullptr) || (_showPageGroups == nullptr)) return;
  _pageGroups->setVisible(_showPageGroups->isChecked());
}

// Runs on the user's click. SetFromArchive calls UpdatePageGroupsVisible instead, so restoring the
// row's visibility does not request an upload here.
void MatrixWindow::TogglePageGroupsVisible() {
  UpdatePageGroupsVisible();
  RequestDelayedWindowStateUpload();
}

void MatrixWindow::UpdateWindowStatus() {
  VexoStandardWindow::UpdateWindowStatus();
  if (_controlMenu != nullptr) {
    _controlMenu->menuAction()->setEnabled(IsConnectedToMixer() &&
                                           IsAccessAllowed(kSetControlPointsRight, nullptr));
  }
}

QString MatrixWindow::GetStatusString() const {
  const QString base = VexoStandardWindow::GetStatusString();
  QString mode;
  if (_view != nullptr) {
    switch (_view->GetCurrentMode()) {
      case kMatrixModeLevels:
        mode = tr("Viewing Matrix Levels");
        break;
      case kMatrixModeWaits:
        mode = tr("Viewing Matrix Wait Times");
        break;
      case kMatrixModeFades:
        mode = tr("Viewing Matrix Fade Times");
        break;
      default:
        break;
    }
  }
  // Joins the parts without a stray separator: a base of "Online" in levels mode gives "Online -
  // Viewing Matrix Levels", and if one part is empty the other stands alone.
  if (base.isEmpty()) return mode;
  if (mode.isEmpty()) return base;
  return base + QStringLiteral(" - ") + mode;
}

void MatrixWindow::SetPagerOffset(VexoPagerWidget* pager, int32 n) {
  if (_view != nullptr) _view->SetPagerFirstVisibleIndex(pager, n);
}

void MatrixWindow::SetViewRow(uint32 row) {
  if (_view != nullptr) SetPagerOffset(_view->GetPrimaryPager(), static_cast<int32>(row));
}

void MatrixWindow::SetViewColumn(uint32 column) {
  if (_view != nullptr) SetPagerOffset(_view->GetSecondaryPager(), static_cast<int32>(column));
}

status_t MatrixWindow::Quit() {
  // The base class goes first because it can fail, and then the dialogs stay open. The view is
  // still used after a success, so the window must not be deleted before the base call returns.
  const status_t r = VexoStandardWindow::Quit();
  if (r != korvel::B_NO_ERROR) return r;
  if (_view != nullptr) _view->DestroyAllDialogs();
  return korvel::B_NO_ERROR;
}

status_t MatrixWindow::SaveToArchive(korvel::Message& archive) const {
  // Any failure ends the save at once as B_ERROR, so the archive may then hold only some of the
  // fields.
  if (VexoStandardWindow::SaveToArchive(archive) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if ((_view != nullptr) && (_view->SaveToArchive(archive) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  if ((_pageGroups != nullptr) &&
      (_pageGroups->SaveToArchiveField(archive, kMatrixPageGroupsField) != korvel::B_NO_ERROR))
    return korvel::B_ERROR;
  const bool shown = (_showPageGroups != nullptr) && _showPageGroups->isChecked();
  return (archive.AddBool(kMatrixShowPageGroupsField, shown) == korvel::B_NO_ERROR)
             ? korvel::B_NO_ERROR
             : korvel::B_ERROR;
}

status_t MatrixWindow::SetFromArchive(const korvel::Message& archive, uint32& windowMode) {
  if (VexoStandardWindow::SetFromArchive(archive, windowMode) != korvel::B_NO_ERROR)
    return korvel::B_ERROR;
  if (_pageGroups != nullptr) _pageGroups->SetFromArchiveField(archive, kMatrixPageGroupsField);
  if (_showPageGroups != nullptr) {
    bool shown = false;
    // An archive without the field hides the row even if it was shown before. setChecked does not
    // emit triggered, so TogglePageGroupsVisible does not run and the row needs the explicit
    // update below.
    if (archive.FindBool(kMatrixShowPageGroupsField, shown) != korvel::B_NO_ERROR) shown = false;
    _showPageGroups->setChecked(shown);
  }
  UpdatePageGroupsVisible();
  // The view comes last and its result becomes the window's, so the row is already restored if the
  // view fails.
  return (_view != nullptr) ? _view->SetFromArchive(archive) : korvel::B_NO_ERROR;
}

static VexoStandardWindow* MakeMatrixWindow(const korvel::Queue<korvel::String>& arguments,
                                            uint32 mask) {
  VexoStandardWindow* w = new (std::nothrow) MatrixWindow(arguments, mask);
  if (w == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return w;
}

void InstallMatrixWindowCreator() {
  (void)SetDefaultVexoWindowCreator(kMatrixWindowType, &MakeMatrixWindow);
}

}  // namespace vexo
