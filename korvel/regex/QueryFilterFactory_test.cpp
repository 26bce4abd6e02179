/*
 * Checks that filters survive the trip through an archive and that the process-wide factory can be
 * replaced. The first tests use a local KorvelQueryFilterFactory and walk the contiguous range of
 * type codes, comparing saved archives byte for byte. The last two install an application factory
 * globally, because the children of a combinator are rebuilt through the global factory and not
 * through the one that was called. Those tests change process-wide state, so each puts the default
 * back before it ends.
 */
#include "korvel/regex/QueryFilterFactory.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvel/regex/MessageQueryFilter.h"
#include "korvel/regex/MultiQueryFilter.h"
#include "korvel/regex/NumericQueryFilter.h"
#include "korvel/regex/RawDataQueryFilter.h"
#include "korvel/regex/StringQueryFilter.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// The buffer is sized first because Flatten receives only a pointer and no length. Comparing flat
// bytes is strict: a field written with another type or value shows up as a difference.
std::vector<uint8> FlatBytes(const Message& m) {
  std::vector<uint8> bytes(m.FlattenedSize());
  m.Flatten(bytes.data());
  return bytes;
}

// One filter of every library class, with non-default values so that every optional field is
// written, and one with the defaults so that none is.
std::vector<QueryFilterRef> SampleFilters() {
  const uint8 raw[3] = {1, 0, 255};
  std::vector<QueryFilterRef> f = {
      QueryFilterRef(new WhatCodeQueryFilter(3, 9)),
      QueryFilterRef(new ValueExistsQueryFilter("a", TYPE_CODE_INT32, 2)),
      QueryFilterRef(new BoolQueryFilter("b", NQF_OP_NOT_EQUAL_TO, true, 1)),
      QueryFilterRef(new DoubleQueryFilter("d", NQF_OP_LESS_THAN, -2.5)),
      QueryFilterRef(new FloatQueryFilter("f", NQF_OP_GREATER_THAN, 0.25f)),
      QueryFilterRef(new Int64QueryFilter("l", NQF_OP_LESS_THAN_OR_EQUAL_TO, -(1LL << 40))),
      QueryFilterRef(new Int32QueryFilter("i", NQF_OP_GREATER_THAN_OR_EQUAL_TO, 77)),
      QueryFilterRef(new Int16QueryFilter("s", NQF_OP_EQUAL_TO, -3)),
      QueryFilterRef(new Int8QueryFilter("c", NQF_OP_EQUAL_TO, 100)),
      QueryFilterRef(new PointQueryFilter("p", NQF_OP_LESS_THAN, Point(1, 2))),
      QueryFilterRef(new RectQueryFilter("r", NQF_OP_GREATER_THAN, Rect(1, 2, 3, 4))),
      QueryFilterRef(new StringQueryFilter("t", SQF_OP_SIMPLE_WILDCARD_MATCH, "a*")),
      QueryFilterRef(new MessageQueryFilter("m", QueryFilterRef(new WhatCodeQueryFilter(7)))),
      QueryFilterRef(new RawDataQueryFilter(
          "w", RDQF_OP_CONTAINS, GetByteBufferFromPool(sizeof(raw), raw), TYPE_CODE_RAW)),
  };
  // The combinators are kept as raw pointers until their children are added, since GetChildren
  // belongs to the combinator classes and not to the QueryFilter that the reference exposes.
  NandNotQueryFilter* nand = new NandNotQueryFilter(2);
  (void)nand->GetChildren().AddTail(QueryFilterRef(new WhatCodeQueryFilter(1)));
  (void)nand->GetChildren().AddTail(QueryFilterRef(new Int32QueryFilter("i", 0, 1)));
  f.push_back(QueryFilterRef(nand));
  // The nand object gets a second owner here from its raw pointer. That works because the count
  // lives in the object, so both references share it, and it gives the samples a combinator nested
  // in another.
  AndOrQueryFilter* andOr = new AndOrQueryFilter(1);
  (void)andOr->GetChildren().AddTail(QueryFilterRef(nand));
  (void)andOr->GetChildren().AddTail(QueryFilterRef(new StringQueryFilter("t", 0, "x")));
  f.push_back(QueryFilterRef(andOr));
  XorQueryFilter* xorF = new XorQueryFilter;
  (void)xorF->GetChildren().AddTail(QueryFilterRef(new WhatCodeQueryFilter(1)));
  f.push_back(QueryFilterRef(xorF));
  return f;
}

TEST(KorvelQueryFilterFactory, CreatesEveryLibraryCodeWithItsDefaults) {
  KorvelQueryFilterFactory factory;
  // Counting upwards works only because the codes have no gaps: 'qfl0' plus 16 is 'qfl@', so the
  // loop makes 17 filters. A gap would give a null filter and stop the test.
  for (uint32 code = QUERY_FILTER_TYPE_WHATCODE; code <= QUERY_FILTER_TYPE_XOR; code++) {
    QueryFilterRef f = factory.CreateQueryFilter(code);
    ASSERT_TRUE(f.IsValid()) << code;
    EXPECT_EQ(code, f->TypeCode());
  }
  // The codes just below and just above the range must be refused, and so must 'qvt4', the code
  // that the application filter further down uses.
  EXPECT_FALSE(factory.CreateQueryFilter(QUERY_FILTER_TYPE_WHATCODE - 1).IsValid());
  EXPECT_FALSE(factory.CreateQueryFilter(QUERY_FILTER_TYPE_XOR + 1).IsValid());
  EXPECT_FALSE(factory.CreateQueryFilter(FourCC("qvt4")).IsValid());
  QueryFilterRef andOr = factory.CreateQueryFilter(QUERY_FILTER_TYPE_ANDOR);
  // With no explicit count the minimum is the largest uint32, not 0; the archive test below
  // expects this default to be left out as "min".
  EXPECT_EQ(0xFFFFFFFFu, static_cast<AndOrQueryFilter*>(andOr())->GetMinMatchCount());
  QueryFilterRef rect = factory.CreateQueryFilter(QUERY_FILTER_TYPE_RECT);
  EXPECT_TRUE(Rect() == static_cast<RectQueryFilter*>(rect())->GetValue());
}

TEST(KorvelQueryFilterFactory, ArchivesRoundTripByteForByte) {
  KorvelQueryFilterFactory factory;
  std::vector<QueryFilterRef> samples = SampleFilters();
  for (uint32 code = QUERY_FILTER_TYPE_WHATCODE; code <= QUERY_FILTER_TYPE_XOR; code++) {
    samples.push_back(factory.CreateQueryFilter(code));
  }
  // 14 filters from the list, 3 combinators and 17 defaults make 34. A new library filter changes
  // both halves, so this count fails until the samples are extended too.
  ASSERT_EQ(34u, samples.size());
  for (const QueryFilterRef& f : samples) {
    Message archive;
    ASSERT_EQ(0, f->SaveToArchive(archive)) << f->TypeCode();
    EXPECT_EQ(f->TypeCode(), archive.what);
    // The archive is restored and saved again, so a field that is written but not read back, or
    // read into the wrong member, makes the second archive differ from the first.
    QueryFilterRef rebuilt = factory.CreateQueryFilter(archive);
    ASSERT_TRUE(rebuilt.IsValid()) << f->TypeCode();
    Message again;
    ASSERT_EQ(0, rebuilt->SaveToArchive(again));
    EXPECT_EQ(FlatBytes(archive), FlatBytes(again)) << f->TypeCode();
  }
}

TEST(KorvelQueryFilterFactory, DefaultsLeaveOptionalFieldsOut) {
  KorvelQueryFilterFactory factory;
  struct {
    uint32 code;
    const char* absent;
  } cases[] = {{QUERY_FILTER_TYPE_WHATCODE, "max"},     {QUERY_FILTER_TYPE_VALUEEXISTS, "idx"},
               {QUERY_FILTER_TYPE_VALUEEXISTS, "type"}, {QUERY_FILTER_TYPE_MESSAGE, "kid"},
               {QUERY_FILTER_TYPE_RAWDATA, "val"},      {QUERY_FILTER_TYPE_RAWDATA, "type"},
               {QUERY_FILTER_TYPE_ANDOR, "min"},        {QUERY_FILTER_TYPE_NANDNOT, "max"}};
  // Each row names a field that a default filter must not write. Restoring has to treat the absent
  // field as that same default, which the round trip above checks.
  for (auto& c : cases) {
    Message archive;
    ASSERT_EQ(0, factory.CreateQueryFilter(c.code)->SaveToArchive(archive));
    EXPECT_FALSE(archive.HasName(c.absent)) << c.code << " " << c.absent;
  }
}

TEST(KorvelQueryFilterFactory, ArchiveMissingARequiredFieldGivesANullFilter) {
  KorvelQueryFilterFactory factory;
  Message archive(QUERY_FILTER_TYPE_INT32);
  ASSERT_EQ(0, archive.AddString("fn", "v"));
  ASSERT_EQ(0, archive.AddInt32("val", 1));
  EXPECT_FALSE(factory.CreateQueryFilter(archive).IsValid());  // no "op"
  EXPECT_FALSE(factory.CreateQueryFilter(Message(FourCC("nope"))).IsValid());
  // An exclusive-or filter has no required field, so a bare type code is a complete archive for
  // it.
  EXPECT_TRUE(factory.CreateQueryFilter(Message(QUERY_FILTER_TYPE_XOR)).IsValid());
}

// An application filter and factory, as the console adds its own.
constexpr uint32 kAppFilterCode = FourCC("qvt4");
// Has no fields of its own, so the inherited archive operations are enough: they save and check
// just the type code.
class AppFilter : public QueryFilter {
 public:
  uint32 TypeCode() const override { return kAppFilterCode; }
  bool Matches(const Message& msg, const DataNode*) const override { return msg.what == 99; }
};
class AppFactory : public KorvelQueryFilterFactory {
 public:
  using KorvelQueryFilterFactory::CreateQueryFilter;
  // Overriding this overload would hide the one that takes a Message, hence the using declaration
  // above. Unknown codes go on to the base class, which keeps library filters working.
  QueryFilterRef CreateQueryFilter(uint32 code) const override {
    if (code == kAppFilterCode) return QueryFilterRef(new AppFilter);
    return KorvelQueryFilterFactory::CreateQueryFilter(code);
  }
};

TEST(GlobalQueryFilterFactory, InstalledFactoryRebuildsLibraryFiltersWithApplicationChildren) {
  AndOrQueryFilter andOr(1);
  ASSERT_EQ(0, andOr.GetChildren().AddTail(QueryFilterRef(new AppFilter)));
  Message archive;
  ASSERT_EQ(0, andOr.SaveToArchive(archive));

  // The default factory knows the outer and/or filter but not its 'qvt4' child, and one child that
  // cannot be rebuilt makes the whole restore fail.
  EXPECT_FALSE(GetGlobalQueryFilterFactory()->CreateQueryFilter(archive).IsValid());
  SetGlobalQueryFilterFactory(QueryFilterFactoryRef(new AppFactory));
  QueryFilterRef rebuilt = GetGlobalQueryFilterFactory()->CreateQueryFilter(archive);
  // The default comes back before the assertion, because a failing ASSERT leaves the test at once
  // and would keep AppFactory installed for later tests.
  SetGlobalQueryFilterFactory(QueryFilterFactoryRef());
  ASSERT_TRUE(rebuilt.IsValid());
  Message m(99);
  EXPECT_TRUE(rebuilt->Matches(m, nullptr));
  m.what = 98;
  EXPECT_FALSE(rebuilt->Matches(m, nullptr));
}

TEST(GlobalQueryFilterFactory, InstallingNullReturnsToTheDefault) {
  QueryFilterFactoryRef before = GetGlobalQueryFilterFactory();
  ASSERT_TRUE(before.IsValid());
  // The default factory is handed out without counting; the counted case is the application
  // factory below.
  EXPECT_FALSE(before.IsRefCounting());
  QueryFilterFactoryRef app(new AppFactory);
  SetGlobalQueryFilterFactory(app);
  EXPECT_EQ(app.GetItemPointer(), GetGlobalQueryFilterFactory().GetItemPointer());
  SetGlobalQueryFilterFactory(QueryFilterFactoryRef());
  EXPECT_EQ(before.GetItemPointer(), GetGlobalQueryFilterFactory().GetItemPointer());
  // Installing raised the count to 2 and the null reference lowered it again, so only the local
  // app is left.
  EXPECT_EQ(1, app->GetRefCount());  // the global reference was released
}

}  // namespace
}  // namespace korvel
