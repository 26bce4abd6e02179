// VexoCue.h: a cue ('dbod'), a set of references to subcues (its child nodes below
// "default/cues/<id>", VexoSubcueEntry) with its flags and the multitrack channel text that the
// project database server keeps up to date.
#ifndef VEXO_DB_VEXOCUE_H
#define VEXO_DB_VEXOCUE_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_CUE_FIELD_FLAGS;              // "c_flags" (int32)
extern const char* const VEXO_CUE_FIELD_TAPELOOM_CHANNELS;  // "c_tlch" (string)

// Flag bit 0: the cue's "Overlap" setting; a new cue has it set. No other bit is assigned.
constexpr uint32 VEXO_CUE_FLAG_OVERLAP = 0x1;

// VexoCue: a value class with times.
//
// The multitrack channel text (",%lu:%lu" pairs of channel and use count, ascending) belongs to
// the server: a copy (constructor or assignment) does not carry it and equality ignores it, so an
// edited copy that a console uploads carries none and the server fills it in again.
class VexoCue : public VexoDBObject {
 public:
  // Flags VEXO_CUE_FLAG_OVERLAP, empty channel text.
  VexoCue();
  // Copies the base fields and the flags; the channel text starts empty.
  VexoCue(const VexoCue& other);
  VexoCue& operator=(const VexoCue& other);
  ~VexoCue() override;

  // SaveToArchive: the base part, then "c_flags" unless the flags are 0 and "c_tlch" unless the
  // channel text is empty. B_ERROR at the first failed addition.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, cue unchanged, when the base refuses the archive; otherwise reads
  // "c_flags" (missing or mistyped: 0) and "c_tlch" (missing or mistyped: empty).
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_CUE; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoCue"; }

  // IsEqualTo: another cue (or a derived class) with equal base fields and flags.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " flags=[<flags>] tltdChans=[<channel text>]".
  korvel::String ToString() const override;

  uint32 GetFlags() const { return _flags; }
  void SetFlags(uint32 flags) { _flags = flags; }
  bool IsOverlap() const { return (_flags & VEXO_CUE_FLAG_OVERLAP) != 0; }
  void SetOverlap(bool overlap);
  const korvel::String& GetTapeloomChannels() const { return _tapeloomChannels; }
  status_t SetTapeloomChannels(const korvel::String& text);

 private:
  uint32 _flags;
  korvel::String _tapeloomChannels;
};

}  // namespace vexo

#endif
