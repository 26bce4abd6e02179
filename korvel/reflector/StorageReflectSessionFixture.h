// StorageReflectSessionFixture.h: the test fixture the storage session tests share: a storage
// server with one attached client, whose session the tests call on the server's thread.
#ifndef KORVEL_REFLECTOR_STORAGEREFLECTSESSIONFIXTURE_H
#define KORVEL_REFLECTOR_STORAGEREFLECTSESSIONFIXTURE_H

#include <gtest/gtest.h>

#include <functional>

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace korvel {
namespace testing {

// OneSessionTest: SetUp starts the server and attaches one client; a subclass that wants central
// state filled first overrides SetUp and calls Start with its own configureState.
class OneSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(nullptr); }
  void Start(const std::function<void(Message&)>& configureState) {
    ASSERT_TRUE(server.Start(ReflectSessionFactoryRef(), configureState));
    id = ConnectClient(server, client);
    ASSERT_TRUE(id.HasChars());
  }
  // With: runs fn on the server's thread with the client's session.
  void With(const std::function<void(StorageReflectSession&)>& fn) {
    ASSERT_TRUE(server.WithSession(id, fn));
  }
  StorageServer server;
  FramedTestClient client;
  String id;
};

}  // namespace testing
}  // namespace korvel

#endif
