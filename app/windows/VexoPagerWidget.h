// VexoPagerWidget.h: the pager bar of a page view. Cells are the positions 0 .. N-1 of the view's
// index list; the bar shows which window of them (first .. first + visible - 1) the strips show,
// and the operator moves, grows and shrinks that window with the mouse, the buttons beside the
// bar, the paging keys or the jump keypad. A body drag tells the view at most every 500 ms and
// once more on release.
//
// PagerWidgetButton is a button beside a pager (a right click opens the pager's jump keypad).
#ifndef VEXO_WINDOWS_VEXOPAGERWIDGET_H
#define VEXO_WINDOWS_VEXOPAGERWIDGET_H

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "app/gateways/PageController.h"
#include "app/qtsupport/VexoNumericMenu.h"
#include "korvel/message/Message.h"

class QTimer;
class QPainter;

namespace vexo {



class VexoPagerWidget : public QWidget {
  Q_OBJECT

 public:
  VexoPagerWidget(bool vertical, long defaultVisibleCells, unsigned long maxVisibleCells,
                  QWidget* parent);
  ~VexoPagerWidget() override;

  // The view's list (not owned; kept alive and unchanged while set), or null.
  void SetIndexList(const StripIndexList* list) { _list = list; }
  const StripIndexList* GetIndexList() const { return _list; }

  uint32 GetNumCells() const { return _numCells; }
  uint32 GetNumVisibleCells() const { return _visible; }
  uint32 GetFirstVisibleCellIndex() const { return _first; }
  uint32 GetMinVisibleCells() const { return _minVisible; }
  uint32 GetMaxVisibleCells() const { return _maxVisible; }
  bool IsVertical() const { return _vertical; }
  bool IsDragging() const { return _dragging; }

  // drawn true: the visible block as last painted; false: the proportional pixel positions of
  // the first visible cell and of first + visible.
  int32 GetStartPosition(bool drawn) const;
  int32 GetEndPosition(bool drawn) const;
  // 0 without cells, else length * min(cell, N) / N.
  int32 GetPositionFor(uint32 cell) const;
  // Whether value stands in the list inside the visible window.
  bool IsIndexVisible(uint32 value) const;

  // Moves the window's start by dFirst + dStart and its end by dFirst + dEnd.
  void MoveSize(long dFirst, long dEnd, long dStart);
  // A page (no modifier), one cell (Shift or Alt); Ctrl grows or shrinks the window at its end,
  // Ctrl+Shift at its start. Always true.
  bool DoPage(bool forward, Qt::KeyboardModifiers modifiers);

  // "firstcell" and "visiblecells"; the restored values stay waiting for RestoreOffsets.
  status_t SaveToArchive(korvel::Message& archive) const;
  status_t SetFromArchive(const korvel::Message& archive);
  // Applies the waiting restored values, then keeps first inside the cells.
  void RestoreOffsets();

  // The jump keypad, or null while none is built.
  VexoNumericMenu* GetJumpMenu() const { return _jumpMenu; }

 public slots:
  void ShowJumpMenu();
  void SetNumCells(uint32 n);
  void SetNumVisibleCells(int32 v);
  void SetFirstVisibleCellIndex(int32 index, bool isUserIndex, bool emitUserSignal);
  void SetMinVisibleCells(uint32 m);
  void SetMaxVisibleCells(uint32 m);
  void AddCell();
  void RemoveCell();
  void PageBackward();
  void PageForward();
  void SetRestoredFirstVisibleCellIndex(int32 index, bool isUserIndex);
  void SetRestoredNumVisibleCells(int32 v);
  void DumpJumpMenu();

 signals:
  void StateChanged();
  void SetCanAddCells(bool can);
  void SetCanRemoveCells(bool can);
  void SetCanPage(bool can);
  void UserChangedFirstVisibleIndex(int32 first);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private slots:
  void DragTimerTimedOut();
  void JumpSelected(int index);

 private:
  void HandleStateChanged();
  void UpdateAbilities();
  void UpdateDragCode(int32 pos);
  void FlushPendingEmit(bool emitUser);
  int32 Length() const;
  int32 Along(const QPoint& p) const { return _vertical ? p.y() : p.x(); }
  int32 DrawBlock(QPainter& p, int32 along, int32 across, int32 length, int32 thickness,
                  bool raised, bool highlight, int32 labelCell) const;
  void DrawRange(QPainter& p, uint32 firstCell, uint32 lastCell, int32 start, int32 across,
                 int32 length, int32 thickness);

  bool _vertical;
  QColor _c[6];
  uint32 _numCells = 0;
  uint32 _visible = 0;
  uint32 _first = 0;
  uint32 _minVisible = 1;
  uint32 _maxVisible;
  int32 _defaultVisible;
  int32 _restoredFirst = -1;
  int32 _restoredVisible = -1;
  bool _restoredFirstIsUser = false;
  const StripIndexList* _list = nullptr;
  QPointer<VexoNumericMenu> _jumpMenu;
  bool _dragging = false;
  bool _emitPending = false;
  int32 _dragCode = 0;
  int32 _dragAnchor = 0;
  uint32 _firstAtDragStart = 0;
  int32 _drawnStart = 0;
  int32 _drawnEnd = -1;
  QTimer* _dragTimer;
};

class PagerWidgetButton : public QToolButton {
  Q_OBJECT

 public:
  PagerWidgetButton(VexoPagerWidget* pager, const QString& text, QWidget* parent);
  VexoPagerWidget* GetPager() const { return _pager; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QPointer<VexoPagerWidget> _pager;
};

}  // namespace vexo

#endif
