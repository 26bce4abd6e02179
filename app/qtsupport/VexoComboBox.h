// VexoComboBox.h: the console's combo boxes. VexoComboBox has items that can be disabled (greyed
// in the popup and not choosable), a type-ahead search in the open popup that also finds numbered
// items ("#12. Main Mix" by "12", "12.m" or "main"), Page Up and Page Down stepping, a popup that
// opens when the box is reached through a shortcut, and leaves Tab, the arrow keys and F5 to F8 to
// its parent. VexoQuickComboBox keeps the items and settings until it is first shown (or
// EnsureComboBoxAllocated is called), then builds a real VexoComboBox inside itself and forwards
// everything to it; windows with many strips build the real box only for strips that are shown.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOCOMBOBOX_H
#define VEXO_QTSUPPORT_VEXOCOMBOBOX_H

#include <QComboBox>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "korvel/util/Hashtable.h"

namespace vexo {

class VexoComboBox;

// The popup list of one VexoComboBox: a disabled current row cannot be chosen by mouse or Return;
// the type-ahead text lives as long as the view (it survives closing the popup).
class VexoComboBoxListView : public QListView {
 public:
  explicit VexoComboBoxListView(VexoComboBox* owner);

  const QString& GetTypeAheadText() const { return _typeAhead; }
  void keyboardSearch(const QString& text) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void initViewItemOption(QStyleOptionViewItem* option) const override;

 private:
  bool CurrentRowIsDisabled() const;

  VexoComboBox* _owner;
  QString _typeAhead;
};

class VexoComboBox : public QComboBox {
 public:
  explicit VexoComboBox(QWidget* parent);

  // An item's enabled state is its text colour (the foreground role): the application palette's
  // Disabled text colour marks it disabled; any other colour, or none, enabled.
  bool IsItemEnabled(int index) const;
  void SetItemEnabled(int index, bool enabled);
  // FindMatchingItem: the first item whose blank-free lower-case text begins with text (for
  // "#n." items also the part after the "." and the text after the "#"), or -1. text is lower case.
  int FindMatchingItem(const QString& text) const;
  // MoveSelection: current index + delta, kept within the items; activated(int) when it moved.
  void MoveSelection(int delta);

  VexoComboBoxListView* GetListView() const { return _listView; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  VexoComboBoxListView* _listView;
};

class VexoQuickComboBox : public QWidget {
  Q_OBJECT

 public:
  explicit VexoQuickComboBox(QWidget* parent);

  void setEditable(bool editable);
  bool isEditable() const;
  void setSizeAdjustPolicy(QComboBox::SizeAdjustPolicy policy);
  QComboBox::SizeAdjustPolicy sizeAdjustPolicy() const;
  void setMinimumContentsLength(int characters);
  int currentIndex() const;
  int count() const;
  QString itemText(int index) const;
  void setItemText(int index, const QString& text);
  void removeItem(int index);
  void insertItem(int index, const QString& text);
  void insertItems(int index, const QStringList& texts);
  void addItem(const QString& text);
  void addItems(const QStringList& texts);
  bool IsItemEnabled(int index) const;
  void SetItemEnabled(int index, bool enabled);

  // GetComboBox: the real box, null until it exists.
  VexoComboBox* GetComboBox() const { return _box; }

 signals:
  void activated(int index);
  void textActivated(const QString& text);
  void currentIndexChanged(int index);
  void currentTextChanged(const QString& text);
  void editTextChanged(const QString& text);
  void highlighted(int index);
  void textHighlighted(const QString& text);

 public slots:
  void clear();
  // setCurrentIndex: before the real box, stored as 0 when negative, else at most count - 1.
  void setCurrentIndex(int index);
  // EnsureComboBoxAllocated: builds the real box; false when it already exists.
  bool EnsureComboBoxAllocated();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // ShiftDisabled: moves the stored disabled indices from `from` on by delta (dropping those
  // that fall below `from`), so that they follow their items.
  void ShiftDisabled(int from, int delta);
  int InsertPosition(int index) const;

  QStringList _items;
  korvel::Hashtable<int, bool> _disabled;
  VexoComboBox* _box = nullptr;
  bool _editable = false;
  int _currentIndex = 0;
  int _sizeAdjustPolicy = QComboBox::AdjustToContentsOnFirstShow;
  int _minimumContentsLength = 0;
};

}  // namespace vexo

#endif
