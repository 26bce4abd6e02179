/*
 * Keeps the list of client addresses in a named shared memory area, as a bare array of 32-bit
 * words whose length is given only by the area's size. A missing area means that anyone may
 * connect, while an existing one without a whole word means that no one may. Replacing the list
 * deletes the old area, builds the new one if there are addresses, and then nudges the daemons
 * over loopback. The order matters, because the daemons are to find the new list when the nudge
 * arrives.
 */
#include "kzgrxd/AllowedClients.h"

#include <cstring>
#include <vector>

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace kzgrxd {

namespace {

constexpr uint32 kLoopback = 0x7F000001;
constexpr uint32 kWhatCueEvict = 0x43756571;    // 'Cueq'
constexpr uint32 kWhatMixerEvict = 0x76787454;  // 'vxtT'

// WriteToLocalPort: connects, wraps the socket in a blocking stream and gives it to write, which
// returns whether everything went out; the stream shuts the connection down when it goes.
template <typename Writer>
status_t WriteToLocalPort(uint16 port, korvel::uint64 timeLimit, Writer write) {
  // Only the connection attempt is bounded by timeLimit here.
  const int sock = korvel::Connect(kLoopback, port, nullptr, nullptr, true, timeLimit);
  if (sock < 0) return korvel::B_ERROR;
  korvel::TCPSocketDataIO* io = new (std::nothrow) korvel::TCPSocketDataIO(sock, true);
  if (io == nullptr) {
    // Until the stream object exists nothing else owns the socket, so this path closes it by hand.
    korvel::CloseSocket(sock);
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  korvel::DataIORef stream(io);
  return write(stream) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

}  // namespace

status_t SendMessageToLocalPort(uint16 port, const korvel::MessageRef& msg,
                                korvel::uint64 timeLimit) {
  return WriteToLocalPort(port, timeLimit, [&](const korvel::DataIORef& stream) {
    korvel::MessageIOGateway gateway(korvel::MESSAGE_ENCODING_DEFAULT);
    gateway.SetDataIO(stream);
    if (gateway.AddOutgoingMessage(msg) != korvel::B_NO_ERROR) return false;
    // One call may send only part of the message, so output repeats until the gateway has nothing
    // left. A negative result ends it as a failure.
    while (gateway.HasBytesToOutput()) {
      if (gateway.DoOutput() < 0) return false;
    }
    return !gateway.IsStreamBroken();
  });
}

void TellLocalDaemonsToEvictIllegalClients(uint16 instance) {
  const InstancePorts ports = GetInstancePorts(instance);
  // The project and mixer servers take a message that consists of its type code alone; the hub
  // gets raw bytes further down. Results are ignored throughout, so a daemon that is not running
  // does not keep the others from being told.
  for (const auto& nudge :
       {std::make_pair(ports.cued, kWhatCueEvict), std::make_pair(ports.mixerd, kWhatMixerEvict)}) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(nudge.second);
    if (!msg.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      continue;
    }
    (void)SendMessageToLocalPort(nudge.first, msg);
  }
  (void)WriteToLocalPort(ports.hub, EVICT_CONNECT_MICROS, [](const korvel::DataIORef& stream) {
    // Write may take fewer bytes than offered, so the loop goes on from done: after 5 of the 8
    // bytes it offers the last 3. Zero or a negative result gives up.
    uint32 done = 0;
    while (done < sizeof(HUB_EVICT_SYSEX)) {
      const korvel::int32 n =
          stream()->Write(HUB_EVICT_SYSEX + done, sizeof(HUB_EVICT_SYSEX) - done);
      if (n <= 0) return false;
      done += static_cast<uint32>(n);
    }
    return true;
  });
}

void ListAllowedClients(const char* areaName) {
  korvel::SharedMemory area;
  // A failure to attach is read as no area and therefore no restrictions.
  if (area.SetArea(areaName, 0, true) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "According to shared memory area [%s], there are no restrictions on which IP "
                    "addresses can connect.\n",
                    areaName);
    return;
  }
  // Whole words only: an area of 10 bytes lists 2 addresses.
  const uint32 count = area.GetAreaSize() / sizeof(uint32);
  if (count == 0) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "According to shared memory area [%s], no IP addresses are allowed to "
                    "connect(!!!)\n",
                    areaName);
  } else {
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "According to shared memory area [%s], only the following IP addresses may "
                    "connect:\n",
                    areaName);
    const uint32* words = reinterpret_cast<const uint32*>(area.GetAreaPointer());
    for (uint32 i = 0; i < count; i++) {
      korvel::LogTime(korvel::LOG_LEVEL_INFO, "   #%lu:  %s\n", static_cast<unsigned long>(i + 1),
                      korvel::Inet_NtoA(words[i]).Cstr());
    }
  }
  area.UnsetArea();
}

void SetAllowedClients(const char* areaName, const korvel::Message& args, uint16 instance) {
  {
    korvel::SharedMemory old;
    // The old area goes first in every case. With no new addresses its absence is the result, and
    // otherwise the new area can be made in its own size.
    if (old.SetArea(areaName, 0) == korvel::B_NO_ERROR) (void)old.DeleteArea();
  }
  std::vector<uint32> addresses;
  korvel::MessageFieldNameIterator it(args);
  for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
    // The addresses are the names of the fields, not their values. Names that are not IP
    // addresses, such as other options on the same command line, are skipped.
    if (!korvel::IsIPAddress(name->Cstr())) continue;
    uint32 ip = korvel::Inet_AtoN(name->Cstr());
    if (ip == 0xFFFFFFFF) ip = 0;
    bool seen = false;
    for (uint32 a : addresses) seen = seen || (a == ip);
    if (!seen) addresses.push_back(ip);
  }
  if (addresses.empty()) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Cleared allowed-clients table [%s]; now any IP address is allowed to "
                    "connect.\n",
                    areaName);
  } else {
    bool hasLoopback = false;
    for (uint32 a : addresses) hasLoopback = hasLoopback || (a == kLoopback);
    // Added only to a list that has entries. Added to an empty one, it would turn no restrictions
    // into local clients only.
    if (!hasLoopback) addresses.push_back(kLoopback);
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Setting the allowed-clients table at [%s] to allow connections from only the "
                    "following IP addresses:\n",
                    areaName);
    for (size_t i = 0; i < addresses.size(); i++) {
      korvel::LogTime(korvel::LOG_LEVEL_INFO, "   #%lu:    %s\n", static_cast<unsigned long>(i + 1),
                      korvel::Inet_NtoA(addresses[i]).Cstr());
    }
    const uint32 bytes = static_cast<uint32>(addresses.size() * sizeof(uint32));
    korvel::SharedMemory area;
    if (area.SetArea(areaName, bytes, true) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't create shared memory area [%s]!\n",
                      areaName);
    } else {
      const uint32 size = area.GetAreaSize();
      if (size != bytes) {
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "Error, shared memory area [%s] was the wrong size (expected %lu bytes, "
                        "got %lu bytes)\n",
                        areaName, static_cast<unsigned long>(bytes),
                        static_cast<unsigned long>(size));
      }
      memset(area.GetAreaPointer(), 0, size);
      // If the area came out smaller than asked, only whole addresses are copied: 10 bytes where
      // 12 were expected take 8.
      memcpy(area.GetAreaPointer(), addresses.data(), (size < bytes) ? (size & ~3u) : bytes);
      area.UnsetArea();
    }
  }
  // Runs after the area is released, and also when the table was cleared or could not be created.
  TellLocalDaemonsToEvictIllegalClients(instance);
}

}  // namespace kzgrxd
