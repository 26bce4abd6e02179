// The frame session's project checksum: the sum the frames compare their copy with, the ping
// that carries it to one frame, and its publication as mixerd's Server Checksum 0.
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/cued/SysexKZ700CueProjectSession.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::uint32;
using korvel::uint8;

namespace {

constexpr const char* kProjectPrefix = "vtproj/default/";

}  // namespace

// Counts direct children only; a folder whose node does not exist counts as 0.
int32 SysexKZ700CueProjectSession::CountItemsUnder(const char* name) const {
  korvel::String path(kProjectPrefix);
  path += name;
  const korvel::DataNode* node = GetDataNode(path);
  return (node != nullptr) ? static_cast<int32>(node->CountChildren()) : 0;
}

// With 12 subcues, 3 cues, 2 cuelists, 1 map, 4 traj and _projectCounter 5 the sum is 12 + 3000 +
// 200000 + 1000000 + 40000000 + 500000000 = 541203012. The arithmetic is unsigned, so a large sum
// wraps modulo 2^32.
uint32 SysexKZ700CueProjectSession::RecalculateProjectChecksum() const {
  const auto count = [this](const char* name) { return static_cast<uint32>(CountItemsUnder(name)); };
  return count("subcues") + 1000u * count("cues") + 100000u * count("cuelists") +
         1000000u * count("maps") + 10000000u * count("traj") +
         100000000u * static_cast<uint32>(_projectCounter);
}

void SysexKZ700CueProjectSession::SendCheckProjectPing(uint8 frame, uint32 pingID,
                                                       uint32 checksum) {
  TargetDSPSet one;
  one.SetDSPTargetted(frame, true);
  LegacySysex sx;
  // Five groups of seven bits give 35 bits, enough for any uint32.
  if (sx.PutHead(one, SX_HOST_SUBSYSTEM, SX_HOST_CHECK_PROJECT_PING) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, pingID, 5) != B_NO_ERROR ||
      PutSevenBitGroupsIntoSysex(sx, checksum, 5) != B_NO_ERROR) {
    return;
  }
  (void)FinishAndSend(sx);
}

void SysexKZ700CueProjectSession::EnsureProjectChecksumSent() {
  // Nothing is published while a batch is open; the sum is then compared again at the next call.
  if (_batchSender.GetDepth() > 0) return;
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  if (gateway == nullptr || !gateway->IsConnected()) return;
  const uint32 checksum = RecalculateProjectChecksum();
  if (checksum == _lastPublishedChecksum) return;
  ListAddressSet address(ControlPointAddress(kz::Server, kz::Checksum, 0));
  ListValueSet value;
  ControlPointValue v;
  // A sum above 2147483647 goes out as the negative int32 with the same bits: 2200000000 becomes
  // -2094967296.
  v.SetInt32(static_cast<int32>(checksum));
  if (value.AddValue(v) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // The sum is remembered only once the gateway takes it, so a refused one is tried again at the
  // next call.
  if (gateway->SetControlPointValues(address, value, this, 0) == B_NO_ERROR) {
    _lastPublishedChecksum = checksum;
  }
}

void SysexKZ700CueProjectSession::MixerGatewayConnectionStateChanged() {
  KZ700CueProjectSession::MixerGatewayConnectionStateChanged();
  SendPendingBootParamsPing();
  // Forgetting the last sum makes an unchanged project publish again to the new link.
  _lastPublishedChecksum = ~0u;
  EnsureProjectChecksumSent();
}

}  // namespace vexo
