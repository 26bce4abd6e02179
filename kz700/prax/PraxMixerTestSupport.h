// PraxMixerTestSupport.h: what the mixer tests share: the 15 configuration values for the counts
// that matter, a frame with a few local I/O points and its stub DSP, and a stub DSP that records
// what the mixer hands it.
#ifndef KZ700_PRAX_PRAXMIXERTESTSUPPORT_H
#define KZ700_PRAX_PRAXMIXERTESTSUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/testmain/FrameTestSupport.h"
#include "kz700/subsys/DSPSub.h"

namespace prax {
namespace testing {

constexpr int kFrameId = 56;
constexpr int kLocal = 3;

// Config: the 15 configuration values for the counts that matter.
inline std::vector<int32> Config(int32 inputs, int32 buses, int32 assigns, int32 outputs,
                                 int32 players, int32 metas = 0, int32 auxsends = 0,
                                 int32 system = 1000) {
  std::vector<int32> v(15, 0);
  v[1] = inputs;
  v[2] = buses;
  v[3] = assigns;
  v[6] = metas;
  v[10] = system;
  v[11] = outputs;
  v[12] = auxsends;
  v[14] = players;
  return v;
}

// RecordingDSP: the stub DSP that also keeps the last gain list per input and every EQ,
// delay and dynamics call.
class RecordingDSP : public DSPPlugInManagerFake {
 public:
  explicit RecordingDSP(IOPoints* p) : DSPPlugInManagerFake(p) {}
  void GainrixerSetGainList(const DSPPlugInManagerGainList* list) override {
    std::map<int, float>& gains = lists[list->inputIndex];
    for (int k = 0; k < list->count; k++) gains[list->outputIndex[k]] = list->gain[k];
  }
  int SetEq(int type, int channel, int band, const DSPEqBandDescription* d) override {
    eqCalls.push_back({type, channel, band, d->gain});
    return 0;
  }
  int SetDelay(int type, int channel, int delay) override {
    delayCalls.push_back({type, channel, delay, 0});
    return 0;
  }
  int SetDynamicsParameter(int type, int unit, int channel, int param, float value) override {
    dynamicsCalls.push_back({type * 10 + unit, channel, param, value});
    return 0;
  }
  int GetPeak(int, int, float* out, int) override {
    *out = peak;
    return 0;
  }
  int GetClipIndicatorValue(int type, int channel, int* flag) override {
    *flag = clipped[type * 512 + channel];
    return 0;
  }
  void ClearClipIndicatorValue(int type, int channel) override { clipped[type * 512 + channel] = 0; }
  struct Call {
    int type, channel, index;
    float value;
  };
  // Gain(input, aux): the last gain handed for that pair (-99 when none).
  float Gain(int input, int aux) const {
    auto l = lists.find(input);
    if (l == lists.end()) return -99;
    auto g = l->second.find(aux);
    return g == l->second.end() ? -99 : g->second;
  }
  std::map<int, std::map<int, float>> lists;
  std::vector<Call> eqCalls, delayCalls, dynamicsCalls;
  float peak = 0;
  std::map<int, int> clipped;  // type × 512 + channel → flag
};

// MixerFrame: local outputs 0..3 (output 3 of sub-kind 13), inputs 0..2, and the aux outputs
// given as (number, sub-kind); the stub DSP made by the end of the list, or a RecordingDSP.
struct MixerFrame : kz700test::TestFrame {
  explicit MixerFrame(const std::vector<std::pair<int, int>>& aux = {}, bool recording = false)
      : TestFrame((PRAX_pretend_frame = kLocal, kFrameId)) {
    Cmd(5);
    for (int o = 0; o < 4; o++) Point(0, o, 1, o, o == 3 ? 13 : 127);
    for (int i = 0; i < 3; i++) Point(1, i, 0, i);
    for (size_t k = 0; k < aux.size(); k++) Point(2, (int)k, 2, aux[k].first, aux[k].second, 6);
    Cmd(1);
    if (recording) {
      DSPPlugInManager_Delete();
      dsp = new RecordingDSP(DSPSUB_IOPoints());
      dspplugin_manager = dsp;
    }
  }
  ~MixerFrame() {
    PRAX_MixerFree();
    PRAX_MixerClear();
    FreeCueListPlayers();
  }
  int Cmd(int command, const kz700test::Bytes& data = {}) {
    return Dispatch(kz700test::Frame(125, kFrameId, command, data));
  }
  void Point(int slot, int channel, int kind, int number, int subKind = 127, int extra = 1) {
    Cmd(7, kz700test::IOPointData(kLocal, slot, channel, kind, number, subKind, extra));
  }
  void Tick() {
    KUDOR_PRAX_Tick += 1;
    DoPRAXTick();
  }
  // Alerted: an alert of exactly that text (its line ends stripped) was sent.
  bool Alerted(const std::string& text) const {
    for (const kz700test::Bytes& r : sent)
      if (r.size() > 10 && r[3] == 0 && std::string(r.begin() + 8, r.end() - 2) == text) return true;
    return false;
  }
  // AlertedWith: an alert containing the text was sent.
  bool AlertedWith(const std::string& text) const {
    for (const kz700test::Bytes& r : sent)
      if (r.size() > 10 && r[3] == 0 && std::string(r.begin(), r.end()).find(text) != std::string::npos)
        return true;
    return false;
  }
  float Matrix(int output, int input) const {
    return dspplugin_manager->GainrixerGetMatrixLocation(1, output)[input];
  }
  RecordingDSP* dsp = nullptr;
};

// OpenEverything: inputs, buses, outputs, aux outputs and the system at 1000, matrix and aux
// sends at 1000.
inline void OpenEverything() {
  PRAX_FillFadeLevelValue(cpvInputLevel, 1000);
  PRAX_FillFadeLevelValue(cpvBusLevel, 1000);
  PRAX_FillFadeLevelValue(cpvOutputLevel, 1000);
  PRAX_FillFadeLevelValue(cpvSystemLevel, 1000);
  PRAX_FillFadeLevelValue(cpvAuxOutLevel, 1000);
  for (int b = 0; b < numbuses; b++) PRAX_FillFadeLevelValue(&cpvMatrixLevel[b], 1000);
  for (int a = 0; a < numauxsends; a++) PRAX_FillFadeLevelValue(&cpvAuxLevel[a], 1000);
}

}  // namespace testing
}  // namespace prax

#endif
