// LegacySysex.h: the frames' system-exclusive message (F0 1F 7E subsystem target command data
// checksum F7), the builder that composes one in memory, the set of frames one message
// addresses, and the one-operation interface through which a finished message leaves.
#ifndef VEXO_KZ700_LEGACYSYSEX_H
#define VEXO_KZ700_LEGACYSYSEX_H

#include "korvel/util/ByteBuffer.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint8;

// Header bytes and the subsystems the servers speak to.
constexpr uint8 SYSEX_START = 0xF0;
constexpr uint8 SYSEX_END = 0xF7;
constexpr uint8 SYSEX_MANUFACTURER = 0x1F;
constexpr uint8 SYSEX_SECOND_HEADER = 0x7E;
constexpr uint8 SYSSUB = 0x00;
constexpr uint8 PRAXSUB = 0x10;
constexpr uint8 EXTSUB = 0x25;
constexpr uint8 HUBSUB = 0x30;
constexpr uint8 VT4SUB = 0x31;
constexpr uint8 TQSUB = 0x32;
constexpr uint8 DSPSUB = 0x7D;

// The wrapper command of VT4SUB that carries one message to a set of targets.
constexpr uint8 VT4_WRAPPER_COMMAND = 0x08;

// Target bytes: all frames, the host (the servers), the simulated frame and its disk-track twin.
constexpr uint8 SYSEX_TARGET_ALL = 63;
constexpr uint8 SYSEX_TARGET_HOST = 62;
constexpr uint8 SYSEX_TARGET_PRAXEMU = 56;
constexpr uint8 SYSEX_TARGET_TPLMEMU = 120;
// The first disk-track processor identifier; identifiers 0 to 63 are DSPs.
constexpr uint8 SYSEX_FIRST_TPLM = 64;

// TargetDSPSet: a value type naming DSPs and disk-track processors (identifiers 0 to 132).
// Identifiers above 132 are ignored by SetDSPTargetted.
class TargetDSPSet {
 public:
  static constexpr uint32 kNumMaskBytes = 19;
  static constexpr uint32 kMaxIdentifier = 7 * kNumMaskBytes - 1;  // 132

  TargetDSPSet();

  // SetDSPTargetted: adds or removes one identifier; nothing changes when the bit already has
  // the asked state.
  void SetDSPTargetted(uint8 id, bool targetted);
  bool IsDSPTargetted(uint8 id) const;

  uint8 GetCount() const { return _count; }
  // The identifier added when the set went from empty to one member (kept up to date when the
  // set shrinks back to one); meaningful while the count is 1.
  uint8 GetFirstIdentifier() const { return _first; }
  // Mask byte i: bit b set = identifier 7i + b is in the set; bit 7 is always 0.
  uint8 GetMaskByte(uint32 i) const { return (i < kNumMaskBytes) ? _masks[i] : 0; }

  // GetDSPName: "kzpraxemu" (56), "tplmemu" (120), "DSP #n" (0 to 63, 1-based), "TPLM #n" (64
  // and above, 64 reads TPLM #1).
  static korvel::String GetDSPName(uint8 id);

  // ToString: "(No Targets)", the one member's name, or "DSPs #<ranges>, TPLMs #<ranges>" with
  // 1-based compact ranges; identifiers 57 to 63 and above 120 do not appear in a set of two or
  // more.
  korvel::String ToString() const;

  bool operator==(const TargetDSPSet& o) const;
  bool operator!=(const TargetDSPSet& o) const { return !(*this == o); }

 private:
  uint8 _count;
  uint8 _first;
  uint8 _masks[kNumMaskBytes];
};

// LegacySysex: builds one message. PutHead starts it, PutData appends data bytes (the codecs
// fill them), PutTail adds the checksum and F7; then the caller hands the builder to an
// ISysexSender. The byte buffer is shared with whoever takes a reference to it (a sender that
// queues the finished bytes); the builder never changes a buffer somebody else holds, it starts a
// new one instead. Not locked: one thread builds a message.
class LegacySysex {
 public:
  LegacySysex();

  // PutHead: drops the current bytes and writes F0 1F 7E subsystem target command. 0, or -1
  // when no buffer could be had (the builder is then empty).
  status_t PutHead(uint8 target, uint8 subsystem, uint8 command);

  // PutHead for a set: an empty set makes the builder not valid and writes nothing (result 0);
  // one DSP up to 63 uses the single-target header; otherwise the wrapped form with the masks of
  // the set. On failure the builder is empty (valid) and the result -1.
  status_t PutHead(const TargetDSPSet& targets, uint8 subsystem, uint8 command);

  // PutHeadAux: appends [F0] 1F 7E subsystem target command.
  status_t PutHeadAux(uint8 target, uint8 subsystem, uint8 command, bool withStart);

  // PutData: appends count bytes (the caller keeps them within 7 bits). 0, or -1 with the
  // earlier bytes unchanged when memory fails.
  status_t PutData(const uint8* bytes, uint32 count);
  status_t PutByte(uint8 b) { return PutData(&b, 1); }

  // PutTail: appends the checksum of every byte after F0 and F7; -1 when the sysex is empty.
  status_t PutTail();

  // PrintToStream: debug print of the read position and the bytes on standard output.
  void PrintToStream() const;

  // Valid: false only after PutHead with an empty set; senders skip a message that is not valid
  // or holds no bytes.
  bool IsValid() const { return _valid; }
  uint32 GetReadPosition() const { return _readPos; }
  void SetReadPosition(uint32 pos) { _readPos = pos; }

  // The bytes so far: a null reference before the first byte. Shared: a sender may keep a
  // reference, after which the builder writes into a new buffer.
  const korvel::ByteBufferRef& GetBuffer() const { return _buffer; }
  const uint8* GetBytes() const { return _buffer() ? _buffer()->GetData() : nullptr; }
  uint32 GetNumBytes() const { return _buffer() ? _buffer()->GetSize() : 0; }

 private:
  // Restart: no bytes (a buffer nobody else holds is kept for reuse), valid, read position 0.
  void Restart();

  bool _valid;
  uint32 _readPos;
  korvel::ByteBufferRef _buffer;
};

// ISysexSender: where finished messages go. SendSysex returns 0 for success.
class ISysexSender {
 public:
  ISysexSender() = default;
  virtual ~ISysexSender() = default;
  ISysexSender(const ISysexSender&) = delete;
  ISysexSender& operator=(const ISysexSender&) = delete;

  virtual status_t SendSysex(const LegacySysex& sysex) = 0;
};

// CalculateSysexChecksum: (-(sum of the bytes modulo 256)) & 0x7F.
inline uint8 CalculateSysexChecksum(const uint8* bytes, uint32 count) {
  uint8 sum = 0;
  for (uint32 i = 0; i < count; i++) sum = static_cast<uint8>(sum + bytes[i]);
  return static_cast<uint8>((0x100 - sum) & 0x7F);
}

}  // namespace vexo

#endif
