/*
 * Lets combo box items be disabled, and puts off building a combo box until it is needed. An
 * item's state lives in the box's model as a text colour; the popup list asks its owner box for
 * that state and swallows choosing events while the current row is disabled. Type-ahead text
 * gathers in the list, and the box matches it against its item texts. The late-built widget has
 * two phases: until its inner box exists the setters fill plain members and emit nothing, then
 * EnsureComboBoxAllocated copies these into a new box, connects its signals, and later calls are
 * forwarded.
 */
#include "app/qtsupport/VexoComboBox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyleOptionViewItem>

#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

namespace {

// Both colours come from the application's palette, not from the box's own: the VexoComboBox
// constructor sets the box's Disabled text colour to the Active one, so there the two would not
// differ.
QColor DisabledTextColor() { return QApplication::palette().color(QPalette::Disabled, QPalette::Text); }
QColor EnabledTextColor() { return QApplication::palette().color(QPalette::Active, QPalette::Text); }

bool IsChooseKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

VexoComboBoxListView::VexoComboBoxListView(VexoComboBox* owner) : QListView(owner), _owner(owner) {}

bool VexoComboBoxListView::CurrentRowIsDisabled() const {
  // With no current row the index is invalid and the answer is false, so events pass through.
  const QModelIndex current = currentIndex();
  return current.isValid() && !_owner->IsItemEnabled(current.row());
}

// Returning true stops the event before the view or its viewport gets it. The mouse test looks at
// the current row, not at the row under the pointer: while row 1 is current and disabled, a press
// over an enabled row 2 is swallowed too.
bool VexoComboBoxListView::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      if (CurrentRowIsDisabled()) return true;
      break;
    // The popup chooses on the shortcut override of Return, before the key press itself.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
      if (IsChooseKey(static_cast<QKeyEvent*>(e)->key()) && CurrentRowIsDisabled()) {
        e->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return QListView::eventFilter(watched, e);
}

void VexoComboBoxListView::resizeEvent(QResizeEvent* e) {
  // The contents take the viewport's width before the base class handles the resize; their height
  // is left as it was.
  resizeContents(viewport()->width(), contentsSize().height());
  QListView::resizeEvent(e);
}

void VexoComboBoxListView::showEvent(QShowEvent* e) {
  // Qt runs the filter installed last first, so installing on show puts this one ahead of the
  // filters the popup set up earlier. hideEvent takes both off again.
  installEventFilter(this);
  viewport()->installEventFilter(this);
  QListView::showEvent(e);
}

void VexoComboBoxListView::hideEvent(QHideEvent* e) {
  removeEventFilter(this);
  viewport()->removeEventFilter(this);
  QListView::hideEvent(e);
}

void VexoComboBoxListView::initViewItemOption(QStyleOptionViewItem* option) const {
  QListView::initViewItemOption(option);
  // Set after the base call, which fills in the option. It makes the selection highlight cover the
  // icon as well as the text.
  option->showDecorationSelected = true;
}

void VexoComboBoxListView::keyboardSearch(const QString& text) {
  // The text grows with each key and has no time limit. When the longer text finds nothing, the
  // search restarts with the new key alone; when that fails too, the text empties and the
  // highlight stays. A found row becomes current but is not chosen, and disabled rows can be found
  // as well.
  const QString typed = text.toLower();
  _typeAhead += typed;
  int row = _owner->FindMatchingItem(_typeAhead);
  if (row < 0) {
    _typeAhead = typed;
    row = _owner->FindMatchingItem(_typeAhead);
  }
  if (row < 0) {
    _typeAhead = QString("");
    return;
  }
  setCurrentIndex(model()->index(row, 0, rootIndex()));
}

// ---------------------------------------------------------------------------------------------

VexoComboBox::VexoComboBox(QWidget* parent) : QComboBox(parent) {
  // A disabled box keeps the text colour of an enabled one.
  QPalette p = palette();
  p.setBrush(QPalette::Disabled, QPalette::Text, QBrush(p.color(QPalette::Active, QPalette::Text)));
  setPalette(p);
  _listView = new VexoComboBoxListView(this);
  // The view needs its model first, because a selection model must work on the same model as its
  // view.
  _listView->setModel(model());
  _listView->setSelectionModel(new QItemSelectionModel(model(), _listView));
  setView(_listView);
}

bool VexoComboBox::IsItemEnabled(int index) const {
  // A foreground of another type, such as a brush, counts as enabled, and so does an index without
  // an item.
  const QVariant v = itemData(index, Qt::ForegroundRole);
  if (v.typeId() != QMetaType::QColor) return true;
  return v.value<QColor>() != DisabledTextColor();
}

void VexoComboBox::SetItemEnabled(int index, bool enabled) {
  if (index < 0 || index >= count()) return;
  setItemData(index, enabled ? EnabledTextColor() : DisabledTextColor(), Qt::ForegroundRole);
}

int VexoComboBox::FindMatchingItem(const QString& text) const {
  // Blanks are removed from the items but not from text, so "delay l" does not find "Delay Line"
  // while "delayl" does. Empty text matches the first item.
  const int n = count();
  for (int i = 0; i < n; i++) {
    QString s = itemText(i);
    s.remove(QChar(' '));
    s = s.toLower();
    if (s.startsWith(QChar('#'))) {
      // For "#12. Main Mix" the compared text is "#12.mainmix"; the digits end at index 3, so
      // "mainmix" is tried first and "12.mainmix" second. "#3 Aux 1" has no "." after its digits,
      // so "3aux" finds it and "aux" does not.
      int after = 1;
      while (after < s.length() && s[after].isDigit()) after++;
      if (after < s.length() && s[after] == QChar('.') && s.mid(after + 1).startsWith(text))
        return i;
      if (s.mid(1).startsWith(text)) return i;
    } else if (s.startsWith(text)) {
      return i;
    }
  }
  return -1;
}

void VexoComboBox::MoveSelection(int delta) {
  // With 3 items and index 2, +1 gives 3, is cut back to 2 and nothing is emitted. From -1 either
  // direction lands on item 0. The signal is emitted by hand because setCurrentIndex does not emit
  // activated.
  const int n = count();
  if (n == 0) return;
  const int current = currentIndex();
  int target = current + delta;
  if (target < 0) target = 0;
  if (target > n - 1) target = n - 1;
  if (target == current) return;
  setCurrentIndex(target);
  emit activated(target);
}

void VexoComboBox::keyPressEvent(QKeyEvent* e) {
  if (IsNavigationKey(e->key())) {
    e->ignore();  // the parent moves between fields
    return;
  }
  switch (e->key()) {
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
      // An ignored key press goes on to the parent widget; the page keys below return without
      // ignoring and so stop here.
      e->ignore();
      return;
    case Qt::Key_PageUp:
      MoveSelection(-1);
      return;
    case Qt::Key_PageDown:
      MoveSelection(+1);
      return;
    default:
      QComboBox::keyPressEvent(e);
  }
}

void VexoComboBox::focusInEvent(QFocusEvent* e) {
  QComboBox::focusInEvent(e);
  if (e->reason() == Qt::ShortcutFocusReason) showPopup();
}

// ---------------------------------------------------------------------------------------------

VexoQuickComboBox::VexoQuickComboBox(QWidget* parent) : QWidget(parent) {}

// This and the other setters write to the real box once it exists; the stored member is then no
// longer read.
void VexoQuickComboBox::setEditable(bool editable) {
  if (_box)
    _box->setEditable(editable);
  else
    _editable = editable;
}

bool VexoQuickComboBox::isEditable() const { return _box ? _box->isEditable() : _editable; }

void VexoQuickComboBox::setSizeAdjustPolicy(QComboBox::SizeAdjustPolicy policy) {
  if (_box)
    _box->setSizeAdjustPolicy(policy);
  else
    _sizeAdjustPolicy = policy;
}

QComboBox::SizeAdjustPolicy VexoQuickComboBox::sizeAdjustPolicy() const {
  return _box ? _box->sizeAdjustPolicy() : QComboBox::SizeAdjustPolicy(_sizeAdjustPolicy);
}

void VexoQuickComboBox::setMinimumContentsLength(int characters) {
  if (_box)
    _box->setMinimumContentsLength(characters);
  else
    _minimumContentsLength = characters;
}

void VexoQuickComboBox::setCurrentIndex(int index) {
  // With 3 items, 5 is stored as 2 and -7 as 0. Without items the upper limit is -1, so 3 is
  // stored as -1.
  if (_box)
    _box->setCurrentIndex(index);
  else
    _currentIndex = (index < 0) ? 0 : qMin(index, int(_items.size()) - 1);
}

int VexoQuickComboBox::currentIndex() const { return _box ? _box->currentIndex() : _currentIndex; }
int VexoQuickComboBox::count() const { return _box ? _box->count() : int(_items.size()); }

QString VexoQuickComboBox::itemText(int index) const {
  if (_box) return _box->itemText(index);
  return (index >= 0 && index < _items.size()) ? _items[index] : QString();
}

void VexoQuickComboBox::clear() {
  if (_box) {
    _box->clear();
    return;
  }
  _items.clear();
  _disabled.Clear();
  _currentIndex = 0;
}

void VexoQuickComboBox::setItemText(int index, const QString& text) {
  if (_box)
    _box->setItemText(index, text);
  else if (index >= 0 && index < _items.size())
    _items[index] = text;
}

void VexoQuickComboBox::ShiftDisabled(int from, int delta) {
  // A second table is filled because shifting in place would collide: moving 1 to 2 would meet a 2
  // not yet moved. Inserting two items at 0 with index 2 disabled gives from 0 and delta 2, so the
  // mark moves to 4.
  korvel::Hashtable<int, bool> moved;
  for (uint32 i = 0; i < _disabled.GetNumItems(); i++) {
    const int key = *_disabled.GetKeyAt(i);
    if (key < from)
      (void)moved.Put(key, true);
    else if (key + delta >= from)
      (void)moved.Put(key + delta, true);
  }
  _disabled.SwapContents(moved);
}

void VexoQuickComboBox::removeItem(int index) {
  if (_box) {
    _box->removeItem(index);
    return;
  }
  if (index < 0 || index >= _items.size()) return;
  _items.removeAt(index);
  (void)_disabled.Remove(index);
  ShiftDisabled(index + 1, -1);
}

// InsertPosition: where the real box would put an item inserted at index.
int VexoQuickComboBox::InsertPosition(int index) const {
  return qBound(0, index, int(_items.size()));
}

void VexoQuickComboBox::insertItem(int index, const QString& text) {
  if (_box) {
    _box->insertItem(index, text);
    return;
  }
  insertItems(index, QStringList(text));
}

void VexoQuickComboBox::insertItems(int index, const QStringList& texts) {
  if (_box) {
    _box->insertItems(index, texts);
    return;
  }
  // The marks and the texts must use the same bounded position; -4 becomes 0 for both.
  const int at = InsertPosition(index);
  ShiftDisabled(at, int(texts.size()));
  for (int i = 0; i < texts.size(); i++) _items.insert(at + i, texts[i]);
}

void VexoQuickComboBox::addItem(const QString& text) {
  if (_box)
    _box->addItem(text);
  else
    _items.append(text);
}

void VexoQuickComboBox::addItems(const QStringList& texts) {
  if (_box)
    _box->addItems(texts);
  else
    _items.append(texts);
}

bool VexoQuickComboBox::IsItemEnabled(int index) const {
  return _box ? _box->IsItemEnabled(index) : !_disabled.ContainsKey(index);
}

void VexoQuickComboBox::SetItemEnabled(int index, bool enabled) {
  if (_box)
    _box->SetItemEnabled(index, enabled);
  else if (enabled)
    (void)_disabled.Remove(index);
  else
    (void)_disabled.Put(index, true);
}

bool VexoQuickComboBox::EnsureComboBoxAllocated() {
  // The order matters: items go in before the current index and the disabled marks, since both
  // refer to existing rows, and the signals are connected last, so filling the box emits nothing
  // to this widget's users.
  if (_box) return false;
  VexoComboBox* box = new VexoComboBox(this);
  box->setEditable(_editable);
  box->setSizeAdjustPolicy(QComboBox::SizeAdjustPolicy(_sizeAdjustPolicy));
  box->setMinimumContentsLength(_minimumContentsLength);
  box->addItems(_items);
  box->setCurrentIndex(_currentIndex);
  for (uint32 i = 0; i < _disabled.GetNumItems(); i++) box->SetItemEnabled(*_disabled.GetKeyAt(i), false);
  _disabled.Clear();
  _items.clear();
  _box = box;
  connect(box, &QComboBox::activated, this, &VexoQuickComboBox::activated);
  connect(box, &QComboBox::textActivated, this, &VexoQuickComboBox::textActivated);
  connect(box, &QComboBox::currentIndexChanged, this, &VexoQuickComboBox::currentIndexChanged);
  connect(box, &QComboBox::currentTextChanged, this, &VexoQuickComboBox::currentTextChanged);
  connect(box, &QComboBox::editTextChanged, this, &VexoQuickComboBox::editTextChanged);
  connect(box, &QComboBox::highlighted, this, &VexoQuickComboBox::highlighted);
  connect(box, &QComboBox::textHighlighted, this, &VexoQuickComboBox::textHighlighted);
  QBoxLayout* layout = NewHBoxLayout(this, -1, -1);
  layout->addWidget(box);
  // A child added to a widget that is already visible must be shown explicitly, as happens when
  // showEvent builds the box.
  box->setVisible(true);
  return true;
}

void VexoQuickComboBox::showEvent(QShowEvent* e) {
  (void)EnsureComboBoxAllocated();
  QWidget::showEvent(e);
}

}  // namespace vexo
