/*
 * Derives a listen button's availability and look from two mixer values beyond its own address.
 * The constructor subscribes to them, and ControlPointValueUpdated receives the updates. A
 * configuration is reduced to the flag _listenAllowed, which ShouldAcceptUserInput combines with
 * the base class's conditions. The virtual-group listen value changes only colours and text, so it
 * affects neither the flag nor the checked state.
 */
#include "app/widgets/PFLToggleButtonWidget.h"

#include <QApplication>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"

namespace vexo {

namespace {

const ControlPointAddress kSystemConfig(kz::System, kz::Config);
const ControlPointAddress kVGroupListenEnable(kz::Master, kz::VGroup, kz::Listen, kz::Enable);

// Whether an aux output subtype is a listen output of the kind: PAFL and PAFL2 always, PFL
// before the fader, AFL and AFL2 after it.
bool IsCountedSubtype(uint32 t, bool afterFade) {
  if (((t >= 10) && (t <= 12)) || ((t >= 18) && (t <= 20))) return true;
  if (!afterFade) return (t >= 4) && (t <= 6);
  return ((t >= 7) && (t <= 9)) || ((t >= 15) && (t <= 17));
}

// The first subtype in each run of three is the mono one. Subtype 1 does not get here from the
// count, because IsCountedSubtype rejects it first.
bool IsMonoSubtype(uint32 t) {
  return (t == 1) || (t == 4) || (t == 7) || (t == 10) || (t == 15) || (t == 18);
}

// Reads the application palette at each call, so a return to the normal look picks up the palette
// of that moment.
QColor PaletteButtonColor() {
  return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

}  // namespace

PFLToggleButtonWidget::PFLToggleButtonWidget(const QString& label, bool watchListenEnable,
                                             bool afterFade, int16 listenIndex,
                                             IControlPointValueUpdateGateway* gateway,
                                             IPageController* pageController, QWidget* parent)
    : VexoToggleButtonWidget(label, gateway, pageController, parent),
      _afterFade(afterFade),
      _listenIndex(listenIndex),
      _defaultLabel(label) {
  (void)GetMixerGateway()->AddMixerSubscription(SingleAddressSet(kSystemConfig), this);
  // Without this subscription the button keeps its label and its green colour whatever the virtual
  // groups do.
  if (watchListenEnable) {
    (void)GetMixerGateway()->AddMixerSubscription(SingleAddressSet(kVGroupListenEnable), this);
  }
  SetColors(Qt::green, PaletteButtonColor());
}

bool PFLToggleButtonWidget::CountsEnoughListenOutputs(const ControlPointValue& config) const {
  if ((config.GetType() != CPV_TYPE_CONFIG) || !config.GetConfig()()) return false;
  const DoubleValueRangeMappingRef* types =
      config.GetConfig()->GetDoubleValueRangeMappings().GetValue(ControlPointAddress(kz::Aux, kz::Type));
  if ((types == nullptr) || !(*types)()) return false;
  uint16 count = 0;
  for (auto it = (*types)->GetIterator(); it.HasData();) {
    const IndexRangeSet& ranges = *it.GetNextKey();
    const korvel::MessageRef& kind = *it.GetNextValue();
    // An entry without a message has no subtype to judge and adds nothing.
    if (!kind()) continue;
    const uint32 subtype = kind()->what;
    if (!IsCountedSubtype(subtype, _afterFade)) continue;
    // The number of indexes the entry covers, so a range 0-1 counts as two outputs.
    const uint32 n = ranges.GetSize();
    count = static_cast<uint16>(count + (IsMonoSubtype(subtype) ? 2 * n : n));
    // With listen index 1 the count must exceed 2: one mono output gives 2 and is not enough, and
    // one more side makes 3. Counting stops as soon as the answer is known.
    if (count > 2 * _listenIndex) return true;
  }
  return false;
}

void PFLToggleButtonWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                     const ControlPointValue& value) {
  if (address == kSystemConfig) {
    // Stored before the update call, because ShouldAcceptUserInput reads the flag. A value that is
    // no configuration clears it again.
    _listenAllowed = CountsEnoughListenOutputs(value);
    UpdateIsAcceptingUserInput();
  } else if (address == kVGroupListenEnable) {
    // Only a boolean true counts as on; an integer 1 restores the normal look.
    if ((value.GetType() == CPV_TYPE_BOOL) && value.GetBool()) {
      SetColors(Qt::yellow, Qt::darkGray);
      setText(QStringLiteral("*"));
    } else {
      SetColors(Qt::green, PaletteButtonColor());
      setText(_defaultLabel);
    }
  }
  // The base sees every update, including the two handled above, and handles the button's own
  // value.
  VexoToggleButtonWidget::ControlPointValueUpdated(address, value);
}

bool PFLToggleButtonWidget::ShouldAcceptUserInput() const {
  return _listenAllowed && VexoToggleButtonWidget::ShouldAcceptUserInput();
}

}  // namespace vexo
