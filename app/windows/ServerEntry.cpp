/*
 * Stores a server entry in a message as two strings and reads it back, converting the name between
 * QString and UTF-8.
 */
#include "app/windows/ServerEntry.h"

namespace vexo {

korvel::status_t ServerEntry::SaveToArchive(korvel::Message& archive) const {
  if (archive.AddString("label", korvel::String(_name.toUtf8().constData())) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return archive.AddString("host", _address);
}

korvel::status_t ServerEntry::SetFromArchive(const korvel::Message& archive) {
  // Both strings are read into locals first, so a missing one cannot leave the entry half changed.
  korvel::String label, host;
  if (archive.FindString("label", label) != korvel::B_NO_ERROR ||
      archive.FindString("host", host) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  _name = QString::fromUtf8(label.Cstr());
  _address = host;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
