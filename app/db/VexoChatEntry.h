// VexoChatEntry.h: one chat message as a project item ('dbo|'): the sender's name (held as the
// item's name), the text (held as the item's comment) and the IPv4 address of the console that
// sent it.
#ifndef VEXO_DB_VEXOCHATENTRY_H
#define VEXO_DB_VEXOCHATENTRY_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field name: the sending console's IPv4 address, host order, as int32.
extern const char* const VEXO_CHAT_ENTRY_FIELD_SOURCE_IP;  // "ce_ip"

// VexoChatEntry: a value class with times (the message's date).
class VexoChatEntry : public VexoDBObject {
 public:
  // Address 0, empty name and text.
  VexoChatEntry();
  // The name becomes the base name and the text the base comment (a copy that fails leaves the
  // field empty, logged).
  VexoChatEntry(uint32 sourceAddress, const korvel::String& name, const korvel::String& text);
  VexoChatEntry(const VexoChatEntry& other) = default;
  VexoChatEntry& operator=(const VexoChatEntry& other) = default;
  ~VexoChatEntry() override;

  // SaveToArchive: "ce_ip" first, unless the address is 0, so that it is the archive's first
  // field; then the base fields and what code. B_ERROR at the first failed add.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: reads "ce_ip" (missing or mistyped: 0) before anything else, then returns the
  // base's result. An archive the base refuses therefore still sets the address, changes nothing
  // else and gives B_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_CHAT_ENTRY; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoChatEntry"; }

  // IsEqualTo: another chat entry (or a derived class) with equal base fields and addresses.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " sourceip=<dotted address>".
  korvel::String ToString() const override;

  uint32 GetSourceAddress() const { return _sourceAddress; }
  void SetSourceAddress(uint32 address) { _sourceAddress = address; }

 private:
  uint32 _sourceAddress;
};

}  // namespace vexo

#endif
