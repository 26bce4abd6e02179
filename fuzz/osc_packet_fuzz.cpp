// Fuzz target: OSC packets and bundles fed to the receive state and dispatched to the eighteen
// built-in method names. The first byte picks the set-up: bit 0 installs control-name aliases,
// bit 1 runs everything queued for the future as well, bit 2 compares the rest of the input,
// split at its first NUL, as pattern and name. The rest is one packet (cut to 2048 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/osc/OSCPatternMatch.h"
#include "app/osc/OSCReceive.h"
#include "korvel/system/Log.h"
#include "fuzz/FuzzSupport.h"

namespace {

const char* const kNames[] = {"go",       "stop",          "moveby",      "log",
                              "recall",   "set",           "setwf",       "setblock",
                              "setblockwf", "get",         "getblock",    "ping",
                              "python",   "subscribe",     "subscribeblock", "unsubscribe",
                              "unsubscribeblock", "unsubscribeall"};

// Reads every argument byte a method is given, so a reference past the packet shows.
void ReadArguments(void*, int length, const char* arguments, vexo::OSCTimeTag, vexo::uint32,
                   vexo::uint16) {
  volatile char sum = 0;
  for (int i = 0; i < length; i++) sum = static_cast<char>(sum + arguments[i]);
  (void)sum;
}

vexo::OSCContainer* Setup() {
  static vexo::OSCContainer container;
  for (const char* name : kNames) {
    (void)container.PutMethod(
        vexo::OSCMethodRef(new vexo::OSCMethod(name, ReadArguments, nullptr, "")));
  }
  return &container;
}

}  // namespace

// Seeds: the set-up byte, then "/ping" with its type tags, a message with arguments, a bundle
// holding both with an immediate time tag.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string ping("/ping\0\0\0,\0\0\0", 12);
  const std::string set("/set\0\0\0\0,if\0\0\0\0\x07\x3f\x00\x00\x00", 20);
  auto size = [](const std::string& element) {
    const uint32_t n = static_cast<uint32_t>(element.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
  };
  const std::string bundle = std::string("#bundle\0", 8) + std::string("\0\0\0\0\0\0\0\x01", 8) +
                             size(ping) + ping + size(set) + set;
  for (char flags : {'\0', '\1', '\2', '\3'}) {
    seeds.Add(std::string(1, flags) + ping);
    seeds.Add(std::string(1, flags) + set);
    seeds.Add(std::string(1, flags) + bundle);
  }
  seeds.Add(std::string("\4/se*\0/setblock\0", 17));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vexo::OSCContainer* container = Setup();
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  data++;
  size--;
  if (flags & 4) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, '\0', size);
    if (nul == nullptr) return 0;
    const char* test = static_cast<const char*>(nul) + 1;
    if (std::memchr(test, '\0', size - static_cast<size_t>(test - text)) == nullptr) return 0;
    (void)vexo::PatternMatch(text, test);
    return 0;
  }
  vexo::OSCReceiveState* state = vexo::AllocateOSCReceiveState();
  if (state == nullptr) return 0;
  if (flags & 1) {
    (void)vexo::PutOSCControlNameAlias(state, "/fader", "/set");
    (void)vexo::PutOSCControlNameAlias(state, "x", "null");
    (void)vexo::PutOSCControlNameAlias(state, "a", "b.a");
    (void)vexo::PutOSCControlNameAlias(state, "b", "a");
  }
  const uint32_t length = static_cast<uint32_t>(size > vexo::kOSCPacketBufferSize
                                                    ? vexo::kOSCPacketBufferSize
                                                    : size);
  vexo::OSCPacketBufferRef packet = vexo::OSCAllocPacketBuffer(length, 0x7F000001, 9000);
  if (packet.IsValid()) {
    std::memcpy(packet->data, data, length);
    vexo::OSCAcceptPacket(state, container, packet);
    if (flags & 2) {
      vexo::OSCInvokeAllMessagesThatAreReady(state, container,
                                             vexo::OSCTT_BiggestPossibleTimeTag() - 1);
    }
  }
  vexo::FreeOSCReceiveState(state);
  return 0;
}
