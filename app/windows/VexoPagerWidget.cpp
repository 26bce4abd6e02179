/*
 * Keeps a window over the cells, a start and a size, and turns drags, paging and jumps into
 * changes of it. Those go through SetFirstVisibleCellIndex and SetNumVisibleCells, which clamp
 * their input and, on a real change, call HandleStateChanged to refresh the button states,
 * schedule a repaint and emit StateChanged or hold it back during a drag. DrawRange records the
 * pixels of the painted block, and mouse hit testing reads them, so presses are judged by the last
 * paint. Restored offsets wait in fields of their own until RestoreOffsets is called.
 */
#include "app/windows/VexoPagerWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoNumericMenu.h"

namespace vexo {

namespace {
constexpr int kDragFlushMillis = 500;
// Pixels on either side of a drawn edge that still count as the edge, so a grab zone is five
// pixels wide.
constexpr int32 kEdgeGrab = 2;
}  // namespace

VexoPagerWidget::VexoPagerWidget(bool vertical, long defaultVisibleCells,
                                 unsigned long maxVisibleCells, QWidget* parent)
    : QWidget(parent),
      _vertical(vertical),
      _maxVisible(static_cast<uint32>(maxVisibleCells)),
      _defaultVisible(static_cast<int32>(defaultVisibleCells)),
      _dragTimer(new QTimer(this)) {
  // A fresh pager waits to show its default window once it knows its cells, as one restored
  // from an archive without a window size does.
  _restoredVisible = _defaultVisible;
  if (GetVTColorSet() == 1) {
    _c[0] = QColor(127, 127, 152);
    _c[1] = QColor(45, 45, 45);
    _c[2] = QColor(107, 107, 152);
    _c[3] = QColor(45, 45, 45);
    _c[4] = QColor(0, 0, 128);
    _c[5] = QColor(45, 45, 45);
  } else {
    _c[0] = QColor(Qt::blue).lighter(150).lighter(150);
    _c[1] = QColor(Qt::lightGray);
    _c[2] = QColor(Qt::blue).lighter(170);
    _c[3] = QColor(Qt::gray);
    _c[4] = QColor(Qt::darkBlue);
    _c[5] = QColor(Qt::darkGray);
  }
  const int thickness = fontMetrics().height() + 6;
  if (_vertical) {
    setFixedWidth(thickness);
  } else {
    setFixedHeight(thickness);
  }
  // Without tracking, moves arrive only while a button is down, and UpdateDragCode could not find
  // the edge under the pointer before the press that relies on it.
  setMouseTracking(true);
  _dragTimer->setInterval(kDragFlushMillis);
  connect(_dragTimer, &QTimer::timeout, this, &VexoPagerWidget::DragTimerTimedOut);
  UpdateAbilities();
}

VexoPagerWidget::~VexoPagerWidget() { DumpJumpMenu(); }

int32 VexoPagerWidget::Length() const { return _vertical ? height() : width(); }

// Scales in 64 bits so that length times cell cannot overflow. A cell past the end counts as the
// end: on 640 pixels with 64 cells, cell 30 gives 300 and cell 70 gives 640.
int32 VexoPagerWidget::GetPositionFor(uint32 cell) const {
  if (_numCells == 0) return 0;
  return static_cast<int32>((static_cast<int64>(Length()) * std::min(cell, _numCells)) /
                            _numCells);
}

int32 VexoPagerWidget::GetStartPosition(bool drawn) const {
  return drawn ? _drawnStart : GetPositionFor(_first);
}

// The drawn end is the last pixel inside the block, while the proportional end is the first pixel
// after it.
int32 VexoPagerWidget::GetEndPosition(bool drawn) const {
  return drawn ? _drawnEnd : GetPositionFor(_first + _visible);
}

bool VexoPagerWidget::IsIndexVisible(uint32 value) const {
  if (_list == nullptr) return false;
  // The list may be shorter than the window's end, so the scan stops at whichever comes first.
  const uint32 end = std::min(_first + _visible, _list->GetNumItems());
  for (uint32 i = _first; i < end; i++) {
    if ((*_list)[i] == value) return true;
  }
  return false;
}

void VexoPagerWidget::UpdateAbilities() {
  emit SetCanPage((_visible < _numCells) && (_numCells != 0));
  emit SetCanAddCells(_visible < std::min(_maxVisible, _numCells));
  emit SetCanRemoveCells(_visible > _minVisible);
}

void VexoPagerWidget::HandleStateChanged() {
  UpdateAbilities();
  update();
  // Only StateChanged is held back during a drag; the button states and the repaint follow at
  // once, so the block keeps up with the pointer.
  if (_dragging) {
    _emitPending = true;
  } else {
    emit StateChanged();
  }
}

void VexoPagerWidget::SetNumCells(uint32 n) {
  if (n == _numCells) return;
  // The keypad was built for the old count, so it is dropped and the next ShowJumpMenu builds a
  // new one.
  DumpJumpMenu();
  _numCells = n;
  // The size follows the count here, but the start does not: it may lie past the new end until
  // RestoreOffsets or another move brings it back.
  if (_visible > n) _visible = n;
  if ((n > 0) && (_visible == 0)) _visible = 1;
  HandleStateChanged();
}

void VexoPagerWidget::SetNumVisibleCells(int32 v) {
  // A signed 64-bit copy lets a negative request be compared with the unsigned limits without
  // wrapping.
  int64 c = v;
  c = std::min<int64>(c, _maxVisible);
  c = std::min<int64>(c, _numCells);
  // The minimum is applied last and so wins over the other limits: with no cells and a minimum of
  // 1, a request for 3 drops to 0 and ends at 1.
  c = std::max<int64>(c, _minVisible);
  if (static_cast<uint32>(c) == _visible) return;
  _visible = static_cast<uint32>(c);
  HandleStateChanged();
}

void VexoPagerWidget::SetMaxVisibleCells(uint32 m) {
  _maxVisible = m;
  if (m < _visible) SetNumVisibleCells(static_cast<int32>(m));
}

void VexoPagerWidget::SetMinVisibleCells(uint32 m) {
  _minVisible = m;
  if (_visible < m) SetNumVisibleCells(static_cast<int32>(m));
}

void VexoPagerWidget::SetFirstVisibleCellIndex(int32 index, bool isUserIndex,
                                               bool emitUserSignal) {
  int64 i = index;
  if (isUserIndex && (_list != nullptr)) {
    // A value that is not in the list leaves -1 here, which the clamp below turns into the first
    // cell.
    i = -1;
    for (uint32 p = 0; p < _list->GetNumItems(); p++) {
      if ((*_list)[p] == static_cast<unsigned long>(index)) {
        i = p;
        break;
      }
    }
  }
  // The start may go as far as the last cell, not just the last full window, so the window can
  // reach past the end. Without cells the only start is 0.
  const int64 top = std::max<int64>(static_cast<int64>(_numCells) - 1, 0);
  i = std::max<int64>(0, std::min(i, top));
  if (static_cast<uint32>(i) == _first) return;
  _first = static_cast<uint32>(i);
  HandleStateChanged();
  if (emitUserSignal) emit UserChangedFirstVisibleIndex(static_cast<int32>(_first));
}

void VexoPagerWidget::MoveSize(long dFirst, long dEnd, long dStart) {
  if (_numCells == 0) return;
  // The new size is worked out before either setter runs, because both change the fields it is
  // made from.
  const int64 size = static_cast<int64>(_visible) + dEnd - dStart;
  if (size < static_cast<int64>(_numCells)) {
    SetFirstVisibleCellIndex(static_cast<int32>(_first + dFirst + dStart), false, false);
    SetNumVisibleCells(static_cast<int32>(size));
  } else {
    // A window that would reach the cell count starts at 0: with 5 cells, first 1 and 4 visible,
    // growing by one gives size 5, so first becomes 0.
    SetFirstVisibleCellIndex(0, false, false);
    SetNumVisibleCells(static_cast<int32>(_numCells));
  }
}

bool VexoPagerWidget::DoPage(bool forward, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  const bool alt = modifiers.testFlag(Qt::AltModifier);
  const long step = (ctrl || shift || alt) ? 1 : static_cast<long>(_visible);
  const long signedStep = forward ? step : -step;
  const uint32 oldFirst = _first;
  if (ctrl && shift) {
    // Forward grows the window here too, by moving its start back: first 2 with 4 visible becomes
    // first 1 with 5 visible.
    MoveSize(0, 0, -signedStep);
  } else if (ctrl) {
    MoveSize(0, signedStep, 0);
  } else if (!(forward && (_first + _visible >= _numCells))) {
    // Reached unless a forward step finds the window already at the end. With 20 cells, first 10
    // and 8 visible, the step goes to 18, and the last page shows the two remaining cells.
    MoveSize(signedStep, 0, 0);
  }
  // MoveSize asks for no user signal, so it is emitted here, once, and only if the start really
  // moved.
  if (_first != oldFirst) emit UserChangedFirstVisibleIndex(static_cast<int32>(_first));
  return true;
}

// A slot has no event to take the modifiers from, so the current keyboard state is asked for.
void VexoPagerWidget::PageForward() { (void)DoPage(true, QApplication::keyboardModifiers()); }

void VexoPagerWidget::PageBackward() { (void)DoPage(false, QApplication::keyboardModifiers()); }

void VexoPagerWidget::AddCell() {
  if (_first + _visible >= _numCells) {
    // At the end there is no later cell to add, so the start steps back and the end stays: with 10
    // cells, first 6 and 4 visible become first 5 and 5 visible.
    MoveSize(-1, 1, 0);
  } else {
    MoveSize(0, 1, 0);
  }
}

void VexoPagerWidget::RemoveCell() { MoveSize(0, -1, 0); }

void VexoPagerWidget::SetRestoredFirstVisibleCellIndex(int32 index, bool isUserIndex) {
  _restoredFirst = index;
  _restoredFirstIsUser = isUserIndex;
}

void VexoPagerWidget::SetRestoredNumVisibleCells(int32 v) { _restoredVisible = v; }

void VexoPagerWidget::RestoreOffsets() {
  bool applied = false;
  if (_restoredVisible >= 0) {
    // Each waiting value is used once and then set to -1, which means nothing is waiting, so a
    // later call does not undo what the operator did since.
    SetNumVisibleCells(_restoredVisible);
    _restoredVisible = -1;
    applied = true;
  }
  if (_restoredFirst >= 0) {
    SetFirstVisibleCellIndex(_restoredFirst, _restoredFirstIsUser, false);
    _restoredFirst = -1;
    applied = true;
  }
  // Catches a start left behind by a shrinking count and puts the last full window there: first 18
  // with 8 visible, once only 10 cells remain, becomes first 2.
  if ((_numCells > 0) && (_first >= _numCells)) {
    const int64 f = static_cast<int64>(_numCells) - _visible;
    SetFirstVisibleCellIndex(
        static_cast<int32>(std::max<int64>(0, std::min<int64>(f, _numCells - 1))), false, false);
    applied = true;
  }
  if (applied) update();
}

status_t VexoPagerWidget::SaveToArchive(korvel::Message& archive) const {
  // A value still waiting is saved in preference to the current one, which may have been clamped
  // to too few cells, so saving early does not lose it.
  const int32 first = (_restoredFirst >= 0) ? _restoredFirst : static_cast<int32>(_first);
  const int32 visible = (_restoredVisible >= 0) ? _restoredVisible : static_cast<int32>(_visible);
  if (archive.AddInt32("firstcell", first) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (archive.AddInt32("visiblecells", visible) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return korvel::B_NO_ERROR;
}

status_t VexoPagerWidget::SetFromArchive(const korvel::Message& archive) {
  if (archive.FindInt32("firstcell", _restoredFirst) != korvel::B_NO_ERROR) _restoredFirst = -1;
  _restoredFirstIsUser = false;
  // Applied at once as far as the present cells allow; _restoredFirst keeps the full value for
  // RestoreOffsets.
  SetFirstVisibleCellIndex(std::max<int32>(_restoredFirst, 0), false, false);
  if (archive.FindInt32("visiblecells", _restoredVisible) != korvel::B_NO_ERROR) {
    _restoredVisible = _defaultVisible;
  }
  SetNumVisibleCells((_restoredVisible < 0) ? 1 : _restoredVisible);
  return korvel::B_NO_ERROR;
}

void VexoPagerWidget::ShowJumpMenu() {
  const uint32 count = (_list != nullptr) ? _list->GetNumItems() : _numCells;
  if (_jumpMenu == nullptr) {
    // With one cell or none there is nowhere to jump, so no keypad is built.
    if (count <= 1) return;
    korvel::Queue<uint32> shown;
    if (_list != nullptr) {
      for (uint32 i = 0; i < _list->GetNumItems(); i++) {
        (void)shown.AddTail(static_cast<uint32>((*_list)[i]));
      }
    }
    _jumpMenu = new VexoNumericMenu(0, static_cast<int>(count) - 1, false, this,
                                    (_list != nullptr) ? &shown : nullptr, 1, 0);
    connect(_jumpMenu, &VexoNumericMenu::NumberSelected, this, &VexoPagerWidget::JumpSelected);
  }
  _jumpMenu->Show(static_cast<int>(_first));
}

void VexoPagerWidget::JumpSelected(int index) {
  // The number is a position, not a list value. A negative one leaves the window alone, and the
  // keypad is hidden either way.
  if (index >= 0) SetFirstVisibleCellIndex(index, false, true);
  if (_jumpMenu != nullptr) _jumpMenu->hide();
}

// The QPointer turns null by itself on deletion, and deleting null does nothing, so this may be
// called at any time.
void VexoPagerWidget::DumpJumpMenu() { delete _jumpMenu.data(); }

// Sets -1 for the start edge, 1 for the end edge and 0 for elsewhere. It compares with the drawn
// edges because a narrow block is painted wider than its cells. During a drag it is not called, so
// the kind of drag stays fixed until release.
void VexoPagerWidget::UpdateDragCode(int32 pos) {
  if (std::abs(pos - _drawnStart) <= kEdgeGrab) {
    _dragCode = -1;
  } else if (std::abs(pos - _drawnEnd) <= kEdgeGrab) {
    _dragCode = 1;
  } else {
    _dragCode = 0;
  }
  if (_dragCode != 0) {
    setCursor(_vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
  } else {
    setCursor(Qt::ArrowCursor);
  }
}

void VexoPagerWidget::mousePressEvent(QMouseEvent* e) {
  if (IsRightClickEvent(e)) {
    ShowJumpMenu();
    return;
  }
  const int32 pos = Along(e->pos());
  // The drag code also admits a press up to two pixels outside the block, where the edge can still
  // be grabbed.
  if ((_dragCode != 0) || ((pos >= _drawnStart) && (pos <= _drawnEnd))) {
    _emitPending = false;
    _dragging = true;
    _dragTimer->start();
    _dragAnchor = pos;
    _firstAtDragStart = _first;
    update();
  } else {
    (void)DoPage(pos > _drawnEnd, e->modifiers());
  }
}

void VexoPagerWidget::mouseMoveEvent(QMouseEvent* e) {
  if (_numCells == 0) return;
  const int32 pos = Along(e->pos());
  if (!_dragging) {
    UpdateDragCode(pos);
    return;
  }
  const double cell = static_cast<double>(Length()) / _numCells;
  if (cell <= 0.0) return;
  const int32 moved = static_cast<int32>((pos - _dragAnchor) / cell);
  if (moved == 0) return;
  // The anchor advances by the whole cells used, not to the pointer, so the remainder counts
  // towards the next move. At 10 pixels a cell, a move from 40 to 65 gives 2 cells and puts the
  // anchor at 60.
  _dragAnchor += static_cast<int32>(cell * moved);
  // The operator has now chosen a window, so waiting restored values must not replace it later.
  _restoredFirst = _restoredVisible = -1;
  const int64 first = _first;
  const int64 visible = _visible;
  const int64 n = _numCells;
  if (_dragCode == 0) {
    if ((moved > 0) && (first + visible < n)) {
      SetFirstVisibleCellIndex(static_cast<int32>(first + std::min<int64>(moved, n - (first + visible))),
                               false, false);
    } else if (moved < 0) {
      SetFirstVisibleCellIndex(static_cast<int32>(std::max<int64>(0, first + moved)), false, false);
    }
  } else if (_dragCode < 0) {
    // The start stops one cell before the old end, and the size below makes up the difference:
    // first 5 with 11 visible, moved by -2, becomes first 3 with 13.
    const int64 newFirst = std::max<int64>(0, std::min<int64>(first + moved, first + visible - 1));
    SetFirstVisibleCellIndex(static_cast<int32>(newFirst), false, false);
    SetNumVisibleCells(static_cast<int32>(std::max<int64>(1, first + visible - newFirst)));
  } else {
    SetNumVisibleCells(
        static_cast<int32>(std::max<int64>(1, std::min<int64>(visible + moved, n - first))));
  }
}

void VexoPagerWidget::mouseReleaseEvent(QMouseEvent* e) {
  const bool wasDragging = _dragging;
  _dragTimer->stop();
  _dragging = false;
  update();
  UpdateDragCode(Along(e->pos()));
  FlushPendingEmit(wasDragging);
}

void VexoPagerWidget::DragTimerTimedOut() {
  // Edge drags are not reported by the timer; their change waits for the release.
  if (_dragging && (_dragCode == 0)) FlushPendingEmit(true);
}

void VexoPagerWidget::FlushPendingEmit(bool emitUser) {
  if (!_emitPending) return;
  emit StateChanged();
  _emitPending = false;
  if (emitUser && (_first != _firstAtDragStart)) {
    emit UserChangedFirstVisibleIndex(static_cast<int32>(_first));
  }
}

int32 VexoPagerWidget::DrawBlock(QPainter& p, int32 along, int32 across, int32 length,
                                 int32 thickness, bool raised, bool highlight,
                                 int32 labelCell) const {
  QColor first, second, fill;
  if (!raised) {
    first = _c[1];
    second = _c[5];
    fill = highlight ? _c[5] : _c[3];
  } else if (!highlight) {
    first = _c[0];
    second = _c[4];
    fill = _c[2];
  } else {
    first = _c[4];
    second = _c[0];
    fill = _c[4];
  }
  // Along runs with the bar and across runs over its thickness, so one routine serves both
  // orientations.
  const QRect r = _vertical ? QRect(across, along, thickness, length)
                            : QRect(along, across, length, thickness);
  p.fillRect(r.adjusted(1, 1, -1, -1), fill);
  p.setPen(first);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(second);
  p.drawLine(r.topRight(), r.bottomRight());
  p.drawLine(r.bottomLeft(), r.bottomRight());
  if (labelCell < 0) return 0;
  const QFontMetrics fm = fontMetrics();
  const bool fits = _vertical ? (fm.height() + 2 < length)
                              : (fm.horizontalAdvance(QString::number(labelCell + 1)) + 2 < length);
  return fits ? along : -1;
}

void VexoPagerWidget::DrawRange(QPainter& p, uint32 firstCell, uint32 lastCell, int32 start,
                                int32 across, int32 length, int32 thickness) {
  if ((_list == nullptr) || (firstCell >= _list->GetNumItems())) return;
  lastCell = std::min(lastCell, _list->GetNumItems() - 1);
  // Two 20-digit numbers, the dash and the terminator take 42 bytes, so 48 are enough.
  char buf[48];
  if (firstCell == lastCell) {
    snprintf(buf, sizeof(buf), "%lu", (*_list)[firstCell] + 1);
  } else {
    snprintf(buf, sizeof(buf), "%lu-%lu", (*_list)[firstCell] + 1, (*_list)[lastCell] + 1);
  }
  const QString label = QString::fromLatin1(buf);
  const int32 need = std::max(fontMetrics().horizontalAdvance(label), 20);
  const int32 bar = Length();
  // A block too narrow for its label grows evenly to both sides: 10 pixels at 300 with a need of
  // 20 becomes 24 pixels at 293.
  if (need + 4 > length) {
    const int32 grow = need + 4 - length;
    start -= grow / 2;
    length = need + 4;
    // The right end is fitted first, then the length, then the start, so on a bar shorter than the
    // block the result is the whole bar from 0.
    if (start + length > bar) start = bar - length;
    length = std::min(length, bar);
    start = std::max(start, 0);
  }
  if (need <= length - 4) {
    (void)DrawBlock(p, start, across, length, thickness, true, _dragging, -1);
    p.setPen(_dragging ? Qt::white : Qt::black);
    if (_vertical) {
      p.save();
      // With the origin at the block's right edge and a quarter turn, x runs down the bar and y
      // runs leftwards, so the rectangle covers the block.
      p.translate(thickness, start);
      p.rotate(90);
      p.drawText(QRect(0, 0, length, thickness), Qt::AlignHCenter | Qt::AlignVCenter, label);
      p.restore();
    } else {
      p.drawText(QRect(start, across, length, thickness), Qt::AlignHCenter | Qt::AlignVCenter,
                 label);
    }
  }
  _drawnStart = start;
  _drawnEnd = start + length - 1;
}

void VexoPagerWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int32 thickness = _vertical ? width() : height();
  (void)DrawBlock(p, 0, 0, Length(), thickness, false, true, -1);
  if ((_numCells > 0) && (_list != nullptr) && (_visible > 0)) {
    // The length is the difference of two positions, so neighbouring windows meet without a gap
    // whatever the rounding.
    const int32 start = GetPositionFor(_first);
    DrawRange(p, _first, std::min(_first + _visible - 1, _numCells), start, 0,
              GetPositionFor(_first + _visible) - start, thickness);
  }
}

PagerWidgetButton::PagerWidgetButton(VexoPagerWidget* pager, const QString& text, QWidget* parent)
    : QToolButton(parent), _pager(pager) {
  setText(text);
  // A click must not take the keyboard focus from the widget that has it.
  setFocusPolicy(Qt::NoFocus);
}

void PagerWidgetButton::mousePressEvent(QMouseEvent* e) {
  // The QPointer is null once the pager is gone; a right click then goes to the ordinary button
  // handling.
  if (IsRightClickEvent(e) && (_pager != nullptr)) {
    _pager->ShowJumpMenu();
    e->accept();
    return;
  }
  QToolButton::mousePressEvent(e);
}

}  // namespace vexo
