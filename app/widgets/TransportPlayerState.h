// TransportPlayerState.h: what a transport strip knows of the cue list player it is paged to,
// apart from its widgets: the player index, the five followed Automation points (active cue
// list, active entry, on-deck entry, active cue, status entry) and their last values, the
// process-wide transport colours, and the texts and backgrounds of the active and on-deck cue
// displays. GUI thread only.
#ifndef VEXO_WIDGETS_TRANSPORTPLAYERSTATE_H
#define VEXO_WIDGETS_TRANSPORTPLAYERSTATE_H

#include <QColor>
#include <QString>

#include "app/db/VexoCue.h"
#include "app/gateways/PageController.h"
#include "app/widgets/CueListPlayerCommands.h"

namespace vexo {

// ---- Transport colours: assigned from the current colour set by every transport window that
// is built, shared by all of them; invalid colours until the first assignment.
struct TransportColors {
  QColor active;  // the active entry, and the active display when it is coloured
  QColor onDeck;  // the on-deck entry, and the on-deck display when it is coloured
  QColor follow;  // entries reached from the entry above by an automatic follow
  QColor status;  // the status entry, and the on-deck display while a status entry is set
};
// colorSet 1 is the dark set; any other the normal one.
void AssignTransportColors(int colorSet);
const TransportColors& GetTransportColors();
// The colour of an entry that is both active and on deck: active and on-deck mixed half and half.
QColor GetActiveAndOnDeckColor();

// ---- Cue displays
// The text of a cue display: empty for a negative cueID; else "#<position>: " when showPrefix
// and position is not negative, then, when cue is given, its name and " [<comment>]" for a
// comment that is not empty.
QString FormatCueDisplayText(int32 cueID, int32 position, bool showPrefix, const VexoCue* cue);
// The display's background: the status colour when highlight, else colour when given, else the
// application palette's active Base colour.
QColor CueDisplayBackground(bool highlight, const QColor* colour);

// ---- The followed player
class TransportPlayerState {
 public:
  // The player a strip's page offsets name: offset 0, or -1 while offset 2 marks a strip
  // without index.
  static int16 PlayerFromOffsets(const PageIndexOffsets& offsets);

  // Moves the followed points from the old player to player on gateway for subscriber (each as
  // one address list; none for -1). False, and nothing done, when player is the current one.
  bool SetPlayer(IControlPointValueUpdateGateway& gateway, IControlPointValueSubscriber* subscriber,
                 int16 player);

  // Takes the value of one followed point of the current player (a value that is no int32 is
  // -1); previous receives the value that point held. kNone, and nothing kept, for any other
  // address.
  PlayerPoint TakeValue(const ControlPointAddress& address, const ControlPointValue& value,
                        int32& previous);

  int16 GetPlayer() const { return _player; }
  int32 GetActiveCueListID() const { return _activeCueList; }
  int32 GetActiveEntry() const { return _activeEntry; }
  int32 GetOnDeckEntry() const { return _onDeckEntry; }
  int32 GetStatusEntry() const { return _statusEntry; }
  int32 GetActiveCueID() const { return _activeCue; }

 private:
  int32* Slot(PlayerPoint point);

  int16 _player = -1;
  int32 _activeCueList = -1;
  int32 _activeEntry = -1;
  int32 _onDeckEntry = -1;
  int32 _statusEntry = -1;
  int32 _activeCue = -1;
};

}  // namespace vexo

#endif
