// SysexKZ700CueProjectSubcueTestSupport.h: for the tests of this folder only: subcue payloads
// built entry by entry, stored in the session's tree as the project keeps them (deflated, the
// subcue type as what code) and published from there, and the byte builders of the expected
// messages.
#ifndef VEXO_CUED_SYSEXKZ700CUEPROJECTSUBCUETESTSUPPORT_H
#define VEXO_CUED_SYSEXKZ700CUEPROJECTSUBCUETESTSUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/FrameBytesTestSupport.h"
#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/db/MixerParameterSubcueData.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace testing {

// Tok: a keyword slot. Idx: an index slot of ranges (first, last).
inline IndexRangeSet Tok(korvel::int16 token) {
  IndexRangeSet s;
  EXPECT_EQ(0, s.AddRange(IndexRange(token, token)));
  return s;
}
inline IndexRangeSet Idx(std::initializer_list<std::pair<int, int>> ranges) {
  IndexRangeSet s;
  for (const auto& r : ranges) {
    EXPECT_EQ(0, s.AddRange(IndexRange(static_cast<korvel::int16>(r.first),
                                       static_cast<korvel::int16>(r.second))));
  }
  return s;
}
inline IndexedBlockAddressSet Block(std::initializer_list<IndexRangeSet> slots) {
  IndexedBlockAddressSet b;
  for (const IndexRangeSet& s : slots) EXPECT_EQ(0, b.GetSlots().AddTail(s));
  return b;
}

// Entry: one mixer-settings entry (an unset value stays without the valid flag).
struct MixerEntry {
  IndexedBlockAddressSet block;
  ControlPointValue value;
  korvel::uint32 wait = 0;
  korvel::uint32 fade = 0;
  bool enabled = true;
};

inline MixerParameterSubcueData MixerData(const std::vector<MixerEntry>& entries) {
  MixerParameterSubcueData data;
  for (const MixerEntry& e : entries) {
    MixerParameterValueTarget t;
    t.value = e.value;
    t.hasValue = e.value.GetType() != CPV_TYPE_UNSET;
    t.waitTime = e.wait;
    t.fadeTime = e.fade;
    t.enabled = e.enabled;
    EXPECT_EQ(0, data.entries.AddTail(NewMixerParameterEntry(e.block, t)));
  }
  return data;
}

// SubcueFixture: the frame session publishing to frame 2, with subcues stored in its tree.
class SubcueFixture : public FrameSessionFixture {
 protected:
  static korvel::String PayloadPath(long id) {
    return FolderChildPath(CUE_PATH_SUBCUES, static_cast<unsigned long>(id), "scd");
  }
  void Store(long id, const korvel::MessageRef& stored) {
    ASSERT_EQ(0, project->SetDataNode(PayloadPath(id), stored, true, true, true));
  }
  korvel::MessageRef StoredPayload(long id) const {
    const korvel::DataNode* n = project->GetDataNode(PayloadPath(id));
    return (n != nullptr) ? n->GetData() : korvel::MessageRef();
  }
  // Publish: the subcue as the tree holds it, with the load format given (-1: a live edit).
  void Publish(long id, korvel::int32 format = -1) {
    project->SetLoadFormat(format);
    project->SendUpdateSubcue(static_cast<korvel::int32>(id), StoredPayload(id));
    project->SetLoadFormat(-1);
  }
  // Inflated: the stored payload as the builders read it.
  korvel::MessageRef Inflated(long id) const {
    return korvel::InflateMessage(StoredPayload(id), korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  }
};

// The data encodings, for the expected bytes.
inline Bytes W14(korvel::uint32 v) {
  return Bytes{static_cast<korvel::uint8>(v & 0x7F), static_cast<korvel::uint8>((v >> 7) & 0x7F)};
}
inline Bytes Counted(korvel::uint64 v) {
  Bytes out{0};
  for (korvel::uint64 x = v; x != 0; x >>= 7) {
    out.push_back(static_cast<korvel::uint8>(x & 0x7F));
    out[0]++;
  }
  return out;
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ReadMessageBlock: the message a message block at data[at] holds (s counted, e counted, the low
// seven bits of the s bytes, then their top bits seven to a byte); at moves past the block. An
// empty reference when the block runs past the data or does not unflatten.
inline korvel::MessageRef ReadMessageBlock(const Bytes& data, size_t& at) {
  auto counted = [&]() {
    korvel::uint32 n = (at < data.size()) ? data[at++] : 0, v = 0;
    for (korvel::uint32 k = 0; k < n && at < data.size(); k++) {
      v |= static_cast<korvel::uint32>(data[at++]) << (7 * k);
    }
    return v;
  };
  const korvel::uint32 s = counted();
  const korvel::uint32 e = counted();
  if (e != s + (s + 6) / 7 || at + e > data.size()) return korvel::MessageRef();
  Bytes flat(s);
  for (korvel::uint32 i = 0; i < s; i++) {
    flat[i] = static_cast<korvel::uint8>(data[at + i] |
                                         (((data[at + s + i / 7] >> (i % 7)) & 1) << 7));
  }
  at += e;
  korvel::MessageRef m = korvel::GetMessageFromPool();
  return (m->Unflatten(flat.data(), s) == korvel::B_NO_ERROR) ? m : korvel::MessageRef();
}

}  // namespace testing
}  // namespace vexo

#endif
