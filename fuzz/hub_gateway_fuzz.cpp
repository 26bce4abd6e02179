// Fuzz target: bytes from a peer into the hub. The first byte picks the link (a client or the
// upstream link) and, for the upstream link, the plain or the cell gateway; the rest arrives in
// reads of varying size. Every other link is registered as one of the client types (a Custom one
// with prefixes, a multi one), so that each filter sees what the input forwards. Every sysex a
// link writes out must be framed and, in mode 0, carry a correct checksum.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/HubFuzzSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/ReflectServer.h"
#include "kztcpcomd/KZTCPComSession.h"
#include "kztcpcomd/KZTCPHSBIOGateway.h"

namespace {

using korvel::uint8;

using Link = vantrel_fuzz::HubLink;

Link AddLink(korvel::ReflectServer& server, bool upstream, uint8 type, uint8 index, uint8 sub,
             bool cellGateway) {
  kztcpcomd::KZTCPComSession* s =
      upstream ? new kztcpcomd::KZTCPComSession(kztcpcomd::HUB_WHAT_TO_FRAMES,
                                                kztcpcomd::HUB_WHAT_FROM_FRAMES)
               : new kztcpcomd::KZTCPComSession(kztcpcomd::HUB_WHAT_FROM_FRAMES,
                                                kztcpcomd::HUB_WHAT_TO_FRAMES);
  s->SetUpstream(upstream);
  s->SetClientFilterType(type, index, sub);
  korvel::AbstractMessageIOGatewayRef gw =
      cellGateway ? korvel::AbstractMessageIOGatewayRef(new kztcpcomd::KZTCPHSBIOGateway)
                  : s->CreateGateway();
  return vantrel_fuzz::AttachHubLink(server, s, gw);
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string chord("\xF0\x1F\x7E\x30\x3F\x00\x0B\x04\x00\x65\xF7", 11);
  const std::string reply("\xF0\x1F\x7E\x31\x3E\x05\x21\x00\x00\xF7", 10);
  const std::string quarters("\xF1\x04\xF1\x10\xF1\x23\xF1\x30\xF1\x42\xF1\x50\xF1\x61\xF1\x76",
                             16);
  const std::string full("\xF0\x7F\x7F\x01\x01\x61\x02\x03\x04\xF7", 10);
  for (char flag : {'\0', '\1', '\2'}) {
    seeds.Add(std::string(1, flag) + chord + reply + quarters + full);
    seeds.Add(std::string(1, flag) + "noise" + reply + std::string("\xF0\x41\x10\xF7", 4));
  }
  std::string cell(36, '\0');
  cell[2] = '\x2F';
  cell[3] = static_cast<char>(0xC0 | 10);
  cell.replace(4, 10, reply);
  seeds.Add(std::string(1, '\3') + cell + cell);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kztcpcomd::SetFrameID(kztcpcomd::HUB_FRAME_ID_HOST_FRAME);
  const bool fromUpstream = (data[0] & 1) != 0;
  const bool cell = fromUpstream && (data[0] & 2) != 0;
  korvel::ReflectServer server;
  std::vector<Link> links;
  links.push_back(AddLink(server, true, kztcpcomd::HUB_CLIENT_UPSTREAM, 0, 0, cell));
  links.push_back(AddLink(server, false, kztcpcomd::HUB_CLIENT_DEAF, 0, 0, false));
  for (uint8 type = 1; type < kztcpcomd::NUM_HUB_CLIENT_TYPES; type++) {
    if (type == kztcpcomd::HUB_CLIENT_UPSTREAM) continue;
    const uint8 index = (type == kztcpcomd::HUB_CLIENT_MULTI) ? 2 : 5;
    links.push_back(AddLink(server, false, type, index, 2, false));
  }
  const uint8 prefixes[][5] = {{0x1F, 0x7E, 0x31, 0, 0}, {0x1F, 0x7E, 0x31, 0x3E, 0x05}};
  (void)links[2].session->RegisterCustomPrefix(prefixes[0], 3);
  (void)links[2].session->RegisterCustomPrefix(prefixes[1], 5);

  Link& from = fromUpstream ? links[0] : links[1];
  size_t total = 0;
  for (size_t pos = 1; pos < size;) {
    const size_t want = 1 + (static_cast<size_t>(data[pos - 1]) * 31) % 300;
    const size_t n = (size - pos < want) ? size - pos : want;
    from.io->AddChunk(std::string(reinterpret_cast<const char*>(data + pos), n));
    pos += n;
    total += n;
  }
  for (size_t guard = 0; from.io->GetBytesRead() < total && guard < total + 16; guard++) {
    if (from.session->DoInput(*from.session, korvel::KORVEL_NO_BYTE_LIMIT) < 0) break;
  }
  for (Link& l : links) {
    for (int i = 0; i < 64 && l.session->HasBytesToOutput(); i++) {
      if (l.session->DoOutput(korvel::KORVEL_NO_BYTE_LIMIT) < 0) break;
    }
    if (!(cell && l.session == links[0].session)) vantrel_fuzz::CheckHubFraming(l.io->GetWritten());
  }
  server.Cleanup();
  return 0;
}
