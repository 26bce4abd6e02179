/*
 * Extends the plain text widget with a second subscription, to a position address derived from the
 * label address. The position value is kept as it arrives and read when a tooltip is built. Both
 * subscribing and unsubscribing deal with the position before the base class handles the label.
 * The extra label changes none of this; it holds a flag that keeps its archive and subcue methods
 * silent except during a copy or a press.
 */
#include "app/widgets/ChannelLabelTextWidget.h"

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/util/DisplayNormalizers.h"

namespace vexo {

// The tooltip's position line: the verbose channel position form.
static constexpr uint32 kPositionVerbosity = 3;

ChannelLabelTextWidget::ChannelLabelTextWidget(bool showPosition,
                                               IControlPointValueUpdateGateway* gateway,
                                               IPageController* pageController, QWidget* parent)
    : VexoTextWidget(gateway, pageController, parent), _showPosition(showPosition) {}

ControlPointAddress ChannelLabelTextWidget::GetPositionAddress(
    const ControlPointAddress& labelAddress) {
  // The channel number moves from slot 2 to slot 3, since a position address has one more token
  // ahead of it.
  return ControlPointAddress(labelAddress[0], kz::Channel, kz::Position, labelAddress[2]);
}

status_t ChannelLabelTextWidget::AddMixerSubscription(const ControlPointAddress& address) {
  if (_showPosition &&
      (GetMixerGateway()->AddMixerSubscription(SingleAddressSet(GetPositionAddress(address)),
                                               this) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  return VexoTextWidget::AddMixerSubscription(address);
}

status_t ChannelLabelTextWidget::RemoveMixerSubscription(const ControlPointAddress& address) {
  // Forgotten before anything can fail, so the old channel's position never lingers in the tooltip
  // of the next one.
  _position = ControlPointValue();
  if (_showPosition &&
      (GetMixerGateway()->RemoveMixerSubscription(SingleAddressSet(GetPositionAddress(address)),
                                                  this) != korvel::B_NO_ERROR)) {
    return korvel::B_ERROR;
  }
  return VexoTextWidget::RemoveMixerSubscription(address);
}

void ChannelLabelTextWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                                      const ControlPointValue& value) {
  VexoTextWidget::ControlPointValueUpdated(address, value);
  // Updates for both subscriptions arrive here, so the address tells them apart.
  if (_showPosition && IsSubscribed() && (address == GetPositionAddress(GetSubscribedAddress()))) {
    _position = value;
  }
}

QString ChannelLabelTextWidget::GetToolTipText(const QPoint& pos) const {
  if (!IsSubscribed()) return QString(QLatin1String(""));
  QString text = VexoTextWidget::GetToolTipText(pos);
  // Cuts at the first " (", so "A (B)" becomes "A"; a text without it stays whole.
  const int cut = text.indexOf(QLatin1String(" ("));
  if (cut >= 0) text.truncate(cut);
  if (_showPosition && (_position.GetType() == CPV_TYPE_INT32)) {
    const ControlPointValueNormalizerRef n = GetChannelPositionNormalizer(kPositionVerbosity);
    // A missing normalizer gives an unset value, which fails the string test below and adds no
    // line.
    const ControlPointValue line = n() ? n->NormalizeValue(_position) : ControlPointValue();
    if (line.GetType() == CPV_TYPE_STRING) {
      text += QLatin1Char('\n');
      text += QString::fromUtf8(line.GetString().Cstr());
    }
  }
  return text;
}

// ---- The extra label

status_t ExtraLabelTextWidget::SaveValueToArchive(korvel::Message& archive, uint32 flags) const {
  // Success with nothing written, so leaving the value out is not an error to the caller.
  if (!_archivingAllowed) return korvel::B_NO_ERROR;
  return ChannelLabelTextWidget::SaveValueToArchive(archive, flags);
}

status_t ExtraLabelTextWidget::AddValuesForSubcue(AddressValueTable& table, uint32 flags) const {
  if (!_archivingAllowed) return korvel::B_NO_ERROR;
  return ChannelLabelTextWidget::AddValuesForSubcue(table, flags);
}

status_t ExtraLabelTextWidget::CopyRequested() {
  // The base copy gathers its data through SaveValueToArchive, which writes nothing unless the
  // flag is up.
  _archivingAllowed = true;
  const status_t r = ChannelLabelTextWidget::CopyRequested();
  _archivingAllowed = false;
  return r;
}

void ExtraLabelTextWidget::mousePressEvent(QMouseEvent* e) {
  _archivingAllowed = true;
  ChannelLabelTextWidget::mousePressEvent(e);
  _archivingAllowed = false;
}

}  // namespace vexo
