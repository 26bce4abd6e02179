// SysexSubcueData.cpp: the externals payload's list, archive and texts.
#include "app/db/SysexSubcueData.h"

#include <cstdio>

#include "app/db/VexoDBObject.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Converts an ordered list of shared entries to and from a message archive, and derives a default
// title and printable text from the same list. Saving nests one message per valid entry under one
// repeated field, and loading walks that field by index until a lookup fails, so list order
// survives. A separate table turns reference kinds into folder names.
const char* const VEXO_SYSEX_SUBCUE_FIELD_ENTRY = "ssd_ext";

SysexSubcueData::~SysexSubcueData() = default;

status_t SysexSubcueData::SaveToArchive(Message& msg) const {
  msg.what = VEXO_DB_TYPE_EXTERNALS_DATA;
  for (uint32 i = 0; i < _entries.GetNumItems(); i++) {
    const SysexEntryRef& entry = _entries[i];
    // Null slots leave no gap: a list of A, null, B is archived as two values and reads back as A,
    // B.
    if (!entry.IsValid()) continue;
    MessageRef entryMsg = korvel::GetMessageFromPool();
    if (!entryMsg.IsValid() || entry->SaveToArchive(*entryMsg) != B_NO_ERROR ||
        msg.AddMessage(VEXO_SYSEX_SUBCUE_FIELD_ENTRY, entryMsg) != B_NO_ERROR) {
      // Entries added before the failure stay in msg, so a caller must not take it for a complete
      // archive.
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

status_t SysexSubcueData::SetFromArchive(const Message& msg) {
  _entries.Clear();
  MessageRef entryMsg;
  for (uint32 n = 0; msg.FindMessage(VEXO_SYSEX_SUBCUE_FIELD_ENTRY, n, entryMsg) == B_NO_ERROR;
       n++) {
    SysexEntry* entry = korvel::TryNew<SysexEntry>();
    if (entry == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      continue;
    }
    // The reference takes ownership before the read, so an entry that fails to read is freed when
    // ref leaves scope.
    const SysexEntryRef ref(entry);
    if (entry->SetFromArchive(*entryMsg) == B_NO_ERROR) (void)_entries.AddTail(ref);
  }
  return B_NO_ERROR;
}

String SysexSubcueData::GetSuggestedTitle() const {
  for (uint32 i = 0; i < _entries.GetNumItems(); i++) {
    if (_entries[i].IsValid() && _entries[i]->templateName.HasChars()) {
      return _entries[i]->templateName;
    }
  }
  return String("Externals");
}

String SysexSubcueData::ToString(uint32 indent) const {
  String s;
  for (uint32 i = 0; i < _entries.GetNumItems(); i++) {
    if (!_entries[i].IsValid()) continue;
    s += _entries[i]->ToString(indent);
    s += '\n';
  }
  return s;
}

void SysexSubcueData::PrintToStream() const {
  const String s = ToString(0);
  fputs(s.Cstr(), stdout);
}

const char* InternalizeSysexReferenceName(const String& kind) {
  static const struct {
    const char* kind;
    const char* folder;
  } kFolders[] = {
      {"subcue", "subcues"},        {"cue", "cues"},          {"cuelist", "cuelists"},
      {"indexset", "csets"},        {"keymapping", "kmaps"},  {"supportfile", "sfiles"},
      {"controlpointset", "psets"}, {"subcuetype", "stypes"}, {"sonoplot", "maps"},
      {"trajectory", "traj"},
  };
  for (const auto& f : kFolders) {
    // The result is a string constant: it stays valid for the whole run and must not be freed.
    if (kind == f.kind) return f.folder;
  }
  return nullptr;
}

}  // namespace vexo
