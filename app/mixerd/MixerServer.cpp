/*
 * Brings up the server loop with its one mixer session and hands that session the frame socket.
 * The server holds the socket from construction until the session has been added; if that never
 * happens, the destructor closes it. A failure of the base, of making the session or of adding it
 * makes ReadyToRun return an error.
 */
#include "app/mixerd/MixerServer.h"

#include "app/mixerd/HostMixerSession.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

MixerServer::MixerServer(const korvel::String& name, const korvel::String& executablePath,
                         int frameSocket, uint32 options, uint16 projectServerPort,
                         uint16 clientPort, uint16 controlSurfacePort, uint16 oscPort,
                         korvel::MemoryAllocator* allocator, float inputDropRatio,
                         float outputDropRatio, int32 softwareSurfaceInstance)
    : korvel::ReflectServer(allocator),
      _name(name),
      _executablePath(executablePath),
      _frameSocket(frameSocket),
      _options(options),
      _projectServerPort(projectServerPort),
      _clientPort(clientPort),
      _controlSurfacePort(controlSurfacePort),
      _oscPort(oscPort),
      _inputDropRatio(inputDropRatio),
      _outputDropRatio(outputDropRatio),
      _softwareSurfaceInstance(softwareSurfaceInstance) {}

MixerServer::~MixerServer() {
  // Zero is a valid descriptor, so only negative numbers mean that no socket is held.
  if (_frameSocket >= 0) korvel::CloseSocket(_frameSocket);
}

const char* MixerServer::GetServerName() const { return "Mixer"; }

korvel::AbstractReflectSessionRef MixerServer::CreateMixerSession() {
  HostMixerSession* session = korvel::TryNew<HostMixerSession>(HOST_MIXER_SESSION_OPTIONS);
  if (session == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractReflectSessionRef(session);
}

status_t MixerServer::ReadyToRun() {
  if (korvel::ReflectServer::ReadyToRun() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Called here and not in the constructor, where a derived class's override would not yet be
  // reached.
  const korvel::AbstractReflectSessionRef session = CreateMixerSession();
  if (!session.IsValid() || AddNewSession(session, _frameSocket) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "Couldn't create frame session!\n");
    return korvel::B_ERROR;
  }
  // Given up only after the session was added; otherwise the destructor would close a socket that
  // the session is using.
  _frameSocket = -1;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
