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
#include "korvel/system/SetupSystem.h"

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
  static korvel::CompleteSetupSystem setup;
  korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
  static vexo::OSCContainer container;
  for (const char* name : kNames) {
    (void)container.PutMethod(
        vexo::OSCMethodRef(new vexo::OSCMethod(name, ReadArguments, nullptr, "")));
  }
  return &container;
}

}  // namespace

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
