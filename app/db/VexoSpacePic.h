// VexoSpacePic.h: a picture shown on a spatial map ('dbox', the node
// "default/maps/<id>/pics/<n>"): where it lies, the image file's bytes, its stacking order against
// the map's layers and whether the window has locked it.
#ifndef VEXO_DB_VEXOSPACEPIC_H
#define VEXO_DB_VEXOSPACEPIC_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/Rect.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_SPACE_PIC_FIELD_RECT;      // "sp_rect" (rectangle)
extern const char* const VEXO_SPACE_PIC_FIELD_PICTURE;   // "sp_pic" (raw bytes, by reference)
extern const char* const VEXO_SPACE_PIC_FIELD_PRIORITY;  // "sp_zpos" (int32)
extern const char* const VEXO_SPACE_PIC_FIELD_LOCKED;    // "sp_lock" (bool)

// Display priority a new picture has: under every layer of the map. The map draws a picture over
// the triangle sets above 10, over the speaker nodes above 20, over the links above 30, over the
// trajectory above 40 and over the bus positions above 50.
constexpr int32 VEXO_SPACE_PIC_DEFAULT_PRIORITY = 1;

// VexoSpacePic: a value class without times. The image bytes are shared, never copied: a copy of
// the object, an archive written from it and an object read from an archive all refer to the
// same ByteBuffer, which lives as long as its last reference. Change the bytes only in a buffer
// nobody else holds.
class VexoSpacePic : public VexoDBObject {
 public:
  // Rectangle (0, 0, 0, 0), no picture, priority 1, unlocked.
  VexoSpacePic();
  VexoSpacePic(const VexoSpacePic& other) = default;
  VexoSpacePic& operator=(const VexoSpacePic& other) = default;
  ~VexoSpacePic() override;

  // SaveToArchive: the base fields and what code, "sp_rect" and "sp_pic" (the buffer added by
  // reference) always, "sp_zpos" unless 1 and "sp_lock" when locked. B_ERROR at the first failed
  // add; a picture without image bytes always fails, after the base fields and "sp_rect".
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, picture unchanged, for an archive of another class. Otherwise the
  // base fields, "sp_rect" (missing: all 0), "sp_pic" (missing or not an object field: no picture;
  // a byte buffer: shared; an object of another kind, such as a nested Message: the picture stays
  // as it was), "sp_zpos" (missing: 1) and "sp_lock" (missing: false), and B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SPACE_PIC; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoSpacePic"; }

  // IsEqualTo: another picture (or a derived class) with equal base fields, rectangles (exact),
  // priorities and locked flags, referring to the same ByteBuffer object (or both to none); the
  // bytes themselves are not compared.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed directly by
  // "rect=[<left>,<top>,<right>,<bottom>] zpos=[<n>] locked=[<0 or 1>]".
  korvel::String ToString() const override;

  const korvel::Rect& GetRect() const { return _rect; }
  void SetRect(const korvel::Rect& rect) { _rect = rect; }
  // The image file's bytes; an empty reference when there is no picture.
  const korvel::ByteBufferRef& GetPicture() const { return _picture; }
  void SetPicture(const korvel::ByteBufferRef& picture) { _picture = picture; }
  int32 GetDisplayPriority() const { return _priority; }
  void SetDisplayPriority(int32 priority) { _priority = priority; }
  bool IsLocked() const { return _locked; }
  void SetLocked(bool locked) { _locked = locked; }

 private:
  korvel::Rect _rect;
  korvel::ByteBufferRef _picture;
  int32 _priority;
  bool _locked;
};

}  // namespace vexo

#endif
