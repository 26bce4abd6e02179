// Fuzz target: hub commands from a client of the hub daemon's server, executed as the daemon
// executes them (KNet groups and closing, nesting, registration, prefixes, time-code logic,
// version checks, state and echo) beside KNet links, a cued client and an upstream link. The
// sender is one the allow-list refuses, so no input opens a connection or signals a process.
// Every link's output must stay framed with correct checksums.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/HubFuzzSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "kztcpcomd/KZTCPComServer.h"

namespace {

using korvel::uint8;

// All links in the run are of this class, so a hub command is executed with the same refusal
// whichever session ends up handling it.
class RefusedSenderSession : public kztcpcomd::KZTCPComServerSession {
 public:
  using KZTCPComServerSession::KZTCPComServerSession;

 protected:
  void HandleHubCommand(kztcpcomd::TCPComIOGatewayInfo& r) override {
    kztcpcomd::ExecuteHubCommand(*this, r, false);
  }
};

using Link = vantrel_fuzz::HubLink;

Link AddLink(korvel::ReflectServer& server, kztcpcomd::KZTCPComSession* s) {
  return vantrel_fuzz::AttachHubLink(server, s, s->CreateGateway());
}

// Takes the body without its F0, since the checksum covers only the bytes between F0 and the
// checksum itself. The order on the wire is F0, body, checksum, F7.
std::string Framed(std::string body) {
  const uint8 cs = tqserverd::TQSysexMessageIOGateway::CalculateChecksum(
      reinterpret_cast<const uint8*>(body.data()), static_cast<korvel::uint32>(body.size()));
  return std::string("\xF0", 1) + body + std::string(1, static_cast<char>(cs)) + "\xF7";
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string hub("\x1F\x7E\x30\x38", 4);
  // Two frames in one seed, so the second command runs on the state the first left behind. The
  // explicit lengths keep the zero bytes, at which a plain C string would end: the 3 in the second
  // frame preserves its final 00.
  seeds.Add(Framed(hub + std::string("\x02\x05\x00\x1F\x7E\x31\x05\x09", 8)) +
            Framed(hub + std::string("\x04\x05\x00", 3)));
  // The inner commands carry no F0, checksum or F7 of their own: three headers and three command
  // bytes make one 15-byte body under a single checksum.
  seeds.Add(Framed(hub + "\x06" + hub + "\x06" + hub + "\x0C") +
            Framed(hub + std::string("\x10\x07", 2)));
  seeds.Add(Framed(hub + std::string("\x13\x00\x00\x00\x00\x00", 6)) +
            Framed(hub + std::string("\x00\x08\x00", 3)) + Framed(hub + "\x09\x01"));
  seeds.Add(Framed(hub + std::string("\x0F\x1F\x7E\x31", 4)) +
            Framed(hub + std::string("\x03\x01\x00\x1F\x7E", 5)) + Framed(hub + "\x14"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kztcpcomd::SetFrameID(kztcpcomd::HUB_FRAME_ID_HOST_FRAME);
  kztcpcomd::KZTCPComServer server{korvel::String(), korvel::String("fuzz")};
  std::vector<Link> links;
  auto* up =
      new RefusedSenderSession(kztcpcomd::HUB_WHAT_TO_FRAMES, kztcpcomd::HUB_WHAT_FROM_FRAMES);
  up->SetClientFilterType(kztcpcomd::HUB_CLIENT_UPSTREAM, 0, 0);
  up->SetUpstream(true);
  links.push_back(AddLink(server, up));
  // This plain client must stay second in the list, because the input is fed to links[1].
  links.push_back(AddLink(server, new RefusedSenderSession(kztcpcomd::HUB_WHAT_FROM_FRAMES,
                                                           kztcpcomd::HUB_WHAT_TO_FRAMES)));
  auto* cued =
      new RefusedSenderSession(kztcpcomd::HUB_WHAT_FROM_FRAMES, kztcpcomd::HUB_WHAT_TO_FRAMES);
  cued->SetClientFilterType(kztcpcomd::HUB_CLIENT_CUED, 0, 0);
  links.push_back(AddLink(server, cued));
  // Two links share the value 1 and the third has 2, so a command that selects by it can meet
  // several matches, one or none.
  for (korvel::uint16 c : {1, 1, 2}) {
    links.push_back(AddLink(server, new RefusedSenderSession(kztcpcomd::HUB_WHAT_FROM_FRAMES,
                                                             kztcpcomd::HUB_WHAT_TO_FRAMES, c, 5)));
  }
  // Taken after the last push_back, as growth of the vector could leave the reference dangling.
  Link& from = links[1];
  from.io->AddChunk(std::string(reinterpret_cast<const char*>(data), size));
  // The guard ends the loop even if DoInput keeps succeeding without reading: 10 bytes of input
  // allow at most 26 calls.
  for (size_t guard = 0; from.io->GetBytesRead() < size && guard < size + 16; guard++) {
    if (from.session->DoInput(*from.session, korvel::KORVEL_NO_BYTE_LIMIT) < 0) break;
  }
  for (Link& l : links) {
    for (int i = 0; i < 64 && l.session->HasBytesToOutput(); i++) {
      if (l.session->DoOutput(korvel::KORVEL_NO_BYTE_LIMIT) < 0) break;
    }
    vantrel_fuzz::CheckHubFraming(l.io->GetWritten());
  }
  server.Cleanup();
  // These settings live outside the server and would outlast it, so they are put back to fixed
  // values to keep one input from affecting the next.
  kztcpcomd::SetIsMasterDaemon(false);
  kztcpcomd::SetTimeCodePreferences(0, 0);
  return 0;
}
