// The text forms of a deck payload: the description that the editor and the logs show, and the
// debug print.
#include <cstdio>

#include "app/db/ArchiveFields.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/TapeloomTimeText.h"

namespace vexo {

// Gives one line for the settings and one for each entry, all starting with the same padding and
// ending in a line break. Entries follow in table order, not by ID.
korvel::String TapeloomDeckData::ToString(uint32 indent) const {
  const korvel::String pad = korvel::String().Pad(indent);
  korvel::String text = pad;
  // Only short fixed texts and numbers go through this buffer; text of open length is appended to
  // the string directly, so 64 bytes are enough.
  char buf[64];
  snprintf(buf, sizeof(buf), "DeckEnabled=%i OnRecall=", deckEnabled ? 1 : 0);
  text += buf;
  text += GetOnRecallActionString(static_cast<uint32>(onRecallAction));
  text += " OnComplete=";
  text += GetOnCompleteActionString(static_cast<uint32>(onCompleteAction));
  text += " DeckPlayOffset=";
  text += TapeloomTimeToString(deckPlayOffset, 0);
  text += " Units=[";
  // A set without ranges shows as an asterisk.
  text += units.ToString(true, true);
  text += "] Decks=[";
  text += decks.ToString(true, true);
  text += "]\n";
  for (TapeloomDeckEntryTable::Iterator it = entries.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    const uint8 id = *it.GetNextKey();
    const TapeloomDeckEntryRef* entry = it.GetNextValue();
    text += pad;
    snprintf(buf, sizeof(buf), "%u. ", static_cast<unsigned>(id));
    text += buf;
    // Indent 0, because the padding already stands before the ID. A null entry leaves just its
    // number on the line.
    if (entry->IsValid()) text += (*entry)->ToString(0);
    text += "\n";
  }
  return text;
}

// Writes straight to standard output. Unlike ToString it shows the dynamic flag and the entry
// count, and it prints the action codes as numbers.
void TapeloomDeckData::PrintToStream() const {
  // The casts make each argument match its format; printf does not convert them. The temporary
  // strings live until the call returns, so their character pointers stay valid.
  printf(
      "TapeloomDeckData %p: Enabled=%i DynamicDeck=%i OnRecall=%li OnComplete=%li "
      "DeckPlayOffset=%lli %lu entries Units=[%s] Decks=[%s]\n",
      static_cast<const void*>(this), deckEnabled ? 1 : 0, dynamicDeck ? 1 : 0,
      static_cast<long>(onRecallAction), static_cast<long>(onCompleteAction),
      static_cast<long long>(deckPlayOffset), static_cast<unsigned long>(entries.GetNumItems()),
      units.ToString(true, true).Cstr(), decks.ToString(true, true).Cstr());
  for (TapeloomDeckEntryTable::Iterator it = entries.GetIterator(kUnchangingTableWalk);
       it.HasData();) {
    const uint8 id = *it.GetNextKey();
    const TapeloomDeckEntryRef* entry = it.GetNextValue();
    printf(" Entry %u: [%s]\n", static_cast<unsigned>(id),
           entry->IsValid() ? (*entry)->ToString(0).Cstr() : "");
  }
}

}  // namespace vexo
