// VexoColorPane.h: a colour chooser of a menu of named colours, a swatch that shows the chosen
// colour under the pane's title, and red, green and blue sliders with decimal fields. Embedded in
// a dialog or as a small window with Accept and Cancel; every change is reported at once through
// ColorChanged, so that the owner can preview it, and Cancel brings back the colour saved before.
//
// Usual use: SaveState() before showing, follow ColorChanged, keep it on Accept.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOCOLORPANE_H
#define VEXO_QTSUPPORT_VEXOCOLORPANE_H

#include <QColor>
#include <QGroupBox>

#include "korvel/util/Queue.h"

class QSlider;
class QToolButton;

namespace vexo {

class VexoComboBox;
class VexoLineEdit;

class VexoColorPane : public QGroupBox {
  Q_OBJECT

 public:
  VexoColorPane(bool asWindow, const QString& title, const QColor& initial, QWidget* parent);

  // GetColor: the swatch's button colour, which is the pane's colour.
  QColor GetColor() const;
  void SaveState();
  // RevertState: shows the saved colour and reports it once; nothing before the first SaveState.
  void RevertState();
  // AddColorShortcut: a named colour at the end of the menu, with a small swatch icon.
  void AddColorShortcut(const QString& name, const QColor& c);
  // ColorChangedTo: shows c, and reports it unless the pane is filling its own controls.
  void ColorChangedTo(const QColor& c);

  VexoComboBox* GetColorMenu() const { return _menu; }
  QToolButton* GetSwatch() const { return _swatch; }
  QSlider* GetSlider(int component) const { return _sliders[component]; }
  VexoLineEdit* GetField(int component) const { return _fields[component]; }

 signals:
  void ColorChanged(const QColor& c);

 public slots:
  // SetColor: shows c in every control and reports nothing.
  void SetColor(const QColor& c);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private slots:
  void MenuItemChosen(int index);
  void SliderMoved();
  void TextChanged();
  void Cancel();

 private:
  int _updateDepth = 0;
  korvel::Queue<QColor> _namedColors;
  QToolButton* _swatch = nullptr;
  VexoComboBox* _menu = nullptr;
  QSlider* _sliders[3] = {nullptr, nullptr, nullptr};
  VexoLineEdit* _fields[3] = {nullptr, nullptr, nullptr};
  QColor _savedColor;
  bool _asWindow;
};

}  // namespace vexo

#endif
