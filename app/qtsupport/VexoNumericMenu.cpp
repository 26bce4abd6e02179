/*
 * Turns a range of integers, plus extra labelled items, into one list of entries that can be
 * picked by mouse or keyboard. The grid holds the state: parallel lists of labels and values,
 * numbers first and extras after, and the index of the selected entry. Model and delegate keep no
 * copy; they read the grid through a back pointer whenever the view asks for text or paints.
 * Clicks reach the menu's slots, keys are handled in the grid, and both end in the menu's signals.
 * Extras are added after construction and before the menu is shown, as their buttons count towards
 * its size.
 */
#include "app/qtsupport/VexoNumericMenu.h"

#include <QBoxLayout>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <cmath>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

namespace {

QColor Keypad(int r, int g, int b) {
  QColor c(r, g, b);
  return ForColorSet(c);
}

constexpr uint32 kRightTriangleGlyph = 4;

}  // namespace

QColor VexoNumericMenu::NormalColor() { return Keypad(205, 255, 205); }
QColor VexoNumericMenu::SelectedColor() { return Keypad(205, 205, 255); }
QColor VexoNumericMenu::ArrowColor() { return Keypad(185, 235, 185); }
QColor VexoNumericMenu::LightColor() { return Keypad(225, 255, 225); }
QColor VexoNumericMenu::ShadowColor() { return Keypad(165, 215, 165); }

// ---------------------------------------------------------------------------------------------

NumericTableModel::NumericTableModel(NumericTableWidget* grid)
    : QAbstractTableModel(grid), _grid(grid) {}

// The dimensions are fixed in the grid's constructor and extras do not change them, so the model
// never needs a reset.
int NumericTableModel::rowCount(const QModelIndex&) const { return _grid->GetRows(); }
int NumericTableModel::columnCount(const QModelIndex&) const { return _grid->GetModelColumns(); }

QVariant NumericTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::DisplayRole) return _grid->GetTextForCell(index.row(), index.column());
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  // Odd columns hold the arrows when arrows are on; they get their own background even where the
  // cell text is empty.
  if (role == Qt::BackgroundRole && _grid->WithArrows() && (index.column() & 1))
    return VexoNumericMenu::ArrowColor();
  return QVariant();
}

// Selection lives outside the model, so a cell whose text is unchanged still has to be announced,
// or the view would keep the old highlight on screen.
void NumericTableModel::Changed(int row, int column) {
  const QModelIndex i = index(row, column);
  emit dataChanged(i, i);
}

// ---------------------------------------------------------------------------------------------

NumericTableDelegate::NumericTableDelegate(NumericTableWidget* grid)
    : QItemDelegate(grid), _grid(grid) {}

// Paints the highlight from the grid's selected entry, not from Qt's selection model, which is
// switched off. With arrows, two cells share an entry: cells 6 and 7 both give entry 3, but only
// cell 6, the number, is highlighted. A selected entry of -1 matches no cell.
void NumericTableDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const int cell = index.row() * _grid->GetModelColumns() + index.column();
  const bool arrowCell = _grid->WithArrows() && (index.column() & 1);
  const int entry = _grid->WithArrows() ? cell / 2 : cell;
  QStyleOptionViewItem o(option);
  if (!arrowCell && entry == _grid->GetSelectedEntry()) o.state |= QStyle::State_Selected;
  QItemDelegate::paint(p, o, index);
  const QRect r = option.rect;
  // The bevel goes on after the base class has filled the cell, otherwise the fill would cover it.
  // The pen is restored because the view uses the same painter for the next cells.
  p->save();
  p->setPen(VexoNumericMenu::ShadowColor());
  p->drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom());
  p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p->setPen(VexoNumericMenu::LightColor());
  p->drawLine(r.left(), r.top(), r.right(), r.top());
  p->drawLine(r.left(), r.top(), r.left(), r.bottom());
  p->restore();
}

// ---------------------------------------------------------------------------------------------

NumericTableWidget::NumericTableWidget(VexoNumericMenu* menu, int first, int last,
                                       bool withArrows,
                                       const korvel::Queue<uint32>* displayValues,
                                       uint32 displayOffset)
    : QTableView(menu), _menu(menu), _withArrows(withArrows) {
  // Rounds the square root to get the rows, divides to get the columns, then adds rows until all
  // the numbers fit. For 1..10 the root 3.16 gives 3 rows and 3 columns; 9 cells are too few, so a
  // fourth row is added. For 1..20 it gives 4 rows of 5 at once.
  const int count = std::abs(last - first) + 1;
  _rows = std::max(1, static_cast<int>(std::floor(std::sqrt(double(count)) + 0.5)));
  int columns = count / _rows;
  while (_rows * columns < count) _rows++;
  // An arrow cell beside each number doubles the columns the model sees; the rows stay the same.
  _modelColumns = withArrows ? columns * 2 : columns;

  const int step = last < first ? -1 : 1;
  // The end test comes after the append, so last is included, counting works in both directions,
  // and a range of one number gives one entry.
  for (int n = first;; n += step) {
    uint32 d = static_cast<uint32>(n);
    // displayValues changes only the label. The value reported later is still n, and numbers
    // outside the queue are labelled from n itself.
    if (displayValues != nullptr && n >= 0 && uint32(n) < displayValues->GetNumItems())
      d = (*displayValues)[uint32(n)];
    _labels.append(QString::number(uint32(displayOffset + d)));
    _values.append(n);
    if (n == last) break;
  }
  // Taken before extras exist, this marks the border in the lists: lower entries are grid cells,
  // entry _numberCount + i is extra button i.
  _numberCount = _values.size();

  QPalette pal = palette();
  pal.setColor(QPalette::Highlight, VexoNumericMenu::SelectedColor());
  pal.setColor(QPalette::HighlightedText, Qt::black);
  pal.setColor(QPalette::Text, Qt::black);
  pal.setColor(QPalette::Mid, Qt::black);
  pal.setColor(QPalette::Base, VexoNumericMenu::NormalColor());
  pal.setColor(QPalette::Window, VexoNumericMenu::NormalColor());
  setPalette(pal);

  // Set only after the rows and columns are known, since the model answers the view's size queries
  // from them.
  setModel(new NumericTableModel(this));
  setItemDelegate(new NumericTableDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  const QFontMetrics fm(font());
  verticalHeader()->setDefaultSectionSize(fm.height());
  horizontalHeader()->setDefaultSectionSize(fm.horizontalAdvance(QStringLiteral("8888")));
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QAbstractItemView::clicked, menu, &VexoNumericMenu::CellClicked);
}

// Labels include the extras, so spare cells after the last number show them: for 1..5 with arrows,
// cell (2,2) is cell 10, entry 5, the first extra. Arrows are drawn only beside numbers, and cells
// past all the labels are empty.
QString NumericTableWidget::GetTextForCell(int row, int column) const {
  const int cell = row * _modelColumns + column;
  const int entry = _withArrows ? cell / 2 : cell;
  if (_withArrows && (column & 1))
    return entry < _numberCount ? GetSpecialChar(kRightTriangleGlyph, QFontMetrics(font()))
                                : QString();
  return entry < _labels.size() ? _labels[entry] : QString();
}

// Refreshes whatever shows the entry: a number through the model, an extra by recolouring its
// button. In 1..20 without arrows, entry 13 is row 2, column 3. Entries out of range are ignored,
// which lets Select pass the initial -1.
void NumericTableWidget::UpdateCellAtIndex(int entry) {
  if (entry < 0 || entry >= _values.size()) return;
  const QColor selected = VexoNumericMenu::SelectedColor();
  const QColor normal = VexoNumericMenu::NormalColor();
  if (entry < _numberCount) {
    const int cell = _withArrows ? entry * 2 : entry;
    static_cast<NumericTableModel*>(model())->Changed(cell / _modelColumns, cell % _modelColumns);
  } else {
    SetButtonColor(_extraButtons[entry - _numberCount], entry == _selected ? selected : normal,
                   nullptr);
  }
}

void NumericTableWidget::Select(int entry) {
  const int old = _selected;
  // Must be set before the updates, because button colours and the delegate compare against
  // _selected.
  _selected = entry;
  UpdateCellAtIndex(old);
  UpdateCellAtIndex(entry);
  for (int i = 0; i < _extraButtons.size(); i++)
    SetButtonColor(_extraButtons[i],
                   _numberCount + i == _selected ? VexoNumericMenu::SelectedColor()
                                                 : VexoNumericMenu::NormalColor(),
                   nullptr);
}

int NumericTableWidget::SelectValue(int value) {
  // Numbers come before the extra items, so a number wins over an extra id equal to it.
  const int entry = _values.indexOf(value);
  // An unknown value leaves the current selection as it is.
  if (entry < 0) return -1;
  Select(entry);
  return 0;
}

// The text is compared as given against lower-cased labels, so callers pass it in lower case. The
// first match in entry order wins: "1" selects 1 in 1..20 but 19 in 20..1.
int NumericTableWidget::SetEnteredText(const QString& text) {
  _typed = text;
  // Every label starts with the empty string, so without this return clearing the text would
  // select the first entry.
  if (text.isEmpty()) return -1;
  for (int i = 0; i < _labels.size(); i++) {
    if (_labels[i].toLower().startsWith(text)) {
      Select(i);
      return 0;
    }
  }
  return -1;
}

// A step that leaves the list is dropped, not clamped. With nothing selected no step is made, as
// -1 + 1 would otherwise land on entry 0.
void NumericTableWidget::Move(int delta) {
  const int target = _selected + delta;
  const int count = _values.size();
  if (_selected >= 0 && _selected < count && target >= 0 && target < count) Select(target);
}

// The button, value and label must be appended together and in the same order, because clicks and
// selection find an extra by its position after the numbers.
void NumericTableWidget::AddExtraItem(const QString& label, int id, QWidget* rowWidget,
                                      QBoxLayout* rowLayout) {
  auto* button = new QToolButton(rowWidget);
  button->setText(label);
  button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  SetButtonColor(button, VexoNumericMenu::NormalColor(), nullptr);
  connect(button, &QToolButton::clicked, _menu, &VexoNumericMenu::ExtraButtonClicked);
  rowLayout->addWidget(button);
  _extraButtons.append(button);
  _extraIds.append(id);
  _values.append(id);
  _labels.append(label);
}

void NumericTableWidget::keyPressEvent(QKeyEvent* e) {
  // Accepting each key keeps it from the dialog, which would otherwise act on Escape and Return
  // itself.
  e->accept();
  const int key = e->key();
  const int columns = GetNumberColumns();
  switch (key) {
    case Qt::Key_Escape: emit _menu->NumberSelected(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (_selected >= 0 && _selected < _values.size()) {
        // Alt chooses ArrowSelected even when the grid shows no arrow cells.
        if (e->modifiers() & Qt::AltModifier)
          emit _menu->ArrowSelected(_values[_selected]);
        else
          emit _menu->NumberSelected(_values[_selected]);
      }
      return;
    case Qt::Key_Right:
    case Qt::Key_Tab: Move(1); return;
    case Qt::Key_Left:
    case Qt::Key_Backtab: Move(-1); return;
    case Qt::Key_Down: Move(columns); return;
    case Qt::Key_Up: Move(-columns); return;
    case Qt::Key_Backspace: SetEnteredText(QString()); return;
    // Toggles a leading minus. The new text is kept even if no label matches, and then the
    // selection stays.
    case Qt::Key_Minus:
      SetEnteredText(_typed.startsWith('-') ? _typed.mid(1) : QStringLiteral("-") + _typed);
      return;
    case Qt::Key_Plus:
      if (_typed.startsWith('-')) SetEnteredText(_typed.mid(1));
      return;
    default: break;
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    const QString digit = QString(QChar('0' + (key - Qt::Key_0)));
    // Extends the typed text, or starts again with this digit when nothing matches. In 1..20,
    // typing 1, 2, 2 selects 1, then 12, and then 2, because no label starts with "122".
    if (SetEnteredText(_typed + digit) != 0) SetEnteredText(digit);
    return;
  }
  const QString t = e->text().toLower();
  if (t.isEmpty()) return;  // a modifier alone changes nothing
  if (SetEnteredText((_typed + t).toLower()) != 0) SetEnteredText(t);
}

// The base class does not see a right press, so it cannot turn into a cell click.
void NumericTableWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    e->accept();
    emit _menu->NumberSelected(-1);
    return;
  }
  QTableView::mousePressEvent(e);
}

// Reports -1 on each loss of focus; no flag records an earlier report, so a loss after a choice
// emits it too.
void NumericTableWidget::focusOutEvent(QFocusEvent* e) {
  QTableView::focusOutEvent(e);
  emit _menu->NumberSelected(-1);
}

// Sums the header section sizes, so the grid asks for room for all its cells; the scroll bars are
// off.
QSize NumericTableWidget::minimumSizeHint() const {
  const int extra = _withArrows ? 0 : 5;
  return QSize(horizontalHeader()->length() + extra, verticalHeader()->length() + 5);
}
QSize NumericTableWidget::sizeHint() const { return minimumSizeHint(); }
QSize NumericTableWidget::maximumSizeHint() const { return minimumSizeHint(); }

// ---------------------------------------------------------------------------------------------

VexoNumericMenu::VexoNumericMenu(int first, int last, bool withArrows, QWidget* parent,
                                 const korvel::Queue<uint32>* displayValues,
                                 uint32 displayOffset, int pixelSize)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), _first(first), _last(last) {
  // The font is set before the grid is built, since the grid's constructor takes its section sizes
  // from it.
  if (pixelSize > 0) {
    QFont f = font();
    f.setPixelSize(pixelSize);
    setFont(f);
  }
  QBoxLayout* v = NewVBoxLayout(this, 1, 0);
  _grid = new NumericTableWidget(this, first, last, withArrows, displayValues, displayOffset);
  _grid->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  _grid->setLineWidth(0);
  _grid->setMidLineWidth(0);
  v->addWidget(_grid);
  _extrasRow = new QWidget(this);
  _extrasRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  _extrasLayout = new QHBoxLayout(_extrasRow);
  _extrasLayout->setContentsMargins(0, 0, 0, 0);
  v->addWidget(_extrasRow);
}

void VexoNumericMenu::AddItem(const QString& label, int id) {
  _grid->AddExtraItem(label, id, _extrasRow, _extrasLayout);
}

void VexoNumericMenu::Show(int value) {
  // Column widths have to be fitted first, because the size hint read next depends on them.
  _grid->resizeColumnsToContents();
  const QSize size = sizeHint();
  QRect r(QCursor::pos() - QPoint(5, 5), size);
  QScreen* screen = (parentWidget() != nullptr ? parentWidget() : this)->screen();
  if (screen != nullptr) {
    const QRect avail = screen->availableGeometry();
    // Right and bottom are corrected before left and top, so a menu larger than the screen keeps
    // its top left corner visible.
    if (r.right() > avail.right()) r.moveRight(avail.right());
    if (r.bottom() > avail.bottom()) r.moveBottom(avail.bottom());
    if (r.left() < avail.left()) r.moveLeft(avail.left());
    if (r.top() < avail.top()) r.moveTop(avail.top());
  }
  setGeometry(r);
  _grid->SelectValue(value);
  ShowDialog(this);
  // The grid needs the focus to receive keys, and losing it is what reports -1.
  _grid->setFocus(Qt::OtherFocusReason);
}

// Maps a cell back to its entry: with 4 model columns and arrows, cell (0,3) is entry 1 and its
// odd column selects ArrowSelected. Empty cells past the last entry report nothing.
void VexoNumericMenu::CellClicked(const QModelIndex& index) {
  const int cell = index.row() * _grid->GetModelColumns() + index.column();
  const bool arrows = _grid->WithArrows();
  const int entry = arrows ? cell / 2 : cell;
  if (entry < 0 || entry >= _grid->GetValues().size()) return;
  const int value = _grid->GetValues()[entry];
  if (arrows && (index.column() & 1))
    emit ArrowSelected(value);
  else
    emit NumberSelected(value);
}

// Finds the button through sender(), so the slot works only when a button's signal invokes it; a
// direct call matches none.
void VexoNumericMenu::ExtraButtonClicked() {
  const auto& buttons = _grid->GetExtraButtons();
  for (int i = 0; i < buttons.size(); i++)
    if (buttons[i] == sender()) emit NumberSelected(_grid->GetValues()[_grid->GetNumberCount() + i]);
}

}  // namespace vexo
