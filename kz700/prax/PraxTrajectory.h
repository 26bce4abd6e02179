// PraxTrajectory.h: trajectories and the trajectory players. Every bus has one player that holds
// the position of the bus's source and renders it through up to two maps into the bus's row of
// the bus-to-output matrix. A trajectory is a list of nodes (position, pan between the maps,
// divergence, level, time to the next node); a playing player walks it on every mixer tick.
// Times are hundredths of a mixer tick, 9375 a second; the rate is a percentage. Remaining play
// time above 0 is a limited play, 0 stopped, below 0 endless.
//
// The host view (spaces 3 and 7 of the host protocol) reads and writes a player's fields by
// category; the host protocol subsystem calls PRAX_GetTrajectoryPlayerValue and
// PRAX_SetTrajectoryPlayerValue from its value hub and brings the changed players up to date
// with PRAX_UpdateTrajectoryPlayer when its outermost value batch ends.
#ifndef KZ700_PRAX_PRAXTRAJECTORY_H
#define KZ700_PRAX_PRAXTRAJECTORY_H

#include "kz700/prax/PV44ControlPointSpec.h"
#include "kz700/prax/PraxLists.h"
#include "kz700/prax/PraxSpatial.h"

namespace prax {

struct trajectorynode : listelem {
  float duration = 0;  // time from this node to the next
  float x = 0, y = 0;
  float pan = 0, divergence = 0;
  float level = 1.0f;  // linear gain
};

class PV44Trajectory {
 public:
  explicit PV44Trajectory(uint32 id) : id(id) {}
  ~PV44Trajectory() { MakeEmpty(); }
  PV44Trajectory(const PV44Trajectory&) = delete;
  PV44Trajectory& operator=(const PV44Trajectory&) = delete;

  void MakeEmpty();
  // AddNode: appended when index < 0, else inserted there; 0, or -1 without memory.
  int AddNode(float x, float y, float pan, float divergence, float level, float duration,
              int32 index);
  // SetNode: 0, or -1 when there is no node at the index.
  int SetNode(float x, float y, float pan, float divergence, float level, float duration,
              int32 index);
  void SetNodeLocation(int32 index, float x, float y);
  void SetNodeDuration(int32 index, float duration);
  // DeleteNodes: players standing on a deleted node move on to the node after it.
  void DeleteNodes(int32 first, int32 count);
  trajectorynode* Head() const { return static_cast<trajectorynode*>(nodes.head); }
  trajectorynode* Nth(int32 index) const { return static_cast<trajectorynode*>(LList_Nth(&nodes, index)); }
  int32 Count() const { return nodes.count; }

  uint32 id;
  LList nodes;
  float totalDuration = 0;
};

class PV44TrajectoryPlayer {
 public:
  PV44TrajectoryPlayer() { SetPlayerMatrix(1, 1, 0); }

  void SetPlayerMatrix(float xs, float ys, float rotationDegrees);
  // SetPos: a new position and bases; a running trajectory stops. Renders.
  void SetPos(float px, float py, float pan, float divergence, float level);
  // Start: nothing unless the trajectory has two nodes or more; from its first node. Renders.
  void Start(PV44Trajectory* t, int32 newOwner);
  // StartFromTop: identity transform, the map as both maps, endless play from the first node.
  void StartFromTop(PV44Sonoplot* map, PV44Trajectory* t, int32 newOwner);
  // StartAtOffset: Start, then the offset's worth of play at the player's rate.
  void StartAtOffset(PV44Trajectory* t, float offset, int32 newOwner);
  // Run: one step unless stopped, paused or held.
  void Run(float step);
  void DoUpdate(float step);
  void SpaceOut();
  // RethinkPlayerState: the state rebuilt for the current elapsed time from the first node.
  void RethinkPlayerState();
  void ExpandPendingRepetitions();
  // SetTrajectory: the state rebuilt for a new trajectory without output.
  void SetTrajectory(PV44Trajectory* t);
  PV44Triset* FindTriset(int mapIndex, float px, float py, float weights[3]);
  void ForgetTriset(const PV44Triset* t);
  void ForgetAllDatabaseStructures();
  // Stop: no more play (remaining 0), not paused, no owner.
  void Stop();

  PV44Sonoplot* mapA = nullptr;
  PV44Sonoplot* mapB = nullptr;
  PV44Trajectory* trajectory = nullptr;
  trajectorynode* currentNode = nullptr;
  PV44Triset* trisetA = nullptr;
  PV44Triset* trisetB = nullptr;
  int32 bus = 0;
  float segmentLeft = 0;
  float rate = 100;
  float elapsed = 0;
  float remaining = 0;
  int32 defaultStartPosition = 1;
  int32 defaultPlayTime = 3;
  int32 defaultStartFraction = 1;
  int32 defaultRepetitions = 10003;
  float x = 0, y = 0;
  float panBase = 0.5f;
  float divergenceBase = 0;
  float levelBase = 1.0f;
  float panOffset = 0;
  float divergenceOffset = 0;
  float levelFactor = 1.0f;
  float xScale = 1, yScale = 1;
  float rotation = 0;
  float xOffset = 0, yOffset = 0;
  float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
  bool paused = false;
  bool held = false;
  bool hostFlag = false;
  float pendingRepetitions = -1;
  float pendingStart = -1;
  int32 owner = -1;
  int32 rethinkDepth = 0;

 private:
  void Transform(const trajectorynode* n, float* px, float* py) const;
  void RenderMap(PV44Sonoplot* map, int mapIndex, float weight, float d, float g);
};

// The players, one per bus; null and 0 without a mixer.
extern PV44TrajectoryPlayer* gTrajectoryPlayers;
extern int32 gNumTrajectoryPlayers;

// NewTrajectoryPlayerArray: count players given their bus, the document's first map as map A
// and its first trajectory; null without memory.
PV44TrajectoryPlayer* NewTrajectoryPlayerArray(int32 count);
// PRAX_TrajectoryConfig: the array for numbuses (none for 0); false without memory.
bool PRAX_TrajectoryConfig(int32 buses);
void PRAX_TrajectoryFree();
// TrajectoryPlayerFor: the player of the bus, or null.
PV44TrajectoryPlayer* TrajectoryPlayerFor(int32 bus);

bool PRAX_GetSonoplotNum(int32 bus, float* value, int mapIndex);
void PRAX_SetSonoplotNum(int32 bus, int32 mapID, int mapIndex);
PV44Sonoplot* PRAX_FillSonoplotNum(int32 mapID, int mapIndex);
void PRAX_SetSonoplotRate(int32 bus, float rate);
bool PRAX_GetSonoplotRate(int32 bus, float* value);
// Trajectory_Cancel: stops the players of the range whose owner is the one given (every player
// for a negative owner). The range runs from first for *count buses, to the last bus when count
// is null or not above 0; *count is set to the buses in it.
void Trajectory_Cancel(int32 owner, int32 first, int32* count);
void Trajectory_SetPaused(bool paused, int32 first, int32* count);
// PRAX_RunTrajectoryStep: the mixer tick's step of the bus's player; false (the row then fades
// as usual) when the player is not playing.
bool PRAX_RunTrajectoryStep(int32 bus, int32 elapsedTicks);

// The host view. Space 3 is a player's field by category (index0 the bus); space 7 its four
// host defaults (categories 3 to 6). Get: false for an unreadable point. Set: false when the
// point is unwritable; *changesOutput tells whether the bus must be brought up to date when the
// batch ends. inRecall: a recall's value batch is open; inSubcueReport: a subcue-recalled
// report batch is open; inCapture: a capture read is under way.
bool PRAX_GetTrajectoryPlayerValue(int space, const PV44ControlPointSpec& spec, uint32* value,
                                   bool inCapture);
bool PRAX_SetTrajectoryPlayerValue(int space, const PV44ControlPointSpec& spec, uint32 value,
                                   int32 owner, bool inRecall, bool inSubcueReport,
                                   bool* changesOutput);
// PRAX_UpdateTrajectoryPlayer: DoUpdate(0) on the bus's player.
void PRAX_UpdateTrajectoryPlayer(int32 bus);

// The same in the shape of the host protocol's space handlers: get answers whether the point is
// readable, set whether the write changed the player's output. Space 7 stores the default only
// (the host protocol applies a recalled default to space 3 itself); a capture read is asked of
// IsInCapture and an open subcue-recalled report batch of PRAX_SubcueReportBatchOpen (none
// open while it is null).
bool PRAX_TrajectoryHostGet3(const PV44ControlPointSpec& spec, uint32* value);
bool PRAX_TrajectoryHostSet3(const PV44ControlPointSpec& spec, uint32 value, int32 owner);
bool PRAX_TrajectoryHostGet7(const PV44ControlPointSpec& spec, uint32* value);
bool PRAX_TrajectoryHostSet7(const PV44ControlPointSpec& spec, uint32 value, int32 owner);
extern bool (*PRAX_SubcueReportBatchOpen)();

}  // namespace prax

#endif
