// ServerEntry.h: one known server of the console's server list: the label shown in menus and the
// server text the window connects to (a host, optionally followed by a colon and an instance
// number). Archived as "label" (UTF-8) and "host".
#ifndef VEXO_WINDOWS_SERVERENTRY_H
#define VEXO_WINDOWS_SERVERENTRY_H

#include <QString>

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

class ServerEntry {
 public:
  ServerEntry() = default;
  ServerEntry(const QString& name, const korvel::String& address)
      : _name(name), _address(address) {}

  const QString& GetName() const { return _name; }
  const korvel::String& GetAddress() const { return _address; }

  // SaveToArchive: "label" and "host"; -1 when an add fails.
  korvel::status_t SaveToArchive(korvel::Message& archive) const;
  // SetFromArchive: -1, and the entry unchanged, without a "label" or "host" string.
  korvel::status_t SetFromArchive(const korvel::Message& archive);

  bool operator==(const ServerEntry& rhs) const {
    return _name == rhs._name && _address == rhs._address;
  }
  bool operator!=(const ServerEntry& rhs) const { return !(*this == rhs); }

 private:
  QString _name;
  korvel::String _address;
};

}  // namespace vexo

#endif
