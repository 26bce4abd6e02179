// The shared widget fixtures that other widget tests build on: configurations made by the
// builder read back as the entries given, survive the archive form the mixer sends, and reach a
// text field as an ordinary value of an unexpected type.
#include "app/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// A null set reads as "(none)" and a set without ranges as "", so the tests can tell a missing
// mapping from an empty one.
std::string Text(const IndexRangeSet* set) {
  return (set != nullptr) ? set->ToString(false, false).Cstr() : "(none)";
}

// A null mapping gives "(no mapping)". A value that no range covers must still succeed in
// GetValuesFor, and gives "" because nothing is queued.
std::string Values(const DoubleMappingRef& m, int16 v) {
  if (!m()) return "(no mapping)";
  korvel::Queue<int16> out;
  EXPECT_EQ(korvel::B_NO_ERROR, m()->GetValuesFor(v, out));
  std::string s;
  for (uint32 i = 0; i < out.GetNumItems(); i++) s += (i ? " " : "") + std::to_string(out[i]);
  return s;
}

// The kinds of the auxes, in table order: "ranges=what" joined by blanks.
std::string AuxKinds(const Config& c) {
  const DoubleValueRangeMappingRef* m =
      c.GetDoubleValueRangeMappings().GetValue(ControlPointAddress(kz::Aux, kz::Type));
  if ((m == nullptr) || ((*m)() == nullptr)) return "(none)";
  std::string s;
  // The value is peeked before the key is taken, so both belong to the same entry; the later
  // GetNextValue result is dropped because it is already in hand.
  for (auto it = (*m)()->GetIterator(); it.HasData();) {
    const korvel::MessageRef* v = it.PeekNextValue();
    const IndexRangeSet* k = it.GetNextKey();
    (void)it.GetNextValue();
    if (!s.empty()) s += " ";
    // An entry without a message is printed as 4294967295, so it shows up as a mismatch instead of
    // a null dereference.
    s += std::string(k->ToString(false, false).Cstr()) + "=" +
         std::to_string(((*v)() != nullptr) ? (*v)()->what : 0xFFFFFFFFu);
  }
  return s;
}

// Entries for every table the checks read. The aux ranges are given as 2, 0-1, 3-5 on purpose: a
// table that sorted its keys would no longer match the expected text.
ConfigBuilder Sample() {
  ConfigBuilder b;
  b.Single(ControlPointAddress(kz::Input), "0-15")
      .Single(ControlPointAddress(kz::Bus), "0-3,8")
      .Single(ControlPointAddress(kz::VGroup), "")
      .Double(ControlPointAddress(kz::Input, kz::EQ), {{"0-7", "0-3"}, {"8-15", "4"}})
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "2", 1)
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "0-1", 4)
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "3-5", 13)
      .SingleValue(ControlPointAddress(kz::Output), korvel::MessageRef(new korvel::Message(7)));
  return b;
}

// What a configuration holds, as the widgets read it.
void ExpectSampleContents(const Config& c, const char* what) {
  // VGroup is present with an empty set, while Aux has range values but no single mapping, so the
  // two must read differently.
  const struct {
    ControlPointAddress key;
    const char* ranges;
  } kSingles[] = {
      {ControlPointAddress(kz::Input), "0-15"},
      {ControlPointAddress(kz::Bus), "0-3,8"},
      {ControlPointAddress(kz::VGroup), ""},
      {ControlPointAddress(kz::Aux), "(none)"},
  };
  for (const auto& s : kSingles) {
    EXPECT_EQ(s.ranges, Text(c.GetSingleMapping(s.key))) << what << " " << s.key.ToString().Cstr();
  }
  // Input 5 falls in 0-7 and gives all of 0-3, 8 is the first value of the second range, and 16
  // lies just past both.
  const DoubleMappingRef eq = c.GetDoubleMapping(ControlPointAddress(kz::Input, kz::EQ));
  EXPECT_EQ("0 1 2 3", Values(eq, 5)) << what;
  EXPECT_EQ("4", Values(eq, 8)) << what;
  EXPECT_EQ("", Values(eq, 16)) << what;
  EXPECT_EQ("(no mapping)", Values(c.GetDoubleMapping(ControlPointAddress(kz::Output, kz::EQ)), 0))
      << what;
  EXPECT_EQ("2=1 0-1=4 3-5=13", AuxKinds(c)) << what;
  const korvel::MessageRef* out =
      c.GetSingleValueRangeMappings().GetValue(ControlPointAddress(kz::Output));
  // A fatal assertion leaves this helper but not the calling test, so it guards just the
  // dereference below.
  ASSERT_TRUE((out != nullptr) && ((*out)() != nullptr)) << what;
  EXPECT_EQ(7u, (*out)()->what) << what;
}

TEST(ConfigBuilderTest, BuildsTheEntriesGivenInTheirOrder) {
  const ConfigBuilder b = Sample();
  const ConfigRef c = b.Build();
  ASSERT_NE(nullptr, c());
  ExpectSampleContents(*c(), "built");

  // The archive form the mixer sends reads back the same.
  korvel::Message archive;
  // Reading into a fresh Config means that whatever matches afterwards came through the archive.
  ASSERT_EQ(korvel::B_NO_ERROR, c()->SaveToArchive(archive));
  Config read;
  ASSERT_EQ(korvel::B_NO_ERROR, read.SetFromArchive(archive));
  ExpectSampleContents(read, "archived");

  // An empty builder gives the empty configuration.
  const ConfigRef empty = ConfigBuilder().Build();
  EXPECT_EQ(0u, empty()->GetSingleMappings().GetNumItems());
  EXPECT_EQ(0u, empty()->GetDoubleMappings().GetNumItems());
  EXPECT_EQ(0u, empty()->GetDoubleValueRangeMappings().GetNumItems());
  EXPECT_EQ(0u, empty()->GetSingleValueRangeMappings().GetNumItems());
}

TEST(ConfigBuilderTest, EachBuildIsANewConfigurationThatLaterEntriesLeaveAlone) {
  ConfigBuilder b = Sample();
  const ConfigRef first = b.Build();
  // The Input address is already set, so its ranges are replaced, 0-15 by 0-47; the aux range 6 is
  // new and goes after the existing ones.
  b.Single(ControlPointAddress(kz::Input), "0-47")
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "6", 14);
  const ConfigRef second = b.Build();
  ASSERT_NE(first(), second());
  // The first configuration still shows 0-15 and three aux entries, so it shares no changed state
  // with the builder.
  ExpectSampleContents(*first(), "first");
  EXPECT_EQ("0-47", Text(second()->GetSingleMapping(ControlPointAddress(kz::Input))));
  EXPECT_EQ("2=1 0-1=4 3-5=13 6=14", AuxKinds(*second()));

  const ControlPointValue v = b.BuildValue();
  ASSERT_EQ(CPV_TYPE_CONFIG, v.GetType());
  // BuildValue makes yet another configuration with the same contents, not the one Build returned
  // last.
  EXPECT_NE(second(), v.GetConfig()());
  EXPECT_EQ("0-47", Text(v.GetConfig()()->GetSingleMapping(ControlPointAddress(kz::Input))));
}

TEST(ConfigBuilderTest, AConfigurationReachingATextFieldIsShownAsUnknownAndSendsNothing) {
  // Qt needs its application object before the first widget is constructed.
  TestApplication();
  // Declared before the window, so the gateway outlives the text widget that points to it and that
  // the window deletes as its child.
  WidgetTestGateway gateway;
  QWidget window;
  window.resize(200, 60);
  auto* w = new VexoTextWidget(&gateway, nullptr, &window);
  w->setGeometry(10, 10, 120, 24);
  w->SetBaseAddress(ConfigBuilder::Address());
  window.show();
  // The widget must be subscribed by now, or the delivery below would not reach it.
  ASSERT_EQ(1u, gateway.LiveCount(w));
  gateway.Deliver(ConfigBuilder::Address(), Sample().BuildValue());
  EXPECT_EQ(QStringLiteral("???"), w->GetShownText());
  QPixmap pm(w->size());
  // Painting has no expectation of its own; it runs the drawing code while the unexpected value is
  // held.
  w->render(&pm);
  // No normalizer: stepping does nothing.
  gateway.calls.clear();
  SendKey(w, Qt::Key_PageUp);
  SendKey(w, Qt::Key_PageDown);
  EXPECT_TRUE(gateway.Sends().empty());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
