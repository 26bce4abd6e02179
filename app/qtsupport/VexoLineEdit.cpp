/*
 * Implements the text field and the helper that places it beside a label. Init picks the size
 * policy from the template and routes editingFinished to TextUpdatedAux, which passes an edit on
 * as TextUpdated only if the modified flag is set.
 */
#include "app/qtsupport/VexoLineEdit.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

VexoLineEdit::VexoLineEdit(const QString& widthTemplate, const QString& text, QWidget* parent)
    : QLineEdit(text, parent), _widthTemplate(widthTemplate) {
  Init();
}

VexoLineEdit::VexoLineEdit(const QString& widthTemplate, QWidget* parent)
    : QLineEdit(parent), _widthTemplate(widthTemplate) {
  Init();
}

VexoLineEdit::VexoLineEdit(QWidget* parent) : QLineEdit(parent) { Init(); }

// Each constructor calls this after _widthTemplate is set. The test is for a null string, so an
// empty but non-null template still fixes the width.
void VexoLineEdit::Init() {
  if (_widthTemplate.isNull()) {
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  } else {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  connect(this, &QLineEdit::editingFinished, this, &VexoLineEdit::TextUpdatedAux);
}

QSize VexoLineEdit::sizeHint() const {
  if (_widthTemplate.isNull()) return QLineEdit::sizeHint();
  ensurePolished();
  // Qt 6 has no global strut, so the hint is not raised to one.
  return QSize(GetStringWidth(font(), _widthTemplate) + 10, fontMetrics().height() + 4);
}

void VexoLineEdit::TextUpdatedAux() {
  if (!isModified()) return;
  // Copied before setText, and the flag is cleared before the signal, so a handler that ends the
  // edit again gets no second report.
  const QString t = text();
  setText(t);  // clears the modified flag, so a second Enter reports nothing
  emit TextUpdated(t);
}

void VexoLineEdit::SelectAll() { selectAll(); }

void VexoLineEdit::keyPressEvent(QKeyEvent* e) {
  if (IsNavigationKey(e->key())) emit NavigationKeyPressed(e->key());
  QLineEdit::keyPressEvent(e);
}

void VexoLineEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // Selecting is put off to the event loop, since a mouse press that gave the focus would
  // otherwise clear the selection again.
  if (_selectAllOnFocus) QTimer::singleShot(0, this, &VexoLineEdit::SelectAll);
  emit GainedFocus();
}

VexoLineEdit* CreateTextEntry(const QString& text, const QString& widthTemplate,
                              QWidget* labelParent, QBoxLayout* layout) {
  auto* label = new QLabel(text, labelParent);
  layout->addWidget(label, 0);
  layout->addSpacing(4);
  auto* edit =
      widthTemplate.isNull() ? new VexoLineEdit(nullptr) : new VexoLineEdit(widthTemplate, nullptr);
  label->setBuddy(edit);
  EnsureNaturalBackgroundColor(edit);
  layout->addWidget(edit, 1);
  return edit;
}

}  // namespace vexo
