/*
 * Keeps the shared transport colours, formats the cue displays and follows the points of one cue
 * list player. SetPlayer() moves the subscriptions on the gateway; updates handed to TakeValue()
 * are sorted by address into one of five fields. The colours are one process-wide object, so
 * AssignTransportColors() changes them for every reader at once.
 */
#include "app/widgets/TransportPlayerState.h"

#include <QApplication>
#include <QPalette>

#include "app/qtsupport/ColorSets.h"

namespace vexo {

namespace {

// Built at the first call rather than at program start, and then shared by all callers.
TransportColors& Colors() {
  static TransportColors colors;
  return colors;
}

QString FromString(const korvel::String& s) {
  return QString::fromUtf8(s.Cstr(), static_cast<int>(s.Length()));
}

}  // namespace

void AssignTransportColors(int colorSet) {
  TransportColors& c = Colors();
  if (colorSet == 1) {
    c.active = QColor(30, 188, 29);
    c.onDeck = QColor(173, 173, 26);
    c.follow = QColor(49, 72, 72);
    c.status = QColor(95, 175, 175);
  } else {
    c.active = QColor(100, 255, 100);
    c.onDeck = QColor(255, 255, 100);
    c.follow = QColor(225, 225, 255);
    c.status = QColor(175, 255, 255);
  }
}

const TransportColors& GetTransportColors() { return Colors(); }

// Mixed at each call, so it follows the current colour set: (100, 255, 100) and (255, 255, 100)
// give (177, 255, 100).
QColor GetActiveAndOnDeckColor() { return MixColors(Colors().active, Colors().onDeck, 0.5f); }

QString FormatCueDisplayText(int32 cueID, int32 position, bool showPrefix, const VexoCue* cue) {
  if (cueID < 0) return QString();
  QString text;
  if (showPrefix && position >= 0) text = QStringLiteral("#%1: ").arg(position);
  if (cue != nullptr) {
    text += FromString(cue->GetName());
    if (!cue->GetComment().IsEmpty()) {
      text += QStringLiteral(" [") + FromString(cue->GetComment()) + QStringLiteral("]");
    }
  }
  return text;
}

QColor CueDisplayBackground(bool highlight, const QColor* colour) {
  if (highlight) return Colors().status;
  if (colour != nullptr) return *colour;
  return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

int16 TransportPlayerState::PlayerFromOffsets(const PageIndexOffsets& offsets) {
  return (offsets.GetIndexOffset(2) != 0) ? static_cast<int16>(-1) : offsets.GetIndexOffset(0);
}

bool TransportPlayerState::SetPlayer(IControlPointValueUpdateGateway& gateway,
                                     IControlPointValueSubscriber* subscriber, int16 player) {
  // All negative values become -1 before the comparison, so going from -1 to -5 counts as no
  // change.
  if (player < 0) player = -1;
  if (player == _player) return false;
  if (_player >= 0) {
    // The old addresses are built from _player, so the removal has to come before the new index is
    // stored.
    ListAddressSet old;
    if (AddPlayerPointAddresses(_player, old) == korvel::B_NO_ERROR) {
      (void)gateway.RemoveMixerSubscription(old, subscriber);
    }
  }
  _player = player;
  if (_player >= 0) {
    ListAddressSet now;
    if (AddPlayerPointAddresses(_player, now) == korvel::B_NO_ERROR) {
      (void)gateway.AddMixerSubscription(now, subscriber);
    }
  }
  return true;
}

int32* TransportPlayerState::Slot(PlayerPoint point) {
  switch (point) {
    case PlayerPoint::kActiveCueList: return &_activeCueList;
    case PlayerPoint::kActiveCueEntry: return &_activeEntry;
    case PlayerPoint::kNextCueEntry: return &_onDeckEntry;
    case PlayerPoint::kActiveCue: return &_activeCue;
    case PlayerPoint::kStatusCueEntry: return &_statusEntry;
    case PlayerPoint::kNone: break;
  }
  return nullptr;
}

// ClassifyPlayerPoint() names the point, Slot() finds its field, and the old value is read out
// before the new one replaces it. On kNone previous is left untouched.
PlayerPoint TransportPlayerState::TakeValue(const ControlPointAddress& address,
                                            const ControlPointValue& value, int32& previous) {
  if (_player < 0) return PlayerPoint::kNone;
  const PlayerPoint point = ClassifyPlayerPoint(address, _player);
  int32* slot = Slot(point);
  if (slot == nullptr) return PlayerPoint::kNone;
  previous = *slot;
  *slot = PlayerPointValue(value);
  return point;
}

}  // namespace vexo
