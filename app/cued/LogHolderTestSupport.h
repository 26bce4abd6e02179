// LogHolderTestSupport.h: for tests, fuzz targets and benchmarks (no test framework): a storage
// session without connection that keeps vtproj/log with an ordered index, as the project session
// does, and log entries made in one call.
#ifndef VEXO_CUED_LOGHOLDERTESTSUPPORT_H
#define VEXO_CUED_LOGHOLDERTESTSUPPORT_H

#include "app/cued/CueServer.h"
#include "app/db/VexoLogEntry.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace testing {

class LogHolder : public CueSession {
 public:
  const char* GetTypeName() const override { return "Log Holder"; }
  // Append: one entry (archived) at the end of vtproj/log, made on first use.
  korvel::status_t Append(const VexoLogEntry& entry) {
    korvel::MessageRef archive = korvel::GetMessageFromPool();
    if (!archive.IsValid() || entry.SaveToArchive(*archive) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    return AppendData(archive);
  }
  // AppendData: any message at the end of the log (for entries that are not log entries).
  korvel::status_t AppendData(const korvel::MessageRef& data) {
    if (GetDataNode("vtproj/log") == nullptr && MakeEmptyLog() != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    korvel::MessageRef insert = korvel::GetMessageFromPool(korvel::PR_COMMAND_INSERTORDEREDDATA);
    if (!insert.IsValid() ||
        insert->AddString(korvel::PR_NAME_KEYS, "vtproj/log") != korvel::B_NO_ERROR ||
        insert->AddMessage("append", data) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    return InsertOrderedData(insert, nullptr);
  }
  // MakeEmptyLog: vtproj/log without ordered index.
  korvel::status_t MakeEmptyLog() {
    return SetDataNode("vtproj/log", GetBlankMessage(), true, true, false);
  }
  const korvel::DataNode* GetLogNode() const { return GetDataNode("vtproj/log"); }
};

// LogEntry: an entry of that severity, text, comment and creation time.
inline VexoLogEntry LogEntry(korvel::uint8 severity, const char* text, const char* comment,
                             korvel::int64 created) {
  VexoLogEntry entry(severity, text, 0);
  (void)entry.SetComment(comment);
  entry.SetCreationTime(created);
  return entry;
}

}  // namespace testing
}  // namespace vexo

#endif
