// MixerServer.h: the server loop of the mixer control protocol, shared by mixerd and the console's
// host daemon. It owns exactly one mixer session, made when the loop starts: in the host daemon
// the in-memory store (HostMixerSession.h); mixerd puts its frame session in its place through
// CreateMixerSession. Client connections come from a MixerClientSessionFactory that the program
// puts on its port.
//
// One thread, the loop's.
#ifndef VEXO_MIXERD_MIXERSERVER_H
#define VEXO_MIXERD_MIXERSERVER_H

#include "korvel/reflector/ReflectServer.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;

class MixerServer : public korvel::ReflectServer {
 public:
  // name: in mixerd its shared-memory area's name; executablePath: the program's executable;
  // frameSocket: an already connected socket that the mixer session takes over (-1: none; the
  // server closes it when it still holds it at destruction); options: the option word; the
  // ports of the project server, the clients, control surfaces and OSC; allocator (not owned,
  // may be null) for the base; the simulated UDP drop ratios; the software surface instance (-1
  // for hardware). The host daemon passes empty, its path, -1, 0, zeros, null, 0.0, 0.0, -1.
  MixerServer(const korvel::String& name, const korvel::String& executablePath, int frameSocket,
              uint32 options, uint16 projectServerPort, uint16 clientPort,
              uint16 controlSurfacePort, uint16 oscPort,
              korvel::MemoryAllocator* allocator = nullptr, float inputDropRatio = 0.0f,
              float outputDropRatio = 0.0f, int32 softwareSurfaceInstance = -1);
  ~MixerServer() override;

  // Makes the mixer session and adds it on the frame socket; the server then no longer holds
  // the socket. -1 with "Couldn't create frame session!" logged when it cannot be made or added:
  // the loop does not start.
  status_t ReadyToRun() override;
  // "Mixer".
  const char* GetServerName() const override;

  const korvel::String& GetName() const { return _name; }
  const korvel::String& GetExecutablePath() const { return _executablePath; }
  int GetFrameSocket() const { return _frameSocket; }
  uint32 GetOptions() const { return _options; }
  uint16 GetOSCPort() const { return _oscPort; }

 protected:
  // CreateMixerSession: the session that stands for the source of all values; the host store
  // made with HOST_MIXER_SESSION_OPTIONS by default. Null reference on failure.
  virtual korvel::AbstractReflectSessionRef CreateMixerSession();

 private:
  korvel::String _name;
  korvel::String _executablePath;
  int _frameSocket;
  uint32 _options;
  uint16 _projectServerPort;
  uint16 _clientPort;
  uint16 _controlSurfacePort;
  uint16 _oscPort;
  float _inputDropRatio;
  float _outputDropRatio;
  int32 _softwareSurfaceInstance;
};

}  // namespace vexo

#endif
