// The sysex session's spatial messages: maps with their nodes, links and triangle sets, and
// trajectories with their nodes, in the frames' spatial subsystem.
#include <cmath>

#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoTrajectory.h"
#include "app/db/VexoTriset.h"
#include "app/kz700/FaderLaw.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::Message;
using korvel::uint64;

namespace {

// The spatial subsystem's commands.
constexpr uint8 kNewTrajectory = 0;
constexpr uint8 kNewSonoplot = 1;
constexpr uint8 kNewSpaceNode = 2;
constexpr uint8 kNewTriset = 3;
constexpr uint8 kInsertTrajectoryNode = 4;
constexpr uint8 kDeleteSonoplot = 5;
constexpr uint8 kDeleteSpaceNode = 6;
constexpr uint8 kDeleteTriset = 7;
constexpr uint8 kDeleteTrajectoryNodes = 8;
constexpr uint8 kNewVirtualLink = 13;
constexpr uint8 kNewDerivedLink = 14;
constexpr uint8 kMakeTrajectoryEmpty = 22;
constexpr uint8 kDeleteTrajectory = 29;
constexpr uint8 kReplaceTrajectoryNode = 35;
constexpr uint8 kUpdateSpaceNode = 36;
constexpr uint8 kRemoveSpaceLink = 37;

// The link type that the frames keep as a derived link.
constexpr int32 kDerivedLinkType = 1;

// The largest value that fits the three 7-bit groups a coordinate is written in: 2097151, which
// stands for 1097.151.
constexpr double kCoordinateLimit = (1 << 21) - 1;
constexpr uint32 kFourteenBits = 0x3FFF;

// Keeps the bits of a negative ID. An output of -1, cast the same way further down, ends up as
// 0x7F 0x7F once the field is cut to 14 bits.
uint32 Id(int32 id) { return static_cast<uint32>(id); }

}  // namespace

// Moves the origin by 1000 and counts in thousandths, so that negative positions fit an unsigned
// field: -12.5 becomes 987.5 * 1000 = 987500. Values are held at both ends before the cast,
// because converting a double outside the target's range is undefined.
uint32 SpatialCoordinate(float value) {
  const double scaled = std::trunc((static_cast<double>(value) + 1000.0) * 1000.0);
  // Written as a negated comparison so that a value that is not a number, for which every
  // comparison is false, also gives 0.
  if (!(scaled > 0.0)) return 0;
  return static_cast<uint32>((scaled > kCoordinateLimit) ? kCoordinateLimit : scaled);
}

// Maps -1 to 0 and 0 to 8192. A value of 1 would give 16384, one more than 14 bits hold, so it
// becomes 16383. The same 16383 stands for everything out of range on either side and for a value
// that is not a number: -1.5 gives 16383, not 0.
uint32 SpatialPanValue(float value) {
  const double scaled = std::trunc((static_cast<double>(value) + 1.0) * 8192.0);
  if (!(scaled >= 0.0 && scaled <= kFourteenBits)) return kFourteenBits;
  return static_cast<uint32>(scaled);
}

// Sends the level as the fader position that the shared fader law gives for it: 0 dB is 760, +10
// dB is 1000 and -90 dB is 0, as the conversion test expects.
uint32 SpatialLevel(float dB) { return static_cast<uint32>(ConvertDBtoMM(dB, true)) & 0xFFFF; }

// Counts hundredths, rounded half away from zero, held to 16 signed bits and returned in two's
// complement: 0.125 gives 13, and -0.5 gives -50, which is 0xFFCE.
uint32 SpatialWeight(float value) {
  const double scaled = std::round(static_cast<double>(value) * 100.0);
  // Needed before the limits below: both of their comparisons are false for a value that is not a
  // number, so it would reach the cast unchanged.
  if (std::isnan(scaled)) return 0;
  const double held = (scaled < -32768.0) ? -32768.0 : (scaled > 32767.0) ? 32767.0 : scaled;
  // The cast goes through int32 because converting a negative double straight to an unsigned type
  // is undefined.
  return static_cast<uint32>(static_cast<int32>(held)) & 0xFFFF;
}

// Multiplies by 9.375 and drops the fraction: 1000 gives 9375 and 1 gives 9. Negative values and
// values that are not numbers give 0, and infinity is caught by the 32-bit cap.
uint64 SpatialDuration(float value) {
  const double ticks = std::trunc(static_cast<double>(value) * 9.375);
  if (!(ticks > 0.0)) return 0;
  return (ticks >= 4294967295.0) ? 0xFFFFFFFFull : static_cast<uint64>(ticks);
}

// The archive is ignored and the ID alone is sent. A trajectory's nodes follow through the node
// methods.
void SysexKZ700CueProjectSession::SendNewTrajectory(int32 trajectory, const Message&) {
  SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kNewTrajectory, {Id(trajectory)});
}

// A null archive means removal throughout these methods. A changed trajectory sends nothing, as
// this message could carry no more than the ID.
void SysexKZ700CueProjectSession::SendUpdateTrajectory(int32 trajectory, const Message* msg) {
  if (msg == nullptr) SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kDeleteTrajectory, {Id(trajectory)});
}

void SysexKZ700CueProjectSession::SendClearTrajectory(int32 trajectory) {
  SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kMakeTrajectoryEmpty, {Id(trajectory)});
}

// Appends the 23 bytes shared by insert and replace: a zero byte, x and y in three groups each,
// pan, divergence and level in two each, then duration and position in five each. A null archive
// leaves the node at its defaults. On an error the sysex is left half written and the caller must
// drop it.
status_t SysexKZ700CueProjectSession::AddTrajectoryNodeData(LegacySysex& sysex, const Message* msg,
                                                            uint32 position) const {
  VexoTrajectoryNode node;
  if (msg != nullptr) node = Restored<VexoTrajectoryNode>(*msg);
  const korvel::Point& p = node.GetPosition();
  if (sysex.PutByte(0) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sysex, SpatialCoordinate(p.x()), 3) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sysex, SpatialCoordinate(p.y()), 3) != B_NO_ERROR ||
      PutFourteenBitNumber(sysex, SpatialPanValue(node.GetPan())) != B_NO_ERROR ||
      PutFourteenBitNumber(sysex, SpatialPanValue(node.GetDivergence())) != B_NO_ERROR ||
      PutFourteenBitNumber(sysex, SpatialLevel(node.GetLevel())) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sysex, SpatialDuration(node.GetDuration()), 5) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sysex, position, 5) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

void SysexKZ700CueProjectSession::SendUpdateTrajectoryNode(int32 trajectory, int32,
                                                           uint32 position, const Message* msg) {
  // Removal is not handled here: SendUpdateTrajectoryNodeIndex sends the delete. The unnamed node
  // ID is unused in both methods, since the frames address a node by its position.
  if (msg == nullptr) return;
  LegacySysex sx;
  if (!StartMessage(sx, SX_SPATIAL_SUBSYSTEM, kReplaceTrajectoryNode) ||
      PutFourteenBitNumber(sx, Id(trajectory)) != B_NO_ERROR ||
      AddTrajectoryNodeData(sx, msg, position) != B_NO_ERROR) {
    return;
  }
  (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::SendUpdateTrajectoryNodeIndex(int32 trajectory, int32,
                                                                uint32 position,
                                                                const Message* msg) {
  LegacySysex sx;
  if (!StartMessage(sx, SX_SPATIAL_SUBSYSTEM,
                    (msg != nullptr) ? kInsertTrajectoryNode : kDeleteTrajectoryNodes) ||
      PutFourteenBitNumber(sx, Id(trajectory)) != B_NO_ERROR) {
    return;
  }
  // A removal is written as a position and a count, five groups each. Removing the third node,
  // position 2, appends 2, 0, 0, 0, 0 and then 1, 0, 0, 0, 0.
  const status_t written = (msg != nullptr)
                               ? AddTrajectoryNodeData(sx, msg, position)
                               : (PutSevenBitGroupsIntoSysex(sx, position, 5) == B_NO_ERROR &&
                                  PutSevenBitGroupsIntoSysex(sx, 1, 5) == B_NO_ERROR)
                                     ? B_NO_ERROR
                                     : B_ERROR;
  if (written == B_NO_ERROR) (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::SendNewSonoplot(int32 map, const Message&) {
  SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kNewSonoplot, {Id(map)});
}

void SysexKZ700CueProjectSession::SendUpdateSonoplot(int32 map, const Message* msg) {
  if (msg == nullptr) SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kDeleteSonoplot, {Id(map)});
}

void SysexKZ700CueProjectSession::SendNewSpaceNode(int32 map, int32 node, const Message& msg) {
  SendUpdateSpaceNodeAux(kNewSpaceNode, map, node, msg);
}

void SysexKZ700CueProjectSession::SendUpdateSpaceNode(int32 map, int32 node, const Message* msg) {
  if (msg == nullptr) {
    SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kDeleteSpaceNode, {Id(map), Id(node)});
    return;
  }
  SendUpdateSpaceNodeAux(kUpdateSpaceNode, map, node, *msg);
}

// New and changed nodes share this 15-byte layout and differ only in the command. An archive that
// does not restore a node still produces a message, with a default node's fields.
void SysexKZ700CueProjectSession::SendUpdateSpaceNodeAux(uint8 command, int32 map, int32 node,
                                                         const Message& msg) {
  const VexoSpaceNode n = Restored<VexoSpaceNode>(msg);
  LegacySysex sx;
  // The node type is cut to seven bits because a data byte inside a sysex may not have its top bit
  // set. The chain stops at the first write that fails, and nothing is sent.
  if (!StartMessage(sx, SX_SPATIAL_SUBSYSTEM, command) ||
      PutFourteenBitNumber(sx, Id(map)) != B_NO_ERROR ||
      PutFourteenBitNumber(sx, Id(node)) != B_NO_ERROR ||
      sx.PutByte(static_cast<uint8>(n.GetNodeType() & 0x7F)) != B_NO_ERROR ||
      PutFourteenBitNumber(sx, static_cast<uint32>(n.GetOutput())) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, SpatialCoordinate(n.GetPosition().x()), 3) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, SpatialCoordinate(n.GetPosition().y()), 3) != B_NO_ERROR ||
      PutFourteenBitNumber(sx, SpatialLevel(n.GetAttenuation())) != B_NO_ERROR) {
    return;
  }
  (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::SendUpdateSpaceLink(int32 map, int32 node, int32 link,
                                                      const Message* msg) {
  if (msg == nullptr) {
    SendRemoveSpaceLink(map, node, link);
    return;
  }
  const VexoSpaceLink l = Restored<VexoSpaceLink>(*msg);
  // Link type 1 goes out as a derived link and any other type as a virtual one, with the same five
  // numbers. The weight loses its two top bits in the 14-bit field: 0xFFCE is sent as 0x4E, 0x7F.
  SendNumbersMessage(SX_SPATIAL_SUBSYSTEM,
                     (l.GetLinkType() == kDerivedLinkType) ? kNewDerivedLink : kNewVirtualLink,
                     {Id(map), Id(node), Id(link), Id(l.GetTargetNodeID()),
                      SpatialWeight(l.GetWeight())});
}

void SysexKZ700CueProjectSession::SendRemoveSpaceLink(int32 map, int32 node, int32 link) {
  SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kRemoveSpaceLink, {Id(map), Id(node), Id(link)});
}

void SysexKZ700CueProjectSession::SendUpdateTriset(int32 map, int32 set, const Message* msg) {
  if (msg == nullptr) {
    SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kDeleteTriset, {Id(map), Id(set)});
    return;
  }
  const VexoTriset t = Restored<VexoTriset>(*msg);
  SendNumbersMessage(SX_SPATIAL_SUBSYSTEM, kNewTriset,
                     {Id(map), Id(set), Id(t.GetNodeID(0)), Id(t.GetNodeID(1)),
                      Id(t.GetNodeID(2))});
}

}  // namespace vexo
