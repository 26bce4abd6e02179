// The masters header strip: row labels placed at the rows' heights in the example column.
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoClickLabel.h"
#include "app/widgets/MasterSelectToggleButtonWidget.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/windows/MastersView.h"

namespace vexo {

// Keeps a strip of row labels lined up with one live column of the masters view, the example.
// SetExample hooks that column's resize signal; a resize copies the cell heights and queues a
// label pass, which finds the column's widgets by object name and creates, hides or places a label
// of the same name. Some labels are working controls: the button grid, the phantom lock, the
// double-click labels for flipping. They act on the view directly or through the strip's signals,
// and the view pushes flip and lock state back through methods that emit none of those signals.
MastersHeaderStrip::MastersHeaderStrip(MastersView* view, uint32 flags, QWidget* parent)
    : MatrixHeaderStrip(view, flags, parent), _mview(view) {}

// The base step has to run first, because its widget group and box layout are used right after it.
// The top area goes in at index 0 and the label area at the end, so what the base placed stays
// between them.
void MastersHeaderStrip::ReadyToRun() {
  MatrixHeaderStrip::ReadyToRun();
  QWidget* group = GetWidgetGroup();
  auto* layout = qobject_cast<QBoxLayout*>(group->layout());
  _topArea = new QWidget(group);
  _topArea->setObjectName(QStringLiteral("toparea"));
  _topLayout = NewVBoxLayout(_topArea, 0, 0);
  // MastersView::GetHeaderFlags sets bit 0x100 when the options include the channel number region.
  if ((GetFlags() & 0x100) && (_mview != nullptr)) {
    _masterSelect = CreateMasterSelectButton(_mview->GetCategory(), true, _topArea);
    _topLayout->addWidget(_masterSelect);
  }
  _topLayout->addStretch(100);
  layout->insertWidget(0, _topArea, 0);
  _labelArea = new QWidget(group);
  _labelArea->setObjectName(QStringLiteral("labelarea"));
  layout->addWidget(_labelArea, 100);
}

void MastersHeaderStrip::SetExample(MastersColumn* column) {
  // Drops both connections from the old column. Otherwise its later destruction would still call
  // ExampleDestroyed and clear the pointer to the new example.
  if (_example != nullptr) disconnect(_example, nullptr, this, nullptr);
  _example = column;
  if (column == nullptr) return;
  connect(column, &MastersColumn::Resized, this, &MastersHeaderStrip::ExampleResized);
  connect(column, &QObject::destroyed, this, &MastersHeaderStrip::ExampleDestroyed);
  setFixedWidth(std::max(minimumSizeHint().width(), column->width()));
  ExampleResized();
}

void MastersHeaderStrip::ExampleDestroyed() { _example = nullptr; }

// The sum of the y positions from w up to, not including, top.
static int OffsetWithin(const QWidget* w, const QWidget* top) {
  // A button at y 3 inside a grid at y 40 of top gives 43. top has to be an ancestor of w; if it
  // isn't, the walk runs on to the window and adds that position too.
  int y = 0;
  for (; (w != nullptr) && (w != top); w = w->parentWidget()) y += w->y();
  return y;
}

void MastersHeaderStrip::ExampleResized() {
  if (_example == nullptr) return;
  // The top area gets the height of all that lies above the cells in the column, so the first
  // header cell starts level with the first column cell.
  if ((_topArea != nullptr) && (_example->GetCellArea() != nullptr))
    _topArea->setFixedHeight(OffsetWithin(_example->GetCellArea(), _example));
  if (GetWidgetGroup() != nullptr && GetWidgetGroup()->layout() != nullptr)
    GetWidgetGroup()->layout()->invalidate();
  if (!GetCells().isEmpty()) {
    static const QRegularExpression cellName(QStringLiteral("^(cell_.*)$"));
    for (QWidget* child : _example->findChildren<QWidget*>(cellName)) {
      bool ok = false;
      // Skips the five characters of the prefix: "cell_12" gives index 12. A suffix that is no
      // number, or an index beyond the header's own cells, is passed over.
      const int index = child->objectName().mid(5).toInt(&ok);
      if (ok && (index >= 0) && (index < GetCells().size()))
        GetCells().at(index)->setFixedHeight(child->height());
    }
  }
  // Label positions depend on child geometry that layouts may still be changing, so placement
  // waits for the event loop.
  RequestDelayedLabelUpdates();
}

// Folds requests made before the timer fires into one pass. Having the strip as the timer's
// context object drops the call if the strip is destroyed first.
void MastersHeaderStrip::RequestDelayedLabelUpdates() {
  if (_labelUpdatePending) return;
  _labelUpdatePending = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the pass, so a request raised during the pass queues another one instead of
    // being lost.
    _labelUpdatePending = false;
    DoLabelUpdates();
  });
}

void MastersHeaderStrip::DoLabelUpdates() {
  const uint32 o = (_mview != nullptr) ? _mview->GetRegionOptions() : 0;
  if (o & kMastersFlip) DoLabelUpdate(QString(), "eq");
  if (o & kMastersAnalogScale) DoLabelUpdate(tr("Scale (dBu)"), "anascale");
  if (o & kMastersPhantom) DoLabelUpdate(tr("Unlock +48v"), "phantom");
  if (o & kMastersTrimArea) DoLabelUpdate(tr("Trim (dB)"), "trimarea");
  if (o & kMastersVGroupA) DoLabelUpdate(tr("VGroup A"), "vgroupA");
  if (o & kMastersVGroupB) DoLabelUpdate(tr("VGroup B"), "vgroupB");
  if (o & kMastersFader) {
    DoLabelUpdate(tr("Level (dB)"), "level");
    DoLabelUpdate(tr("Wait (sec)"), "level_wait");
    DoLabelUpdate(tr("Fade (sec)"), "level_fade");
  }
  if (o & kMastersHeaderButtons) DoLabelUpdate(tr("Buttons"), "buttons");
  // These two rows are tried whatever the options say; DoLabelUpdate returns early if the column
  // has no widget of that name.
  DoLabelUpdate(tr("Loopback"), "loop");
  DoLabelUpdate(tr("CLEAR"), "pfl1");
}

QWidget* MastersHeaderStrip::GetLabel(const char* name) const {
  if (_labelArea == nullptr) return nullptr;
  // Direct children only, so a widget nested in a label, such as a button of the grid, is not
  // mistaken for a label.
  return _labelArea->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// One direction of a label's extent by its size policy.
static int PolicyExtent(QSizePolicy::Policy policy, int hint, int element, int header) {
  // The policies have their own meaning here, not that of Qt layouts. With hint 60, element 40 and
  // header 80: Fixed gives 40, Minimum 40, Maximum 60, Preferred 60, and the others 80.
  switch (policy) {
    case QSizePolicy::Fixed:
      return element;
    case QSizePolicy::Minimum:
      return std::min(hint, element);
    case QSizePolicy::Maximum:
      return std::max(hint, element);
    case QSizePolicy::Preferred:
      return hint;
    default:
      return header;
  }
}

void MastersHeaderStrip::DoLabelUpdate(const QString& text, const char* name) {
  if ((_example == nullptr) || (width() <= 0) || (height() <= 0) || (_labelArea == nullptr))
    return;
  QWidget* element = _example->findChild<QWidget*>(QString::fromLatin1(name));
  if (element == nullptr) return;
  QWidget* label = GetLabel(name);
  // An element inside a hidden group (a button of a hidden grid) counts as hidden.
  if (!element->isVisibleTo(_example)) {
    // The label is kept for reuse, so a control keeps its state and connections until its row is
    // shown again.
    if (label != nullptr) label->hide();
    return;
  }
  if (label == nullptr) {
    label = CreateLabelWidget(text, name, _labelArea);
    label->setObjectName(QString::fromLatin1(name));
  }
  label->show();
  int y0 = OffsetWithin(element, _example->GetWidgetGroup());
  QWidget* cells = _example->GetCellArea();
  // An element at 230 in the column's group with visible cells 150 high gives 80.
  if ((cells != nullptr) && cells->isVisible()) y0 -= cells->height();
  const QSize hint = label->sizeHint();
  const QSizePolicy policy = label->sizePolicy();
  int w = PolicyExtent(policy.horizontalPolicy(), hint.width(), element->width(), width());
  int h = PolicyExtent(policy.verticalPolicy(), hint.height(), element->height(), height());
  // Clamping to the strip's size before centring keeps the x position from going negative.
  w = std::min(w, width());
  h = std::min(h, height());
  // Centred on the element's row: with y0 80, an element 30 high and a label 20 high, the label
  // lands at 85. A taller label overlaps evenly above and below.
  label->setGeometry((width() - w) / 2, y0 + (element->height() - h) / 2, w, h);
}

QWidget* MastersHeaderStrip::CreateLabelWidget(const QString& text, const char* name,
                                               QWidget* parent) {
  const QString n = QString::fromLatin1(name);
  const uint32 o = (_mview != nullptr) ? _mview->GetRegionOptions() : 0;
  const bool dark = (GetVTColorSet() == 1);
  QWidget* made = nullptr;
  if ((n == QLatin1String("buttons")) && (_mview != nullptr)) {
    // The grid call fills _flipButton, or sets it to null when the options hold no flip button.
    made = _mview->CreateButtonGrid(parent, this, o, &_flipButton, _mview->GetCategory(), true);
    if (_flipButton != nullptr)
      connect(_flipButton, &QAbstractButton::clicked, this,
              &MastersHeaderStrip::FlipButtonClickedAux);
    made->setObjectName(n);
    // The master grid takes the extent of the columns' grid.
    made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FlipModeUpdated();
    return made;
  }
  // Only with flipping enabled do these two rows react to double clicks: the level label unflips
  // all channels, the trim label flips them all.
  if (((n == QLatin1String("level")) || (n == QLatin1String("trimarea"))) && (o & kMastersFlip) &&
      (_mview != nullptr)) {
    auto* l = new VexoClickLabel(0, text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    l->setObjectName(n);
    if (n == QLatin1String("level")) {
      connect(l, &VexoClickLabel::DoubleClicked, _mview, &MastersView::UnflipAll);
      _levelsLabel = l;
    } else {
      connect(l, &VexoClickLabel::DoubleClicked, _mview, &MastersView::FlipAllToTrims);
      _trimsLabel = l;
    }
    // Replaces the text passed in with the one that fits the current flip state, so a label
    // created late starts out correct.
    FlipModeUpdated();
    return l;
  }
  if (n == QLatin1String("pfl1")) {
    auto* b = new VexoSetValueButtonWidget(
        true, text, MakeBoolValue(false),
        (_mview != nullptr) ? _mview->GetMatrixOwnGateway() : nullptr, nullptr, parent);
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    const QColor green = dark ? QColor(Qt::green).darker(140) : QColor(Qt::green);
    SetButtonColor(b, green, nullptr);
    const short c = (_mview != nullptr) ? _mview->GetCategory() : kz::Input;
    b->SetBaseAddress(ControlPointAddress(kz::Master, c, kz::Listen, kz::Enable));
    b->setObjectName(n);
    return b;
  }
  if (n == QLatin1String("phantom")) {
    _phantomButton = new QToolButton(parent);
    _phantomButton->setText(text);
    _phantomButton->setCheckable(true);
    _phantomButton->setToolTip(
        tr("When this button is active, clicking on the +48v buttons in the") +
        QLatin1Char('\n') +
        tr("Input Channel Columns will toggle Phantom Power to the associated input jack."));
    _phantomButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    _phantomButton->setObjectName(n);
    // Uses clicked, which setChecked does not emit, so UpdatePhantomPowerButton can set the state
    // without coming back here.
    connect(_phantomButton, &QToolButton::clicked, this,
            &MastersHeaderStrip::UserClickedLockPhantomPowerButton);
    UpdatePhantomPowerButton();
    return _phantomButton;
  }
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setObjectName(n);
  if (n == QLatin1String("loop"))
    SetPaletteForegroundColor(label, dark ? QColor(Qt::blue).darker(140) : QColor(Qt::blue));
  return label;
}

void MastersHeaderStrip::FlipButtonClickedAux() {
  emit FlipButtonClicked((_flipButton != nullptr) && _flipButton->isChecked() ? 1 : 0);
}

void MastersHeaderStrip::ClickFlipButton() {
  // The animated click emits clicked as a user's click does, and so passes through
  // FlipButtonClickedAux.
  if (_flipButton != nullptr) _flipButton->animateClick();
}

void MastersHeaderStrip::FlipModeUpdated() {
  if (_mview == nullptr) return;
  // Despite its name, CheckAllFlipped(true) tells whether at least one channel is flipped, so the
  // button is also down in a mixed state.
  if (_flipButton != nullptr) _flipButton->setChecked(_mview->CheckAllFlipped(true));
  const bool tinted = _mview->GetFlipIndex(0) < 0;
  // The order matters: index 0 gets the trim text below, index 1 the level text.
  VexoClickLabel* labels[2] = {_trimsLabel, _levelsLabel};
  for (int i = 0; i < 2; i++) {
    if (labels[i] == nullptr) continue;
    if (tinted) {
      SetPaletteBackgroundColor(
          labels[i], QApplication::palette().color(QPalette::Active, QPalette::Base), false);
    } else {
      UnsetPalette(labels[i]);
    }
    labels[i]->setText(i == 0 ? GetTrimsLabelText() : GetLevelsLabelText());
  }
}

// Three states: no channel flipped gives the plain name, all flipped gives the other control's
// name, and a mix gives both. CheckAllFlipped(false) is true only when no channel is unflipped.
QString MastersHeaderStrip::GetTrimsLabelText() const {
  if ((_mview == nullptr) || !_mview->CheckAllFlipped(true)) return tr("Trim (dB)");
  if (_mview->CheckAllFlipped(false)) return tr("Level (dB)");
  return tr("Trim/Level");
}

QString MastersHeaderStrip::GetLevelsLabelText() const {
  if ((_mview == nullptr) || !_mview->CheckAllFlipped(true)) return tr("Level (dB)");
  if (_mview->CheckAllFlipped(false)) return tr("Trim (dB)");
  return tr("Level/Trim");
}

void MastersHeaderStrip::SetPhantomPowerLocked(bool locked) {
  _phantomLocked = locked;
  UpdatePhantomPowerButton();
}

void MastersHeaderStrip::UpdatePhantomPowerButton() {
  if (_phantomButton == nullptr) return;
  // Checked means unlocked, the inverse of the stored flag. The flag outlives a missing button and
  // is applied when the button is created.
  _phantomButton->setChecked(!_phantomLocked);
  if (!_phantomLocked) {
    SetButtonColor(_phantomButton, QColor(Qt::yellow), nullptr);
  } else {
    UnsetPalette(_phantomButton);
  }
}

void MastersHeaderStrip::UserClickedLockPhantomPowerButton() {
  // Toggles the stored flag, not the button's own state; the update below then brings the button
  // into line with it.
  _phantomLocked = !_phantomLocked;
  UpdatePhantomPowerButton();
  emit PhantomPowerLockToggled(_phantomLocked);
}

}  // namespace vexo
