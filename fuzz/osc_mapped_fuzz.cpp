// Fuzz target: the decoding of a user-mapped OSC method's arguments in mixerd's UDP session and
// the encoding of the decoded values back into the reply. The input is the arguments (type tags
// and data) of one message to a method with a command on each of its first eight arguments,
// handed over in a buffer of exactly their size so that any read past the message shows. Each
// command keeps the last value as its state; the method's reply is then written and dropped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/mixerd/OSCUDPSession.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/system/Log.h"

using namespace vexo;

namespace {

constexpr uint32 kIP = 0x7F000001;
constexpr uint16 kPort = 9000;
constexpr uint32 kArguments = 8;

class EchoCommand : public OSCUDPSession::OSCUserCommand {
 public:
  void Invoke(const ControlPointValue& value) override { _state = value; }
  const ControlPointValue& GetState() const override { return _state; }

 private:
  ControlPointValue _state;
};

OSCUDPSession* Session() {
  static OSCUDPSession* session = [] {
    korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
    OSCUDPSession* s = new OSCUDPSession;
    s->IncrementRefCount();  // kept for the process
    for (uint32 i = 0; i < kArguments; i++) {
      (void)s->SetOSCUserCommand(kIP, kPort, "fuzz", i,
                                 OSCUDPSession::OSCUserCommandRef(new EchoCommand));
    }
    return s;
  }();
  return session;
}

}  // namespace

// Seeds: every type, an unknown tag, short data, a string without its end.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  seeds.Add(std::string(",TFNihsPf\0\0\0", 12) + std::string("\xff\xff\xff\xf9", 4) +
            std::string("\0\0\0\x01\0\0\0\x02", 8) + std::string("hello\0\0\0", 8) +
            std::string("\x3f\xc0\0\0\xc0\0\0\0\x3e\x80\0\0", 12));
  seeds.Add(std::string(",fxf\0\0\0\0\x3f\x80\0\0\x40\0\0\0", 16));
  seeds.Add(std::string(",fff\0\0\0\0\x3f\x80\0\0", 12));
  seeds.Add(std::string(",fs\0\x3f\x80\0\0abcd", 12));
  seeds.Add(std::string(",t\0\0\0\0\0\0\0\0\0\x01", 12));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OSCUDPSession& s = *Session();
  if (size > kOSCPacketBufferSize) return 0;
  OSCUDPSession::MappedUDPClient* client = s.GetMappedClient(kIP, kPort);
  OSCUDPSession::OSCPerClientUserMethod* method =
      (client != nullptr) ? client->GetMethod("fuzz") : nullptr;
  if (method == nullptr) return 0;
  // An exact copy: the sanitizers see a read one byte past the arguments.
  std::unique_ptr<char[]> arguments(new char[size > 0 ? size : 1]);
  if (size > 0) memcpy(arguments.get(), data, size);
  method->Invoke(static_cast<int>(size), arguments.get());
  method->MarkDirty();
  client->Write();
  s.GetOutgoingPackets().Clear();
  return 0;
}
