#include "app/editors/VexoSubcueEditor.h"

#include <gtest/gtest.h>

#include "app/db/TapeloomDeckData.h"

using namespace vexo;

TEST(VexoSubcueEditor, TypeNames) {
  const struct {
    korvel::uint32 type;
    const char* name;
  } cases[] = {{0, "Mixer Settings"}, {1, "Externals"}, {2, "SyncMap"},
               {3, "Tape Loom Deck"}, {4, "Unknown"},   {7, "Unknown"}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetVexoSubcueEditorTypeName(c.type).toStdString(), c.name) << c.type;
  }
}

TEST(VexoSubcueEditor, PrototypesCarryTheTypeNumber) {
  for (int type = 0; type <= 2; type++) {
    korvel::MessageRef out;
    ASSERT_EQ(GetSubcueDataPrototype(type, out), korvel::B_NO_ERROR);
    ASSERT_TRUE(out.IsValid());
    EXPECT_EQ(out->what, static_cast<korvel::uint32>(type));
    EXPECT_FALSE(out->HasNames());
  }
  korvel::MessageRef deck;
  ASSERT_EQ(GetSubcueDataPrototype(3, deck), korvel::B_NO_ERROR);
  EXPECT_EQ(deck->what, 3u);  // not the deck archive's own code
  korvel::int32 onRecall = 0;
  EXPECT_EQ(deck->FindInt32("tld_ra", onRecall), korvel::B_NO_ERROR);
  EXPECT_EQ(onRecall, 6);
  EXPECT_TRUE(deck->HasName("tld_uni"));
  EXPECT_TRUE(deck->HasName("tld_dek"));
  EXPECT_FALSE(deck->HasName("tld_e"));
  TapeloomDeckData restored;
  ASSERT_EQ(restored.SetFromArchive(*deck), korvel::B_NO_ERROR);
  EXPECT_TRUE(restored.deckEnabled);
  ASSERT_EQ(restored.units.GetNumRanges(), 1u);
  EXPECT_EQ(restored.units.GetRangeAt(0), IndexRange(0, 0));
  ASSERT_EQ(restored.decks.GetNumRanges(), 1u);
  EXPECT_EQ(restored.decks.GetRangeAt(0), IndexRange(0, 0));

  korvel::MessageRef kept(new korvel::Message(42));
  for (int type : {-1, 4, 7}) {
    EXPECT_EQ(GetSubcueDataPrototype(type, kept), korvel::B_ERROR) << type;
    EXPECT_EQ(kept->what, 42u);
  }
}
