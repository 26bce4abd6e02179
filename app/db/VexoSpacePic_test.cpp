/*
 * Checks how a picture is archived, read back, compared and printed. The cases separate sharing
 * one image buffer inside a live archive from rebuilding an equal buffer out of flattened bytes.
 * The rest cover archives that lack the image, hold another kind of object in its place, are empty
 * or carry another class's what code. Status results are compared with the plain numbers 0 and -1.
 */
#include "app/db/VexoSpacePic.h"

#include <gtest/gtest.h>

#include "app/db/VexoTriset.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

// The length comes from strlen, so the text must not contain a zero byte: anything after it would
// be left out of the image.
korvel::ByteBufferRef MakeImage(const char* bytes) {
  korvel::ByteBufferRef image(new korvel::ByteBuffer);
  // EXPECT is needed here because a gtest ASSERT returns without a value, which does not compile
  // in a function that returns a reference.
  EXPECT_EQ(0, image->SetBuffer(static_cast<uint32>(strlen(bytes)),
                                reinterpret_cast<const uint8*>(bytes)));
  return image;
}

TEST(VexoSpacePic, PictureWithoutBytesFailsAfterTheRectangle) {
  const VexoSpacePic pic;
  korvel::Message archive;
  EXPECT_EQ(-1, pic.SaveToArchive(archive));
  EXPECT_TRUE(archive.HasName("sp_rect", korvel::TYPE_CODE_RECT));
  EXPECT_FALSE(archive.HasName("sp_pic"));
}

TEST(VexoSpacePic, ArchiveSharesTheImageBytes) {
  VexoSpacePic pic;
  // The hex escape ends at P, which is no hex digit, so the image is four bytes long.
  pic.SetPicture(MakeImage("\x89PNG"));
  pic.SetRect(korvel::Rect(1.0f, 2.0f, 3.0f, 4.0f));
  korvel::Message archive;
  ASSERT_EQ(0, pic.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SPACE_PIC, archive.what);
  EXPECT_FALSE(archive.HasName("sp_zpos"));
  EXPECT_FALSE(archive.HasName("sp_lock"));
  VexoSpacePic back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  // Compares the references, so it passes only while both pictures hold the same buffer object.
  EXPECT_EQ(pic.GetPicture(), back.GetPicture());
  EXPECT_TRUE(back.IsEqualTo(pic));
}

TEST(VexoSpacePic, FlattenedArchiveRoundTripsTheBytes) {
  VexoSpacePic pic;
  pic.SetPicture(MakeImage("image bytes"));
  pic.SetDisplayPriority(25);
  pic.SetLocked(true);
  korvel::Message archive;
  ASSERT_EQ(0, pic.SaveToArchive(archive));
  korvel::ByteBuffer flat;
  // Flatten gets only a pointer and no length, so the buffer must already have the full flattened
  // size.
  ASSERT_EQ(0, flat.SetNumBytes(archive.FlattenedSize(), false));
  archive.Flatten(flat.GetData());
  korvel::Message received;
  ASSERT_EQ(0, received.Unflatten(flat.GetData(), flat.GetSize()));
  VexoSpacePic back;
  ASSERT_EQ(0, back.SetFromArchive(received));
  ASSERT_TRUE(back.GetPicture().IsValid());
  // Dereferencing compares the contents; comparing the references would fail here, since
  // unflattening made a new buffer.
  EXPECT_TRUE(*back.GetPicture() == *pic.GetPicture());
  EXPECT_EQ(25, back.GetDisplayPriority());
  EXPECT_TRUE(back.IsLocked());
  // The bytes are equal, but a different buffer object makes a different picture.
  EXPECT_FALSE(back.IsEqualTo(pic));
}

TEST(VexoSpacePic, MissingPictureClearsItAndArchivingThenFails) {
  VexoSpacePic pic;
  pic.SetPicture(MakeImage("x"));
  korvel::Message archive;
  ASSERT_EQ(0, archive.AddRect("sp_rect", korvel::Rect(0, 0, 10, 10)));
  // The archive has no image field, yet the read succeeds; the failure only shows when the picture
  // is saved again below.
  ASSERT_EQ(0, pic.SetFromArchive(archive));
  EXPECT_FALSE(pic.GetPicture().IsValid());
  korvel::Message out;
  EXPECT_EQ(-1, pic.SaveToArchive(out));
}

TEST(VexoSpacePic, PictureOfAnotherKindKeepsTheHeldOne) {
  VexoSpacePic pic;
  const korvel::ByteBufferRef image = MakeImage("y");
  pic.SetPicture(image);
  korvel::Message archive;
  // The field exists but holds a Message instead of a byte buffer, so the read reaches
  // SetFromGeneric rather than the reset branch.
  ASSERT_EQ(0, archive.AddMessage("sp_pic", korvel::GetMessageFromPool(3)));
  ASSERT_EQ(0, pic.SetFromArchive(archive));
  EXPECT_EQ(image, pic.GetPicture());
}

TEST(VexoSpacePic, DefaultsAndText) {
  korvel::Message empty;
  VexoSpacePic pic;
  // Starts from values other than the defaults, so the checks below prove that the read resets
  // them: 60 must become 1.
  pic.SetDisplayPriority(60);
  pic.SetLocked(true);
  ASSERT_EQ(0, pic.SetFromArchive(empty));
  EXPECT_EQ(1, pic.GetDisplayPriority());
  EXPECT_FALSE(pic.IsLocked());
  // The right and bottom edges tell the two defaults apart: korvel::Rect's own would give -1 here.
  EXPECT_EQ(0.0f, pic.GetRect().right());
  EXPECT_EQ(0.0f, pic.GetRect().bottom());
  pic.SetLocked(true);
  EXPECT_STREQ(
      "VexoSpacePic: name=[]rect=[0.000000,0.000000,0.000000,0.000000] zpos=[1] locked=[1]",
      pic.ToString().Cstr());
}

TEST(VexoSpacePic, ArchiveOfAnotherClassIsRefusedAndChangesNothing) {
  korvel::Message archive(VEXO_DB_TYPE_TRISET);
  // Gives the refused archive a readable value: if the read went past the base check, the priority
  // would be 50 instead of 1.
  ASSERT_EQ(0, archive.AddInt32("sp_zpos", 50));
  VexoSpacePic pic;
  const korvel::ByteBufferRef image = MakeImage("z");
  pic.SetPicture(image);
  EXPECT_EQ(-1, pic.SetFromArchive(archive));
  EXPECT_EQ(1, pic.GetDisplayPriority());
  EXPECT_EQ(image, pic.GetPicture());
  EXPECT_FALSE(pic.IsEqualTo(VexoTriset()));
}

}  // namespace
}  // namespace vexo
