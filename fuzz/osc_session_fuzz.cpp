// Fuzz target: the argument readers of mixerd's OSC session. The first byte picks what the rest
// is: below 18, the arguments (type tags and data) of that built-in method, handed over in a
// buffer of exactly their size so that any read past the message shows; 18, a whole packet
// dispatched through the address space; 19, the tag of a returned "get", answered with a small
// set. The session has no frame session: its gateway is the dummy one, and what it queues is
// dropped after each input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/mixerd/OSCSession.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/system/Log.h"

using namespace vexo;

namespace {

class FuzzOSCSession : public OSCSession {
 public:
  status_t OSCSubscribe(const ControlPointAddressSetRef&, uint32, uint16) override { return 0; }
  status_t OSCUnsubscribe(const ControlPointAddressSetRef&, uint32, uint16) override {
    return 0;
  }
  status_t OSCUnsubscribeAll(uint32, uint16) override { return 0; }
  void HeardFromClient(uint32, uint16) override {}
  const char* GetTypeName() const override { return "FuzzOSCSession"; }
};

FuzzOSCSession* Session() {
  static FuzzOSCSession* session = [] {
    korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
    FuzzOSCSession* s = new FuzzOSCSession;
    s->IncrementRefCount();  // kept for the process
    (void)s->GetTopLevelOSCContainer();
    return s;
  }();
  return session;
}

void CallMethod(FuzzOSCSession& s, uint8_t which, int n, const char* a) {
  const uint32 ip = 0x7F000001;
  const uint16 port = 9000;
  switch (which) {
    case 0: s.OSCGoMethod(n, a); break;
    case 1: s.OSCStopMethod(n, a); break;
    case 2: s.OSCMoveByMethod(n, a); break;
    case 3: s.OSCLogMethod(n, a); break;
    case 4: s.OSCRecallMethod(n, a); break;
    case 5: s.OSCSetMethod(n, a, false, false, ip, port); break;
    case 6: s.OSCSetMethod(n, a, false, true, ip, port); break;
    case 7: s.OSCSetMethod(n, a, true, false, ip, port); break;
    case 8: s.OSCSetMethod(n, a, true, true, ip, port); break;
    case 9: s.OSCGetMethod(n, a, false, ip, port); break;
    case 10: s.OSCGetMethod(n, a, true, ip, port); break;
    case 11: s.OSCPingMethod(n, a, ip, port); break;
    case 12: s.OSCPythonMethod(n, a); break;
    case 13: s.OSCSubscribeMethod(n, a, false, ip, port); break;
    case 14: s.OSCSubscribeMethod(n, a, true, ip, port); break;
    case 15: s.OSCUnsubscribeMethod(n, a, false, ip, port); break;
    case 16: s.OSCUnsubscribeMethod(n, a, true, ip, port); break;
    default: s.OSCUnsubscribeAllMethod(ip, port); break;
  }
}

}  // namespace

// Seeds: each method with typical arguments, a packet, a returned tag.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string blob("\0\0\0\x06\xff\x8e\xff\xa2\0\x03\0\0", 12);
  const std::string setArgs = std::string(",bi\0", 4) + blob + std::string("\0\0\0\x64", 4);
  const std::string wfArgs = std::string(",bffi\0\0\0", 8) + blob +
                             std::string("\x3f\xc0\0\0\x40\0\0\0\0\0\0\x01", 12);
  const std::string intArgs(",ii\0\0\0\0\x01\0\0\0\x05", 12);
  const std::string logArgs(",is\0\0\0\0\x02 hi\n\0\0\0\0", 16);
  const std::string textArgs = std::string(",si\0", 4) + std::string("Input 2 Level\0\0\0", 16) +
                               std::string("\0\0\0\x01", 4);
  const std::string valueArgs = std::string(",bsPhTFNAMC\0", 12) + blob +
                                std::string("ab\0\0", 4) + std::string(8, '\x01') +
                                std::string(8, '\x02') + blob + std::string(4, '\0') +
                                std::string(4, '\0');
  for (uint8_t m = 0; m < 18; m++) {
    for (const std::string* a : {&setArgs, &wfArgs, &intArgs, &logArgs, &textArgs, &valueArgs}) {
      seeds.Add(std::string(1, static_cast<char>(m)) + *a);
    }
  }
  seeds.Add(std::string("\x12/ping\0\0\0,i\0\0\0\0\0\x07", 17));
  seeds.Add(std::string("\x12/set\0\0\0\0", 9) + setArgs);
  seeds.Add(std::string("\x13get-2130706433:9000,tag", 24));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzOSCSession& s = *Session();
  if (size == 0 || size > kOSCPacketBufferSize + 1) return 0;
  const uint8_t which = data[0];
  data++;
  size--;
  if (which < 18) {
    // An exact copy: the sanitizers see a read one byte past the arguments.
    std::unique_ptr<char[]> arguments(new char[size > 0 ? size : 1]);
    if (size > 0) memcpy(arguments.get(), data, size);
    CallMethod(s, which, static_cast<int>(size), arguments.get());
  } else if (which == 18) {
    OSCPacketBufferRef packet = OSCAllocPacketBuffer(static_cast<uint32>(size), 0x7F000001, 9000);
    if (packet.IsValid()) {
      if (size > 0) memcpy(packet->data, data, size);
      s.OSCPacketReceived(packet);
    }
  } else {
    ListAddressSet addresses;
    ListValueSet values;
    (void)addresses.AddAddress(ControlPointAddress(kz::Input, kz::Level, 1));
    ControlPointValue v;
    (void)v.SetString(korvel::String(reinterpret_cast<const char*>(data), size));
    (void)values.AddValue(v);
    s.ControlPointValuesRequestResultsReturned(
        korvel::String(reinterpret_cast<const char*>(data), static_cast<uint32>(size)),
        &addresses, &values);
  }
  s.GetOutgoingPackets().Clear();
  s.FlushOSCMessageBundle();
  s.GetOutgoingPackets().Clear();
  return 0;
}
