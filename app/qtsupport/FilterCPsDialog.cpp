/*
 * Gathers an operation, a list of control point patterns and, for some operations, a value, then
 * starts a batch change from them. The pattern field's text is the only store of the patterns:
 * GetIBASQ() parses it afresh on each call, and UpdateControlsState() writes the parsed form back
 * into the field. Edits and operation choices both lead to UpdateDoItButtonEnabled(), which
 * decides whether the change may be started.
 */
#include "app/qtsupport/FilterCPsDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"

namespace vexo {

namespace {

// Whether a slot of pattern holds a range from a keyword value (negative) into index values.
bool SpansKeywordsAndIndices(const IndexedBlockAddressSet& pattern) {
  // A range -5..-2 stays among the keywords and 3..7 among the indices, so both pass; -3..5 has a
  // negative start and an end of at least -1, so it counts as spanning.
  const korvel::Queue<IndexRangeSet>& slotSets = pattern.GetSlots();
  for (uint32 s = 0; s < slotSets.GetNumItems(); s++) {
    for (uint32 r = 0; r < slotSets[s].GetNumRanges(); r++) {
      const IndexRange& range = slotSets[s].GetRangeAt(r);
      if (range.first < 0 && range.last >= -1) return true;
    }
  }
  return false;
}

// Whether pattern holds the value of a word that names no index and no keyword (-1).
bool HoldsUnreadableWord(const IndexedBlockAddressSet& pattern) {
  const korvel::Queue<IndexRangeSet>& slotSets = pattern.GetSlots();
  for (uint32 s = 0; s < slotSets.GetNumItems(); s++) {
    for (uint32 r = 0; r < slotSets[s].GetNumRanges(); r++) {
      const IndexRange& range = slotSets[s].GetRangeAt(r);
      // Only the ends are tested. A range such as -3..4 has -1 inside it but passes here;
      // SpansKeywordsAndIndices() catches that one.
      if (range.first == -1 || range.last == -1) return true;
    }
  }
  return false;
}

}  // namespace

FilterCPsDialog::FilterCPsDialog(const QString& itemName) {
  setWindowTitle(tr("Batch Modify Control Points in Selected %1").arg(itemName));
  QBoxLayout* row = NewHBoxLayout(this, 5, 3);

  _operation = new VexoComboBox(this);
  _operation->addItem(tr("<Unset>"));
  // The entries follow the enum's order after "<Unset>", and GetOperation() maps back by
  // subtracting one, so the values must stay contiguous and start at 0.
  for (uint32 op = kFilterCPsEnable; op <= kFilterCPsDivide; op++) {
    _operation->addItem(GetFilterOperationName(op));
  }
  row->addWidget(_operation);

  _label = new QLabel(tr(" any control points that "), this);
  row->addWidget(_label);

  _match = new VexoComboBox(this);
  _match->addItem(tr("match"));
  _match->addItem(tr("don't match"));
  row->addWidget(_match);

  _patterns = new VexoLineEdit(this);
  _patterns->setMinimumWidth(150);
  row->addWidget(_patterns, 1);

  _valueLabel = new QLabel(this);
  row->addWidget(_valueLabel);
  _value = new VexoLineEdit(this);
  _value->setMinimumWidth(100);
  row->addWidget(_value, 1);
  row->addSpacing(5);

  _doIt = new QPushButton(tr("Do it"), this);
  _doIt->setDefault(true);
  _doIt->setAutoDefault(true);
  row->addWidget(_doIt);
  SetDoItButton(_doIt);

  connect(_operation, QOverload<int>::of(&QComboBox::activated), this,
          &FilterCPsDialog::UpdateDoItButtonEnabled);
  connect(_operation, QOverload<int>::of(&QComboBox::activated), this,
          &FilterCPsDialog::UpdateControlsState);
  for (VexoLineEdit* field : {_patterns, _value}) {
    // The pattern field is rewritten only on TextUpdated. textChanged comes with every edit, and
    // rewriting then would alter the text under the user's cursor, so it refreshes just the
    // button.
    connect(field, &VexoLineEdit::TextUpdated, this, &FilterCPsDialog::UpdateControlsState);
    connect(field, &QLineEdit::textChanged, this, &FilterCPsDialog::UpdateDoItButtonEnabled);
  }
  // Qt runs slots in the order they were connected, so the operation runs before the dialog hides.
  connect(_doIt, &QPushButton::clicked, this, &FilterCPsDialog::DoFilterCPs);
  connect(_doIt, &QPushButton::clicked, this, &QWidget::hide);
  UpdateControlsState();
}

QString FilterCPsDialog::GetFilterOperationName(uint32 operation) {
  switch (operation) {
    case kFilterCPsEnable: return tr("Enable");
    case kFilterCPsDisable: return tr("Disable");
    case kFilterCPsDelete: return tr("Delete");
    case kFilterCPsSet: return tr("Set");
    case kFilterCPsIncrease: return tr("Increase");
    case kFilterCPsDecrease: return tr("Decrease");
    case kFilterCPsMultiply: return tr("Multiply");
    case kFilterCPsDivide: return tr("Divide");
    default: return QStringLiteral("???");
  }
}

// "<Unset>" at index 0 gives -1, which the op >= 0 test in UpdateDoItButtonEnabled() rejects.
int32 FilterCPsDialog::GetOperation() const { return _operation->currentIndex() - 1; }
bool FilterCPsDialog::IsInverted() const { return _match->currentIndex() == 1; }
QString FilterCPsDialog::GetValueText() const { return _value->text(); }

void FilterCPsDialog::Appear() {
  _patterns->selectAll();
  _patterns->setFocus();
  ShowDialog(this);
}

void FilterCPsDialog::ConvertStringToIBASQ(const korvel::String& text,
                                           korvel::Queue<IndexedBlockAddressSet>& out) const {
  uint32 start = 0;
  // Appends to out without clearing it. For "1;2" the pieces are 0 to 1 and 2 to 3, then start
  // becomes 4, past the length of 3, and the loop ends. Pieces that don't parse are skipped
  // without notice.
  while (start <= text.Length()) {
    const int32 semicolon = text.IndexOf(';', start);
    const uint32 end = (semicolon < 0) ? text.Length() : static_cast<uint32>(semicolon);
    korvel::String piece;
    IndexedBlockAddressSet pattern;
    if (piece.SetFromString(text, start, end) == 0 && pattern.FromString(piece.Trim(), true) == 0 &&
        pattern.GetNumSlots() > 0 && !HoldsUnreadableWord(pattern)) {
      // Empty slots at the end are trimmed, but the first slot always stays.
      korvel::Queue<IndexRangeSet>& slotSets = pattern.GetSlots();
      while (slotSets.GetNumItems() > 1 && slotSets[slotSets.GetNumItems() - 1].IsEmpty()) (void)slotSets.RemoveTail();
      (void)out.AddTail(pattern);
    }
    start = end + 1;
  }
}

void FilterCPsDialog::ConvertIBASQToString(const korvel::Queue<IndexedBlockAddressSet>& patterns,
                                           korvel::String& text) const {
  // Tracks whether anything was written, not the position, so a skipped empty pattern leaves no
  // stray separator.
  bool first = true;
  for (uint32 i = 0; i < patterns.GetNumItems(); i++) {
    const korvel::String piece = patterns[i].ToString(true, true);
    if (piece.IsEmpty()) continue;
    if (!first) text += "; ";
    text += piece;
    first = false;
  }
}

korvel::Queue<IndexedBlockAddressSet> FilterCPsDialog::GetIBASQ() const {
  korvel::Queue<IndexedBlockAddressSet> patterns;
  ConvertStringToIBASQ(korvel::String(_patterns->text().toUtf8().constData()), patterns);
  return patterns;
}

void FilterCPsDialog::UpdateControlsState() {
  korvel::String canonical;
  ConvertIBASQToString(GetIBASQ(), canonical);
  const QString text = QString::fromUtf8(canonical.Cstr());
  // Pieces the parser dropped vanish from the field here. Setting the text only when it differs
  // keeps the cursor in place when it is already canonical.
  if (text != _patterns->text()) _patterns->setText(text);
  const int32 op = GetOperation();
  const bool needsValue = OperationNeedsValue(op);
  if (needsValue) _valueLabel->setText((op == kFilterCPsSet) ? tr(" to ") : tr(" by "));
  _valueLabel->setVisible(needsValue);
  _value->setVisible(needsValue);
  UpdateDoItButtonEnabled();
}

void FilterCPsDialog::UpdateDoItButtonEnabled() {
  const int32 op = GetOperation();
  bool enable = (op >= 0) && (!OperationNeedsValue(op) || !_value->text().trimmed().isEmpty());
  if (enable) {
    const korvel::Queue<IndexedBlockAddressSet> patterns = GetIBASQ();
    // One pattern that doesn't span is enough to enable the button; spanning ones beside it still
    // remain in what GetIBASQ() returns.
    bool usable = false;
    for (uint32 i = 0; i < patterns.GetNumItems() && !usable; i++) {
      usable = !SpansKeywordsAndIndices(patterns[i]);
    }
    enable = usable;
  }
  _doIt->setEnabled(enable);
}

}  // namespace vexo
