/*
 * Offers an analog input's scale as a list of float states and decides, from the mixer
 * configuration, whether the box takes input and how long that list is. A configuration update or
 * a page change triggers a new evaluation of input acceptance, and that evaluation also switches
 * between the short and the extended list. Typed text passes through validate, which decides
 * whether it can be committed, and valueFromText, which maps it to a state index.
 */
#include "app/widgets/AnalogScaleSpinBoxWidget.h"

#include <cmath>
#include <cstdlib>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"

namespace vexo {

// The address set takes a pointer to this address, so it has to outlive the set; a function-local
// static does, and is built on first use.
static const ControlPointAddress& ConfigAddress() {
  static const ControlPointAddress a(kz::System, kz::Config);
  return a;
}

// Both ends of a range count: 2 to 3 holds 2 and 3 but not 4. A key without a mapping holds no
// index.
static bool MappingContains(const Config& config, const ControlPointAddress& key, int16 index) {
  const IndexRangeSet* set = config.GetSingleMapping(key);
  if (set == nullptr) return false;
  for (uint32 i = 0; i < set->GetNumRanges(); i++) {
    const IndexRange& r = set->GetRangeAt(i);
    if ((r.first <= index) && (index <= r.last)) return true;
  }
  return false;
}

// The typed text's number, or false for an empty text, a lone sign or anything else that is not
// a signed decimal.
static bool ParseTypedNumber(const QString& text, int& v) {
  bool ok = false;
  v = text.trimmed().toInt(&ok, 10);
  return ok;
}

AnalogScaleSpinBoxWidget::AnalogScaleSpinBoxWidget(IControlPointValueUpdateGateway* gateway,
                                                   IPageController* pageController,
                                                   QWidget* parent)
    : VexoSpinBoxWidget(tr("N/A"), gateway, pageController, parent) {
  const SingleReferenceAddressSet set(&ConfigAddress());
  (void)GetMixerGateway()->AddMixerSubscription(set, this);
  QSizePolicy p = sizePolicy();
  // Lets the layout set the width regardless of how wide the texts are.
  p.setHorizontalPolicy(QSizePolicy::Ignored);
  setSizePolicy(p);
  // Has to match the initial _extraValues of false, because SetHasExtraValues does nothing when
  // the flag is unchanged.
  BuildStates(false);
  setWrapping(false);
  setReadOnly(false);
}

// Gives "+1" for 1, "0" for 0 and "-57" for -57, whose minus comes from the number itself.
void AnalogScaleSpinBoxWidget::AddValue(int v) {
  ControlPointValue value;
  value.SetFloat(static_cast<float>(v));
  AddState(QStringLiteral("%1%2").arg(v >= 1 ? QStringLiteral("+") : QString()).arg(v), value);
}

// Sending is off while the list changes, so that emptying and refilling the box isn't sent as a
// user's choice; afterwards the earlier setting returns, whatever it was. The extended list has 73
// + 2 = 75 states and already contains 6. Ascending order matters, as valueFromText settles ties
// by position.
void AnalogScaleSpinBoxWidget::BuildStates(bool extra) {
  const bool couldSend = IsSendingAllowed();
  SetSendingAllowed(false);
  ClearStates();
  if (extra) {
    for (int v = -57; v <= 15; v++) AddValue(v);
  } else {
    AddValue(6);
  }
  AddValue(16);
  AddValue(26);
  SetSendingAllowed(couldSend);
}

void AnalogScaleSpinBoxWidget::SetHasExtraValues(bool b) {
  if (b == _extraValues) return;
  // Set before the rebuild, so a nested call with the same b returns at once.
  _extraValues = b;
  BuildStates(b);
  UpdateUserInterface();
}

void AnalogScaleSpinBoxWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                        const ControlPointValue& value) {
  if ((address.GetSlot(0) == kz::System) && (address.GetSlot(1) == kz::Config)) {
    // A value of another type becomes a blank configuration, whose missing mappings make the box
    // refuse input.
    _config = (value.GetType() == CPV_TYPE_CONFIG) ? value.GetConfig() : ConfigRef(new Config);
    UpdateIsAcceptingUserInput();
  }
  VexoSpinBoxWidget::ControlPointValueUpdated(address, value);
}

// Slots 1 and 3 of {Analog, type, Scale, index} give the mapping key and the channel. Until a
// configuration has arrived the answer is false. A refusal returns before the range is touched, so
// the box keeps the states it had.
bool AnalogScaleSpinBoxWidget::ShouldAcceptUserInput() const {
  if (!VexoSpinBoxWidget::ShouldAcceptUserInput() || !_config()) return false;
  const ControlPointAddress& a = GetSubscribedAddress();
  const int16 type = a.GetSlot(1);
  const int16 index = a.GetSlot(3);
  if (!MappingContains(*_config(), ControlPointAddress(kz::Analog, type), index)) return false;
  // The states follow the channel whose acceptance is evaluated; rebuilding them changes the
  // box, not the answer.
  const_cast<AnalogScaleSpinBoxWidget*>(this)->SetHasExtraValues(
      MappingContains(*_config(), ControlPointAddress(kz::Analog, kz::Analog, type), index));
  return true;
}

void AnalogScaleSpinBoxWidget::PagesChanged(const PageIndexOffsets& offsets) {
  // The base class goes first, so that acceptance is evaluated for the channel of the new page.
  VexoSpinBoxWidget::PagesChanged(offsets);
  UpdateIsAcceptingUserInput();
}

// Scans from the end; a sign is allowed at index 0 alone, and a third digit makes the text
// invalid. The check against 128 turns away non-ASCII digits, which isDigit accepts. A well-formed
// number that isn't a state, such as 17, stays intermediate: it can be typed but not committed.
QValidator::State AnalogScaleSpinBoxWidget::validate(QString& text, int&) const {
  int digits = 0;
  for (int i = text.size() - 1; i >= 0; i--) {
    const QChar c = text[i];
    if (c.isDigit() && (c.unicode() < 128)) {
      if (++digits > 2) return QValidator::Invalid;
    } else if ((i != 0) || ((c != QLatin1Char('-')) && (c != QLatin1Char('+')))) {
      return QValidator::Invalid;
    }
  }
  int v = 0;
  if (!ParseTypedNumber(text, v)) return QValidator::Intermediate;  // empty or a lone sign
  if ((v == 26) || (v == 16) || (v == 6)) return QValidator::Acceptable;
  if (_extraValues && (v >= -57) && (v <= 15)) return QValidator::Acceptable;
  return QValidator::Intermediate;
}

int AnalogScaleSpinBoxWidget::valueFromText(const QString& text) const {
  int v = 0;
  if (!ParseTypedNumber(text, v)) return value();  // nothing typed: keep the shown state
  const std::vector<ControlPointValue>& states = GetStateValues();
  int best = 0;
  long bestDistance = -1;
  // Runs from the last state down and replaces the best one only for a smaller distance, so the
  // later state wins a tie: 11 is 5 away from both 6 and 16 and gives 16. With no states the
  // result is 0.
  for (size_t i = states.size(); i-- > 0;) {
    const long s = (states[i].GetType() == CPV_TYPE_FLOAT)
                       ? std::lround(static_cast<double>(states[i].GetFloat()))
                       : -1;
    const long d = std::labs(s - v);
    if ((bestDistance < 0) || (d < bestDistance)) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
    if (d == 0) break;
  }
  return best;
}

}  // namespace vexo
