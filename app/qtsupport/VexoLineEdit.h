// VexoLineEdit.h: a one-line text field whose width follows a template text, which reports a
// finished edit once and only when the text changed, and which announces navigation keys so that
// a form can move between fields; CreateTextEntry builds the usual label and field pair.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOLINEEDIT_H
#define VEXO_QTSUPPORT_VEXOLINEEDIT_H

#include <QLineEdit>
#include <QString>

class QBoxLayout;
class QWidget;

namespace vexo {

class VexoLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  // With a (non-null) template the width is fixed to the template's; without one the field
  // grows with its layout.
  VexoLineEdit(const QString& widthTemplate, const QString& text, QWidget* parent);
  VexoLineEdit(const QString& widthTemplate, QWidget* parent);
  explicit VexoLineEdit(QWidget* parent);

  // sizeHint: with a template, its width in the widget's font + 10 and the font height + 4.
  QSize sizeHint() const override;

  const QString& GetWidthTemplate() const { return _widthTemplate; }

  // When on, focus selects all text (once the focus handling is done). Owners set it directly.
  bool _selectAllOnFocus = false;

 signals:
  void TextUpdated(const QString& text);
  void GainedFocus();
  void NavigationKeyPressed(int key);

 public slots:
  void TextUpdatedAux();
  void SelectAll();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void Init();

  QString _widthTemplate;
};

// CreateTextEntry: a label with text (parent labelParent) and a line edit with widthTemplate (none
// when it is a null string) added to layout with 4 pixels between; the field is the label's buddy
// and keeps its natural background. The layout's widget owns both.
VexoLineEdit* CreateTextEntry(const QString& text, const QString& widthTemplate,
                              QWidget* labelParent, QBoxLayout* layout);

}  // namespace vexo

#endif
