// Tests of the drag and clipboard message of project items.
#include "app/db/DBObjectMessage.h"

#include <gtest/gtest.h>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueList.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

TEST(DBObjectMessage, EmptyTableGivesAnEmptyReference) {
  DBObjectTable objects;
  EXPECT_FALSE(MakeDBObjectMessage(objects).IsValid());
}

// The cue goes in first and the list second, so the message takes the list's type code. The ID -1
// shows that negative IDs travel like others.
TEST(DBObjectMessage, CarriesEveryObjectByIdAndTakesTheLastObjectsTypeCode) {
  VexoCue cue;
  cue.SetName("Cue A");
  VexoCueList list;
  list.SetName("Main");
  DBObjectTable objects;
  ASSERT_EQ(B_NO_ERROR, objects.Put(12, &cue));
  ASSERT_EQ(B_NO_ERROR, objects.Put(-1, &list));
  MessageRef msg = MakeDBObjectMessage(objects);
  ASSERT_TRUE(msg.IsValid());
  EXPECT_EQ(VEXO_DB_TYPE_CUE_LIST, msg->what);

  DBObjectArchiveTable archives;
  ASSERT_EQ(B_NO_ERROR, ParseDBObjectMessage(*msg, archives));
  ASSERT_EQ(2u, archives.GetNumItems());
  VexoCue cueBack;
  // GetValue returns a pointer to the counted reference, so the first star yields the reference
  // and the second the archive message.
  ASSERT_EQ(B_NO_ERROR, cueBack.SetFromArchive(**archives.GetValue(12)));
  EXPECT_TRUE(cueBack.IsEqualTo(cue));
  VexoCueList listBack;
  ASSERT_EQ(B_NO_ERROR, listBack.SetFromArchive(**archives.GetValue(-1)));
  EXPECT_TRUE(listBack.IsEqualTo(list));
}

// One ID faces two archives. Index 0 is stored under ID 4, then index 1 finds an archive but no
// ID, which gives the error and leaves the first pair in the table.
TEST(DBObjectMessage, ObjectWithoutKeyFailsToParseAndKeepsEarlierPairs) {
  Message msg(VEXO_DB_TYPE_CUE);
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("drg_key", 4));
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("drg_obj", korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE)));
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("drg_obj", korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE)));
  DBObjectArchiveTable archives;
  EXPECT_EQ(B_ERROR, ParseDBObjectMessage(msg, archives));
  EXPECT_EQ(1u, archives.GetNumItems());
  EXPECT_TRUE(archives.ContainsKey(4));
}

// The ID exists but as a string, and the lookup by int32 does not convert it. Parsing fails at
// index 0, before anything is put.
TEST(DBObjectMessage, KeyOfAnotherTypeFailsToParse) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddString("drg_key", "4"));
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("drg_obj", korvel::GetMessageFromPool()));
  DBObjectArchiveTable archives;
  EXPECT_EQ(B_ERROR, ParseDBObjectMessage(msg, archives));
  EXPECT_EQ(0u, archives.GetNumItems());
}

// The what codes 1 and 2 serve as marks to tell the archives apart; finding 2 under ID 7 shows
// that the later pair won.
TEST(DBObjectMessage, LaterPairWithTheSameIdReplacesTheEarlierOne) {
  Message msg;
  MessageRef first = korvel::GetMessageFromPool(1);
  MessageRef second = korvel::GetMessageFromPool(2);
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("drg_key", 7));
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("drg_obj", first));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("drg_key", 7));
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("drg_obj", second));
  DBObjectArchiveTable archives;
  ASSERT_EQ(B_NO_ERROR, ParseDBObjectMessage(msg, archives));
  ASSERT_EQ(1u, archives.GetNumItems());
  EXPECT_EQ(2u, (*archives.GetValue(7))->what);
}

// One object selects the first text, two select the second.
TEST(DBObjectMessage, DescriptionDependsOnTheNumberOfObjects) {
  VexoCue a, b;
  DBObjectTable one;
  ASSERT_EQ(B_NO_ERROR, one.Put(1, &a));
  MessageRef msg = MakeDBObjectMessage(one);
  ASSERT_TRUE(msg.IsValid());
  ASSERT_EQ(B_NO_ERROR, AddDBObjectDescription(*msg, "Cue", "Cues"));
  String desc;
  ASSERT_EQ(B_NO_ERROR, ParseDBObjectDescription(*msg, desc));
  EXPECT_EQ(String("Cue"), desc);

  // The copy starts with the entry for a, so adding b makes two objects.
  DBObjectTable two(one);
  ASSERT_EQ(B_NO_ERROR, two.Put(2, &b));
  MessageRef msg2 = MakeDBObjectMessage(two);
  ASSERT_TRUE(msg2.IsValid());
  ASSERT_EQ(B_NO_ERROR, AddDBObjectDescription(*msg2, "Cue", "Cues"));
  // desc still holds "Cue" here, so the check below also shows that parsing replaces the old text.
  ASSERT_EQ(B_NO_ERROR, ParseDBObjectDescription(*msg2, desc));
  EXPECT_EQ(String("Cues"), desc);
}

// The string is filled beforehand because an empty one could not show whether the failed call had
// changed it.
TEST(DBObjectMessage, MissingDescriptionFailsAndLeavesTheString) {
  Message msg;
  String desc("kept");
  EXPECT_EQ(B_ERROR, ParseDBObjectDescription(msg, desc));
  EXPECT_EQ(String("kept"), desc);
}

// The table accepts a null pointer as a value. MakeDBObjectMessage must test for it before asking
// the object for its type code, and gives up the whole message.
TEST(DBObjectMessage, NullObjectInTheTableGivesAnEmptyReference) {
  DBObjectTable objects;
  ASSERT_EQ(B_NO_ERROR, objects.Put(1, nullptr));
  EXPECT_FALSE(MakeDBObjectMessage(objects).IsValid());
}

}  // namespace
}  // namespace vexo
