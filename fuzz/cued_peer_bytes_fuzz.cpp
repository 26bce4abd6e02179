// Fuzz target: the bytes peers send to cued's discovery, Lemur and log-page sessions. The first
// byte picks the reader: 0 a discovery datagram (a reply, when there is one, must flatten and read
// back with the ping's code and the title), 1 a controller's reply to the Lemur ping, anything
// else what a browser sends to the log port (second byte: the largest chunk one read hands out),
// after which the page must still go out whole, byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/cued/LogHolderTestSupport.h"
#include "app/cued/LemurRebootDetectSession.h"
#include "app/cued/LogClientSession.h"
#include "app/cued/UDPBroadcastSession.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace {

korvel::uint64 FixedClock() { return 1798365600000000ull; }

void Discovery(const uint8_t* data, size_t size) {
  const korvel::uint32 n = static_cast<korvel::uint32>(
      size < vexo::CUED_DISCOVERY_DATAGRAM_SIZE ? size : vexo::CUED_DISCOVERY_DATAGRAM_SIZE);
  korvel::MessageRef reply = vexo::MakeDiscoveryReply(data, n);
  if (!reply.IsValid()) return;
  std::string flat(reply->FlattenedSize(), '\0');
  reply->Flatten(reinterpret_cast<korvel::uint8*>(&flat[0]));
  korvel::Message back;
  FUZZ_CHECK(back.Unflatten(reinterpret_cast<const korvel::uint8*>(flat.data()),
                            static_cast<korvel::uint32>(flat.size())) == 0);
  FUZZ_CHECK(back.what == korvel::PR_COMMAND_PING);
  const char* title = nullptr;
  FUZZ_CHECK(back.FindString("title", title) == 0);
}

void Browser(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t chunk = 1 + data[0];
  data++;
  size--;
  vexo::LogClientSession::SetLocalClock(&FixedClock);
  korvel::ReflectServer server;
  korvel::Ref<vexo::testing::LogHolder> holder(new vexo::testing::LogHolder);
  FUZZ_CHECK(server.AddNewSession(holder, -1) == 0);
  FUZZ_CHECK(holder->Append(vexo::testing::LogEntry(2, "an <error>", "with a comment", 0)) == 0);
  FUZZ_CHECK(holder->Append(vexo::testing::LogEntry(4, "info & more", "", 1767323045000000)) ==
             0);
  std::string expected;
  FUZZ_CHECK(vexo::BuildLogPageReply(*holder->GetDataNode("vtproj/log"), "2026/12/27 10:00:00",
                                     expected) == 0);

  korvel::Ref<vexo::LogClientSession> session(new vexo::LogClientSession);
  korvel::testing::ScriptedDataIO* scripted = new korvel::testing::ScriptedDataIO;
  korvel::DataIORef io(scripted);
  for (size_t pos = 0; pos < size; pos += chunk) {
    scripted->AddChunk(std::string(reinterpret_cast<const char*>(data + pos),
                                   chunk < size - pos ? chunk : size - pos));
  }
  scripted->FailReads();  // the end of the stream, once the chunks are read
  korvel::AbstractMessageIOGatewayRef gateway = session->CreateGateway();
  gateway->SetDataIO(io);
  session->SetGateway(gateway);
  FUZZ_CHECK(server.AddNewSession(session) == 0);
  for (size_t guard = 0; guard < size + 2 && session->IsReadyForInput(); guard++) {
    if (session->DoInput(*session, 65536) <= 0) break;
  }
  FUZZ_CHECK(session->HasBytesToOutput());
  for (size_t guard = 0; guard < 64 && session->HasBytesToOutput(); guard++) {
    (void)session->DoOutput(65536);
  }
  FUZZ_CHECK(scripted->GetWritten() == expected);
  server.Cleanup();
  vexo::LogClientSession::SetLocalClock(nullptr);
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message ping(korvel::PR_COMMAND_PING);
  (void)ping.AddString("pingtag", "console");
  std::string flat(ping.FlattenedSize(), '\0');
  ping.Flatten(reinterpret_cast<korvel::uint8*>(&flat[0]));
  seeds.Add(std::string(1, '\0') + flat);
  seeds.Add(std::string(1, '\1') +
            std::string("/lemur\0\0,sii\0\0\0\0Lemur\0\0\0\0\0\0\x07\0\0\0\0", 32));
  seeds.Add(std::string("\2\x10") + "GET /x HTTP/1.0\r\nHost: there\r\n\r\n");
  seeds.Add(std::string("\2\xff"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0]) {
    case 0:
      Discovery(data + 1, size - 1);
      break;
    case 1:
      (void)vexo::IsLemurRestartReply(data + 1, static_cast<korvel::uint32>(size - 1));
      break;
    default:
      Browser(data + 1, size - 1);
      break;
  }
  return 0;
}
