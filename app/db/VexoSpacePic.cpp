/*
 * Moves a placed picture between its members and a korvel::Message. Saving leaves out the priority
 * and the lock flag while they hold their defaults, and loading puts the same defaults back, so
 * both directions must use the same constants. Each direction runs the base class step first and
 * stops if it fails. The image travels as a reference and equality compares that reference, so a
 * picture rebuilt from flattened bytes differs from its source.
 */
#include "app/db/VexoSpacePic.h"

namespace vexo {

// These names are the stored keys. If one is changed, archives written under the old name read as
// if the field were missing.
const char* const VEXO_SPACE_PIC_FIELD_RECT = "sp_rect";
const char* const VEXO_SPACE_PIC_FIELD_PICTURE = "sp_pic";
const char* const VEXO_SPACE_PIC_FIELD_PRIORITY = "sp_zpos";
const char* const VEXO_SPACE_PIC_FIELD_LOCKED = "sp_lock";

// korvel::Rect's own default is the empty rectangle (0, 0, -1, -1); a picture starts as (0, 0, 0,
// 0), which is also what a missing "sp_rect" reads as.
static const korvel::Rect kDefaultRect(0.0f, 0.0f, 0.0f, 0.0f);

VexoSpacePic::VexoSpacePic()
    : _rect(kDefaultRect), _priority(VEXO_SPACE_PIC_DEFAULT_PRIORITY), _locked(false) {}

VexoSpacePic::~VexoSpacePic() = default;

status_t VexoSpacePic::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.AddRect(VEXO_SPACE_PIC_FIELD_RECT, _rect) != B_NO_ERROR) return B_ERROR;
  // An empty reference is refused by AddFlat: a picture without bytes cannot be archived.
  if (archive.AddFlat(VEXO_SPACE_PIC_FIELD_PICTURE, korvel::FlatCountableRef(_picture)) !=
      B_NO_ERROR) {
    return B_ERROR;
  }
  // Priority 25 is written, 1 is not. An archive without the field takes whatever the constant is
  // when it is read, so changing the constant also changes what existing archives mean.
  if (_priority != VEXO_SPACE_PIC_DEFAULT_PRIORITY &&
      archive.AddInt32(VEXO_SPACE_PIC_FIELD_PRIORITY, _priority) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_locked && archive.AddBool(VEXO_SPACE_PIC_FIELD_LOCKED, true) != B_NO_ERROR) return B_ERROR;
  return B_NO_ERROR;
}

status_t VexoSpacePic::SetFromArchive(const korvel::Message& archive) {
  // Must come before any member is assigned, since a refused archive has to leave the picture as
  // it was.
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Falling back to the default, rather than skipping, keeps a reused object from carrying its
  // previous rectangle into the new state.
  if (archive.FindRect(VEXO_SPACE_PIC_FIELD_RECT, _rect) != B_NO_ERROR) _rect = kDefaultRect;
  korvel::FlatCountableRef stored;
  if (archive.FindFlat(VEXO_SPACE_PIC_FIELD_PICTURE, 0, stored) != B_NO_ERROR ||
      !stored.IsValid()) {
    _picture.Reset();
  } else {
    // An object of another kind is refused by SetFromGeneric, which keeps the picture held.
    (void)_picture.SetFromGeneric(stored.GetRefCountableRef());
  }
  if (archive.FindInt32(VEXO_SPACE_PIC_FIELD_PRIORITY, _priority) != B_NO_ERROR) {
    _priority = VEXO_SPACE_PIC_DEFAULT_PRIORITY;
  }
  if (archive.FindBool(VEXO_SPACE_PIC_FIELD_LOCKED, _locked) != B_NO_ERROR) _locked = false;
  return B_NO_ERROR;
}

bool VexoSpacePic::IsEqualTo(const VexoDBObject& other) const {
  const VexoSpacePic* p = dynamic_cast<const VexoSpacePic*>(&other);
  // The null test comes first because the later terms dereference p.
  return p != nullptr && VexoDBObject::IsEqualTo(other) && _rect.left() == p->_rect.left() &&
         _rect.top() == p->_rect.top() && _rect.right() == p->_rect.right() &&
         _rect.bottom() == p->_rect.bottom() && _priority == p->_priority &&
         _locked == p->_locked && _picture == p->_picture;
}

korvel::String VexoSpacePic::ToString() const {
  return VexoDBObject::ToString() + korvel::String("rect=[%1,%2,%3,%4] zpos=[%5] locked=[%6]")
                                        .Arg(static_cast<double>(_rect.left()), "%f")
                                        .Arg(static_cast<double>(_rect.top()), "%f")
                                        .Arg(static_cast<double>(_rect.right()), "%f")
                                        .Arg(static_cast<double>(_rect.bottom()), "%f")
                                        .Arg(_priority, "%li")
                                        .Arg(static_cast<int32>(_locked ? 1 : 0), "%li");
}

}  // namespace vexo
