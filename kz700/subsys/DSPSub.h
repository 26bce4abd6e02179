// DSPSub.h: the DSP subsystem (number 125), the frame's I/O point table and the stub DSP that
// stands in for the plug-in manager. The servers define the frame's I/O points (commands 5, 7,
// then 1); the end of the plug-in list builds the stub DSP, which holds the mixer's gain matrix
// and answers every DSP query with neutral values.
#ifndef KZ700_SUBSYS_DSPSUB_H
#define KZ700_SUBSYS_DSPSUB_H

#include <stdint.h>

struct MIDISubSystemManager;

// IOPointChannelType: the kind of an I/O point (3 to 6 are further kinds; 3 and 5 count as
// inputs).
enum IOPointChannelType { IOPOINT_INPUT = 0, IOPOINT_OUTPUT = 1, IOPOINT_AUX_OUTPUT = 2 };

constexpr int IOPOINT_FRAMES = 64;
constexpr int IOPOINT_SLOTS = 32;
constexpr int IOPOINT_CHANNELS = 32;
constexpr int IOPOINT_KINDS = 7;
constexpr int IOPOINT_NUMBERS = 512;
constexpr int IOPOINT_NONE = 127;

// IOPointDescription: one I/O point; an empty slot holds the values of IOPointDescription_Empty.
struct IOPointDescription {
  uint8_t frame;
  uint8_t slot;
  uint8_t channel;
  uint8_t phantomPower;
  int32_t attenuationWord;
  uint8_t mode;
  uint8_t kind;
  uint8_t subKind;  // IOPointSubType
  uint8_t extraByte;
  int16_t value16;
  int16_t secondNumber;
  int16_t number;
  int16_t listPosition;
  uint8_t threeBytes[3];
  uint8_t singleByte;
  uint8_t bytePair[2];
  int16_t first14;
  int16_t second14;
  int16_t maxDelay;
};

void IOPointDescription_Empty(IOPointDescription* d);

// A stereo pair of points (left, right); null halves are missing.
struct IOPointPair {
  IOPointDescription* left;
  IOPointDescription* right;
};

// IOPoints: the frame's I/O point table and the lists that the mixer engine reads.
struct IOPoints {
  IOPoints();
  void Start();
  void Add(const IOPointDescription& d);
  void End();
  void Clear();
  void SendSimplePacket() {}
  void GenerateMeteringConfig() {}
  int GenerateMeteringConfigPacket() { return 0; }
  void LinkInputTrimsToMeterPlugIns() {}
  void LogAudioCorruptedErrors() {}

  IOPointDescription table[IOPOINT_FRAMES][IOPOINT_SLOTS][IOPOINT_CHANNELS];
  IOPointDescription* byKind[IOPOINT_KINDS][IOPOINT_NUMBERS];
  IOPointDescription* bySecondNumber[IOPOINT_NUMBERS];
  IOPointDescription* ioList[64];
  int numIoList;
  IOPointDescription* localInputs[96];  // kinds 0, 3 and 5 of this frame
  int numLocalInputs;
  IOPointDescription* localOutputs[64];  // kind 1 of this frame
  int numLocalOutputs;
  IOPointDescription* localAuxOutputs[64];  // kind 2 of this frame
  int numLocalAuxOutputs;
  IOPointDescription* monoAux[512];
  int numMonoAux;
  int monoAuxIndex[IOPOINT_NUMBERS];  // −1 none
  IOPointDescription* localMonoAux[64];
  int numLocalMonoAux;
  IOPointPair stereoAux[256];
  int numStereoAux;
  int stereoAuxIndex[IOPOINT_NUMBERS];  // pair index by number, −1 none
  IOPointPair localStereoAux[32];
  int localStereoAuxIndex[32];
  int numLocalStereoAux;
  IOPointDescription* monoPfl[64];
  int numMonoPfl;
  IOPointDescription* monoAfl[64];
  int numMonoAfl;
  IOPointDescription* monoPflAfl[64];
  int numMonoPflAfl;
  IOPointPair stereoPfl[32];
  int numStereoPfl;
  IOPointPair stereoAfl[32];
  int numStereoAfl;
  IOPointPair stereoPflAfl[32];
  int numStereoPflAfl;
  int numSoloBusSends;
  int thisFrame;
  int numInputs;  // kinds 0, 3 and 5 over all frames
  int numOutputs;
  int numAuxOutputs;
  int lowestOutputNumber;   // 513 when none
  int highestOutputNumber;  // −1 when none
  bool configError;
};

// IOPoints_Create: an empty table (new, no-throw), null when memory runs out. IOPoints_Free.
IOPoints* IOPoints_Create();
void IOPoints_Free(IOPoints* points);

constexpr int DSP_MATRIX_ROWS = 32;
constexpr int DSP_MATRIX_COLUMNS = 400;

// DSPPlugInManagerGainList: one input's gains towards a list of outputs or aux outputs.
struct DSPPlugInManagerGainList {
  int count;
  int spare;
  int channelType;  // 2 aux output, else output
  int inputIndex;
  int outputIndex[DSP_MATRIX_COLUMNS];
  float gain[DSP_MATRIX_COLUMNS];
  // Dump: alerts and sends the 125/96 reply for every entry whose gain is not about 0.
  void Dump() const;
};

// DSPEqBandDescription: what the DSP receives for one EQ band (gain linear, frequency in half
// hertz, Q as a factor).
struct DSPEqBandDescription {
  bool bypassed;
  float gain;
  float frequency;
  float q;
  int type;
  int spare[3];
};

// DSPPlugInManager: the plug-in manager's interface.
class DSPPlugInManager {
 public:
  virtual ~DSPPlugInManager() {}
  virtual void StartPluginList() = 0;
  virtual void EndPluginList() = 0;
  virtual int AddPlugin(const void* info) = 0;
  virtual void AutoCreatePlugins() = 0;
  virtual void TriggerGainrixerDump() = 0;
  virtual void TriggerAMBRDump() = 0;
  virtual void Tick() = 0;
  virtual int MakeLowLevelTable() = 0;
  virtual int GetLocalSubChainIDFromChannel(int type, int channel) = 0;
  virtual int SetEq(int type, int channel, int band, const DSPEqBandDescription* desc) = 0;
  virtual int GetEq(int type, int channel, int band, int param) = 0;
  virtual int SetEqChannelBypass(int type, int channel, int on) = 0;
  virtual int GetEqChannelBypass(int type, int channel) = 0;
  virtual int SetCobranetBank(int bank, int value) = 0;
  virtual int GetCobranetBank(int bank) = 0;
  virtual int SetDelay(int type, int channel, int delay) = 0;
  virtual int GetDelay(int type, int channel) = 0;
  virtual int GetClipIndicatorValue(int type, int channel, int* flag) = 0;
  virtual void ClearClipIndicatorValue(int type, int channel) = 0;
  virtual int GetPeak(int type, int channel, float* peak, int n) = 0;
  virtual float GetCardPeak(int card, int n) = 0;
  virtual int GainrixerSetGain(int type, int row, int column, float gain) = 0;
  virtual int GainrixerGetGain(int type, int row, int column) = 0;
  virtual void GainrixerSetGainList(const DSPPlugInManagerGainList* list) = 0;
  virtual int SetDynamicsParameter(int type, int unit, int channel, int param, float value) = 0;
  virtual int GetDynamicsParameter(int type, int channel, int unit, int param) = 0;
  virtual int SetParameter(int plugin, int param, int value) = 0;
  virtual int GetParameter(int plugin, int param) = 0;
  virtual void PrintParams() = 0;
  virtual void PatchInputChannel(int input, int channel) = 0;
  virtual float* GainrixerGetMatrixLocation(int type, int row) = 0;
  virtual float* GainrixerGetPointsLocation() = 0;
  virtual void GainrixerSetNumberOfPoints(int n) = 0;

  int lowLevelFadeBlocks = 64;
  int status = 0;
  int mask = 0xFFFFFF;
  int reserved[3] = {127, 127, 127};
  bool dumpRequested = false;
};

// DSPPlugInManagerFake: the stub DSP; at most one exists (dspplugin_manager).
class DSPPlugInManagerFake : public DSPPlugInManager {
 public:
  explicit DSPPlugInManagerFake(IOPoints* points);
  ~DSPPlugInManagerFake() override;
  void StartPluginList() override {}
  void EndPluginList() override {}
  int AddPlugin(const void*) override { return 0; }
  void AutoCreatePlugins() override {}
  void TriggerGainrixerDump() override { gainDumpRequested = true; }
  void TriggerAMBRDump() override {}
  void Tick() override;
  int MakeLowLevelTable() override { return 1; }
  int GetLocalSubChainIDFromChannel(int, int) override { return -1; }
  int SetEq(int, int, int, const DSPEqBandDescription*) override { return 0; }
  int GetEq(int, int, int, int) override { return 0; }
  int SetEqChannelBypass(int, int, int) override { return 0; }
  int GetEqChannelBypass(int, int) override { return 0; }
  int SetCobranetBank(int, int) override { return 0; }
  int GetCobranetBank(int) override { return 0; }
  int SetDelay(int, int, int) override { return 0; }
  int GetDelay(int, int) override { return 0; }
  int GetClipIndicatorValue(int, int, int*) override { return 0; }
  void ClearClipIndicatorValue(int, int) override {}
  int GetPeak(int, int, float* peak, int) override {
    if (peak != nullptr) *peak = 0;
    return 0;
  }
  float GetCardPeak(int, int) override { return 0.0f; }
  int GainrixerSetGain(int, int, int, float) override { return 0; }
  int GainrixerGetGain(int, int, int) override { return 0; }
  void GainrixerSetGainList(const DSPPlugInManagerGainList* list) override;
  int SetDynamicsParameter(int, int, int, int, float) override { return 0; }
  int GetDynamicsParameter(int, int, int, int) override { return 0; }
  int SetParameter(int, int, int) override { return 0; }
  int GetParameter(int, int) override { return 0; }
  void PrintParams() override {}
  void PatchInputChannel(int, int) override {}
  // GainrixerGetMatrixLocation: row `row` of the gain matrix (400 floats), null outside 0..31.
  float* GainrixerGetMatrixLocation(int type, int row) override;
  float* GainrixerGetPointsLocation() override { return nullptr; }
  void GainrixerSetNumberOfPoints(int) override {}

  IOPoints* points;
  bool gainDumpRequested = false;
  float matrix[DSP_MATRIX_ROWS][DSP_MATRIX_COLUMNS];
};

extern DSPPlugInManager* dspplugin_manager;

// DSPPlugInManager_Create: makes the stub DSP (deleting the previous one); null without memory.
DSPPlugInManager* DSPPlugInManager_Create(IOPoints* points);
// DSPPlugInManager_Delete: deletes the stub DSP, if any.
void DSPPlugInManager_Delete();
void DSPPlugInManager_EnableAudio();
void DSPPlugInManager_DisableAudio();
void DSPSUB_SetRelayToTurnOn();

// DSPSUB_SendGain: alerts one gain ("in %d  %s %d  gain=%f db") and sends its 10-byte 125/96
// reply (input, channel type, channel, the float's 32 bits).
void DSPSUB_SendGain(int input, int type, int channel, float gain);

// DSPSUB_HasStubDSP: true when the stub DSP exists.
bool DSPSUB_HasStubDSP();
// DSPSUB_StubDSPStatus: the stub DSP's status value (0 without one).
int DSPSUB_StubDSPStatus();
// DSPSUB_TickStubDSP: the stub DSP's low-level table and tick, when it exists.
void DSPSUB_TickStubDSP();

// The parameter writer the compressor-pair command writes through: (space, category, first
// index, second index, value) → 0 when written. Null until the parameter writer is installed;
// then nothing is set and the command answers 126.
typedef int (*DSPSUB_ParamWriter)(int space, int category, int index1, int index2, int value);
extern DSPSUB_ParamWriter dspsub_param_writer;

// DSPSUB_Init: registers "DSPSUB" version "0.1", number 125, over points (cleared); false when
// registration fails.
bool DSPSUB_Init(MIDISubSystemManager* mgr, IOPoints* points);
// DSPSUB_IOPoints: the table the subsystem fills (null before DSPSUB_Init).
IOPoints* DSPSUB_IOPoints();

#endif
