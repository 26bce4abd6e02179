// SysexSubcueData.h: the payload of an externals subcue (payload type 1, archive what code
// 'dbou', kept in the subcue's child node "scd"): the ordered list of its external commands,
// one "ssd_ext" message per entry. It is no VexoDBObject: the subcue header carries the name.
#ifndef VEXO_DB_SYSEXSUBCUEDATA_H
#define VEXO_DB_SYSEXSUBCUEDATA_H

#include "app/db/SysexEntry.h"
#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

// Archive field name of one entry.
extern const char* const VEXO_SYSEX_SUBCUE_FIELD_ENTRY;  // "ssd_ext"

// SysexSubcueData: reference counted; the entries are shared by counted reference (copying the
// list copies the references, not the entries). Not locked.
class SysexSubcueData : public korvel::RefCountable {
 public:
  SysexSubcueData() = default;
  ~SysexSubcueData() override;

  // SaveToArchive: sets msg.what to 'dbou' and adds each entry's archive as an "ssd_ext" value,
  // in list order. B_ERROR when no message can be had from the pool or an entry or field cannot
  // be added.
  status_t SaveToArchive(korvel::Message& msg) const;

  // SetFromArchive: empties the list and appends an entry read from each "ssd_ext" value; a value
  // for which no entry can be made is skipped (logged as out of memory). The what code is not
  // examined. Always B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& msg);

  // GetSuggestedTitle: the template name of the first entry that has one, else "Externals"; the
  // default title of a new externals subcue.
  korvel::String GetSuggestedTitle() const;

  // ToString: each entry's text with the given indent, each followed by a newline.
  korvel::String ToString(uint32 indent) const;
  // PrintToStream: ToString(0) to standard output.
  void PrintToStream() const;

  // The entries in order; never holds a null reference when filled through SetFromArchive.
  const korvel::Queue<SysexEntryRef>& GetEntries() const { return _entries; }
  korvel::Queue<SysexEntryRef>& GetEntries() { return _entries; }

 private:
  korvel::Queue<SysexEntryRef> _entries;
};

using SysexSubcueDataRef = korvel::Ref<SysexSubcueData>;

// InternalizeSysexReferenceName: the project folder of a reference kind named by a template
// script ("subcue" gives "subcues", "cuelist" "cuelists", "indexset" "csets", "keymapping"
// "kmaps", "supportfile" "sfiles", "controlpointset" "psets", "subcuetype" "stypes", "sonoplot"
// "maps", "trajectory" "traj", "cue" "cues"); null for any other text (the match is exact).
const char* InternalizeSysexReferenceName(const korvel::String& kind);

}  // namespace vexo

#endif
