/*
 * Checks how project paths become readable names, object paths and type paths, using tables of
 * inputs and expected strings, and then how two project messages compare once the fields kept by
 * the server are left out. The message builders feed the comparison tests: two calls with
 * different arguments give a pair that differs only in such fields. A comparison copy is returned
 * by reference, either to the scratch message passed in or to the source itself, so the tests keep
 * both alive and use one scratch per side.
 */
#include "app/cued/CuePaths.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

// Slashes turn into spaces, and the default project prefix goes along with whatever stands before
// its last occurrence. In the row with cues/5/subcues/cues the later subcues is the folder
// replaced, so the order of the table decides and not the position in the path.
TEST(CuePaths, ReadablePathsNameTheFirstFolderOfTheTable) {
  const struct {
    const char* path;
    const char* readable;
  } cases[] = {
      {"vtproj/default/cues/12", "Cue 12"},
      {"vtproj/default/subcues/3/scd", "Subcue 3 scd"},
      {"vtproj/default/cuelists/2/I5", "Cue List 2 I5"},
      {"vtproj/default/maps/1", "Sonoplot 1"},
      {"vtproj/default/kmaps/4", "Key Mapping 4"},
      {"vtproj/default/csets/7", "Index Set 7"},
      {"vtproj/default/psets/7", "Control Point Set 7"},
      {"vtproj/default/stypes/2/stdata", "Subcue Type 2 stdata"},
      {"vtproj/default/sfiles/9", "Support File 9"},
      {"vtproj/default/traj/3", "Trajectory 3"},
      {"vtproj/default/notes", "notes"},
      {"vtproj/log/5", "vtproj log 5"},
      // Only the first folder of the table order is replaced, wherever it occurs.
      {"vtproj/default/cues/5/subcues/cues", "cues 5 Subcue cues"},
      {"x/vtproj/default/y/vtproj/default/cues/1", "Cue 1"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.readable, MakePathHumanReadable(c.path).Cstr()) << c.path;
  }
}

// The fourth clause is the object itself: cues/5/I3 and cues/5/ both shrink to cues/5, and a path
// with fewer clauses comes back whole.
TEST(CuePaths, ObjectPathStopsBeforeTheFifthClause) {
  const struct {
    const char* path;
    const char* object;
  } cases[] = {
      {"vtproj/default/cues/5/I3", "vtproj/default/cues/5"},
      {"vtproj/default/cues/5/I3/deeper", "vtproj/default/cues/5"},
      {"vtproj/default/cues/5/", "vtproj/default/cues/5"},
      {"vtproj/default/cues/5", "vtproj/default/cues/5"},
      {"vtproj/default/notes", "vtproj/default/notes"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.object, GetUserVisiblePathForNode(c.path).Cstr()) << c.path;
  }
}

// The first clause and whatever follows the last slash are dropped. A trailing slash therefore
// matters: cuelists/3/ keeps the 3, while cues/5 loses its 5. With nothing left in between, the
// result is empty.
TEST(CuePaths, TypePathIsTheMiddleOfThePath) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"vtproj/default/cues/", "default/cues"},
      {"vtproj/default/cues/5", "default/cues"},
      {"vtproj/default/cuelists/3/", "default/cuelists/3"},
      {"vtproj/x", ""},
      {"vtproj", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.type, GetTypeFromPath(c.path).Cstr()) << c.path;
}

// A cue as the project keeps it, with the fields the server maintains.
MessageRef MakeCue(int64_t created, int32_t useCount) {
  MessageRef cue = korvel::GetMessageFromPool(korvel::FourCC("dbod"));
  EXPECT_EQ(0, cue->AddString("o_name", "Intro"));
  EXPECT_EQ(0, cue->AddInt64("o_cdate", created));
  EXPECT_EQ(0, cue->AddInt64("o_cdate", created + 1));
  EXPECT_EQ(0, cue->AddInt32("o_uc", useCount));
  EXPECT_EQ(0, cue->AddInt32("o_per", 0x7));
  return cue;
}

TEST(CuePaths, ComparisonCopiesIgnoreDatesUseCountsAndPermissions) {
  MessageRef a = MakeCue(100, 2);
  MessageRef b = MakeCue(900, 5);
  Message scratchA, scratchB;
  const Message& ca = MakeComparisonCopy(*a, scratchA);
  const Message& cb = MakeComparisonCopy(*b, scratchB);
  EXPECT_EQ(&scratchA, &ca);
  EXPECT_TRUE(ca == cb);
  EXPECT_FALSE(ca.HasName("o_cdate"));
  EXPECT_TRUE(a->HasName("o_cdate"));  // the stored message keeps its fields
  EXPECT_EQ(0, b->ReplaceString(false, "o_name", 0, "Outro"));
  // The scratches are filled again here, so ca and cb no longer show the first pair. The name is
  // not a skipped field and must make the copies differ.
  EXPECT_FALSE(MakeComparisonCopy(*a, scratchA) == MakeComparisonCopy(*b, scratchB));
}

// Subcue-type data whose selector (three levels down) has "sss_iuh" or not.
MessageRef MakeTypeData(bool usesSavedSet) {
  MessageRef selector = korvel::GetMessageFromPool();
  EXPECT_EQ(0, selector->AddInt32("sss_id", 4));
  if (usesSavedSet) {
    EXPECT_EQ(0, selector->AddBool("sss_iuh", true));
  }
  MessageRef table = korvel::GetMessageFromPool();
  EXPECT_EQ(0, table->AddMessage("Input", selector));
  MessageRef data = korvel::GetMessageFromPool(korvel::FourCC("dbor"));
  EXPECT_EQ(0, data->AddInt32("cps_ps", 3));
  EXPECT_EQ(0, data->AddMessage("cps_cs", table));
  return data;
}

TEST(CuePaths, ComparisonCopiesIgnoreTheSavedSelectorFlagAtAnyDepth) {
  MessageRef with = MakeTypeData(true);
  MessageRef without = MakeTypeData(false);
  EXPECT_TRUE(HasFieldAtAnyDepth(*with, "sss_iuh"));
  EXPECT_FALSE(HasFieldAtAnyDepth(*without, "sss_iuh"));
  Message scratchA, scratchB;
  EXPECT_TRUE(MakeComparisonCopy(*with, scratchA) == MakeComparisonCopy(*without, scratchB));
  EXPECT_TRUE(HasFieldAtAnyDepth(*with, "sss_iuh"));  // the nested original is untouched
}

TEST(CuePaths, AMessageWithoutSkippedFieldsIsComparedAsItIs) {
  MessageRef data = MakeTypeData(false);
  Message scratch;
  // The addresses are equal because nothing had to be stripped; the result then lives only as long
  // as data does, whatever happens to scratch.
  EXPECT_EQ(data.GetItemPointer(), &MakeComparisonCopy(*data, scratch));
  EXPECT_EQ(0u, scratch.CountNames());
}

}  // namespace
}  // namespace vexo
