// ControlPointSamples.h: valid control-point values, address sets and value sets, one or more of
// every class, for the robustness tests and the fuzz targets' seeds to start from. Standard
// library only (no test framework), so fuzz targets can include it.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTSAMPLES_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTSAMPLES_H

#include <vector>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/FilterAddressSet.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"

namespace vexo {
namespace testing {

// A configuration with one entry in each of its four tables.
inline korvel::Message SampleConfigArchive() {
  korvel::Message archive;
  const char* const tables[] = {"single", "double", "singlevr", "doublevr"};
  const char* const texts[] = {"1-4", "(5-8)->(2-3) (1-4)->(1)", "1-4", "(1-2)->(3)"};
  for (int i = 0; i < 4; i++) {
    korvel::MessageRef table(new korvel::Message);
    (void)table()->AddString(i < 2 ? "-112" : "-112 -38", texts[i]);
    (void)archive.AddMessage(tables[i], table);
  }
  return archive;
}

// One value of every type, one with a time stamp.
inline std::vector<ControlPointValue> SampleValues() {
  std::vector<ControlPointValue> v(10);
  v[0].SetInt32(-5);
  v[1].SetFloat(0.25f);
  v[1].SetTimeStamp(77);
  (void)v[2].SetString("abc def");
  v[3].SetInt64(1234567890123LL);
  v[4].SetBool(true);
  v[5].SetPoint(korvel::Point(1.5f, -2.0f));
  v[6].SetAddress(ControlPointAddress(kInput, kLevel, 3));
  korvel::MessageRef m(new korvel::Message(1234));
  (void)m()->AddInt32("x", 5);
  v[7].SetMessage(m);
  ConfigRef config(new Config);
  (void)config()->SetFromArchive(SampleConfigArchive());
  v[8].SetConfig(config);
  v[9].SetInt32(9);
  return v;
}

// Address sets of every class. Texts read through the frames' keyword translator, which must be
// the default while this runs.
inline std::vector<ControlPointAddressSetRef> SampleAddressSets() {
  using CPA = ControlPointAddress;
  static const CPA referenced(kInput, kMute, 9);
  IndexedBlockAddressSet* ib = new IndexedBlockAddressSet;
  (void)ib->FromString("Input 1-3,7 Level", true);
  IndexedBlockAddressSet* ib2 = new IndexedBlockAddressSet;
  (void)ib2->FromString("Input 1-48 EQ 1-4 Frequency", true);
  MultiAddressSet* multi = new MultiAddressSet;
  (void)multi->AddMember(ControlPointAddressSetRef(new ListAddressSet(CPA(1))));
  (void)multi->AddMember(
      ControlPointAddressSetRef(new BlockAddressSet(CPA(kInput, 0), CPA(kInput, 2))));
  MultiAddressSet* nested = new MultiAddressSet;
  (void)nested->AddMember(ControlPointAddressSetRef(multi));
  (void)nested->AddMember(ControlPointAddressSetRef(ib2));
  FilterAddressSet* filter = new FilterAddressSet;
  filter->SetFilter(ControlPointAddressSetRef(new ListAddressSet(CPA(4), CPA(5))),
                    AddressFilterRef());
  return {
      ControlPointAddressSetRef(new ListAddressSet(CPA(kInput, kLevel, 0), CPA(kAux, kLevel, 300))),
      ControlPointAddressSetRef(
          new BlockAddressSet(CPA(kInput, 3, kLevel), CPA(kInput, 0, kLevel))),
      ControlPointAddressSetRef(ib),
      ControlPointAddressSetRef(nested),
      ControlPointAddressSetRef(new SingleReferenceAddressSet(&referenced)),
      ControlPointAddressSetRef(new SingleAddressSet(CPA(kInput, 2))),
      ControlPointAddressSetRef(filter),
  };
}

// Value sets of every class, nested ones included.
inline std::vector<ControlPointValueSetRef> SampleValueSets() {
  const std::vector<ControlPointValue> values = SampleValues();
  ListValueSet* list = new ListValueSet(values[0], values[1]);
  for (const ControlPointValue& v : values) (void)list->AddValue(v);
  MultiValueSet* multi = new MultiValueSet;
  (void)multi->AddMember(ControlPointValueSetRef(new ListValueSet(values[2])));
  (void)multi->AddMember(ControlPointValueSetRef(new SingleValueSet(values[5])));
  MultiValueSet* nested = new MultiValueSet;
  (void)nested->AddMember(ControlPointValueSetRef(multi));
  (void)nested->AddMember(ControlPointValueSetRef(list));
  return {
      ControlPointValueSetRef(new ListValueSet(values[0], values[3])),
      ControlPointValueSetRef(nested),
      ControlPointValueSetRef(new SingleValueSet(values[7])),
      ControlPointValueSetRef(new SingleValueSet(values[6])),
  };
}

}  // namespace testing
}  // namespace vexo

#endif
