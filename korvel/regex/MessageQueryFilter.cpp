/*
 * Judges a nested Message with an optional child filter, and stores that child in the archive
 * after the field name and index, which the base class handles in both directions.
 */
#include "korvel/regex/MessageQueryFilter.h"

#include "korvel/regex/QueryFilterFactory.h"

namespace korvel {

status_t MessageQueryFilter::SaveToArchive(Message& archive) const {
  if (ValueQueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (!_childFilter.IsValid()) return B_NO_ERROR;
  MessageRef childArchive = GetMessageFromPool();
  if (!childArchive.IsValid()) return B_ERROR;
  if (_childFilter->SaveToArchive(*childArchive) != B_NO_ERROR) return B_ERROR;
  return archive.AddMessage("kid", childArchive);
}

status_t MessageQueryFilter::SetFromArchive(const Message& archive) {
  if (ValueQueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  MessageRef childArchive;
  if (archive.FindMessage("kid", childArchive) != B_NO_ERROR || !childArchive.IsValid()) {
    // Drops any earlier child, so that restoring over a used filter leaves nothing of it behind.
    _childFilter.Reset();
    return B_NO_ERROR;
  }
  _childFilter = GetGlobalQueryFilterFactory()->CreateQueryFilter(*childArchive);
  // On failure the child is null, which Matches takes as no condition, so a caller has to heed
  // B_ERROR.
  return _childFilter.IsValid() ? B_NO_ERROR : B_ERROR;
}

bool MessageQueryFilter::Matches(const Message& msg, const DataNode* optNode) const {
  MessageRef nested;
  if (msg.FindMessage(GetFieldName(), GetIndex(), nested) != B_NO_ERROR || !nested.IsValid()) {
    return false;
  }
  return !_childFilter.IsValid() || _childFilter->Matches(*nested, optNode);
}

}  // namespace korvel
