/*
 * Encodes one control-point command at a time into host-protocol sysexes and puts them on the
 * outgoing queues. AddOutgoingSet walks the simplified address set, converts it to legacy
 * addresses and gathers them in _pending until the value or its time stamp changes.
 * FlushOutgoingBlocks then merges _pending into _blocks and writes those behind a command header,
 * and SendOutgoingBlocksSysex queues a sysex once it is full or the command ends. The queues, the
 * current run and the tapeloom marks are members that these steps share, so the steps depend on
 * this order and on handling one command at a time.
 */
#include "app/mixerd/SysexKZ700MixerIOGateway.h"

#include <math.h>

#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/kz700/LegacyConversion.h"
#include "app/kz700/LegacySysex.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "app/util/SetAlgebra.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "kzgrxd/SkewDetection.h"

namespace vexo {

namespace {

// The legacy type of multitrack decks and drives.
constexpr int16 kLegacyTapeloomType = 5;
constexpr uint8 kEndOfBlock = 0x7F;
constexpr uint8 kEndOfBlockWithStamp = 0x7E;
constexpr uint32 kAnnouncementSize = 11;

// These commands use the priority queue and skip the announcement. Subtract belongs here because
// FlushOutgoingBlocks sends additions of negative integers under that command, and they have to
// stay on the same queue as the closing sysex.
bool IsPriorityCommand(uint8 command) {
  return command == MIXER_SYSEX_SET_VALUES || command == MIXER_SYSEX_ADD_VALUES ||
         command == MIXER_SYSEX_SUBTRACT_VALUES;
}

// A request with addresses, to a target up to SYSEX_TARGET_ALL, is both announced and closed,
// because it counts as a value command but not as a priority one. A subscription with addresses is
// announced only.
bool IsValueCommand(uint8 command) {
  return IsPriorityCommand(command) || command == MIXER_SYSEX_REQUEST_VALUES;
}

// The last time stamp of each clock and the local time when it was seen, both in 64 us units.
struct SkewEntry {
  // Both fields keep 16 bits, so they wrap after 65536 units of 64 us, about 4.19 seconds.
  int16 stamp;
  int16 local;
};
// One entry per clock number, which is the top byte of a time stamp. The table is static: every
// gateway in the process updates the same entries.
SkewEntry _skewDetector[256];

}  // namespace

// A _flagsPosition of -1 means that no header is open, so there is no flags byte to patch.
SysexKZ700MixerIOGateway::SysexKZ700MixerIOGateway()
    : _runTimeStamp(0),
      _waitSeconds(0.0f),
      _fadeSeconds(0.0f),
      _markNextSysex(false),
      _markClosingSysex(false),
      _flagsPosition(-1),
      _session(nullptr),
      _inReceivedBatch(false),
      _fragmentBytes(0) {}

// Defined here because the header only forward-declares ReceivingValuesRecord, while
// _replyRequests holds references to it.
SysexKZ700MixerIOGateway::~SysexKZ700MixerIOGateway() = default;

// 1.26 seconds gives floor(12.6 + 0.5) = 13. The upper limit is the largest number that two
// seven-bit groups can hold, 127 + 127 * 128 = 16383.
uint16 SysexKZ700MixerIOGateway::SecondsToTenths(float seconds) {
  const double tenths = floor(static_cast<double>(seconds) * 10.0 + 0.5);
  if (!(tenths > 0.0)) return 0;  // negative, zero and NaN
  return (tenths >= 16383.0) ? 16383 : static_cast<uint16>(tenths);
}

// Has to agree byte for byte with WriteCommandHeader, since buffers are sized and the first block
// is placed by this number. A wrapped set command with wait and fade takes 14 + 4 = 18 bytes,
// which is MIXER_SYSEX_MAX_HEADER_SIZE.
uint32 SysexKZ700MixerIOGateway::GetCommandHeaderLength(uint8 target, uint8 command, uint8 flags) {
  uint32 n = (target >= SYSEX_FIRST_TPLM) ? 14 : 6;
  if (command == MIXER_SYSEX_REQUEST_VALUES) n += 2;
  if (command == MIXER_SYSEX_SET_VALUES && (flags & MIXER_SYSEX_FLAG_WAIT_FADE) != 0) n += 4;
  return n;
}

// Targets from SYSEX_FIRST_TPLM on get a wrapper followed by a second, complete header for the
// unit. The returned index is 5 in the plain form and 13 in the wrapped one;
// SendOutgoingBlocksSysex needs it to set a flag after the blocks have been written.
uint8 SysexKZ700MixerIOGateway::WriteCommandHeader(uint8* out, uint8 target, uint8 command,
                                                   uint16 requestNumber, uint8 flags) const {
  uint32 i = 0;
  out[i++] = SYSEX_MANUFACTURER;
  out[i++] = SYSEX_SECOND_HEADER;
  out[i++] = VT4SUB;
  if (target >= SYSEX_FIRST_TPLM) {
    const uint8 unit = static_cast<uint8>((target - SYSEX_FIRST_TPLM) & 0x7F);
    out[i++] = unit;
    out[i++] = VT4_WRAPPER_COMMAND;
    // Seven targets share a mask byte, which keeps the mask below 0x80. Target 132 gives group 132
    // / 7 = 18 and bit 132 % 7 = 6, so the mask is 0x40. The 0x01 between them is the number of
    // mask bytes.
    out[i++] = static_cast<uint8>(target / 7);
    out[i++] = 0x01;
    out[i++] = static_cast<uint8>(1 << (target % 7));
    out[i++] = SYSEX_MANUFACTURER;
    out[i++] = SYSEX_SECOND_HEADER;
    out[i++] = VT4SUB;
    out[i++] = unit;
  } else {
    out[i++] = target;
  }
  out[i++] = command;
  const uint8 flagsPosition = static_cast<uint8>(i);
  out[i++] = flags;
  if (command == MIXER_SYSEX_REQUEST_VALUES) {
    PutSevenBitGroups(&out[i], requestNumber, 2);
    i += 2;
  } else if (command == MIXER_SYSEX_SET_VALUES && (flags & MIXER_SYSEX_FLAG_WAIT_FADE) != 0) {
    PutSevenBitGroups(&out[i], SecondsToTenths(_waitSeconds), 2);
    PutSevenBitGroups(&out[i + 2], SecondsToTenths(_fadeSeconds), 2);
    i += 4;
  }
  return flagsPosition;
}

// Only BlockAddressSets enter _pending, and only through here; AddPendingAddress relies on that
// when it casts the tail without a check.
status_t SysexKZ700MixerIOGateway::AppendPendingBlock(const ControlPointAddress& first,
                                                      const ControlPointAddress& last) {
  ControlPointAddressSetRef block =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(BLOCK_ADDRESS_SET_TYPE_CODE);
  BlockAddressSet* b = static_cast<BlockAddressSet*>(block());
  if (b == nullptr) return korvel::B_ERROR;
  b->SetCorner(0, first);
  b->SetCorner(1, last);
  return _pending.AddTail(block);
}

// Trying just the last block is enough to keep a run of consecutive addresses in one entry.
// Neighbours that arrive apart are left to the MergeSetList call in FlushOutgoingBlocks.
status_t SysexKZ700MixerIOGateway::AddPendingAddress(const ControlPointAddress& legacy) {
  if (!_pending.IsEmpty()) {
    BlockAddressSet* last = static_cast<BlockAddressSet*>(_pending.Tail()());
    const BlockAddressSet one(legacy, legacy);
    if (last->Merge(one, false) == korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
  }
  return AppendPendingBlock(legacy, legacy);
}

// On an error the sysex being filled is discarded and both queues are emptied, so no leftover
// address can join the next command.
status_t SysexKZ700MixerIOGateway::AddOutgoingSet(uint8 target, uint8 command,
                                                  const IControlPointAddressSet* addresses,
                                                  const IControlPointValueSet* values,
                                                  uint16 requestNumber, uint8 flags) {
  // The marks describe a single command; one left over from the previous call would flag sysexes
  // that hold no multitrack address.
  _markNextSysex = false;
  _markClosingSysex = false;
  _flagsPosition = -1;
  const bool priority = IsPriorityCommand(command);

  MultiAddressSet simplified;
  if (addresses != nullptr) {
    const ControlPointAddressSetRef ref(const_cast<IControlPointAddressSet*>(addresses), false);
    if (SimplifyAddressSet(simplified, ref, false) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // The count is taken before the conversion, so it includes addresses that turn out to have no
    // legacy form.
    if (!priority && target <= SYSEX_TARGET_ALL &&
        QueueAnnouncement(target, command, simplified.GetSize()) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }

  ControlPointValueSetIterator vit;
  if (values != nullptr && values->GetIterator(vit) != korvel::B_NO_ERROR) return korvel::B_ERROR;

  tqserverd::SysexBufferRef sysex;
  uint32 length = 0;
  status_t ret = korvel::B_NO_ERROR;
  const korvel::Queue<ControlPointAddressSetRef>& members = simplified.GetMembers();
  for (uint32 m = 0; m < members.GetNumItems() && ret == korvel::B_NO_ERROR; m++) {
    const IControlPointAddressSet* member = members[m]();
    if (member == nullptr) continue;
    // A block can be converted by its corners alone only when there are no values; otherwise each
    // address has to be visited, because each may carry a different value.
    if (values != nullptr || member->TypeCode() != BLOCK_ADDRESS_SET_TYPE_CODE) {
      ControlPointAddressSetIterator ait;
      if (member->GetIterator(ait) != korvel::B_NO_ERROR) {
        ret = korvel::B_ERROR;
        break;
      }
      for (const ControlPointAddress* a = ait.GetNextAddress(); a != nullptr;
           a = ait.GetNextAddress()) {
        // Fetched before the conversion can skip the address, which keeps the n-th value with the
        // n-th address.
        const ControlPointValue* value = (values != nullptr) ? vit.GetNextValue() : nullptr;
        if (ConvertToLegacy(*a, _legacyAddress, value, &_legacyValue, nullptr) < 0) continue;
        // Two marks are needed: SendOutgoingBlocksSysex clears the first when it uses it, while
        // the closing sysex is built last and still has to know.
        if (_legacyAddress.GetSlot(0) == kLegacyTapeloomType) {
          _markNextSysex = true;
          _markClosingSysex = true;
        }
        if (values != nullptr) {
          const uint32 stamp = (value != nullptr) ? value->GetTimeStamp() : 0;
          // A new value or stamp ends the run. With 0.5, 0.5 and 0.7 for three addresses, the
          // third one flushes the first two under 0.5 before 0.7 becomes the run value. At the
          // first address _pending is empty and the flush does nothing.
          if (_legacyValue != _runValue || stamp != _runTimeStamp) {
            if (FlushOutgoingBlocks(&_runValue, _runTimeStamp, sysex, length, target, command,
                                    requestNumber, flags) != korvel::B_NO_ERROR) {
              ret = korvel::B_ERROR;
              break;
            }
            _runValue = _legacyValue;
            _runTimeStamp = stamp;
          }
        }
        if (AddPendingAddress(_legacyAddress) != korvel::B_NO_ERROR) {
          ret = korvel::B_ERROR;
          break;
        }
      }
    } else {
      const BlockAddressSet* block = static_cast<const BlockAddressSet*>(member);
      if (block->SplitNegativeIndices(_splits) != korvel::B_NO_ERROR) {
        ret = korvel::B_ERROR;
        break;
      }
      for (uint32 i = 0; i < _splits.GetNumItems(); i++) {
        ControlPointAddress first, last;
        // Only the corners are converted, so a corner without a legacy form drops its whole piece.
        if (ConvertToLegacy(_splits[i].GetCorner(0), first, nullptr, nullptr, nullptr) < 0 ||
            ConvertToLegacy(_splits[i].GetCorner(1), last, nullptr, nullptr, nullptr) < 0) {
          continue;
        }
        if (first.GetSlot(0) == kLegacyTapeloomType || last.GetSlot(0) == kLegacyTapeloomType) {
          _markNextSysex = true;
          _markClosingSysex = true;
        }
        if (AppendPendingBlock(first, last) != korvel::B_NO_ERROR) {
          ret = korvel::B_ERROR;
          break;
        }
      }
      _splits.Clear();
    }
  }

  if (ret == korvel::B_NO_ERROR && addresses != nullptr) {
    // The last run has no following value to trigger its flush, so it is written here.
    ret = FlushOutgoingBlocks((values != nullptr) ? &_runValue : nullptr, _runTimeStamp, sysex,
                              length, target, command, requestNumber, flags);
    if (ret == korvel::B_NO_ERROR && sysex()) {
      ret = SendOutgoingBlocksSysex(sysex, length, priority);
    }
  }
  _pending.Clear();
  if (ret != korvel::B_NO_ERROR) {
    _blocks.Clear();
    return korvel::B_ERROR;
  }
  if (IsValueCommand(command) || addresses == nullptr) {
    return QueueClosingSysex(target, command, requestNumber, flags, priority);
  }
  return korvel::B_NO_ERROR;
}

// Continues in the sysex that the previous run left open, if there is one; sysex and length carry
// that state through the caller.
status_t SysexKZ700MixerIOGateway::FlushOutgoingBlocks(const ControlPointValue* value,
                                                       uint32 timeStamp,
                                                       tqserverd::SysexBufferRef& sysex,
                                                       uint32& length, uint8 target, uint8 command,
                                                       uint16 requestNumber, uint8 flags) {
  if (_pending.IsEmpty()) return korvel::B_NO_ERROR;
  if (BlockAddressSet::MergeSetList(_pending, _blocks, false, false) != korvel::B_NO_ERROR) {
    _pending.Clear();
    _blocks.Clear();
    return korvel::B_NO_ERROR;
  }
  _pending.Clear();

  // An addition of a negative integer travels as a subtraction of its magnitude.
  ControlPointValue negated;
  if (value != nullptr && command == MIXER_SYSEX_ADD_VALUES && value->GetType() == CPV_TYPE_INT32 &&
      value->GetInt32() < 0) {
    negated = *value;
    // Unsigned arithmetic avoids signed overflow: -5 becomes 5, and -2147483648, which has no
    // positive counterpart, wraps to the same bits.
    negated.SetInt32(static_cast<int32>(0u - static_cast<uint32>(value->GetInt32())));
    value = &negated;
    command = MIXER_SYSEX_SUBTRACT_VALUES;
  }
  const bool priority = IsPriorityCommand(command);
  const uint32 headerLength = GetCommandHeaderLength(target, command, flags);
  const uint32 valueBytes = (value != nullptr) ? 3 + GetNumBytesForValue(*value) : 0;
  bool valuePending = true;

  for (uint32 b = 0; b < _blocks.GetNumItems(); b++) {
    const BlockAddressSet* block = static_cast<const BlockAddressSet*>(_blocks[b]());
    const bool single = (block->GetCorner(0) == block->GetCorner(1));
    const uint32 addressBytes = SYSEX_ADDRESS_ITEM_SIZE * (single ? 1 : 2);
    const uint32 endBytes = (value != nullptr && timeStamp != 0) ? 6 : 1;
    // The value item counts only while it is still to be written. The end takes 1 byte, or 6 when
    // the marker is followed by a five-group time stamp.
    const uint32 need = addressBytes + (valuePending ? valueBytes : 0) + endBytes;
    if (!sysex() || length + need > sysex()->GetNumSysexBytes()) {
      if (SendOutgoingBlocksSysex(sysex, length, priority) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      // A new sysex has to repeat the value, even if this run has already written it to the
      // previous one. Should header, block, value and end exceed 384 bytes together, the buffer
      // gets exactly the size they need.
      const uint32 fullNeed = addressBytes + valueBytes + endBytes;
      const uint32 payload = (headerLength + fullNeed > PREFERRED_OUTGOING_SYSEX_SIZE)
                                 ? headerLength + fullNeed
                                 : PREFERRED_OUTGOING_SYSEX_SIZE;
      sysex = tqserverd::GetSysexBufferFromPool(payload, tqserverd::SYSEX_MODE_CHECKSUMMED);
      if (!sysex()) {
        _blocks.Clear();
        return korvel::B_ERROR;
      }
      _flagsPosition =
          WriteCommandHeader(sysex()->GetPayload(), target, command, requestNumber, flags);
      length = headerLength;
      valuePending = true;
    }
    uint8* out = sysex()->GetPayload() + length;
    out += AddAddressToSysex(out, block->GetCorner(0));
    if (!single) out += AddAddressToSysex(out, block->GetCorner(1));
    if (value != nullptr) {
      if (timeStamp != 0) CheckSkew(timeStamp);
      if (valuePending) {
        out += AddValueToSysex(out, *value);
        valuePending = false;
      }
    }
    if (value != nullptr && timeStamp != 0) {
      *out++ = kEndOfBlockWithStamp;
      PutSevenBitGroups(out, timeStamp, 5);
      out += 5;
    } else {
      *out++ = kEndOfBlock;
    }
    length = static_cast<uint32>(out - sysex()->GetPayload());
  }
  _blocks.Clear();
  return korvel::B_NO_ERROR;
}

status_t SysexKZ700MixerIOGateway::SendOutgoingBlocksSysex(tqserverd::SysexBufferRef& sysex,
                                                           uint32 length, bool priority) {
  if (!sysex()) return korvel::B_NO_ERROR;
  const tqserverd::SysexBufferRef out = sysex;
  // Reset before the later steps can fail, so the next block starts a new buffer whatever happens
  // here.
  sysex.Reset();
  if (out()->SetNumSysexBytes(length, tqserverd::SYSEX_MODE_CHECKSUMMED, true) !=
      korvel::B_NO_ERROR) {
    return korvel::B_NO_ERROR;
  }
  if (_markNextSysex) {
    _markNextSysex = false;
    if (_flagsPosition >= 0 && static_cast<uint32>(_flagsPosition) < length) {
      out()->GetPayload()[_flagsPosition] |= MIXER_SYSEX_FLAG_TAPELOOM;
    }
  }
  _flagsPosition = -1;
  // The flags byte is patched before this call, so the payload no longer changes afterwards.
  out()->Finalize();
  if (AddOutgoingSysex(out, priority) != korvel::B_NO_ERROR) {
    _blocks.Clear();
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// The target is written in the plain form, since AddOutgoingSet asks for announcements only up to
// SYSEX_TARGET_ALL. Six bytes and five groups make the 11 of kAnnouncementSize, and five groups
// have room for a full 32-bit count.
status_t SysexKZ700MixerIOGateway::QueueAnnouncement(uint8 target, uint8 command, uint32 count) {
  const tqserverd::SysexBufferRef sysex =
      tqserverd::GetSysexBufferFromPool(kAnnouncementSize, tqserverd::SYSEX_MODE_CHECKSUMMED);
  if (!sysex()) return korvel::B_ERROR;
  uint8* out = sysex()->GetPayload();
  out[0] = SYSEX_MANUFACTURER;
  out[1] = SYSEX_SECOND_HEADER;
  out[2] = VT4SUB;
  out[3] = target;
  out[4] = MIXER_SYSEX_ANNOUNCE;
  out[5] = command;
  PutSevenBitGroups(&out[6], count, 5);
  sysex()->Finalize();
  return AddOutgoingSysex(sysex, false);
}

status_t SysexKZ700MixerIOGateway::QueueClosingSysex(uint8 target, uint8 command,
                                                     uint16 requestNumber, uint8 flags,
                                                     bool priority) {
  const uint32 headerLength = GetCommandHeaderLength(target, command, flags);
  const tqserverd::SysexBufferRef sysex =
      tqserverd::GetSysexBufferFromPool(headerLength, tqserverd::SYSEX_MODE_CHECKSUMMED);
  if (!sysex()) return korvel::B_ERROR;
  const uint8 closingFlags =
      _markClosingSysex ? static_cast<uint8>(flags | MIXER_SYSEX_FLAG_TAPELOOM) : flags;
  (void)WriteCommandHeader(sysex()->GetPayload(), target, command, requestNumber, closingFlags);
  sysex()->Finalize();
  return AddOutgoingSysex(sysex, priority);
}

// Compares how far the local time and the stamp have moved since the previous stamp of the same
// clock. If local time advanced 1000 units and the stamp 500, the skew is 500 * 64 / 1000 = 32 ms,
// which is logged when the threshold is 32 or less. A threshold of -1 turns the check off.
void SysexKZ700MixerIOGateway::CheckSkew(uint32 timeStamp) const {
  const int32 threshold = kzgrxd::GetMinimumSkewDetectionMillis();
  if (threshold == -1) return;
  const uint32 clock = timeStamp >> 24;
  const int16 local = static_cast<int16>(korvel::GetCurrentTime64() >> 6);
  SkewEntry& entry = _skewDetector[clock & 0xFF];
  const int16 stamp = static_cast<int16>(timeStamp & 0xFFFF);
  // A stamp with bit 17 set is not compared, but it still becomes the base for the next one.
  if ((timeStamp & (1u << 17)) == 0) {
    // The cast to 16 bits undoes a wrap: from 32760 to -32760 counts as 16 units forward.
    // Movements of more than about 2.1 seconds cannot be told from shorter ones.
    const int16 localDiff = static_cast<int16>(local - entry.local);
    const int16 stampDiff = static_cast<int16>(stamp - entry.stamp);
    const int32 skew = (static_cast<int16>(localDiff - stampDiff) * 64) / 1000;
    if ((skew < 0 ? -skew : skew) >= threshold) {
      char label[32];
      snprintf(label, sizeof(label), "Skew Clock %u:", clock);
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "%s Detected %lims skew (local_diff=%ims (%i/%i) ts_diff=%ims (%i/%i))\n",
                      label, static_cast<long>(skew), localDiff * 64 / 1000, local, entry.local,
                      stampDiff * 64 / 1000, stamp, entry.stamp);
    }
  }
  entry.stamp = stamp;
  entry.local = local;
}

}  // namespace vexo
