// VexoNumericMenu.h: a keypad-like pop-up for picking one number of a range, laid out as a
// near-square grid of numbered cells (optionally each with an arrow cell beside it) above a row of
// extra labelled buttons. Driven by mouse or keyboard, typing the number included; the choice is
// reported through NumberSelected / ArrowSelected, -1 when the operator leaves without one. The
// menu neither hides nor deletes itself: its owner's slot does.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXONUMERICMENU_H
#define VEXO_QTSUPPORT_VEXONUMERICMENU_H

#include <QAbstractTableModel>
#include <QDialog>
#include <QItemDelegate>
#include <QList>
#include <QString>
#include <QTableView>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"

class QBoxLayout;
class QToolButton;

namespace vexo {

using korvel::uint32;

class VexoNumericMenu;

class NumericTableWidget : public QTableView {
  Q_OBJECT

 public:
  NumericTableWidget(VexoNumericMenu* menu, int first, int last, bool withArrows,
                     const korvel::Queue<uint32>* displayValues, uint32 displayOffset);

  // SetEnteredText: keeps text as the typed text and selects the first entry whose lower-case
  // label starts with it. Returns 0 on a hit, -1 otherwise (the selection then stays).
  int SetEnteredText(const QString& text);
  void UpdateCellAtIndex(int entry);
  QString GetTextForCell(int row, int column) const;
  void AddExtraItem(const QString& label, int id, QWidget* rowWidget, QBoxLayout* rowLayout);

  // SelectValue: the entry of number or extra id value becomes selected; -1 when there is none.
  int SelectValue(int value);

  int GetSelectedEntry() const { return _selected; }
  int GetRows() const { return _rows; }
  int GetModelColumns() const { return _modelColumns; }
  int GetNumberColumns() const { return _withArrows ? _modelColumns / 2 : _modelColumns; }
  bool WithArrows() const { return _withArrows; }
  int GetNumberCount() const { return _numberCount; }
  const QList<QString>& GetLabels() const { return _labels; }
  const QList<int>& GetValues() const { return _values; }
  const QList<QToolButton*>& GetExtraButtons() const { return _extraButtons; }
  const QString& GetTypedText() const { return _typed; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QSize maximumSizeHint() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void Select(int entry);
  void Move(int delta);

  VexoNumericMenu* _menu;
  bool _withArrows;
  QList<QString> _labels;
  QList<int> _values;
  int _numberCount = 0;
  QString _typed;
  QList<QToolButton*> _extraButtons;
  QList<int> _extraIds;
  int _selected = -1;
  int _rows = 1;
  int _modelColumns = 1;
};

class NumericTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit NumericTableModel(NumericTableWidget* grid);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Changed: announces a change of one cell.
  void Changed(int row, int column);

 private:
  NumericTableWidget* _grid;
};

class NumericTableDelegate : public QItemDelegate {
  Q_OBJECT

 public:
  explicit NumericTableDelegate(NumericTableWidget* grid);
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  NumericTableWidget* _grid;
};

class VexoNumericMenu : public QDialog {
  Q_OBJECT

 public:
  // The numbers first..last (counting down when last < first). Cells read displayOffset +
  // displayValues[n] (or + n past them); pixelSize > 0 sets the font's pixel size.
  VexoNumericMenu(int first, int last, bool withArrows, QWidget* parent = nullptr,
                  const korvel::Queue<uint32>* displayValues = nullptr, uint32 displayOffset = 0,
                  int pixelSize = 0);

  void AddItem(const QString& label, int id);
  // Show: at the mouse pointer, kept on screen, with value's entry selected when it has one.
  void Show(int value);

  NumericTableWidget* GetGrid() const { return _grid; }

  // Colours of the keypad, darkened in the dark colour set.
  static QColor NormalColor();
  static QColor SelectedColor();
  static QColor ArrowColor();
  static QColor LightColor();
  static QColor ShadowColor();

 signals:
  void NumberSelected(int value);
  void ArrowSelected(int value);

 public slots:
  void CellClicked(const QModelIndex& index);
  void ExtraButtonClicked();

 private:
  friend class NumericTableWidget;
  NumericTableWidget* _grid;
  QWidget* _extrasRow;
  QBoxLayout* _extrasLayout;
  int _first;
  int _last;
};

}  // namespace vexo

#endif
