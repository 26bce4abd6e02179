/*
 * Turns drag data into a typed, deflated payload Message and sends it to the project gateway as a
 * new subcue, alone or inside a new cue. A drop is first sorted by the what code of the Message it
 * carries, or by the drag header alone for mixer settings; the matching parser then restores it
 * into a payload object, which is saved again under its subcue type. The upload half reads that
 * type from the payload to choose the type name and the follow-up command. No drop state is kept
 * between calls, so tests and parsers read the drag data afresh.
 */
#include "app/qtsupport/DroppedSubcueData.h"

#include <QCoreApplication>
#include <QMimeData>

#include <cstdio>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/db/LastGeneratedIDToken.h"
#include "app/db/SubcuePayloadTypes.h"
#include "app/db/VexoCue.h"
#include "app/qtsupport/DragDropData.h"
#include "app/util/SetsCommand.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

namespace {

// A drop carries one of these codes or a stored subcue type, and which of the two it is decides
// retDragged. The widget code is compared only in the mixer settings test; the parser has no
// branch for it, so such a Message takes the path that collects control point values.
constexpr uint32 kDraggedMixerSettingsCode = korvel::FourCC("dbon");
constexpr uint32 kDraggedExternalsCode = korvel::FourCC("dbou");
constexpr uint32 kDraggedSyncMapCode = korvel::FourCC("dbov");
constexpr uint32 kWidgetValueArchiveCode = korvel::FourCC("vt4v");

// The Message dropped in data, or a null reference.
korvel::MessageRef DroppedMessage(const QMimeData& data) {
  // Drag data that op cannot use and a body that does not unpack both end as the same null
  // reference, so callers need only IsValid(). The modifiers are demanded by the call and dropped
  // here.
  const DragOpData op(kDragOpDrop, data);
  korvel::MessageRef msg;
  int32 modifiers = 0;
  if (op.data.isNull() || GetDroppedDataMessage(op, msg, modifiers) != korvel::B_NO_ERROR) {
    return korvel::MessageRef();
  }
  return msg;
}

// True when the dropped Message's what code is draggedCode (retDragged true) or storedCode.
bool CanParseStoredOrDragged(const QMimeData& data, uint32 draggedCode, uint32 storedCode,
                             bool& retDragged) {
  // Unpacks the whole Message, so a drop with a good header but a cut body is refused here, unlike
  // in the mixer settings test. retDragged is written only after the code has matched, which lets
  // callers try one kind after another with the same flag.
  const korvel::MessageRef msg = DroppedMessage(data);
  if (!msg.IsValid() || (msg->what != draggedCode && msg->what != storedCode)) return false;
  retDragged = (msg->what == draggedCode);
  return true;
}

template <class Payload>
status_t RestoreDropped(const QMimeData& data, Payload& retData) {
  const korvel::MessageRef msg = DroppedMessage(data);
  return msg.IsValid() ? retData.SetFromArchive(*msg) : korvel::B_ERROR;
}

// Saves payload into msg and gives it the subcue type as its what code.
template <class Payload>
status_t SaveAsType(const Payload& payload, korvel::Message& msg, uint32 type) {
  // The type is written after SaveToArchive so that it stands whatever what code the archiving
  // leaves in msg.
  if (payload.SaveToArchive(msg) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  msg.what = type;
  return korvel::B_NO_ERROR;
}

// The name a new subcue of the payload is given; a SyncMap's is always the same.
korvel::String SuggestedName(const SysexSubcueData& p) { return p.GetSuggestedTitle(); }
// ParseAsType picks the name by overload on the payload type, so a further payload kind needs its
// own overload here.
korvel::String SuggestedName(const MixerParameterSubcueData& p) { return p.GetSuggestedTitle(); }
korvel::String SuggestedName(const SyncMapData&) { return korvel::String("SyncMap Data"); }

// Parses data with parse into a new Payload saved into msg as the subcue type; retName gets the
// payload's suggested name.
template <class Payload>
status_t ParseAsType(const QMimeData& data, status_t (*parse)(const QMimeData&, Payload&),
                     uint32 type, korvel::Message& msg, korvel::String& retName) {
  // Payload is deduced from the parser passed in, so those two cannot disagree; type is a separate
  // argument that the caller must keep in step. On failure retName is untouched, but msg may
  // already hold some fields and should be dropped.
  Payload payload;
  if (parse(data, payload) != korvel::B_NO_ERROR ||
      SaveAsType(payload, msg, type) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  retName = SuggestedName(payload);
  return korvel::B_NO_ERROR;
}

QString Translated(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

// The subcue created last in the current batch, as the project gateway names it.
korvel::String LastSubcuePath() {
  // The result holds a placeholder instead of an ID, as in
  // "default/subcues/%lgid=default_subcues%". It is meaningful only after a command that creates a
  // subcue has gone out in the same batch.
  return korvel::String("default/subcues/") +
         GetLastGeneratedIDTokenForType(korvel::String("default/subcues"));
}

// Callers chain their Add calls into built, so a half-filled command is not sent and counts as
// B_ERROR.
status_t SendIfBuilt(IAutomationUpdateGateway* gateway, const korvel::MessageRef& msg, bool built) {
  return (built && msg.IsValid()) ? gateway->SendMessageToGateway(msg, nullptr) : korvel::B_ERROR;
}

}  // namespace

bool CanParseTapeloomDataFrom(const QMimeData&, bool, bool&) {
  static bool logged = false;
  if (!logged) {
    logged = true;
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Dropped multitrack deck data and files are not read by this console.\n");
  }
  return false;
}

bool CanParseSysexSubcueDataFrom(const QMimeData& data, bool& retDragged) {
  return CanParseStoredOrDragged(data, kDraggedExternalsCode, kSubcueTypeExternals, retDragged);
}

bool CanParseSyncMapDataFrom(const QMimeData& data, bool& retDragged) {
  return CanParseStoredOrDragged(data, kDraggedSyncMapCode, kSubcueTypeSyncMap, retDragged);
}

bool CanParseMixerSettingsFrom(const QMimeData& data, bool& retDragged) {
  uint32 what = 0;
  // Since only the header counts, a body that is cut short passes here and fails later in
  // ParseMixerParameterSubcueData. An unknown code such as 'zzzz' is accepted as well, with
  // retDragged false.
  const DragOpData op(kDragOpEnter, data, &what);
  if (op.data.isNull() || op.bodyLength == 0) return false;
  retDragged = (what == kWidgetValueArchiveCode || what == kDraggedMixerSettingsCode);
  return true;
}

bool CanParseAsDroppedSubcueData(const QMimeData& data, bool& retDragged) {
  // A yes is only a hint, because the mixer settings test also accepts Messages that hold no
  // values. The drop handler must still check the status of ParseDroppedSubcueData.
  return CanParseTapeloomDataFrom(data, false, retDragged) ||
         CanParseMixerSettingsFrom(data, retDragged) ||
         CanParseSysexSubcueDataFrom(data, retDragged) || CanParseSyncMapDataFrom(data, retDragged);
}

status_t ParseSysexSubcueData(const QMimeData& data, SysexSubcueData& retData) {
  return RestoreDropped(data, retData);
}

status_t ParseSyncMapData(const QMimeData& data, SyncMapData& retData) {
  return RestoreDropped(data, retData);
}

status_t ParseMixerParameterSubcueData(const QMimeData& data, MixerParameterSubcueData& retData) {
  const korvel::MessageRef msg = DroppedMessage(data);
  if (!msg.IsValid()) return korvel::B_ERROR;
  if (msg->what == kSubcueTypeMixerSettings || msg->what == kDraggedMixerSettingsCode) {
    return retData.SetFromArchive(*msg);
  }
  AddressValueTable table;
  // For a 'vt4v' Message whose sets command names Input Level 1 and 2 with the single value -6.0,
  // the table gets two entries. An empty table is where a Message of unknown code is finally
  // refused.
  GetAddressesFromSubcueValuesMessage(*msg, table);
  if (table.IsEmpty()) return korvel::B_ERROR;
  ListAddressSet addresses(table.GetNumItems());
  ListValueSet values;
  // Addresses and values are appended in one pass, so both lists keep the same order. A failed add
  // ends the parse before the pairs can slip.
  for (auto it = table.GetIterator(); it.HasData();) {
    const ControlPointAddress* key = it.GetNextKey();
    const ControlPointValue* value = it.GetNextValue();
    if (addresses.AddAddress(*key) != korvel::B_NO_ERROR ||
        values.AddValue(*value) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return retData.UpdateFromControlPoints(addresses, values, true, nullptr, nullptr);
}

// Tests the kinds in an order of its own, with mixer settings last: that test accepts any valid
// header with a body, so placed earlier it would claim externals and SyncMap drops too. A stored
// externals Message of code 1 is refused as SyncMap, accepted as externals with retDragged false,
// and saved with type 1. The accepting test sets retDragged before the parser runs, so the flag
// can change even when the call fails.
status_t ParseDroppedSubcueData(const QMimeData& data, QString& retBatchName,
                                korvel::String& retTypeSuffix, korvel::String& retName,
                                korvel::MessageRef& retPayload, int16 /*defaultUnit*/,
                                bool& retDeckFlag, bool& retDragged) {
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid()) return korvel::B_ERROR;
  retTypeSuffix = korvel::String();
  retName = korvel::String();
  retDeckFlag = false;
  const char* const context = "ParseDroppedSubcueData";
  const int level = 6;  // a deck payload would be kept at 9
  // Held locally so that a failed parse leaves the caller's batch name as it was.
  QString batchName;
  if (CanParseTapeloomDataFrom(data, false, retDragged)) {
    return korvel::B_ERROR;  // decks are not read from drops (the test answers false)
  } else if (CanParseSyncMapDataFrom(data, retDragged)) {
    if (ParseAsType(data, ParseSyncMapData, kSubcueTypeSyncMap, *msg, retName) !=
        korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    batchName = Translated(context, "Create SyncMap Subcue");
  } else if (CanParseSysexSubcueDataFrom(data, retDragged)) {
    if (ParseAsType(data, ParseSysexSubcueData, kSubcueTypeExternals, *msg, retName) !=
        korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    batchName = Translated(context, "Create Externals Subcue");
  } else if (CanParseMixerSettingsFrom(data, retDragged)) {
    if (ParseAsType(data, ParseMixerParameterSubcueData, kSubcueTypeMixerSettings, *msg,
                    retName) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    batchName = Translated(context, "Create Mixer Settings Subcue");
  } else {
    return korvel::B_ERROR;
  }
  retBatchName = batchName;
  // Deflating comes last because msg must be complete by then. The deflated Message still shows
  // its what code, which the uploads read without inflating it.
  retPayload = korvel::DeflateMessage(msg, level, true);
  return retPayload.IsValid() ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

int16 GetLowestTapeloomUnitFromConfig(const Config* config, int16 defaultUnit) {
  if (config == nullptr) return defaultUnit;
  const IndexRangeSet* units =
      config->GetSingleMapping(ControlPointAddress(static_cast<int16>(kz::Tapeloom)));
  if (units == nullptr || units->GetNumRanges() == 0) return defaultUnit;
  // Reading range 0 needs the check above for at least one range. The scan assumes no order among
  // the ranges and compares only their starts: 3 to 4 and 1 to 1 give 1.
  int16 lowest = units->GetRangeAt(0).first;
  for (uint32 i = 1; i < units->GetNumRanges(); i++) {
    if (units->GetRangeAt(i).first < lowest) lowest = units->GetRangeAt(i).first;
  }
  return lowest;
}

status_t UploadNewSubcueWithEntry(IAutomationUpdateGateway* gateway, const QString& batchName,
                                  const korvel::String& typeSuffix, const korvel::String& name,
                                  const korvel::MessageRef& payload, int32 cueID, bool deckFlag,
                                  bool replaceSubByType) {
  if (gateway == nullptr || !payload.IsValid()) return korvel::B_ERROR;
  char cuePath[256];
  if (cueID >= 0) {
    snprintf(cuePath, sizeof(cuePath), "default/cues/%li", static_cast<long>(cueID));
  } else {
    // The token itself contains percent signs, so it must be passed as an argument and not as the
    // format.
    snprintf(cuePath, sizeof(cuePath), "default/cues/%s",
             GetLastGeneratedIDTokenForType(korvel::String("default/cues")).Cstr());
  }
  status_t result = korvel::B_ERROR;
  // No return stands between here and EndGatewayOperationBatch, so the batch is closed even when
  // building or sending fails. The command that creates the subcue has to go first, since the
  // follow-ups address the subcue made last.
  gateway->BeginGatewayOperationBatch(korvel::String(batchName.toUtf8().constData()));

  const korvel::MessageRef add = korvel::GetMessageFromPool(PROJECT_COMMAND_NEW_SUBCUE_WITH_ENTRY);
  const korvel::String typeString =
      korvel::String(GetSubcuePayloadTypeName(payload->what)) + typeSuffix;
  bool built = add.IsValid() && add->AddMessage("capdata", payload) == korvel::B_NO_ERROR &&
               add->AddString("ststr", typeString) == korvel::B_NO_ERROR &&
               add->AddString("autoname", name) == korvel::B_NO_ERROR &&
               add->AddString("!SnKy", korvel::String(cuePath)) == korvel::B_NO_ERROR;
  if (built && replaceSubByType) {
    built = add->AddBool("replacesubbytype", false) == korvel::B_NO_ERROR;
  }
  if (built) result = gateway->SendMessageToGateway(add, nullptr);

  // The status of a follow-up is dropped, and result keeps that of the first command. Externals
  // and SyncMap payloads need no follow-up.
  if (payload->what == kSubcueTypeMixerSettings) {
    const korvel::MessageRef update =
        korvel::GetMessageFromPool(PROJECT_COMMAND_UPDATE_SUBCUE_VALUES);
    const bool ok = update.IsValid() &&
                    update->AddString("!SnKy", LastSubcuePath()) == korvel::B_NO_ERROR &&
                    update->AddBool("uquiet", true) == korvel::B_NO_ERROR &&
                    update->AddBool("ublanks", true) == korvel::B_NO_ERROR;
    (void)SendIfBuilt(gateway, update, ok);
  } else if (payload->what == kSubcueTypeTapeloomDeck && deckFlag) {
    const korvel::MessageRef init = korvel::GetMessageFromPool(PROJECT_COMMAND_INIT_DECK_DATA);
    const bool ok = init.IsValid() && init->AddString("!SnKy", LastSubcuePath() + "/scd") ==
                                          korvel::B_NO_ERROR;
    (void)SendIfBuilt(gateway, init, ok);
  }
  (void)gateway->EndGatewayOperationBatch();
  return result;
}

status_t UploadNewCueWithSubcue(IAutomationUpdateGateway* gateway, const QString& batchName,
                                const korvel::String& typeSuffix, const korvel::String& name,
                                const korvel::MessageRef& payload, int32 cueListID,
                                int32 beforeIndex, bool deckFlag) {
  if (gateway == nullptr) return korvel::B_ERROR;
  VexoCue cue;
  const korvel::MessageRef archive = korvel::GetMessageFromPool();
  // The cue archive is finished before the batch opens, so a failure up to that point returns with
  // nothing sent.
  if (!archive.IsValid() || cue.SetName(name) != korvel::B_NO_ERROR ||
      cue.SaveToArchive(*archive) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if (name.IsEmpty()) {
    const QString autoName = Translated("UploadNewCueWithSubcue", "Cue");
    if (archive->AddString("autoname", korvel::String(autoName.toUtf8().constData())) !=
        korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  gateway->BeginGatewayOperationBatch(korvel::String(batchName.toUtf8().constData()));
  status_t result = korvel::B_ERROR;
  // The cue must be uploaded first, because the nested call gets -1 as its cue ID and so addresses
  // the cue made last in this batch. Its own begin and end fall inside the outer pair. If either
  // step fails, the rest is skipped and result stays B_ERROR.
  if (gateway->UploadAutomationNodeValue(korvel::String("default/cues/"), archive, 0, nullptr,
                                         nullptr) == korvel::B_NO_ERROR &&
      UploadNewSubcueWithEntry(gateway, batchName, typeSuffix, name, payload, -1, deckFlag,
                               false) == korvel::B_NO_ERROR) {
    if (cueListID < 0) {
      result = korvel::B_NO_ERROR;
    } else {
      const korvel::MessageRef place = korvel::GetMessageFromPool(PROJECT_COMMAND_ADD_CUE_TO_LIST);
      bool ok = place.IsValid();
      if (ok && beforeIndex >= 0) {
        char before[32];
        // Index 0 becomes "I0". The largest int32 has ten digits, so this text needs at most 12
        // bytes with its terminator and the list path below at most 28.
        snprintf(before, sizeof(before), "I%li", static_cast<long>(beforeIndex));
        ok = place->AddString("addbefore", korvel::String(before)) == korvel::B_NO_ERROR;
      }
      char listPath[64];
      snprintf(listPath, sizeof(listPath), "default/cuelists/%li", static_cast<long>(cueListID));
      ok = ok && place->AddString("!SnKy", korvel::String(listPath)) == korvel::B_NO_ERROR;
      result = SendIfBuilt(gateway, place, ok);
    }
  }
  (void)gateway->EndGatewayOperationBatch();
  return result;
}

}  // namespace vexo
