// SharedFilterSessionFactory.h: a session factory that admits a new connection only when its
// IPv4 address passes the allowed-clients list that a simulator instance keeps in shared memory.
#ifndef KORVEL_REFLECTOR_SHAREDFILTERSESSIONFACTORY_H
#define KORVEL_REFLECTOR_SHAREDFILTERSESSIONFACTORY_H

#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/util/String.h"

namespace korvel {

// SharedFilterSessionFactory: attached to a port in place of the wrapped factory, which is never
// attached itself and is only asked to create the sessions this factory admits (and is kept alive
// by a counted reference). Used only by the thread of its server.
//
// The allowed-clients area (a System V area found by name through SharedMemory) is an array of
// unsigned 32-bit IPv4 addresses in host order (127.0.0.1 is 0x7F000001), the count being the
// area size / 4. With both flags true (the daemons' use):
// - no area: everybody is admitted (the simulator's public mode);
// - an area that exists but cannot be attached (another user's, which SharedMemory refuses):
//   nobody, with a log line;
// - an area of fewer than 4 bytes: nobody;
// - otherwise an address in the array, or, when 127.0.0.1 is in it, any of this computer's own
//   interface addresses;
// - a peer address of 0 passes (default-pass flag).
// The area is read under its writer lock, taken and released for each test.
class SharedFilterSessionFactory : public ReflectSessionFactory {
 public:
  // wrapped may be null (then nobody is admitted). areaName: the area key followed by
  // "_allowedips". isGrantList: a listed address is admitted (false: a listed address is
  // refused and every other admitted). defaultPass: the answer for no area and for address 0.
  SharedFilterSessionFactory(const ReflectSessionFactoryRef& wrapped, const String& areaName,
                             bool isGrantList = true, bool defaultPass = true);
  ~SharedFilterSessionFactory() override = default;

  // CreateSession: the wrapped factory's session when the peer (dotted text) is admitted, or a
  // null reference (the server then closes the connection).
  AbstractReflectSessionRef CreateSession(const String& clientHostIP) override;

  // IsAccessAllowedForIP: the admission test for one host-order address; also called by the
  // daemons when they drop clients that are no longer allowed, and by the discovery session.
  static bool IsAccessAllowedForIP(const String& areaName, uint32 hostIP, bool isGrantList,
                                   bool defaultPass);

  const String& GetAreaName() const { return _areaName; }
  const ReflectSessionFactoryRef& GetWrappedFactory() const { return _wrapped; }

 private:
  ReflectSessionFactoryRef _wrapped;
  String _areaName;
  bool _isGrantList;
  bool _defaultPass;
};

}  // namespace korvel

#endif
