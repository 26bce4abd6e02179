/*
 * Checks the admission rules against real System V shared memory, from the bare address test up to
 * a running server. The fixture gives each test an area name of its own, writes address lists into
 * that area and removes it afterwards. Most tests call the static check directly with both flags
 * true. The later ones go through CreateSession, and then through a loopback connection to a
 * server on its own thread, where the log and the closing of the socket show the outcome.
 */
#include "korvel/reflector/SharedFilterSessionFactory.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace {

using testing::LoopThread;
using testing::ScopedLogCollector;
using testing::StoppableServer;
using testing::TestClient;
using testing::WaitFor;

constexpr uint32 kLocalHost = 0x7F000001;
// Addresses are in host order, one byte per part: 0x0A000007 is 10.0.0.7.
constexpr uint32 kTen7 = 0x0A000007;
constexpr uint32 kTen8 = 0x0A000008;

// Each test writes the allowed-clients area under a name of its own (the way the executive's
// command would), and removes it afterwards.
class SharedFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    _name = (testing::UniqueAreaName("korvel-allow-") + "_allowedips").c_str();
  }
  void TearDown() override {
    // The fixture lets go of its own attachment first, because a System V segment marked for
    // removal lives on until the last process detaches.
    _area.UnsetArea();
    testing::RemoveArea(_name.Cstr());
  }

  // WriteList: creates the area with exactly sizeBytes bytes holding the addresses.
  void WriteList(const std::vector<uint32>& ips, uint32 sizeBytes) {
    ASSERT_EQ(B_NO_ERROR, _area.SetArea(_name.Cstr(), sizeBytes));
    ASSERT_EQ(sizeBytes, _area.GetAreaSize());
    // Copies the smaller of the two sizes, so the area can be shorter than the list. Two addresses
    // in 5 bytes store the first one whole and a single byte of the second.
    std::memcpy(_area.GetAreaPointer(), ips.data(),
                sizeBytes < 4 * ips.size() ? sizeBytes : 4 * ips.size());
  }
  void WriteList(const std::vector<uint32>& ips) {
    WriteList(ips, static_cast<uint32>(4 * ips.size()));
  }
  bool Allowed(uint32 ip) {
    return SharedFilterSessionFactory::IsAccessAllowedForIP(_name, ip, true, true);
  }

  String _name;
  SharedMemory _area;
};

TEST_F(SharedFilterTest, NoAreaAdmitsEverybody) {
  for (uint32 ip : {kLocalHost, kTen7, 0xC0A80001u}) EXPECT_TRUE(Allowed(ip));
  // The same missing area now refuses, which shows that the answer comes from the default-pass
  // flag.
  EXPECT_FALSE(SharedFilterSessionFactory::IsAccessAllowedForIP(_name, kTen7, true, false));
}

TEST_F(SharedFilterTest, LocalHostEntryAdmitsThisComputersAddressesOnly) {
  WriteList({kLocalHost});
  EXPECT_TRUE(Allowed(kLocalHost));
  for (uint32 i = 0; GetLocalIPAddress(i) != 0; i++) EXPECT_TRUE(Allowed(GetLocalIPAddress(i)));
  // An address that is none of this computer's: the documentation range.
  EXPECT_FALSE(Allowed(0xC0000201));
  EXPECT_FALSE(Allowed(kTen7));
}

TEST_F(SharedFilterTest, ListedAddressesAdmitOnlyThemselves) {
  WriteList({kTen7, kTen8});
  EXPECT_FALSE(Allowed(kLocalHost));
  EXPECT_TRUE(Allowed(kTen7));
  EXPECT_TRUE(Allowed(kTen8));
  EXPECT_FALSE(Allowed(0x0A000009));
  // As a ban list the same area refuses exactly those.
  EXPECT_FALSE(SharedFilterSessionFactory::IsAccessAllowedForIP(_name, kTen7, false, true));
  EXPECT_TRUE(SharedFilterSessionFactory::IsAccessAllowedForIP(_name, kLocalHost, false, true));
}

TEST_F(SharedFilterTest, AreaUnderFourBytesAdmitsNobodyButAddressZeroPasses) {
  for (uint32 size : {1u, 3u}) {
    // Removes the previous area so that WriteList creates one of exactly the new size. The key
    // stays the same because the name does.
    TearDown();
    WriteList({kTen7}, size);
    EXPECT_FALSE(Allowed(kTen7)) << size;
    EXPECT_FALSE(Allowed(kLocalHost)) << size;
    EXPECT_TRUE(Allowed(0)) << size;
  }
  // A partial last entry is not read: 5 bytes hold one whole entry.
  TearDown();
  WriteList({kTen7, kTen8}, 5);
  EXPECT_TRUE(Allowed(kTen7));
  EXPECT_FALSE(Allowed(kTen8));
}

TEST_F(SharedFilterTest, AreaThatCannotBeAttachedAdmitsNobody) {
  // Changing the owner of a segment through IPC_SET takes privileges that an ordinary user lacks.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give an area to another user";
  // An area of another user's, which SharedMemory refuses to attach.
  const key_t key = static_cast<key_t>(SharedMemory::GetKeyForName(_name.Cstr()));
  // IPC_EXCL makes the call fail if the key is already in use, so the test changes only a segment
  // it has just created.
  const int id = shmget(key, 4, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(id, 0);
  shmid_ds ds;
  // IPC_SET writes the owner, group and mode together, so the current values are read first and
  // only the uid is changed.
  ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
  ds.shm_perm.uid = 65534;
  ASSERT_EQ(0, shmctl(id, IPC_SET, &ds));
  ScopedLogCollector log;
  EXPECT_FALSE(Allowed(kLocalHost));
  // Address 0 is answered before the area is opened, so the refusal does not reach it.
  EXPECT_TRUE(Allowed(0));
  EXPECT_TRUE(log->WaitForLine("SharedFilterSessionFactory:  allowed-clients area [" +
                               std::string(_name.Cstr()) +
                               "] exists but cannot be attached; refusing the connection."))
      << log->Dump();
  shmctl(id, IPC_RMID, nullptr);
}

TEST_F(SharedFilterTest, CreateSessionAsksTheWrappedFactoryOnlyForAdmittedPeers) {
  WriteList({kTen7});
  SharedFilterSessionFactory f(ReflectSessionFactoryRef(new DumbReflectSessionFactory), _name);
  EXPECT_TRUE(f.CreateSession("10.0.0.7").IsValid());
  EXPECT_FALSE(f.CreateSession("10.0.0.8").IsValid());
  EXPECT_TRUE(f.CreateSession("not an address").IsValid());  // reads as 0: default pass
  SharedFilterSessionFactory none(ReflectSessionFactoryRef(), _name);
  EXPECT_FALSE(none.CreateSession("10.0.0.7").IsValid());
}

// The real thing: a server on a loopback port behind the filter, and a client from 127.0.0.1.
TEST_F(SharedFilterTest, ServerAdmitsOrRefusesALoopbackClientByTheList) {
  struct Case {
    std::vector<uint32> list;
    bool admitted;
  };
  for (const Case& c : {Case{{kLocalHost}, true}, Case{{kTen7, kTen8}, false}}) {
    TearDown();
    WriteList(c.list);
    ScopedLogCollector log;
    Ref<SharedFilterSessionFactory> f(new SharedFilterSessionFactory(
        ReflectSessionFactoryRef(new DumbReflectSessionFactory), _name));
    StoppableServer server;
    server.SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
    LoopThread loop(server);
    // Port 0 leaves the choice of a free port to the system, so the client below asks the factory
    // which one it became.
    ASSERT_EQ(B_NO_ERROR, server.PutAcceptFactory(0, f));
    loop.Start();
    TestClient client;
    // Connecting succeeds in both cases, because the TCP handshake completes before the factory is
    // asked. A refusal shows only as the close that follows.
    ASSERT_EQ(B_NO_ERROR, client.Connect(f->GetPort()));
    if (c.admitted) {
      // The session is created on the loop's thread, so the test has to wait for the log line.
      EXPECT_TRUE(WaitFor([&] { return log->CountLinesContaining("New Dumb Session") == 1; }))
          << log->Dump();
    } else {
      EXPECT_TRUE(client.WaitForClose());
      // Looked at only after the close has arrived, when the server has already decided, so a
      // count of 0 is not merely an early look.
      EXPECT_EQ(0, log->CountLinesContaining("New Dumb Session"));
    }
    EXPECT_EQ(B_NO_ERROR, loop.Stop());
  }
}

}  // namespace
}  // namespace korvel
