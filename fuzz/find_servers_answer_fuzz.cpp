// Fuzz target: the server finder's reader of discovery answers, fed the bytes of one datagram
// after a sender address and port taken off the front. An answer passes only from the discovery
// port, carries exactly one int32 "ip" (127.0.0.1 for an address of this computer, else the
// sender) and flattens and reads back the same; the server configuration dialog then lists it
// at most once however often it answers.
#include <QApplication>

#include "app/windows/FindServersUDPSession.h"
#include "app/windows/VexoServerConfigDialog.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/util/NetworkUtilityFunctions.h"

using namespace vexo;

namespace {

constexpr korvel::uint16 kPort = 14002;
constexpr korvel::uint32 kThisComputer = 0x0A000001;

VexoServerConfigDialog& Dialog() {
  static int argc = 1;
  static char name[] = "find_servers_answer_fuzz";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
  static VexoServerConfigDialog* dialog = new VexoServerConfigDialog(nullptr);
  return *dialog;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message answer(korvel::PR_COMMAND_PING);
  (void)answer.AddString("title", "VirtualKZ (Linux)");
  korvel::Message lying(korvel::PR_COMMAND_PING);
  (void)lying.AddString("ip", "10.0.0.9");
  (void)lying.AddInt32("ip", 7);
  for (const korvel::Message* m : {&answer, &lying}) {
    for (korvel::uint32 sender : {kThisComputer, 0xC0A80105u}) {
      std::string bytes;
      for (int i = 0; i < 4; i++) bytes += static_cast<char>(sender >> (8 * i));
      bytes += static_cast<char>(kPort & 0xFF);
      bytes += static_cast<char>(kPort >> 8);
      bytes += vantrel_fuzz::Flattened(*m);
      seeds.Add(bytes.data(), bytes.size());
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFindServersBufferSize + 6) return 0;
  vantrel_fuzz::Input in(data, size);
  const korvel::uint32 sender = in.U32();
  const korvel::uint16 port = static_cast<korvel::uint16>(in.Byte() | (in.Byte() << 8));
  const std::string datagram = in.Bytes(kFindServersBufferSize);
  korvel::Queue<korvel::uint32> local;
  (void)local.AddTail(kThisComputer);
  const korvel::MessageRef answer = DecodeFindServersAnswer(
      reinterpret_cast<const korvel::uint8*>(datagram.data()),
      static_cast<korvel::uint32>(datagram.size()), sender, port, kPort, local);
  if (!answer.IsValid()) return 0;
  FUZZ_CHECK(port == kPort);
  FUZZ_CHECK(answer->GetNumValuesInName(kFindServersAddressField) == 1);
  korvel::int32 ip = 0;
  FUZZ_CHECK(answer->FindInt32(kFindServersAddressField, ip) == korvel::B_NO_ERROR);
  FUZZ_CHECK(static_cast<korvel::uint32>(ip) ==
             (sender == kThisComputer ? korvel::KORVEL_LOOPBACK_IP : sender));
  vantrel_fuzz::CheckMessageRoundTrip(*answer);

  VexoServerConfigDialog& d = Dialog();
  d.SetEntries(korvel::Queue<ServerEntry>());
  d.UDPMessageReceived(answer);
  d.UDPMessageReceived(answer);
  FUZZ_CHECK(d.GetList()->topLevelItemCount() == 1);
  return 0;
}
