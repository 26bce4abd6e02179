// The System Level window: system columns, the header's aux mute, solo-in-place and MASTER STOP,
// the trim footer.
#include "app/windows/SystemLevelWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <new>

#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/controlpoints/KZTokens.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/util/MapNormalizers.h"
#include "app/widgets/TextWidgetSetups.h"
#include "app/widgets/VexoFaderWidget.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/windows/VexoWindowFactory.h"

namespace vexo {

// Puts the dummy gateway in place of a null one, so that code such as UpdateMasterStopEnabled can
// call through the result without a check.
static IControlPointValueUpdateGateway* OrDummy(IControlPointValueUpdateGateway* g) {
  return (g != nullptr) ? g : GetDummyMixerGateway();
}

// ---- Solo in place

// The master solos, the button's own first.
static const int16 kSoloCategories[5] = {kz::Aux, kz::Bus, kz::VGroup, kz::Input, kz::Output};

static ControlPointAddress MasterSolo(int16 category) {
  return ControlPointAddress(kz::Master, category, kz::Solo);
}

// Makes the key under which _kept files a value. ControlPointValueUpdated writes with it and
// UpdateUserInterface reads with it, so both must use the same form or the value is not found.
static QString KeyKey(const ControlPointAddress& a) {
  return QString::fromUtf8(a.ToString().Cstr());
}

// Entry 0 of the table becomes the base address and entries 1 to 4 additional ones.
// UpdateUserInterface relies on that split: it takes entry 0 from GetRawValue and the others from
// _kept.
MasterSoloButton::MasterSoloButton(IControlPointValueUpdateGateway* gateway, QWidget* parent)
    : VexoSetMultiValuesButtonWidget(1, true, QStringLiteral("INPUTS\nSOLO\nIN PLACE"),
                                     MakeBoolValue(false), gateway, nullptr, parent) {
  SetBaseAddress(MasterSolo(kSoloCategories[0]));
  for (int i = 1; i < 5; i++) (void)PutAdditionalAddress(MasterSolo(kSoloCategories[i]));
}

// Stores the value before the base class sees it, so that a refresh set off from there already
// finds the new value in _kept. A later value for the same address replaces the earlier one.
void MasterSoloButton::ControlPointValueUpdated(const ControlPointAddress& address,
                                                const ControlPointValue& value) {
  _kept.insert(KeyKey(address), value);
  VexoSetMultiValuesButtonWidget::ControlPointValueUpdated(address, value);
}

// Cuts the names to the length of the shortest, joins them with commas, then takes one character
// off each name per round until the line plus 5 is narrower than width. AUX and INPUT start as
// AUX,INP and become AU,IN if that is too wide. An empty list gives an empty line.
QString MasterSoloButton::FitNames(const QStringList& names, const QFont& font, int width) {
  int shortest = -1;
  for (const QString& n : names) {
    const int size = static_cast<int>(n.size());
    shortest = (shortest < 0) ? size : std::min(shortest, size);
  }
  QStringList cut;
  for (const QString& n : names) cut << n.left(shortest);
  QString line = cut.join(QLatin1Char(','));
  while (GetStringWidth(font, line) + 5 >= width) {
    const bool hadComma = line.contains(QLatin1Char(','));
    // Every name loses its last character: the one before each comma and the line's last.
    QString shorter;
    for (int i = 0; i + 1 < line.size(); i++) {
      if (line[i + 1] != QLatin1Char(',')) shorter += line[i];
    }
    line = shorter;
    // A line without a comma is cut once at most. This also ends the loop when the width is 5 or
    // less, where even an empty line would never fit.
    if (!hadComma) break;
  }
  return line;
}

// Counts the master solos that are on and replaces the text and colour the base class has just
// set, which is why the base call comes first. With none on, the button shows its plain caption
// and default palette; with one or more it turns green and names them above the words SOLO ACTIVE.
void MasterSoloButton::UpdateUserInterface() {
  VexoSetMultiValuesButtonWidget::UpdateUserInterface();
  // Static, so the translator is built once and shared by later refreshes.
  static const KZ700AddressProtocolTranslator keywords;
  QStringList names;
  int on = 0;
  for (int i = 0; i < 5; i++) {
    // For an address not yet in _kept, value() hands back a default-made value.
    const ControlPointValue v =
        (i == 0) ? GetRawValue() : _kept.value(KeyKey(MasterSolo(kSoloCategories[i])));
    // A point whose value has not come yet counts as off here.
    if ((v.GetType() == CPV_TYPE_UNSET) || (v == MakeBoolValue(false))) continue;
    on++;
    // A value that is neither unset nor false but not a boolean has been counted, so it turns the
    // button green without adding a name.
    if ((v.GetType() != CPV_TYPE_BOOL) || !v.GetBool()) continue;
    korvel::String keyword;
    if (keywords.ConvertTokenToString(kSoloCategories[i], keyword) == korvel::B_NO_ERROR)
      names << QString::fromUtf8(keyword.Cstr()).toUpper();
  }
  if (on < 1) {
    setText(tr("SOLO\nIN\nPLACE"));
    UnsetPalette(this);
    return;
  }
  setText(FitNames(names, font(), width()) + QLatin1Char('\n') + tr("SOLO\nACTIVE"));
  SetButtonColor(this, ForColorSet(Qt::green), nullptr);
}

// ---- The view

SystemMastersView::SystemMastersView(IControlPointValueUpdateGateway* stripGateway,
                                     IControlPointValueUpdateGateway* ownGateway, QWidget* parent)
    : MastersView(ControlPointAddress(kz::System), stripGateway, ownGateway, kSystemLevelOptions,
                  kMastersDefaultVisibleRegions, parent) {}

// The footer's trim fader is made with the same normalizer; a change here needs one in
// SystemLevelFooterStrip::CreateLabelWidget to keep the faders alike.
MastersColumn* SystemMastersView::CreateMastersColumn(QWidget* parent) {
  auto* column = new MastersColumn(this, false, GetVGroupNormalizer(), kSystemLevelOptions, parent);
  column->setMinimumWidth(62);
  return column;
}

MastersHeaderStrip* SystemMastersView::CreateMastersHeaderStrip(QWidget* parent) {
  return new SystemLevelHeaderStrip(this, 0, parent);
}

// The pointer is kept for NumStripsChangedAux, which gives the footer its example column, and for
// AreSideBarsFullySetUp, which checks that it has one.
VexoPageStrip* SystemMastersView::CreateFooterStrip(QWidget* parent) {
  _footer = new SystemLevelFooterStrip(this, 0, parent);
  return _footer;
}

// Gives the footer the first column as its example, but only while it has none. If there are no
// columns yet nothing is set, and the next change in their number tries again.
void SystemMastersView::NumStripsChangedAux() {
  MastersView::NumStripsChangedAux();
  const QList<MastersColumn*> columns = GetColumns();
  if (!columns.isEmpty() && (_footer != nullptr) && (_footer->GetExample() == nullptr))
    _footer->SetExample(columns.first());
}

bool SystemMastersView::AreSideBarsFullySetUp() const {
  return (_footer != nullptr) && (_footer->GetExample() != nullptr) &&
         MastersView::AreSideBarsFullySetUp();
}

// A red (mute) or yellow (isolate) toggle of the system, on no page.
static VexoToggleButtonWidget* SystemToggle(const QString& label,
                                            IControlPointValueUpdateGateway* gateway,
                                            IPageController* pc, QWidget* parent,
                                            const ControlPointAddress& address, Qt::GlobalColor on,
                                            const char* name) {
  auto* b = new VexoToggleButtonWidget(label, gateway, pc, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->SetColors(ForColorSet(on), GetSelectButtonBackgroundColor());
  b->SetBaseAddress(address);
  // A zero step with an empty address leaves nothing for a page change to shift, so the toggle
  // stays on the address set above.
  b->SetPageDelta(0, ControlPointAddress());
  return b;
}

// Builds the mute and isolate toggles for the category passed in, each only if its option bit is
// set. Their cells are fixed, so isolate stays in the second row even when mute is left out.
QWidget* SystemMastersView::CreateButtonGrid(QWidget* parent, MatrixStrip* strip,
                                             unsigned long options,
                                             VexoToggleButtonWidget** flipButtonOut, short category,
                                             bool isHeader) {
  // This grid has no flip button, so a caller that asks for one gets null instead of whatever its
  // variable held.
  if (flipButtonOut != nullptr) *flipButtonOut = nullptr;
  auto* frame = new VexoWidgetFrame(tr("System Masters Control Points"), parent);
  frame->setObjectName(QStringLiteral("buttons"));
  QGridLayout* grid = NewGridLayout(frame, 3, 2);
  IControlPointValueUpdateGateway* gw = OrDummy(GetMatrixOwnGateway());
  // A header's buttons get no page controller; in a strip, the strip's view is the controller.
  IPageController* pc = (isHeader || (strip == nullptr)) ? nullptr : strip->GetView();
  if (options & kMastersMute)
    grid->addWidget(SystemToggle(tr("Mute"), gw, pc, frame, ControlPointAddress(category, kz::Mute),
                                 Qt::red, "mute"),
                    0, 0);
  if (options & kMastersIsolate) {
    VexoToggleButtonWidget* b =
        SystemToggle(tr("Isolate"), gw, pc, frame, ControlPointAddress(category, kz::Isolate),
                     Qt::yellow, "isolate");
    b->SetNormalizer(GetIsolateNormalizer());
    grid->addWidget(b, 1, 0);
  }
  return frame;
}

// ---- Header

void SystemLevelHeaderStrip::DoLabelUpdates() {
  MastersHeaderStrip::DoLabelUpdates();
  DoLabelUpdate(tr("Aux Mute"), "mute");
  DoLabelUpdate(tr("Master Stop"), "faderbox");
}

// Turns two label places into controls: mute becomes the aux mute toggle, and faderbox holds the
// solo button above MASTER STOP. Other names get the base class's widget.
QWidget* SystemLevelHeaderStrip::CreateLabelWidget(const QString& text, const char* name,
                                                   QWidget* parent) {
  const QString n = QString::fromLatin1(name);
  if (n == QLatin1String("mute")) {
    VexoToggleButtonWidget* b = NewHeaderToggle(
        text, this, ControlPointAddress(kz::System, kz::Aux, kz::Mute), QColor(Qt::red), parent);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    return b;
  }
  if (n != QLatin1String("faderbox"))
    return MastersHeaderStrip::CreateLabelWidget(text, name, parent);
  auto* group = new QWidget(parent);
  QBoxLayout* layout = NewVBoxLayout(group, 0, 40);
  _solo = new MasterSoloButton(OrDummy(GetOwnGateway()), group);
  layout->addWidget(_solo, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  _stop = new QToolButton(group);
  _stop->setText(tr("MASTER\nSTOP"));
  _stop->setFocusPolicy(Qt::NoFocus);
  // window() is looked up once, as the label is made, so the strip must already sit inside its
  // VexoStandardWindow by then for a click to reach MasterStop.
  if (auto* w = qobject_cast<VexoStandardWindow*>(window()))
    connect(_stop, &QToolButton::clicked, w, &VexoStandardWindow::MasterStop);
  layout->addWidget(_stop, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  UpdateMasterStopEnabled();
  return group;
}

// Does nothing until the stop button has been made; CreateLabelWidget calls it right after making
// it. The button is enabled only with both a connection and access, and access is asked about only
// once the gateway is connected.
void SystemLevelHeaderStrip::UpdateMasterStopEnabled() {
  if (_stop == nullptr) return;
  SetButtonColor(_stop, ForColorSet(Qt::red), nullptr);
  IControlPointValueUpdateGateway* gw = OrDummy(GetOwnGateway());
  _stop->setEnabled(gw->IsConnected() && gw->IsAccessAllowed(9, nullptr));
}

// ---- Footer

void SystemLevelFooterStrip::DoLabelUpdates() {
  DoLabelUpdate(QString(), "buttons");
  DoLabelUpdate(QString(), "faderbox");
  DoLabelUpdate(QString(), "level");
}

// Builds the trim controls: a caption for buttons, a decibel field for level and a fader for
// faderbox. Field and fader are bound to the same address, so they show one value.
QWidget* SystemLevelFooterStrip::CreateLabelWidget(const QString& text, const char* name,
                                                   QWidget* parent) {
  const QString n = QString::fromLatin1(name);
  const ControlPointAddress trim(kz::System, kz::Trim);
  if (n == QLatin1String("buttons")) {
    auto* caption = new QLabel(tr("Trim"), parent);
    QFont f = caption->font();
    f.setPixelSize(20);
    caption->setFont(f);
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return caption;
  }
  if (n == QLatin1String("level")) {
    VexoTextWidget* t = SetupTextWidgetForDecibels(
        new VexoTextWidget(OrDummy(GetOwnGateway()), nullptr, parent), false, 1, nullptr);
    t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    t->SetBackgroundColor(GetCategoryColor(2, 1));
    t->SetBaseAddress(trim);
    return t;
  }
  // Without a masters view there is nothing to build the maker column from, so faderbox then goes
  // to the base class as well.
  if ((n != QLatin1String("faderbox")) || (GetMastersView() == nullptr))
    return MastersHeaderStrip::CreateLabelWidget(text, name, parent);
  // A fader area made the way a column makes its own, by a column that keeps none of it.
  MastersColumn maker(GetMastersView(), false, GetMastersView()->GetVGroupNormalizer(),
                      kMastersFader, nullptr);
  // maker is a local object and ends with this call, so the area is given parent as its owner, and
  // the fader has to be fetched while maker still exists.
  QWidget* area = maker.CreateFaderArea(nullptr, parent, kz::System, kMastersFader, "faderbox");
  SingleAddressSubscriber* fader = maker.GetFader();
  if (fader == nullptr) return area;
  area->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Moves a control from the address the area was made with to the trim and takes it off the
  // pages. Null is accepted because findChild returns null when the area has no such button.
  auto rebind = [&](SingleAddressSubscriber* s) {
    if (s == nullptr) return;
    s->SetBaseAddress(trim);
    s->SetPageDelta(0, ControlPointAddress());
  };
  rebind(fader);
  // These buttons must move along with the fader, or pressing one would set a different point from
  // the one the fader shows.
  for (const char* button : {"unity", "nada"})
    rebind(area->findChild<VexoSetValueButtonWidget*>(QString::fromLatin1(button)));
  // GetFader gives only the subscriber side, so the cast is needed to reach the thumb; a fader of
  // another class keeps its own colour.
  if (auto* f = dynamic_cast<VexoFaderWidget*>(fader)) f->SetThumbColor(GetCategoryColor(2, 0));
  return area;
}

// ---- The window

SystemLevelWindow::SystemLevelWindow(const korvel::Queue<korvel::String>& arguments,
                                     uint32 availableTypesMask, QWidget* parent,
                                     Qt::WindowFlags flags)
    : MastersWindow(kSystemLevelWindowType, kz::System, arguments, availableTypesMask,
                    kSystemLevelOptions, parent, flags) {}

// The host's gateway goes to the strips and the mixer's to the view's own controls. Both
// parameters have the same type, so the compiler would not notice a swap.
MastersView* SystemLevelWindow::CreateMastersView(QWidget* parent) {
  return new SystemMastersView(GetHostControlPointGateway(), GetMixerGatewayOrDummy(), parent);
}

// Has to run before a window of this type is asked for, so that the factory can make a
// SystemLevelWindow for it.
void InstallSystemLevelWindowCreator() {
  (void)SetDefaultVexoWindowCreator(kSystemLevelWindowType, &NewVexoWindowOf<SystemLevelWindow>);
}

}  // namespace vexo
