// CueCaptureTestSupport.h: for the tests of this folder only: the project session of CueFixture
// on a real control-point gateway whose network side records what it would send to the mixer,
// with the mixer's answers fed back in, and builders of subcues, cues and entries.
#ifndef VEXO_CUED_CUECAPTURETESTSUPPORT_H
#define VEXO_CUED_CUECAPTURETESTSUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/VexoCue.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/gateways/LinkTestSupport.h"
#include "app/util/SetsCommand.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace testing {

constexpr const char* kAllPayloads = "vtproj/default/subcues/*/scd";

// The keys of the requests of code what that a recording network side was handed, in sending
// order.
inline std::vector<std::string> RequestKeysOf(const RecordingTransmitter& transmitter,
                                              korvel::uint32 what) {
  std::vector<std::string> keys;
  for (const korvel::MessageRef& m : transmitter.sent) {
    if (m->what != what) continue;
    // On the wire a key follows the requester's handle and a colon.
    const std::string tag = FirstString(*m, "k");
    keys.push_back(tag.substr(tag.find(':') + 1));
  }
  return keys;
}

// The network side of the gateway, with the request keys it was handed.
class CaptureTransmitter : public RecordingTransmitter {
 public:
  // The keys of the value requests ('vxt7') or of the cancels, in sending order.
  std::vector<std::string> RequestKeys() const {
    return RequestKeysOf(*this, MIXER_COMMAND_REQUEST_VALUES);
  }
  std::vector<std::string> CancelledKeys() const {
    return RequestKeysOf(*this, MIXER_COMMAND_CANCEL_REQUEST);
  }
};

// A mixer-settings payload that stores these Input Level points with these values, compressed
// as cued stores payloads.
inline korvel::MessageRef LevelsPayload(const std::vector<std::pair<int16, float>>& levels,
                                        int compression = 6) {
  MixerParameterSubcueData data;
  for (const auto& level : levels) {
    MixerParameterValueTarget target;
    target.value = FloatValue(level.second);
    target.hasValue = true;
    (void)data.entries.AddTail(
        NewMixerParameterEntry(IndexedBlockAddressSet(Fader(level.first)), target));
  }
  korvel::MessageRef plain = korvel::GetMessageFromPool();
  EXPECT_EQ(0, data.SaveToArchive(*plain));
  plain->what = 0;
  return korvel::DeflateMessage(plain, compression, true);
}

// The levels a stored payload holds, point -> value.
inline std::map<int16, float> LevelsOf(const korvel::MessageRef& stored) {
  std::map<int16, float> out;
  MixerParameterSubcueData data;
  if (RestoreMixerPayload(stored, data) != 0) return out;
  for (korvel::uint32 i = 0; i < data.entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry& e = *data.entries[i]();
    ControlPointAddressSetIterator it;
    if (e.addresses.GetIterator(it) != 0) continue;
    for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
      out[a->GetSlot(2)] = e.target.value.GetFloat();
    }
  }
  return out;
}

// CaptureFixture: CueFixture's project session on a connected gateway that records.
class CaptureFixture : public CueFixture {
 protected:
  void SetUp() override {
    CueFixture::SetUp();
    project->SetMixerGateway(&gateway, false);
    gateway.ConnectedToNetwork(kMixerLinkTag);
  }
  void TearDown() override {
    project->SetMixerGateway(nullptr, false);
    CueFixture::TearDown();
  }

  void PutSubcue(unsigned long id, const char* name, const char* typeString,
                 const korvel::MessageRef& payload, korvel::uint32 type = 0) {
    VexoSubcueHeader header;
    ASSERT_EQ(0, header.SetName(name));
    ASSERT_EQ(0, header.SetTypeString(typeString));
    header.SetSubcueType(type);
    ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_SUBCUES, id),
                                      ArchiveObject(header), true, true, false));
    if (payload.IsValid()) {
      ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_SUBCUES, id, "scd"), payload,
                                        true, true, false));
    }
  }
  void PutCue(unsigned long id, const char* name) {
    VexoCue cue;
    ASSERT_EQ(0, cue.SetName(name));
    ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_CUES, id), ArchiveObject(cue),
                                      true, true, false));
  }
  void PutEntry(unsigned long cue, unsigned long entry, korvel::int32 subcue, float wait = 0) {
    VexoSubcueEntry e;
    e.SetSubcueID(subcue);
    e.SetWaitTime(wait);
    char name[16];
    snprintf(name, sizeof(name), "%lu", entry);
    ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_CUES, cue, name), ArchiveObject(e),
                                      true, true, false));
  }
  // The subcue entry (cue, entry) plays, -1 without one.
  korvel::int32 EntrySubcue(unsigned long cue, unsigned long entry) const {
    char name[16];
    snprintf(name, sizeof(name), "%lu", entry);
    VexoSubcueEntry e;
    return ReadObject(project->GetDataNode(FolderChildPath(CUE_PATH_CUES, cue, name)), e)
               ? e.GetSubcueID()
               : -1;
  }
  korvel::MessageRef Payload(unsigned long subcue) const {
    const korvel::DataNode* n = project->GetDataNode(FolderChildPath(CUE_PATH_SUBCUES, subcue, "scd"));
    return (n != nullptr) ? n->GetData() : korvel::MessageRef();
  }
  std::string SubcueName(unsigned long subcue) const {
    VexoSubcueHeader header;
    return ReadObject(project->GetDataNode(FolderChildPath(CUE_PATH_SUBCUES, subcue)), header)
               ? header.GetName().Cstr()
               : "<none>";
  }
  std::vector<std::string> SubcueIDs() const {
    std::vector<std::string> out;
    const korvel::DataNode* folder = project->GetDataNode(CUE_PATH_SUBCUES);
    if (folder == nullptr || folder->GetChildren() == nullptr) return out;
    auto it = folder->GetChildren()->GetIterator();
    for (const char* const* name; (name = it.GetNextKey()) != nullptr;) out.push_back(*name);
    return out;
  }

  // Answer: the mixer's answer to the request sent as number index: every asked-for Input Level
  // point with the value the levels table gives it (0.25 when absent).
  void Answer(size_t index, const std::map<int16, float>& levels = {}) {
    std::vector<korvel::MessageRef> requests;
    for (const korvel::MessageRef& m : transmitter.sent) {
      if (m->what == MIXER_COMMAND_REQUEST_VALUES) requests.push_back(m);
    }
    ASSERT_LT(index, requests.size());
    const korvel::Message& request = *requests[index];
    ListAddressSet addresses;
    ListValueSet values;
    ControlPointAddressSetRef asked = GetAddressSet(request);
    if (asked.IsValid()) {
      ControlPointAddressSetIterator it;
      ASSERT_EQ(0, asked->GetIterator(it));
      for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
        const auto found = levels.find(a->GetSlot(2));
        ASSERT_EQ(0, addresses.AddAddress(*a));
        ASSERT_EQ(0, values.AddValue(FloatValue(found != levels.end() ? found->second : 0.25f)));
      }
    }
    korvel::MessageRef answer = MakeSetsCommand(MIXER_REPLY_REQUEST_RESULTS, &addresses, &values);
    ASSERT_TRUE(answer.IsValid());
    ASSERT_EQ(0, answer->AddString("k", FirstString(request, "k").c_str()));
    gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
    (void)gateway.MessageReceivedFromNetwork(answer, kMixerLinkTag);
    gateway.EndNetworkReceiveBatch(kMixerLinkTag);
  }
  void AnswerAll(const std::map<int16, float>& levels = {}) {
    const size_t n = transmitter.RequestKeys().size();
    for (size_t i = answered; i < n; i++) Answer(i, levels);
    answered = n;
  }

  // Whether a log line queued by the project session contains text, and how many do.
  int CountLogged(const std::string& text) const {
    int n = 0;
    const CueProjectSession::LogLineQueue& lines = project->GetLogLineQueue();
    for (korvel::uint32 i = 0; i < lines.GetNumItems(); i++) {
      if (std::string(lines[i].GetName().Cstr()).find(text) != std::string::npos) n++;
    }
    return n;
  }

  CaptureTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway{nullptr, &transmitter, kMixerLinkTag, 100};
  size_t answered = 0;
};

}  // namespace testing
}  // namespace vexo

#endif
