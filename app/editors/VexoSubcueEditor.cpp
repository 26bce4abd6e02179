#include "app/editors/VexoSubcueEditor.h"

#include <QCoreApplication>

#include "app/db/SubcuePayloadTypes.h"
#include "app/db/TapeloomDeckData.h"

namespace vexo {

QString GetVexoSubcueEditorTypeName(korvel::uint32 type) {
  // The untranslated names are the payload type names the project stores.
  return QCoreApplication::translate("SubcueTypes", GetSubcuePayloadTypeName(type));
}

korvel::status_t GetSubcueDataPrototype(int type, korvel::MessageRef& out) {
  if (type >= 0 && type <= 2) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(static_cast<korvel::uint32>(type));
    if (!msg.IsValid()) return korvel::B_ERROR;
    out = msg;
    return korvel::B_NO_ERROR;
  }
  if (type != 3) return korvel::B_ERROR;
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid()) return korvel::B_ERROR;
  TapeloomDeckData deck;
  if (deck.units.AddRange(IndexRange(0, 0)) != korvel::B_NO_ERROR ||
      deck.decks.AddRange(IndexRange(0, 0)) != korvel::B_NO_ERROR ||
      deck.SaveToArchive(*msg) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  msg->what = 3;
  out = msg;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
