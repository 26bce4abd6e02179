// MixerTestSupport.h: for tests of the mixer-settings payload: blocks, values and entries from
// short texts.
#ifndef VEXO_DB_MIXERTESTSUPPORT_H
#define VEXO_DB_MIXERTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/db/MixerParameterSubcueData.h"

namespace vexo {
namespace testing {

// The fixture of these tests: addresses read and print through the frames' keyword table, as in
// the console after start-up.
class KeywordTest : public ::testing::Test {
 private:
  ScopedDefaultTranslator _translator{&KeywordTranslator()};
};

// A block from its stored-order text with 1-based indices ("Input Level 1-8").
inline IndexedBlockAddressSet Block(const char* text) {
  IndexedBlockAddressSet b;
  (void)b.FromString(text, true);
  return b;
}

inline ControlPointValue Float(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

inline ControlPointValue Int(int32 i) {
  ControlPointValue v;
  v.SetInt32(i);
  return v;
}

inline MixerParameterValueTarget Target(const ControlPointValue& value, uint32 wait = 0,
                                        uint32 fade = 0, bool enabled = true) {
  MixerParameterValueTarget t;
  t.value = value;
  t.hasValue = true;
  t.waitTime = wait;
  t.fadeTime = fade;
  t.enabled = enabled;
  return t;
}

// Appends an entry; returns it.
inline MixerParameterAddressesEntry* AddEntry(MixerParameterSubcueData& data, const char* block,
                                              const MixerParameterValueTarget& target) {
  MixerParameterAddressesEntryRef e = NewMixerParameterEntry(Block(block), target);
  (void)data.entries.AddTail(e);
  return e();
}

// The entries as "block -> value" lines in stored-order user text, for comparing in tests.
inline std::string Describe(const MixerParameterSubcueData& data) {
  std::string out;
  for (uint32 i = 0; i < data.entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry& e = *data.entries[i]();
    out += e.addresses.ToString(true, true).Cstr();
    out += " = ";
    out += e.target.value.ToString().Cstr();
    if (e.target.waitTime || e.target.fadeTime) {
      out += " w" + std::to_string(e.target.waitTime) + " f" + std::to_string(e.target.fadeTime);
    }
    if (!e.target.enabled) out += " off";
    out += "\n";
  }
  return out;
}

}  // namespace testing
}  // namespace vexo

#endif
