// Until the multitrack bookkeeping lands: the channel lookup finds no input and the walk callbacks
// of the file-name replace and of the deck sends leave every node alone.
#include "app/cued/KZ700CueProjectSession.h"

namespace vexo {

korvel::int16 KZ700CueProjectSession::GetTapeloomInputChannel(const Config&, korvel::int16,
                                                              korvel::int16) const {
  return -1;
}

int KZ700CueProjectSession::ReplaceTapeloomFileNamesCallback(korvel::DataNode& node, void*) {
  return static_cast<int>(node.GetDepth());
}

int KZ700CueProjectSession::UpdateTapeloomSubcueSendsCallback(korvel::DataNode& node, void*) {
  return static_cast<int>(node.GetDepth());
}

}  // namespace vexo
