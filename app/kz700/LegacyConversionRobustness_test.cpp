// Every legacy type and parameter with a spread of slot values, as a frame (or a damaged frame
// reply) could send them: the conversion never fails in a way that writes half an answer, and
// whatever it accepts goes back to the same legacy parameter.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/controlpoints/KZTokens.h"
#include "app/kz700/LegacyConversion.h"
#include "app/kz700/LegacyConversionTestSupport.h"

namespace vexo {
namespace {

using testing::Legacy;
using testing::Text;

constexpr int16 kSlotValues[] = {0,  1,  2,  3,  5,  7,   8,     12,   14,
                                 21, 22, 30, 38, 45, 117, 16382, 16383};

bool HasUnknownSlot(const ControlPointAddress& a) {
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
    if (a[i] == kz::Unknown) return true;
  }
  return false;
}

bool IsMasterOfTapeloom(const ControlPointAddress& a) {
  return a[0] == kz::Master && a[1] == kz::Tapeloom;
}

// The legacy type and parameter that an accepted legacy address must come back as.
void ExpectedTypeAndParam(int16 type, int16 param, int16& outType, int16& outParam) {
  outType = type;
  outParam = param;
  if (type == 7 && (param < 3 || param > 6)) outType = 3;
}

TEST(LegacyConversionRobustness, AcceptedLegacyAddressesGoBackToTheSameParameter) {
  int accepted = 0;
  for (int16 type = 0; type <= 8; type++) {
    for (int16 param = 0; param < 128; param++) {
      for (int16 s2 : kSlotValues) {
        for (int16 s3 : kSlotValues) {
          for (int16 s4 : {0, 14}) {
            const ControlPointAddress legacy = Legacy(type, param, s2, s3, s4, 3);
            ControlPointAddress address = Legacy(1, 2, 3, 4, 5, 6, 7, 8);
            int cls = -99;
            const int length = ConvertFromLegacy(legacy, address, nullptr, nullptr, &cls);
            if (length < 0) {
              ASSERT_EQ(Legacy(1, 2, 3, 4, 5, 6, 7, 8), address) << Text(legacy);
              ASSERT_EQ(-99, cls);
              continue;
            }
            accepted++;
            ASSERT_GE(length, 1);
            ASSERT_LE(length, 8);
            // No legacy form again, by design: unknown selectors, and master switches of
            // Tapeloom points other than the two that the frames switch as rows of their own.
            if (HasUnknownSlot(address) || IsMasterOfTapeloom(address)) continue;
            ControlPointAddress back;
            int clsBack = -99;
            ASSERT_EQ(length, ConvertToLegacy(address, back, nullptr, nullptr, &clsBack))
                << Text(legacy) << " -> " << Text(address);
            int16 t, p;
            ExpectedTypeAndParam(type, param, t, p);
            ASSERT_EQ(t, back[0]) << Text(legacy) << " -> " << Text(address);
            ASSERT_EQ(p, back[1]) << Text(legacy) << " -> " << Text(address);
            for (uint32 i = 4; i < kControlPointAddressSlots; i++) ASSERT_EQ(0, back[i]);
            // Only the reverb type has a class of its own from the frames.
            if (type != 4 || param != 1) {
              ASSERT_EQ(cls, clsBack) << Text(address);
            }
          }
        }
      }
    }
  }
  EXPECT_LT(0, accepted);
}

TEST(LegacyConversionRobustness, ValuesOfEveryTypeConvertThroughEveryParameter) {
  korvel::MessageRef msg(new korvel::Message(7));
  ControlPointValue values[7];
  values[0] = MakeInt32Value(INT32_MIN);
  values[1] = MakeInt32Value(INT32_MAX);
  values[2] = MakeInt64Value(INT64_MIN);
  values[3] = MakeStringValue("text");
  values[4].SetMessage(msg);
  values[5].SetPoint(korvel::Point(1e30f, -1e30f));
  values[6] = MakeFloatValue(-1e30f);
  for (int16 type = 0; type <= 7; type++) {
    for (int16 param = 0; param < 128; param++) {
      for (const ControlPointValue& legacyValue : values) {
        const ControlPointAddress legacy = Legacy(type, param, 3, 1);
        ControlPointAddress address;
        ControlPointValue value;
        if (ConvertFromLegacy(legacy, address, &legacyValue, &value, nullptr) < 0) continue;
        ControlPointAddress back;
        ControlPointValue again;
        if (HasUnknownSlot(address) || IsMasterOfTapeloom(address)) continue;
        ASSERT_LT(0, ConvertToLegacy(address, back, &value, &again, nullptr)) << Text(address);
        ASSERT_NE(CPV_TYPE_UNSET, again.GetType()) << Text(address);
      }
    }
  }
}

}  // namespace
}  // namespace vexo
