// Random archives into the query-filter factory: every archive gives a filter or a null
// reference, and a filter built from one matches any message without crashing.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "korvel/regex/QueryFilter.h"
#include "korvel/regex/QueryFilterFactory.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// A random value of a random type under name in msg; depth bounds the nesting of sub-archives.
void AddRandomField(Message& msg, const char* name, std::mt19937& rng, int depth);

MessageRef RandomArchive(std::mt19937& rng, int depth) {
  MessageRef msg = GetMessageFromPool(FourCC("qfl0") + rng() % 20);  // a few codes past the end
  static const char* const names[] = {"fn",   "val", "idx", "max",  "min",
                                      "type", "op",  "kid", "mask", ""};
  const int fields = static_cast<int>(rng() % 8);
  for (int i = 0; i < fields; i++) AddRandomField(*msg, names[rng() % 10], rng, depth);
  return msg;
}

void AddRandomField(Message& msg, const char* name, std::mt19937& rng, int depth) {
  const int32 ints[] = {0,
                        1,
                        -1,
                        2,
                        3,
                        7,
                        63,
                        64,
                        65,
                        0x7FFFFFFF,
                        static_cast<int32>(0x80000000),
                        static_cast<int32>(rng())};
  switch (rng() % 9) {
    case 0:
      (void)msg.AddInt32(name, ints[rng() % 12]);
      break;
    case 1:
      (void)msg.AddInt8(name, static_cast<int8>(rng()));
      break;
    case 2: {
      static const char* const strs[] = {
          "", "*", "[", "a*b?c", "\\", "<-1>", "<0-99999999999>", "(a|b", "**/**", "[z-a]"};
      (void)msg.AddString(name, strs[rng() % 10]);
      break;
    }
    case 3: {
      std::string raw(rng() % 40, '\0');
      for (char& c : raw) c = static_cast<char>(rng());
      (void)msg.AddData(name, TYPE_CODE_RAW, raw.data(), static_cast<uint32>(raw.size()));
      break;
    }
    case 4:
      (void)msg.AddDouble(name, (rng() % 2) ? 1e308 : -0.0);
      break;
    case 5:
      (void)msg.AddBool(name, (rng() % 2) != 0);
      break;
    case 6:
      (void)msg.AddInt64(name, static_cast<int64>(rng()) << 32);
      break;
    default:
      if (depth > 0) (void)msg.AddMessage(name, RandomArchive(rng, depth - 1));
      break;
  }
}

// A message of values the built filters may look at.
MessageRef Target(std::mt19937& rng) {
  MessageRef msg = GetMessageFromPool(static_cast<uint32>(rng()));
  for (const char* n : {"fn", "val", "x", ""}) AddRandomField(*msg, n, rng, 2);
  return msg;
}

TEST(QueryFilterFactoryRobustness, RandomArchivesGiveFilterOrNullAndMatchSafely) {
  std::mt19937 rng(2024);
  const QueryFilterFactoryRef factory = GetGlobalQueryFilterFactory();
  ASSERT_TRUE(factory.IsValid());
  int built = 0;
  for (int round = 0; round < 3000; round++) {
    MessageRef archive = RandomArchive(rng, 4);
    QueryFilterRef filter = factory->CreateQueryFilter(*archive);
    if (!filter.IsValid()) continue;
    built++;
    for (int i = 0; i < 3; i++) (void)filter->Matches(*Target(rng), nullptr);
  }
  EXPECT_GT(built, 0);
}

TEST(QueryFilterFactoryRobustness, DeeplyNestedArchiveIsRefusedOrBuiltWithoutOverflow) {
  // A chain of and/or filters far deeper than any real query.
  MessageRef archive = GetMessageFromPool(QUERY_FILTER_TYPE_WHATCODE);
  for (int i = 0; i < 5000; i++) {
    MessageRef outer = GetMessageFromPool(QUERY_FILTER_TYPE_ANDOR);
    ASSERT_EQ(B_NO_ERROR, outer->AddMessage("kid", archive));
    archive = outer;
  }
  QueryFilterRef filter = GetGlobalQueryFilterFactory()->CreateQueryFilter(*archive);
  if (filter.IsValid()) (void)filter->Matches(Message(1), nullptr);
}

}  // namespace
}  // namespace korvel
