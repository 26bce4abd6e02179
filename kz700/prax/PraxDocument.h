// PraxDocument.h: the frame's show document. Cues, cue lists with their entries and subcues
// (mixer parameter settings and externals) live in tables keyed by their 14-bit IDs; the one
// document is reached through gDoc, and with gDoc null every lookup finds nothing and every
// command reports _NoDoc. Plain structures made by the New functions and released by the Free
// functions; the Free functions of entries, subcue entries and external commands first cancel
// whatever a player still has scheduled with them. The reporters at the end raise an alert
// naming the source line and return the status code the command handlers pass on.
#ifndef KZ700_PRAX_PRAXDOCUMENT_H
#define KZ700_PRAX_PRAXDOCUMENT_H

#include "kz700/prax/PraxHashtable.h"
#include "kz700/prax/PraxLists.h"
#include "kz700/prax/PraxMixerParameterQueues.h"

namespace prax {

constexpr int32 kNoID = 0x3fff;
constexpr int32 kDirectID = 0x3ffe;

struct pv44subcueentry {
  int32 subcueID = -1;
  int32 waitTime = 0;
  int32 fadeTime = 0;
  int32 index = 0;
  bool enabled = true;
};

class PV44Cue {
 public:
  PV44Cue(int32 id, bool allowOverlap, bool enabled)
      : id(id), allowOverlap(allowOverlap), enabled(enabled), subcueEntries(7) {}
  ~PV44Cue();
  PV44Cue(const PV44Cue&) = delete;
  PV44Cue& operator=(const PV44Cue&) = delete;

  // PutSubcueEntry: a new entry under entryID, freeing one stored there; false without memory.
  bool PutSubcueEntry(int32 entryID, int32 subcueID, int32 waitTime, int32 fadeTime, int32 index,
                      bool enabled);
  pv44subcueentry* FindEntryByID(int32 entryID);
  void RemoveSubcueEntry(int32 entryID);
  void MakeEmpty();
  // DuplicateCue: an enabled copy without overlap under newID, stored in the document.
  PV44Cue* DuplicateCue(int32 newID) const;

  int32 id;
  bool allowOverlap;
  bool enabled;
  JHashtable subcueEntries;  // entry ID -> pv44subcueentry, insertion order
};

class PV44CueList;

struct pv44cueentry : listelem {
  int32 id = -1;
  int32 index = 0;
  PV44CueList* cueList = nullptr;
  int32 cueID = -1;
  int32 autoCue = 0;        // 0 none, 1 the next entry, n >= 2 the entry at position n - 2
  int32 autoFollowID = -1;  // -1 autoCue applies, 0x3fff none, 0x3ffe the next entry
  uint32 time = 0;
  int32 autoDelay = 0;
  uint8 triggerMode = 0;
  bool deleted = false;
  bool enabled = false;
};

struct pv44entrysortnode : listelem {
  pv44cueentry* entry = nullptr;
};

class PV44CueList {
 public:
  explicit PV44CueList(int32 id) : id(id) {}
  ~PV44CueList();
  PV44CueList(const PV44CueList&) = delete;
  PV44CueList& operator=(const PV44CueList&) = delete;

  pv44cueentry* FindIndexedEntryByID(int32 id, int32* position = nullptr);
  pv44cueentry* EntryAt(int32 position) {
    return static_cast<pv44cueentry*>(LList_Nth(&entries, position));
  }
  int32 Count() const { return entries.count; }
  void RenumberEntries();
  // Kind 0 an insertion at a, 1 a removal at a, 2 a move from a to b.
  void RenumberAutoCues(int kind, int32 a, int32 b);
  void AddTimeNode(pv44cueentry* entry);
  void RmvTimeNode(pv44cueentry* entry);
  void EmptyTimeNodes();
  void RebuildTimeNodes();
  void InsertCue(pv44cueentry* entry, int32 position);
  // InsertCue: nothing (and _AlreadyPresent) when the list holds expectedCount entries already.
  int InsertCue(int32 position, int32 expectedCount, int32 cueID, uint32 time, uint8 triggerMode,
                int32 autoCue, int32 autoDelay);
  int AddCue(int32 position, int32 cueID, uint32 time, uint8 triggerMode, int32 autoCue,
             int32 autoDelay, bool renumberAutoCues);
  void RemoveEntry(pv44cueentry* entry);
  void RemoveFromIndex(pv44cueentry* entry);
  void ClearLastRecalledEntryFromPlayers();
  void Clear();
  // PutExtraEntry: keeps the entry in extraEntries (made on first use); false without memory.
  bool PutExtraEntry(pv44cueentry* entry);
  pv44cueentry* FindExtraEntry(int32 id);

  int32 id;
  LList entries;
  LList timeNodes;
  JHashtable* extraEntries = nullptr;

 private:
  void CorrectPlayersAfterInsert(int32 position);
};

// Subcue kinds (the top bit of type is ignored).
constexpr int32 kSubcueExternals = 18;
constexpr int32 kSubcueSyncMap = 26;
constexpr int32 kSubcueMixer = 27;

struct pv44subcue {
  int32 Kind() const { return type & 0x7fffffff; }
  int32 type = 0;
  int32 id = 0;
  bool enabled = true;
  int32 duration = 0;
};

struct pv44externalcmd : listelem {
  int32 type = 0;
  int32 boxID = 0;
  int32 destBoxID = 0;
  int32 port = 5;
  int32 waitTime = 0;
  int32 duration = 0;
  int32 dataLength = 0;
  int32 shortMessage[6] = {0, 0, 0, 0, 0, 0};
  int32* data = nullptr;
  int32 index = -1;
};

struct PV44ExternalSubcue : pv44subcue {
  ~PV44ExternalSubcue();
  LList commands;
};

struct MixerParameterSubcue : pv44subcue {
  SingleMixerParameterEntryQueue singles{3};
  LinearMixerParameterEntryQueue linears{3};
  PlanarMixerParameterEntryQueue planars{3};
};

class PV44Document {
 public:
  JHashtable subcues{7}, cues{7}, cueLists{7}, sonoplots{7}, trajectories{7}, syncMaps{7};
};

class PV44Sonoplot;
class PV44Trajectory;
class SyncMap;

extern PV44Document* gDoc;
// gAuditionExternal: the audition subcue, kept outside the document.
extern PV44ExternalSubcue* gAuditionExternal;

PV44Document* NewDocument();
PV44Document* FreeDocument(PV44Document* doc);
// PRAX_InitCues: a new document and the audition subcue.
void PRAX_InitCues();
// PRAX_FreeCues: the document and the audition subcue go (process end and tests).
void PRAX_FreeCues();

pv44subcue* Doc_FindSubcueByID(int32 id);
PV44Cue* Doc_FindCueByID(int32 id);
PV44CueList* Doc_FindCueListByID(int32 id);
void Doc_PutSubcueByID(int32 id, pv44subcue* subcue);
void Doc_PutCueByID(int32 id, PV44Cue* cue);
void Doc_PutCueListByID(int32 id, PV44CueList* list);
pv44cueentry* Doc_FindCueEntryByIDChord(uint32 chord);
// The spatial tables and the active sync maps (by group). Putting a map or a trajectory keeps
// the trajectory players off the object that goes and gives the new one to players without.
PV44Sonoplot* Doc_FindSonoplotByID(int32 id);
PV44Trajectory* Doc_FindTrajectoryByID(int32 id);
SyncMap* Doc_FindSyncMapByID(int32 groupID);
void Doc_PutMapByID(int32 id, PV44Sonoplot* map);
void Doc_PutTrajectoryByID(int32 id, PV44Trajectory* trajectory);
void Doc_PutSyncMapByID(int32 groupID, SyncMap* map);
// EntryChord: (list ID << 16) | entry ID, 0x3fff for an entry without a list.
uint32 EntryChord(const pv44cueentry* entry);

PV44Cue* NewCue(int32 id, bool allowOverlap, bool enabled);
PV44CueList* NewCueList(int32 id);
pv44cueentry* NewCueEntry(int32 id);
pv44externalcmd* NewExternalCmd();
pv44subcue* NewSubcue(int32 type, int32 id, uint32 singles, uint32 linears, uint32 planars);
PV44ExternalSubcue* NewExternalSubcue(int32 type, int32 id);
MixerParameterSubcue* NewMixerSubcue(int32 type, int32 id, uint32 singles, uint32 linears,
                                     uint32 planars);
void FreeCue(PV44Cue* cue);
void FreeCueList(PV44CueList* list);
void FreeCueEntry(pv44cueentry* entry);
void FreeSubcueEntry(pv44subcueentry* entry);
void FreeExternalCmd(pv44externalcmd* command);
void FreeSubcue(pv44subcue* subcue);

// ExtCmd_SetType: the type and the short message or data it implies.
void ExtCmd_SetType(pv44externalcmd* command, int32 type);
// ExtCmd_SetData: replaces data by n values; false without memory (the command then has none).
bool ExtCmd_SetData(pv44externalcmd* command, const int32* values, int32 n);

// Document counts: the six tables, then cue list entries, subcue entries and commands.
void Doc_GetCounts(uint32 counts[9]);

// PRAX_MsgAlert: formats into 260 characters and raises the alert.
void PRAX_MsgAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reporters; each returns its code.
enum {
  PRAX_NO_DOC = 10,
  PRAX_SUBCUE_NOT_FOUND = 11,
  PRAX_SUBCUE_ENTRY_NOT_FOUND = 12,
  PRAX_CUE_NOT_FOUND = 13,
  PRAX_CUE_LIST_NOT_FOUND = 14,
  PRAX_CUE_ENTRY_NOT_FOUND = 15,
  PRAX_EXT_CMD_NOT_FOUND = 16,
  PRAX_INDEX_OOR = 17,
  PRAX_SONOPLOT_NOT_FOUND = 18,
  PRAX_TRAJECTORY_NOT_FOUND = 19,
  PRAX_FAILED_TO_CREATE = 20,
  PRAX_TRISET_NOT_FOUND = 21,
  PRAX_SPEAKER_NOT_FOUND = 22,
  PRAX_SPEAKER_WEIGHT_NOT_FOUND = 23,
  PRAX_PLAYER_NOT_FOUND = 24,
  PRAX_END_MARKER_NOT_FOUND = 101,
};
int PRAX_ReportNoDoc(const char* file, int line);
int PRAX_ReportNotFound(int code, int32 id, const char* file, int line);
int PRAX_ReportFailedToCreate(const char* what, const char* file, int line);
int PRAX_ReportAlreadyPresent(const char* what, const char* file, int line);
int PRAX_ReportIndexOOR(const char* file, int line);
int PRAX_ReportEndMarker(const char* file, int line);

#define _NoDoc() ::prax::PRAX_ReportNoDoc(__FILE__, __LINE__)
#define _SubcueNotFound(id) ::prax::PRAX_ReportNotFound(11, (id), __FILE__, __LINE__)
#define _SubcueEntryNotFound(id) ::prax::PRAX_ReportNotFound(12, (id), __FILE__, __LINE__)
#define _CueNotFound(id) ::prax::PRAX_ReportNotFound(13, (id), __FILE__, __LINE__)
#define _CueListNotFound(id) ::prax::PRAX_ReportNotFound(14, (id), __FILE__, __LINE__)
#define _CueEntryNotFound(id) ::prax::PRAX_ReportNotFound(15, (id), __FILE__, __LINE__)
#define _ExtCmdNotFound(id) ::prax::PRAX_ReportNotFound(16, (id), __FILE__, __LINE__)
#define _SonoplotNotFound(id) ::prax::PRAX_ReportNotFound(18, (id), __FILE__, __LINE__)
#define _TrajectoryNotFound(id) ::prax::PRAX_ReportNotFound(19, (id), __FILE__, __LINE__)
#define _TrisetNotFound(id) ::prax::PRAX_ReportNotFound(21, (id), __FILE__, __LINE__)
#define _SpeakerNotFound(id) ::prax::PRAX_ReportNotFound(22, (id), __FILE__, __LINE__)
#define _SpeakerWeightNotFound(id) ::prax::PRAX_ReportNotFound(23, (id), __FILE__, __LINE__)
#define _CueListPlayerNotFound(id) ::prax::PRAX_ReportNotFound(24, (id), __FILE__, __LINE__)
#define _FailedToCreate(what) ::prax::PRAX_ReportFailedToCreate((what), __FILE__, __LINE__)
#define _AlreadyPresent(what) ::prax::PRAX_ReportAlreadyPresent((what), __FILE__, __LINE__)
#define _IndexOOR() ::prax::PRAX_ReportIndexOOR(__FILE__, __LINE__)
#define _EndMarkerNotFound() ::prax::PRAX_ReportEndMarker(__FILE__, __LINE__)

}  // namespace prax

#endif
