// DroppedSubcueData.h: turns what an operator drops on a cue or subcue table into a new subcue
// (mixer settings, externals, SyncMap or multitrack deck) and uploads it to the project server,
// each upload in one named operation batch (one undo step on the server).
//
// The drag enter handlers ask CanParseAsDroppedSubcueData; the drop handlers take the default
// unit from GetLowestTapeloomUnitFromConfig, build the upload material with
// ParseDroppedSubcueData and hand it to UploadNewCueWithSubcue or UploadNewSubcueWithEntry.
// Every failure is reported through the status alone. GUI thread only.
#ifndef VEXO_QTSUPPORT_DROPPEDSUBCUEDATA_H
#define VEXO_QTSUPPORT_DROPPEDSUBCUEDATA_H

#include <QString>

#include "app/controlpoints/Config.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexSubcueData.h"
#include "app/gateways/AutomationUpdateGateway.h"
#include "korvel/message/Message.h"
#include "korvel/util/String.h"

class QMimeData;

namespace vexo {

using korvel::int16;
using korvel::int32;
using korvel::status_t;
using korvel::uint32;

// Commands of the project server that the uploads send.
constexpr uint32 PROJECT_COMMAND_NEW_SUBCUE_WITH_ENTRY = korvel::FourCC("CueL");
constexpr uint32 PROJECT_COMMAND_UPDATE_SUBCUE_VALUES = korvel::FourCC("CueU");
constexpr uint32 PROJECT_COMMAND_INIT_DECK_DATA = korvel::FourCC("Cuei");
constexpr uint32 PROJECT_COMMAND_ADD_CUE_TO_LIST = korvel::FourCC("CueM");

// Subcue types: the what code a payload carries once built.
constexpr uint32 kSubcueTypeMixerSettings = 0;
constexpr uint32 kSubcueTypeExternals = 1;
constexpr uint32 kSubcueTypeSyncMap = 2;
constexpr uint32 kSubcueTypeTapeloomDeck = 3;

// CanParseTapeloomDataFrom: whether mime holds multitrack deck data or file URLs. Decks are not
// read from drops yet: the answer is false (logged once per process).
bool CanParseTapeloomDataFrom(const QMimeData& data, bool acceptAnyFiles, bool& retDragged);

// The kind tests. Externals: a dropped Message whose what code is 'dbou' (retDragged true) or 1
// (false). SyncMap: the same with 'dbov' and 2. Mixer settings: any valid drag header with data
// behind it, retDragged true for the header's what code 'vt4v' or 'dbon' (the Message is not
// read). On false retDragged is untouched.
bool CanParseSysexSubcueDataFrom(const QMimeData& data, bool& retDragged);
bool CanParseSyncMapDataFrom(const QMimeData& data, bool& retDragged);
bool CanParseMixerSettingsFrom(const QMimeData& data, bool& retDragged);
// CanParseAsDroppedSubcueData: multitrack deck, mixer settings, externals, SyncMap in this order;
// the first that accepts answers and sets retDragged.
bool CanParseAsDroppedSubcueData(const QMimeData& data, bool& retDragged);

// The parsers: the dropped Message restored into retData (-1 without a readable Message, else
// the restore status; the what code is not checked). Mixer settings restore from a what code of
// 0 or 'dbon'; any other Message gives the values of the 'cclA' sets commands in it (-1 when it
// holds none).
status_t ParseSysexSubcueData(const QMimeData& data, SysexSubcueData& retData);
status_t ParseSyncMapData(const QMimeData& data, SyncMapData& retData);
status_t ParseMixerParameterSubcueData(const QMimeData& data, MixerParameterSubcueData& retData);

// ParseDroppedSubcueData: the upload material of a drop: the batch name, the type-string suffix
// (empty but for a deck), the suggested name, and the payload with its what code set to the
// subcue type, deflated (kept deflated even when not smaller). retBatchName changes only on
// success. -1 when no kind accepts or parsing fails.
status_t ParseDroppedSubcueData(const QMimeData& data, QString& retBatchName,
                                korvel::String& retTypeSuffix, korvel::String& retName,
                                korvel::MessageRef& retPayload, int16 defaultUnit,
                                bool& retDeckFlag, bool& retDragged);

// GetLowestTapeloomUnitFromConfig: the smallest multitrack unit index config maps, or defaultUnit
// without a configuration or a mapping.
int16 GetLowestTapeloomUnitFromConfig(const Config* config, int16 defaultUnit);

// UploadNewSubcueWithEntry: 'CueL' adding the payload as a new subcue with an entry in cue cueID
// (negative: the cue created last in the same batch), then 'CueU' for a mixer-settings payload
// or 'Cuei' for a deck payload with deckFlag, in one batch named batchName. Returns the status
// of sending 'CueL' (-1 when it could not be built).
status_t UploadNewSubcueWithEntry(IAutomationUpdateGateway* gateway, const QString& batchName,
                                  const korvel::String& typeSuffix, const korvel::String& name,
                                  const korvel::MessageRef& payload, int32 cueID, bool deckFlag,
                                  bool replaceSubByType);

// UploadNewCueWithSubcue: a new cue named name ("autoname" "Cue" when name is empty) holding the
// new subcue, placed in cue list cueListID before entry beforeIndex with 'CueM' (a negative
// cueListID: in no list; a negative beforeIndex: at the end), all in one batch named batchName.
status_t UploadNewCueWithSubcue(IAutomationUpdateGateway* gateway, const QString& batchName,
                                const korvel::String& typeSuffix, const korvel::String& name,
                                const korvel::MessageRef& payload, int32 cueListID,
                                int32 beforeIndex, bool deckFlag);

}  // namespace vexo

#endif
