/*
 * Turns the sysex commands for subsystem 125 into an I/O point table and a stub DSP, and sends
 * mixer gains back. Command 5 empties the table, each command 7 adds a point, and command 1
 * derives the mixer's lists with End and then builds the stub, so the order 5, 7, 1 matters. The
 * lists hold pointers into the table itself, so the two are emptied together. A gain dump spans
 * two steps: command 10 sends reply 97 and sets a flag, and the next tick sends the gains and
 * closing reply 98. The handlers share the subsystem record, the current manager pointer and the
 * global stub pointer.
 */
#include "kz700/subsys/DSPSub.h"

#include <math.h>
#include <string.h>

#include <new>

#include "kz700/prax/InitMain.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/SysexFieldReader.h"

DSPPlugInManager* dspplugin_manager = nullptr;
DSPSUB_ParamWriter dspsub_param_writer = nullptr;

// ---- IOPoints ---------------------------------------------------------------------------------

void IOPointDescription_Empty(IOPointDescription* d) {
  // 127 marks an absent byte field and −1 an absent number. A kind of 127 is not below
  // IOPOINT_KINDS, so an empty cell matches no kind test, and a description left with frame 127 is
  // refused by Add.
  d->frame = IOPOINT_NONE;
  d->slot = IOPOINT_NONE;
  d->channel = IOPOINT_NONE;
  d->phantomPower = 0;
  d->attenuationWord = 6;
  d->mode = 0;
  d->kind = IOPOINT_NONE;
  d->subKind = IOPOINT_NONE;
  d->extraByte = IOPOINT_NONE;
  d->value16 = -1;
  d->secondNumber = -1;
  d->number = -1;
  d->listPosition = -1;
  d->threeBytes[0] = IOPOINT_NONE;
  d->threeBytes[1] = IOPOINT_NONE;
  d->threeBytes[2] = 0;
  d->singleByte = IOPOINT_NONE;
  d->bytePair[0] = IOPOINT_NONE;
  d->bytePair[1] = IOPOINT_NONE;
  d->first14 = -1;
  d->second14 = -1;
  d->maxDelay = 0;
}

IOPoints::IOPoints() { Clear(); }

void IOPoints::Start() { Clear(); }

void IOPoints::Clear() {
  // The cells are emptied along with the pointer lists below; resetting just one side would leave
  // lists that point at empty cells, or filled cells that no list knows.
  for (auto& f : table)
    for (auto& s : f)
      for (auto& c : s) IOPointDescription_Empty(&c);
  memset(byKind, 0, sizeof byKind);
  memset(bySecondNumber, 0, sizeof bySecondNumber);
  memset(ioList, 0, sizeof ioList);
  memset(localInputs, 0, sizeof localInputs);
  memset(localOutputs, 0, sizeof localOutputs);
  memset(localAuxOutputs, 0, sizeof localAuxOutputs);
  memset(monoAux, 0, sizeof monoAux);
  memset(localMonoAux, 0, sizeof localMonoAux);
  memset(stereoAux, 0, sizeof stereoAux);
  memset(localStereoAux, 0, sizeof localStereoAux);
  memset(monoPfl, 0, sizeof monoPfl);
  memset(monoAfl, 0, sizeof monoAfl);
  memset(monoPflAfl, 0, sizeof monoPflAfl);
  memset(stereoPfl, 0, sizeof stereoPfl);
  memset(stereoAfl, 0, sizeof stereoAfl);
  memset(stereoPflAfl, 0, sizeof stereoPflAfl);
  for (int i = 0; i < IOPOINT_NUMBERS; i++) {
    monoAuxIndex[i] = -1;
    stereoAuxIndex[i] = -1;
  }
  for (int& i : localStereoAuxIndex) i = -1;
  numIoList = numLocalInputs = numLocalOutputs = numLocalAuxOutputs = 0;
  numMonoAux = numLocalMonoAux = numStereoAux = numLocalStereoAux = 0;
  numMonoPfl = numMonoAfl = numMonoPflAfl = 0;
  numStereoPfl = numStereoAfl = numStereoPflAfl = 0;
  numSoloBusSends = 0;
  // The frame number is sampled here, so a change of PRAX_pretend_frame reaches the table at the
  // next Clear. Add and End both compare against this copy and therefore agree on what is local.
  thisFrame = PRAX_pretend_frame;
  numInputs = numOutputs = numAuxOutputs = 0;
  lowestOutputNumber = 513;
  highestOutputNumber = -1;
  configError = false;
}

// Guards the arrays indexed by point number. A 14-bit number from a message can reach 16383 and an
// empty one is −1; both must stay out of arrays of 512.
static bool InNumbers(int n) { return n >= 0 && n < IOPOINT_NUMBERS; }

// Copies d into its cell and files a pointer to that cell, so the caller's d may go away
// afterwards. Counts and local lists only grow here, also when a cell is defined again, so a fresh
// set of definitions needs Start first.
void IOPoints::Add(const IOPointDescription& d) {
  // These tests keep the write inside the table. A slot of 127 is refused as well, since slots end
  // at 31. The refusal is silent: the caller gets no result.
  if (d.frame == IOPOINT_NONE || d.channel == IOPOINT_NONE || d.frame >= IOPOINT_FRAMES ||
      d.slot >= IOPOINT_SLOTS || d.channel >= IOPOINT_CHANNELS)
    return;
  IOPointDescription* p = &table[d.frame][d.slot][d.channel];
  *p = d;
  const bool local = p->frame == thisFrame;
  // With two points of the same kind and number, the later one takes the entry. End finds aux
  // outputs through byKind[2], so an aux output numbered 512 or more keeps its cell but joins none
  // of the aux lists.
  if (p->kind < IOPOINT_KINDS && InNumbers(p->number)) byKind[p->kind][p->number] = p;
  switch (p->kind) {
    case 1:
      numOutputs++;
      if (local && numLocalOutputs < 64) localOutputs[numLocalOutputs] = p;
      if (local) numLocalOutputs++;
      break;
    case 0:
    case 3:
    case 5:
      // Kind 5 is also filed as kind 0, so a lookup of an input by number finds it; if a kind 0
      // point has the same number, whichever was added last is found.
      if (p->kind == 5 && InNumbers(p->number)) byKind[0][p->number] = p;
      numInputs++;
      if (local && numLocalInputs < 96) localInputs[numLocalInputs] = p;
      if (local) numLocalInputs++;
      if (InNumbers(p->secondNumber)) bySecondNumber[p->secondNumber] = p;
      break;
    default:
      break;
  }
}

namespace {

// The overflow counts of End, in the order they are reported.
enum {
  // These values index both the overflow array in End and kOverflowTexts, so a new entry needs its
  // text at the same position.
  OV_AUX,
  OV_LOCAL_MONO_AUX,
  OV_LOCAL_MONO_PFLAFL,
  OV_LOCAL_MONO_PFL,
  OV_LOCAL_MONO_AFL,
  OV_LOCAL_STEREO_PFLAFL,
  OV_LOCAL_STEREO_PFL,
  OV_LOCAL_STEREO_AFL,
  OV_STEREO_AUX,
  OV_LOCAL_STEREO_AUX,
  OV_LOCAL_AUX,
  OV_COUNT
};

const char* const kOverflowTexts[OV_COUNT] = {
    "Too many aux sends",
    "Too many local mono aux sends",
    "Too many local mono pflafl sends",
    "Too many local mono pfl sends",
    "Too many local mono afl sends",
    "Too many local stereo pflafl sends",
    "Too many local stereo pfl sends",
    "Too many local stereo afl sends",
    "Too many stereo auxsends",
    "Too many local stereo auxsends",
    "Too many local auxsends",
};

// One stereo category: a left half opens a pair, a right half completes it.
struct PairCategory {
  // pairs and count refer to the lists inside IOPoints, while overflow and missingRight last for
  // one run of End. The count moves only when a right half arrives: with a count of 3, Left fills
  // pairs[3] and leaves the count at 3, then Right fills the same entry, answers 3 and makes the
  // count 4.
  IOPointPair* pairs;
  int* count;
  int capacity;
  int overflow;
  bool missingRight;

  // Left: the left half of the next pair; false when the list is full (counted).
  bool Left(IOPointDescription* p) {
    // Set before the capacity test so that left and right still balance when the list is full;
    // otherwise the flag would not follow the halves that are dropped.
    missingRight = true;
    if (*count >= capacity) {
      // Each half counts separately, so a complete 33rd pair adds 2 to the reported count.
      overflow++;
      return false;
    }
    pairs[*count].left = p;
    pairs[*count].right = nullptr;
    return true;
  }
  // Right: completes the open pair and answers its index, −1 when full (counted).
  int Right(IOPointDescription* p) {
    missingRight = false;
    if (*count >= capacity) {
      overflow++;
      return -1;
    }
    pairs[*count].right = p;
    return (*count)++;
  }
};

}  // namespace

// Builds the derived lists in two passes: this frame's cells in slot and channel order, then the
// aux outputs of every frame in number order. It appends to what Clear left empty, so it expects
// one run per Start. Problems are collected and reported together at the end, and any one of them
// discards the whole configuration.
void IOPoints::End() {
  int overflow[OV_COUNT] = {0};
  // A frame number outside 0 to 63 would index past the table. The first pass is then skipped, and
  // in the second no point counts as local.
  if (thisFrame >= 0 && thisFrame < IOPOINT_FRAMES) {
    for (int s = 0; s < IOPOINT_SLOTS; s++) {
      for (int c = 0; c < IOPOINT_CHANNELS; c++) {
        IOPointDescription* p = &table[thisFrame][s][c];
        if (p->kind == 1) {
          if (p->number < lowestOutputNumber) lowestOutputNumber = p->number;
          if (p->number > highestOutputNumber) highestOutputNumber = p->number;
        }
        // Outputs and aux outputs share one list, numbered in the order met: an output on slot 0
        // channel 0 and an aux output on slot 0 channel 3 get positions 0 and 1 if nothing lies
        // between. Points after the 64th keep their position of −1 and raise no error.
        if ((p->kind == 1 || p->kind == 2) && numIoList < 64) {
          p->listPosition = (int16_t)numIoList;
          ioList[numIoList++] = p;
        }
      }
    }
  }
  // The capacity of 32 must match the array sizes in IOPoints, as PairCategory has no other bound.
  PairCategory afl = {stereoAfl, &numStereoAfl, 32, 0, false};
  PairCategory pfl = {stereoPfl, &numStereoPfl, 32, 0, false};
  PairCategory pflAfl = {stereoPflAfl, &numStereoPflAfl, 32, 0, false};
  bool auxMissingRight = false;
  // Number order is what joins stereo halves: a left half waits for the next right half of its
  // category. Aux 10 with sub-kind 2 and aux 11 with sub-kind 3 form a pair; with the sub-kinds
  // swapped they would not.
  for (int n = 0; n < IOPOINT_NUMBERS; n++) {
    IOPointDescription* p = byKind[2][n];
    if (p == nullptr) continue;
    numAuxOutputs++;
    const bool local = p->frame == thisFrame;
    if (local) {
      if (numLocalAuxOutputs < 64)
        localAuxOutputs[numLocalAuxOutputs++] = p;
      else
        overflow[OV_LOCAL_AUX]++;
    }
    const int sk = p->subKind;
    if (local) {
      PairCategory* cat = nullptr;
      bool left = false;
      if (sk == 8 || sk == 16 || sk == 9 || sk == 17) {
        cat = &afl;
        left = sk == 8 || sk == 16;
      } else if (sk == 5 || sk == 6) {
        cat = &pfl;
        left = sk == 5;
      } else if (sk == 11 || sk == 19 || sk == 12 || sk == 20) {
        cat = &pflAfl;
        left = sk == 11 || sk == 19;
      }
      if (cat != nullptr) {
        if (left)
          cat->Left(p);
        else
          cat->Right(p);
        // Counts halves, so a stereo AFL pair adds 2. PFL points are left out, as they are in the
        // mono branch below.
        if (cat != &pfl) numSoloBusSends++;
      }
    } else {
      IOPointDescription** list = nullptr;
      int* count = nullptr;
      int ov = 0;
      if (sk == 7 || sk == 15) {
        list = monoAfl, count = &numMonoAfl, ov = OV_LOCAL_MONO_AFL;
        numSoloBusSends++;
      } else if (sk == 4) {
        list = monoPfl, count = &numMonoPfl, ov = OV_LOCAL_MONO_PFL;
      } else if (sk == 10 || sk == 18) {
        list = monoPflAfl, count = &numMonoPflAfl, ov = OV_LOCAL_MONO_PFLAFL;
        numSoloBusSends++;
      }
      if (list != nullptr) {
        if (*count < 64)
          list[(*count)++] = p;
        else
          overflow[ov]++;
      }
    }
    if (sk == 1) {
      if (numMonoAux < 512) {
        // Maps an aux number to its place in monoAux: if the third mono aux has number 40,
        // monoAuxIndex[40] becomes 2.
        monoAuxIndex[n] = numMonoAux;
        monoAux[numMonoAux++] = p;
      } else {
        overflow[OV_AUX]++;
      }
      if (local) {
        if (numLocalMonoAux < 64)
          localMonoAux[numLocalMonoAux++] = p;
        else
          overflow[OV_LOCAL_MONO_AUX]++;
      }
    } else if (sk == 2) {
      auxMissingRight = true;
      // The left half is stored without moving the count and without noting an overflow. The right
      // half does both, so a stereo pair that does not fit is counted once here, unlike in
      // PairCategory.
      if (numStereoAux < 256) {
        stereoAuxIndex[n] = numStereoAux;
        stereoAux[numStereoAux].left = p;
        stereoAux[numStereoAux].right = nullptr;
      }
      if (local && numLocalStereoAux < 32) {
        localStereoAux[numLocalStereoAux].left = p;
        localStereoAux[numLocalStereoAux].right = nullptr;
      }
    } else if (sk == 3) {
      auxMissingRight = false;
      if (numStereoAux < 256) {
        stereoAuxIndex[n] = numStereoAux;
        stereoAux[numStereoAux].right = p;
        // The index is kept before the count moves on because the local list refers back to it.
        // Both halves share it: if aux 10 and 11 make the fifth pair, stereoAuxIndex is 4 for
        // both.
        const int pair = numStereoAux++;
        if (local) {
          if (numLocalStereoAux < 32) {
            localStereoAux[numLocalStereoAux].right = p;
            localStereoAuxIndex[numLocalStereoAux++] = pair;
          } else {
            overflow[OV_LOCAL_STEREO_AUX]++;
          }
        }
      } else {
        overflow[OV_STEREO_AUX]++;
      }
    }
  }
  overflow[OV_LOCAL_STEREO_AFL] += afl.overflow;
  overflow[OV_LOCAL_STEREO_PFL] += pfl.overflow;
  overflow[OV_LOCAL_STEREO_PFLAFL] += pflAfl.overflow;

  bool bad = false;
  for (int i = 0; i < OV_COUNT; i++) {
    if (overflow[i] == 0) continue;
    SYSSUB_MsgAlertPrint("&[ERROR] %s. Count: %d", kOverflowTexts[i], overflow[i]);
    bad = true;
  }
  const struct {
    bool missing;
    const char* text;
  } missing[] = {{auxMissingRight, "&e[ERROR] missing Aux Out Right"},
                 {pfl.missingRight, "&e[ERROR] missing Aux Out PFL Right"},
                 {afl.missingRight, "&e[ERROR] missing Aux Out AFL Right"},
                 {pflAfl.missingRight, "&e[ERROR] missing Aux Out PFL/AFL Right"}};
  for (const auto& m : missing) {
    if (!m.missing) continue;
    SYSSUB_MsgAlert(m.text);
    bad = true;
  }
  // Clear must come before configError is set, because it resets that flag. The table is then
  // empty, with the flag as the lasting trace of the failure.
  if (bad) {
    SYSSUB_MsgAlert("&e[ERROR] Please fix mixer configuration");
    Clear();
    configError = true;
  }
}

// The table alone has 64·32·32 = 65536 descriptions, about 2 MB at 32 bytes each, so an IOPoints
// belongs on the heap rather than on a stack.
IOPoints* IOPoints_Create() { return new (std::nothrow) IOPoints; }

void IOPoints_Free(IOPoints* points) { delete points; }

// ---- Stub DSP ---------------------------------------------------------------------------------

static MIDISubSystemManager* s_mgr = nullptr;

// The 10-byte 125/96 reply for one gain, and its alert.
void DSPSUB_SendGain(int column, int type, int row, float gain) {
  // The alert goes out even without a manager; just the reply needs one. It shows channels counted
  // from 1 while the reply counts from 0. fabs drops the sign, so a gain of 0.5 or −0.5 reads
  // about −6.02 db and the sign survives only in the reply's bits.
  SYSSUB_MsgAlertPrint("in %d  %s %d  gain=%f db", column + 1, type == 2 ? "Aux" : "Out", row + 1,
                       20.0 * log10(fabs((double)gain)));
  if (s_mgr == nullptr) return;
  uint32_t bits;
  // Copying the bytes is the well-defined way to read a float's bit pattern; a pointer cast would
  // break the aliasing rules.
  memcpy(&bits, &gain, sizeof bits);
  // Sysex data bytes must keep their top bit clear, so values are cut into 7-bit groups, lowest
  // first. Column 300 becomes 44, 2. A gain of 1.0 has the bits 0x3F800000 and becomes 00 00 00 7C
  // 03; the fifth group carries the remaining 4 bits.
  const uint8_t d[10] = {(uint8_t)(column & 0x7F),
                         (uint8_t)((column >> 7) & 0x7F),
                         (uint8_t)type,
                         (uint8_t)(row & 0x7F),
                         (uint8_t)((row >> 7) & 0x7F),
                         (uint8_t)(bits & 0x7F),
                         (uint8_t)((bits >> 7) & 0x7F),
                         (uint8_t)((bits >> 14) & 0x7F),
                         (uint8_t)((bits >> 21) & 0x7F),
                         (uint8_t)((bits >> 28) & 0x7F)};
  MIDISysEx reply;
  MIDISubSystemManager_FormReply(s_mgr, &reply, 125, 96, 10, d);
  MIDISubSystemManager_Send(s_mgr, &reply);
}

static void SendEmptyReply(int command) {
  if (s_mgr == nullptr) return;
  MIDISysEx reply;
  MIDISubSystemManager_FormReply(s_mgr, &reply, 125, command, 0, nullptr);
  MIDISubSystemManager_Send(s_mgr, &reply);
}

// The limit of 0.0001 is −80 dB. Besides keeping a dump short, it keeps zero away from the
// logarithm in DSPSUB_SendGain. Negative gains pass by their magnitude.
static bool Audible(float g) { return fabsf(g) > 0.0001f; }

void DSPPlugInManagerGainList::Dump() const {
  // Clamps the count to 0 to 400, the size of the list's arrays, so an odd count cannot make the
  // loop read beyond them.
  const int n = count < 0 ? 0 : (count > DSP_MATRIX_COLUMNS ? DSP_MATRIX_COLUMNS : count);
  for (int i = 0; i < n; i++)
    if (Audible(gain[i])) DSPSUB_SendGain(inputIndex, channelType, outputIndex[i], gain[i]);
}

DSPPlugInManagerFake::DSPPlugInManagerFake(IOPoints* p) : points(p) {
  // Memory from new is not zeroed here, and a dump before the mixer writes its gains would
  // otherwise send garbage.
  memset(matrix, 0, sizeof matrix);
}

DSPPlugInManagerFake::~DSPPlugInManagerFake() {
  // Clears the global pointer so that nobody reaches a deleted stub. The comparison leaves the
  // pointer alone when it refers to another object.
  if (dspplugin_manager == this) dspplugin_manager = nullptr;
}

// Answers a pending dump in one go: up to 32·400 = 12800 gains with rows as outputs and columns as
// inputs, then the closing reply 98. The flag is dropped last, so one request gives one dump.
void DSPPlugInManagerFake::Tick() {
  if (!gainDumpRequested) return;
  for (int r = 0; r < DSP_MATRIX_ROWS; r++)
    for (int c = 0; c < DSP_MATRIX_COLUMNS; c++)
      if (Audible(matrix[r][c])) DSPSUB_SendGain(c, 1, r, matrix[r][c]);
  SendEmptyReply(98);
  gainDumpRequested = false;
}

// Nothing is stored. A list is reported if it arrives between command 10 and the tick that ends
// the dump; at other times it is ignored.
void DSPPlugInManagerFake::GainrixerSetGainList(const DSPPlugInManagerGainList* list) {
  if (gainDumpRequested && list != nullptr) list->Dump();
}

// Hands out the live row, so gains written through the pointer are what Tick later reads. The
// pointer dies with the stub, which command 1 replaces, so callers must fetch it again after that.
float* DSPPlugInManagerFake::GainrixerGetMatrixLocation(int, int row) {
  if (row < 0 || row >= DSP_MATRIX_ROWS) return nullptr;
  return matrix[row];
}

DSPPlugInManager* DSPPlugInManager_Create(IOPoints* points) {
  // Deleting first also nulls the global pointer through the destructor, so the old stub is gone
  // before its successor takes the pointer.
  DSPPlugInManager_Delete();
  dspplugin_manager = new (std::nothrow) DSPPlugInManagerFake(points);
  return dspplugin_manager;
}

// Deleting null does nothing, so a call without a stub is fine, and the destructor resets the
// global pointer.
void DSPPlugInManager_Delete() { delete dspplugin_manager; }

void DSPPlugInManager_EnableAudio() {}
void DSPPlugInManager_DisableAudio() {}
void DSPSUB_SetRelayToTurnOn() {}

bool DSPSUB_HasStubDSP() { return dspplugin_manager != nullptr; }
int DSPSUB_StubDSPStatus() { return dspplugin_manager != nullptr ? dspplugin_manager->status : 0; }
void DSPSUB_TickStubDSP() {
  if (dspplugin_manager == nullptr) return;
  dspplugin_manager->MakeLowLevelTable();
  dspplugin_manager->Tick();
}

// ---- The DSP subsystem ------------------------------------------------------------------------

struct DSPSubRecord {
  // Must stay the first member: DSPSUB_Sysex receives a pointer to it and casts that back to the
  // whole record, which works only at offset 0.
  MIDISubSystem sub;
  MIDISubSystemManager* mgr;
  bool pluginListEnded;
  IOPoints* points;
};

static DSPSubRecord dspsub_record;

IOPoints* DSPSUB_IOPoints() { return dspsub_record.points; }

// Decodes one command 7 message and adds the point. The last two bytes are the checksum and F7, so
// a field at index i needs a length of at least i + 3: sub-kind at 26 needs 29, mode at 28 needs
// 31, and the delay ending at 31 needs 34. Shorter messages get defaults for the missing fields.
static int DefineIOPoint(IOPoints* points, const MIDISysEx* sysex) {
  const int len = sysex->length;
  if (len < 28 || len > 35) {
    SYSSUB_MsgAlertPrint("&c[ERROR] IO Point configuration A is len %d", len);
    return MIDISUB_BAD_LENGTH;
  }
  const uint8_t* b = sysex->data;
  IOPointDescription d;
  IOPointDescription_Empty(&d);
  d.frame = b[6];
  d.slot = b[7];
  d.channel = b[8];
  // Two 7-bit bytes, low one first: 44 and 2 give 44 + 2·128 = 300.
  d.secondNumber = (int16_t)((b[9] & 0x7F) | ((b[10] & 0x7F) << 7));
  d.kind = b[11];
  // Codes 0, 1 and 2 become 6, 16 and 26; an unknown code falls back to 6, the value of an empty
  // point.
  d.attenuationWord = b[12] == 2 ? 26 : (b[12] == 1 ? 16 : 6);
  d.number = (int16_t)((b[13] & 0x7F) | ((b[14] & 0x7F) << 7));
  d.value16 = b[15];
  d.threeBytes[0] = b[16];
  d.threeBytes[1] = b[17];
  d.threeBytes[2] = b[18];
  d.first14 = (int16_t)((b[19] & 0x7F) | ((b[20] & 0x7F) << 7));
  d.singleByte = b[21];
  d.second14 = (int16_t)((b[22] & 0x7F) | ((b[23] & 0x7F) << 7));
  d.bytePair[0] = b[24];
  d.bytePair[1] = b[25];
  d.subKind = len > 28 ? b[26] : IOPOINT_NONE;
  // A mode above 2 is limited to 2, so 5 becomes 2. A message too short to carry one gets 1, not
  // the 0 of an empty cell.
  d.mode = len > 30 ? (b[28] > 2 ? 2 : b[28]) : 1;
  d.extraByte = len >= 32 ? b[29] : IOPOINT_NONE;
  d.maxDelay = len >= 34 ? (int16_t)((b[30] & 0x7F) | ((b[31] & 0x7F) << 7)) : 0;
  d.phantomPower = 0;
  d.listPosition = -1;
  // The answer is the same whether or not Add accepts the position, so a point outside the table
  // is still acknowledged.
  if (points != nullptr) points->Add(d);
  return MIDISUB_DONE;
}

// Links channels a and b by writing each one's number plus 1 into the other's entry, then gives
// both the same value, for units 0 and 1. With type 1, a = 4 and b = 5, category 42 gets 6 at
// index 4 and 5 at index 5, and category 45 gets the value at both.
static int CompressorPair(const MIDISysEx* sysex) {
  if (dspplugin_manager == nullptr) return MIDISUB_BAD_LENGTH;
  SysexFieldReader r(*sysex);
  if (r.Byte(6) <= 5) return MIDISUB_UNKNOWN_COMMAND;
  const int type = r.Byte(7);
  const int a = (int)r.Value7(8, 2);
  const int b = (int)r.Value7(10, 2);
  const int value = r.Byte(12);
  if (!r.Ok()) return MIDISUB_UNKNOWN_COMMAND;
  if (type > 2) {
    SYSSUB_MsgAlertPrint("DSPSUB_CMD_SET_COMPRESSOR_PAIR: Invalid channel type %d!\n", type);
    return MIDISUB_UNKNOWN_COMMAND;
  }
  if (dspsub_param_writer == nullptr) return MIDISUB_UNKNOWN_COMMAND;
  bool set = false;
  for (int unit = 0; unit < 2; unit++) {
    // The |= operator does not short-circuit, so all eight writes are tried even after one
    // succeeds. The command counts as done when at least one was accepted.
    set |= dspsub_param_writer(6, 41 + type, a, unit, b + 1) == 0;
    set |= dspsub_param_writer(6, 41 + type, b, unit, a + 1) == 0;
    set |= dspsub_param_writer(6, 44 + type, a, unit, value) == 0;
    set |= dspsub_param_writer(6, 44 + type, b, unit, value) == 0;
  }
  return set ? MIDISUB_DONE : MIDISUB_UNKNOWN_COMMAND;
}

static int DSPSUB_Sysex(MIDISubSystem* sub, MIDISubSystemManager* mgr, MIDISysEx* sysex, int) {
  DSPSubRecord* rec = reinterpret_cast<DSPSubRecord*>(sub);
  // The command is byte 5, so a shorter message has none to read.
  if (sysex->length < 6) return MIDISUB_BAD_LENGTH;
  // Replies go out through s_mgr, so it follows the manager that delivered the latest command,
  // including for a dump sent later from a tick.
  s_mgr = mgr;
  switch (sysex->data[5]) {
    case 0:
      SYSSUB_MsgDbgPrint(2, "Start Plugin List");
      return MIDISUB_DONE;
    case 1:
      SYSSUB_MsgDbgPrint(2, "End Plugin List");
      rec->pluginListEnded = true;
      // End runs first so that the stub is created over finished lists. The new stub starts with a
      // zero matrix and no pending dump, even if End rejected the configuration.
      if (rec->points != nullptr) rec->points->End();
      DSPPlugInManager_Create(rec->points);
      return MIDISUB_DONE;
    case 2:
      return MIDISUB_DONE;
    case 3:
    case 4:
    case 8:
    case 9:
      // These commands change nothing here; the answer just tells whether command 1 has already
      // built a stub.
      return dspplugin_manager != nullptr ? MIDISUB_DONE : MIDISUB_UNKNOWN_COMMAND;
    case 5:
      SYSSUB_MsgDbgPrint(2, "Start IOPoint");
      {
        const int32_t none[15] = {0};
        // The mixer is released and configured with zeros before Start empties the table, since
        // the mixer engine reads the table's lists. Keep this order.
        prax::PRAX_MixerFree();
        prax::PRAX_MixerClear();
        prax::PRAX_MixerConfig(none);
      }
      if (rec->points != nullptr) rec->points->Start();
      return MIDISUB_DONE;
    case 6:
      SYSSUB_MsgDbgPrint(2, "End IOPoint");
      return MIDISUB_DONE;
    case 7:
      return DefineIOPoint(rec->points, sysex);
    case 10:
      SYSSUB_MsgAlert("Dump Matrix:");
      // Tested before reply 97 goes out: without a stub no tick would follow with 98, and the
      // receiver would see a dump that opens but does not end.
      if (dspplugin_manager == nullptr) return MIDISUB_BAD_LENGTH;
      SendEmptyReply(97);
      dspplugin_manager->TriggerGainrixerDump();
      return MIDISUB_DONE;
    case 12:
      return CompressorPair(sysex);
    default:
      return MIDISUB_UNKNOWN_COMMAND;
  }
}

static void DSPSUB_Poll(MIDISubSystem*, MIDISubSystemManager*) {}

bool DSPSUB_Init(MIDISubSystemManager* mgr, IOPoints* points) {
  // The record is static because its address is handed to the manager, and it is filled in before
  // Add passes that address on. It keeps points without owning it; the caller still has to free
  // the table.
  dspsub_record = DSPSubRecord();
  dspsub_record.sub.sysexHandler = DSPSUB_Sysex;
  dspsub_record.sub.pollHandler = DSPSUB_Poll;
  dspsub_record.sub.first = 125;
  dspsub_record.sub.last = 125;
  dspsub_record.sub.version = "0.1";
  dspsub_record.mgr = mgr;
  dspsub_record.points = points;
  s_mgr = mgr;
  if (points != nullptr) points->Start();
  return MIDISubSystemManager_Add(mgr, &dspsub_record.sub, "DSPSUB");
}
