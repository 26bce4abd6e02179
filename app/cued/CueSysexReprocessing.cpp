// Re-running an externals entry's template inside the project server. The templates are scripts
// for the embedded interpreter, which this process does not load yet: every entry is left as it
// is, with one critical line that names the subcue.
#include "app/cued/CueProjectSession.h"
#include "app/db/SysexEntry.h"

namespace vexo {

korvel::status_t CueProjectSession::ReprocessSysexEntry(long subcueID, SysexEntry& /*entry*/,
                                                        bool /*forced*/) {
  korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                  "ReprocessSysexEntry:  Can't reprocess externals in subcue #%li, Python "
                  "interpreter isn't loaded!\n",
                  subcueID);
  return korvel::B_ERROR;
}

}  // namespace vexo
