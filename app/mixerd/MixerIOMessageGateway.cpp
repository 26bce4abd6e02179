/*
 * Merges pending value updates into the framed output stream. Values collect in one table while
 * the base gateway still has bytes to write; when it runs dry, an output pass turns the table into
 * a single message, queues it and keeps writing. A bulk send flushes the same table first, so both
 * paths keep older values ahead of newer ones.
 */
#include "app/mixerd/MixerIOMessageGateway.h"

#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "korvel/system/Log.h"

namespace vexo {

MixerIOMessageGateway::MixerIOMessageGateway(uint32 updateWhat, int32 encoding)
    : korvel::MessageIOGateway(encoding), _updateWhat(updateWhat) {}

MixerIOMessageGateway::~MixerIOMessageGateway() = default;

bool MixerIOMessageGateway::HasBytesToOutput() const {
  // On a broken stream pending values don't count as output, or a loop that writes until nothing
  // is left would never end.
  if (IsStreamBroken()) return false;
  return _pending.HasItems() || korvel::MessageIOGateway::HasBytesToOutput();
}

void MixerIOMessageGateway::Reset() {
  korvel::MessageIOGateway::Reset();
  _pending.Clear();
}

int32 MixerIOMessageGateway::DoOutputImplementation(uint32 maxBytes) {
  const int32 written = korvel::MessageIOGateway::DoOutputImplementation(maxBytes);
  // While the base still has bytes, the table stays open, so later values of an address keep
  // replacing earlier ones.
  if (written < 0 || korvel::MessageIOGateway::HasBytesToOutput()) return written;
  if (FlushPendingOutput() != korvel::B_NO_ERROR) return written;
  // The no-limit constant is passed on unchanged, as subtracting from it would make it an ordinary
  // limit. Otherwise a budget of 1000 with 300 written leaves 700.
  const uint32 remaining = (maxBytes == korvel::KORVEL_NO_BYTE_LIMIT)
                               ? maxBytes
                               : maxBytes - static_cast<uint32>(written);
  const int32 more = korvel::MessageIOGateway::DoOutputImplementation(remaining);
  return (more < 0) ? -1 : written + more;
}

status_t MixerIOMessageGateway::PutPendingValue(const ControlPointAddress& address,
                                                const ControlPointValue& value) {
  if (_pending.Put(address, value) == korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
  KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::B_ERROR;
}

status_t MixerIOMessageGateway::FlushPendingOutput() {
  if (_pending.IsEmpty()) return korvel::B_ERROR;
  korvel::MessageRef update;
  {
    const TableAddressSet<ControlPointValue> addresses(&_pending);
    TableValueSet values(&_pending);
    update = MakeSetsCommand(_updateWhat, &addresses, &values);
  }
  // A message that cannot be built or queued now is tried again at the next pass: the values
  // stay pending instead of being lost to the client.
  if (!update.IsValid() || AddOutgoingMessage(update) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  _pending.Clear();
  return korvel::B_NO_ERROR;
}

status_t MixerIOMessageGateway::SendBulkControlPointValues(const IControlPointAddressSet& addresses,
                                                           const IControlPointValueSet& values) {
  (void)FlushPendingOutput();
  korvel::MessageRef bulk = MakeSetsCommand(_updateWhat, &addresses, &values);
  if (!bulk.IsValid()) return korvel::B_ERROR;
  return AddOutgoingMessage(bulk);
}

}  // namespace vexo
