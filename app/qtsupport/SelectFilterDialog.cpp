// SelectFilterDialog.cpp: the select dialog's controls, its key handling and its control-point
// filter. Its texts are translated in the toolkit's general widget context.
#include "app/qtsupport/SelectFilterDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"

namespace vexo {

// Entry order in each box matters, because the getters hand back bare box indexes and the table
// reads them as codes.
SelectFilterDialog::SelectFilterDialog(VexoTableWidget* table, const QString& itemName)
    : _table(table) {
  setWindowTitle(QWidget::tr("Select %1 In Table").arg(itemName));
  QBoxLayout* row = NewHBoxLayout(this, 5, 3);

  // Listed in the order of kSelectOnly, kSelectMore and kSelectDeselect; moving an entry would
  // change what its index means.
  _operation = new VexoComboBox(this);
  _operation->addItem(QWidget::tr("Select Only"));
  _operation->addItem(QWidget::tr("Select More"));
  _operation->addItem(QWidget::tr("Deselect"));
  row->addWidget(_operation);

  _label = new QLabel(itemName + QWidget::tr(" where"), this);
  row->addWidget(_label);

  _column = new VexoComboBox(this);
  // Entry c stands for model column c. With a null table nothing is added, so GetColumnIndex()
  // stays at -1.
  for (uint32 c = 0; table != nullptr && c < static_cast<uint32>(table->GetModel()->columnCount());
       c++) {
    _column->addItem(table->GetColumnName(c));
  }
  row->addWidget(_column);

  _sense = new VexoComboBox(this);
  _sense->addItem(QWidget::tr("is"));
  _sense->addItem(QWidget::tr("is not"));
  row->addWidget(_sense);

  _filter = new VexoComboBox(this);
  // Adding the names in ascending code order makes the box index equal to the kTableMatch...
  // value, which CreateControlPointQueryFilter relies on when it switches on GetFilterIndex().
  for (uint32 f = 0; f <= kTableMatchWildcard; f++) _filter->addItem(GetFilterName(f));
  row->addWidget(_filter);

  _value = new VexoLineEdit(this);
  // The stretch of 1 gives the spare width of the row to the typed value.
  row->addWidget(_value, 1);
  row->addSpacing(5);

  _doIt = new QPushButton(QWidget::tr("Do it"), this);
  _doIt->setDefault(true);
  _doIt->setAutoDefault(true);
  row->addWidget(_doIt);
  SetDoItButton(_doIt);
  connect(_doIt, &QPushButton::clicked, this, &SelectFilterDialog::DoIt);
}

SelectFilterDialog::~SelectFilterDialog() = default;

QString SelectFilterDialog::GetFilterName(uint32 filter) {
  switch (filter) {
    case kTableMatchEqual: return QWidget::tr("Equal To");
    case kTableMatchContains: return QWidget::tr("Containing");
    case kTableMatchLessThan: return QWidget::tr("Less Than");
    case kTableMatchGreaterThan: return QWidget::tr("Greater Than");
    case kTableMatchStartsWith: return QWidget::tr("Starting With");
    case kTableMatchEndsWith: return QWidget::tr("Ending With");
    case kTableMatchWildcard: return QWidget::tr("Matching");
    default: return QStringLiteral("???");
  }
}

int SelectFilterDialog::GetOperation() const { return _operation->currentIndex(); }
int SelectFilterDialog::GetColumnIndex() const { return _column->currentIndex(); }
int SelectFilterDialog::GetSenseIndex() const { return _sense->currentIndex(); }
int SelectFilterDialog::GetFilterIndex() const { return _filter->currentIndex(); }
QString SelectFilterDialog::GetValueText() const { return _value->text(); }

// Uses only the filter box and the typed value; the column and the "is"/"is not" choice play no
// part. Containing, for example, has no case of its own and leaves op at 0.
ControlPointQueryFilterRef SelectFilterDialog::CreateControlPointQueryFilter() const {
  uint32 op = 0;
  switch (GetFilterIndex()) {
    case kTableMatchEqual: op = 1; break;
    case kTableMatchStartsWith: op = 2; break;
    case kTableMatchEndsWith: op = 3; break;
    default: break;
  }
  // The vexo:: qualifier is required: inside the class the plain name finds this member, which
  // takes no arguments, instead of the free function.
  return vexo::CreateControlPointQueryFilter(korvel::String(GetValueText().toUtf8().constData()), op);
}

// The value from the last use is still in the field, so selecting it lets new typing replace it.
void SelectFilterDialog::Appear() {
  _value->selectAll();
  _value->setFocus();
  ShowDialog(this);
}

// The table reads the controls back through the getters while it selects. The dialog is then
// hidden, not destroyed, which is what keeps the choices for the next use.
void SelectFilterDialog::DoIt() {
  if (_table != nullptr) _table->DoSelectOperation();
  hide();
}

}  // namespace vexo
