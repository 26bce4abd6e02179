/*
 * Keeps a menu, a swatch, three sliders and three text fields showing one colour. A user's change
 * in any of them goes through ColorChangedTo(), which fills all controls with SetColor() and then
 * emits ColorChanged once. The colour itself is stored only as the swatch's button colour, where
 * GetColor() reads it back. While SetColor() runs, _updateDepth is 1, which silences the signals
 * the controls send as they are filled.
 */
#include "app/qtsupport/VexoColorPane.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QBitmap>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"

namespace vexo {

namespace {

// ReadComponent: the leading sign and digits of the trimmed text (0 when it starts otherwise),
// held to 0..255.
int ReadComponent(const QString& text) {
  const QString t = text.trimmed();
  int i = 0;
  bool negative = false;
  if (i < t.length() && (t[i] == QChar('-') || t[i] == QChar('+'))) negative = (t[i++] == QChar('-'));
  long value = 0;
  // isDigit() also accepts digits of other scripts, for which subtracting '0' would give nonsense;
  // the limit of 128 keeps to ASCII.
  for (; i < t.length() && t[i].isDigit() && t[i].unicode() < 128; i++) {
    value = value * 10 + (t[i].unicode() - '0');
    // Pinned at 256, still out of range, so the last line yields 255: "300" goes 3, 30, 256, 255.
    // A negative number ends as 0.
    if (value > 255) value = 256;  // no overflow on long digit runs
  }
  if (negative) value = -value;
  return int(qBound(0L, value, 255L));
}

}  // namespace

VexoColorPane::VexoColorPane(bool asWindow, const QString& title, const QColor& initial,
                             QWidget* parent)
    : QGroupBox(parent), _asWindow(asWindow) {
  // Makes the pane a top-level window even when it has a parent.
  if (asWindow) setWindowFlags(Qt::Dialog);
  QGridLayout* grid = NewGridLayout(this, 5, 2);

  _menu = new VexoComboBox(this);
  // Item 0 stands for a colour without a name, so _namedColors[i] is always menu item i + 1.
  _menu->addItem(tr("Other"));
  const struct {
    const char* name;
    QColor color;
  } named[] = {
      {QT_TR_NOOP("Light Gray"), Qt::lightGray}, {QT_TR_NOOP("White"), Qt::white},
      {QT_TR_NOOP("Red"), Qt::red},              {QT_TR_NOOP("Green"), Qt::green},
      {QT_TR_NOOP("Blue"), QColor(127, 127, 255)}, {QT_TR_NOOP("Cyan"), Qt::cyan},
      {QT_TR_NOOP("Yellow"), Qt::yellow},        {QT_TR_NOOP("Magenta"), Qt::magenta},
      {QT_TR_NOOP("Orange"), QColor(255, 192, 96)}, {QT_TR_NOOP("Pink"), QColor(255, 200, 200)},
      {QT_TR_NOOP("Gray"), Qt::gray},            {QT_TR_NOOP("Dark Gray"), Qt::darkGray},
      {QT_TR_NOOP("Very Dark Gray"), QColor(67, 67, 67)}, {QT_TR_NOOP("Black"), Qt::black},
  };
  for (const auto& n : named) AddColorShortcut(tr(n.name), n.color);
  // activated() comes from a user's choice only; setCurrentIndex() in SetColor() does not raise
  // it.
  connect(_menu, &QComboBox::activated, this, &VexoColorPane::MenuItemChosen);
  grid->addWidget(_menu, 0, 0, 1, 2);

  _swatch = new QToolButton(this);
  _swatch->setText(title);
  QFont bold = _swatch->font();
  bold.setWeight(QFont::Bold);
  _swatch->setFont(bold);
  _swatch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  grid->addWidget(_swatch, 0, 2);

  const char* labels[3] = {QT_TR_NOOP("Red: "), QT_TR_NOOP("Green: "), QT_TR_NOOP("Blue: ")};
  for (int i = 0; i < 3; i++) {
    auto* label = new QLabel(tr(labels[i]), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, i + 1, 0);
    _sliders[i] = new QSlider(Qt::Horizontal, this);
    _sliders[i]->setRange(0, 255);
    _sliders[i]->setPageStep(10);
    _sliders[i]->setValue(0);
    connect(_sliders[i], &QSlider::valueChanged, this, &VexoColorPane::SliderMoved);
    grid->addWidget(_sliders[i], i + 1, 1);
    _fields[i] = new VexoLineEdit(QStringLiteral("888888"), this);
    connect(_fields[i], &VexoLineEdit::TextUpdated, this, &VexoColorPane::TextChanged);
    grid->addWidget(_fields[i], i + 1, 2);
  }

  if (asWindow) {
    auto* row = new QWidget(this);
    QBoxLayout* buttons = NewHBoxLayout(row, 5, 5);
    auto* accept = new QPushButton(tr("Accept"), row);
    auto* cancel = new QPushButton(tr("Cancel"), row);
    connect(accept, &QPushButton::clicked, this, &QWidget::hide);
    connect(cancel, &QPushButton::clicked, this, &VexoColorPane::Cancel);
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    grid->addWidget(row, 4, 0, 1, 3);
  }
  SetColor(initial);
}

QColor VexoColorPane::GetColor() const { return _swatch->palette().color(QPalette::Button); }

void VexoColorPane::SaveState() { _savedColor = GetColor(); }

void VexoColorPane::RevertState() {
  // An invalid colour means that SaveState() has not stored one yet.
  if (!_savedColor.isValid()) return;
  SetColor(_savedColor);
  emit ColorChanged(GetColor());
}

void VexoColorPane::SetColor(const QColor& c) {
  // Filling a slider emits valueChanged, which leads back here through SliderMoved(). Without this
  // return the nested call would read sliders that are only partly set and overwrite the new
  // colour.
  if (_updateDepth > 0) return;
  _updateDepth = 1;
  int index = 0;
  for (uint32 i = 0; i < _namedColors.GetNumItems(); i++) {
    if (_namedColors[i] == c) {
      index = int(i) + 1;
      break;
    }
  }
  _menu->setCurrentIndex(index);
  SetButtonColor(_swatch, c, nullptr);
  const int components[3] = {c.red(), c.green(), c.blue()};
  for (int i = 0; i < 3; i++) {
    _sliders[i]->setValue(components[i]);
    _fields[i]->setText(QString::number(components[i]));
  }
  _updateDepth = 0;
}

void VexoColorPane::ColorChangedTo(const QColor& c) {
  // True for a change that comes from outside, false for one caused by SetColor() filling the
  // controls; only the former is reported.
  const bool idle = (_updateDepth == 0);
  SetColor(c);
  if (idle) emit ColorChanged(c);
}

void VexoColorPane::SliderMoved() {
  ColorChangedTo(QColor(_sliders[0]->value(), _sliders[1]->value(), _sliders[2]->value()));
}

void VexoColorPane::TextChanged() {
  ColorChangedTo(QColor(ReadComponent(_fields[0]->text()), ReadComponent(_fields[1]->text()),
                        ReadComponent(_fields[2]->text())));
}

void VexoColorPane::MenuItemChosen(int index) {
  // "Other" (0) and indexes past the list change nothing; index 3 takes _namedColors[2], red.
  if (index >= 1 && index <= int(_namedColors.GetNumItems())) ColorChangedTo(_namedColors[index - 1]);
}

void VexoColorPane::Cancel() {
  RevertState();
  hide();
}

void VexoColorPane::AddColorShortcut(const QString& name, const QColor& c) {
  QPixmap icon(15, 10);
  icon.fill(Qt::white);
  {
    QPainter p(&icon);
    p.fillRect(QRect(QPoint(1, 0), QPoint(10, 9)), c);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // drawRect() reaches one pixel past the rectangle, so the outline covers columns 1 to 10 and
    // rows 0 to 9, just the edge of the filled area.
    p.drawRect(QRect(QPoint(1, 0), QPoint(9, 8)));
  }
  icon.setMask(icon.createHeuristicMask(true));
  // Without a stored colour no menu item may be added, or the later items would no longer match
  // their colours.
  if (_namedColors.AddTail(c) != 0) return;
  _menu->addItem(QIcon(icon), name);
}

void VexoColorPane::paintEvent(QPaintEvent* e) {
  QGroupBox::paintEvent(e);
  if (_asWindow) PaintNoirWindowBorder(this);
}

}  // namespace vexo
