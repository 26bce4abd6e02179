// CueSelectors.h: the channel-set selectors of a subcue type's data, as the reference counts and
// the reference scans of cued read them.
#ifndef VEXO_CUED_CUESELECTORS_H
#define VEXO_CUED_CUESELECTORS_H

#include "korvel/message/Message.h"

namespace vexo {

// ForEachChannelSetInUse: f(id) for each selector of msg's first message under field whose
// channel set is in use ("sss_iuh" true with an int32 "sss_id"), in field order. False when msg
// holds no message under field.
template <typename F>
bool ForEachChannelSetInUse(const korvel::Message& msg, const char* field, F&& f) {
  korvel::MessageRef selectors;
  if (msg.FindMessage(field, 0, selectors) != 0 || !selectors.IsValid()) return false;
  korvel::MessageFieldNameIterator it(*selectors, korvel::TYPE_CODE_MESSAGE);
  const korvel::String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) {
    korvel::MessageRef selector;
    bool inUse = false;
    korvel::int32 id = 0;
    if (selectors->FindMessage(*name, 0, selector) == 0 && selector.IsValid() &&
        selector->FindBool("sss_iuh", inUse) == 0 && inUse &&
        selector->FindInt32("sss_id", id) == 0) {
      f(id);
    }
  }
  return true;
}

}  // namespace vexo

#endif
