// CuedServices.h: the network services of a cued pass beside the console port: the HTML log page,
// server discovery and the Lemur reboot monitor, with the words that move their ports.
#ifndef VEXO_CUED_CUEDSERVICES_H
#define VEXO_CUED_CUEDSERVICES_H

#include "app/cued/CueServer.h"
#include "korvel/message/Message.h"
#include "korvel/reflector/ReflectSessionFactory.h"

namespace vexo {

struct CuedOptions;

// ParseCuedServiceWords: discoveryport (UDP, 14002), lemurport (the controllers' ping port, and
// the monitor's own, 8001), lemuruploadport (8002) and lemurpingto=host[:port] (where pings go:
// 255.255.255.255 on the ping port by default), each over its default.
void ParseCuedServiceWords(const korvel::Message& args, CuedOptions& out);

// AddCuedServices: for one pass: the log-page factory on httpport (behind the allow-list when
// shmem is set), the discovery session on a UDP socket bound (unshared) to the discovery port
// and, unless disabled, the Lemur reboot monitor on a UDP socket of its own. A service that cannot
// be set up is logged and left out; the pass goes on without it.
void AddCuedServices(CueServer& server, const CuedOptions& opts);

}  // namespace vexo

#endif
