// Tests of the executive's shell routines, run through the simulator executable as real
// processes on the shared areas of a private key, with loopback listeners where an instance's
// daemons would be.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/simulator/VirtualKZTestSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/ExecutionTrace.h"

namespace vexo {
namespace {

using korvel::uint32;
using testing::Eventually;
using testing::ExecutionArea;
using testing::PrivateKey;
using testing::VirtualKZRun;

class VirtualKZRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = korvel::testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  PrivateKey _key;
};

TEST_F(VirtualKZRoutinesTest, WaitForProcsReturnsOnceTheChosenSlotsHoldProcessIds) {
  {
    ExecutionArea area(_key.Pids());
    ASSERT_TRUE(area.IsOk());
    // Process ids of processes that have ended count too.
    for (uint32 slot : {1u, 2u, 4u}) area.Slot(slot)[0] = 999999;
  }
  VirtualKZRun all({"waitforprocs", _key.Word()});
  EXPECT_EQ(0, all.WaitExit());
  EXPECT_NE(std::string::npos,
            all.Output().find("Waiting for all of the following daemon processes to register: "
                              "mixerd cued kzpraxemu\n"))
      << all.Output();
  EXPECT_NE(std::string::npos,
            all.Output().find("All necessary daemons are registered, so I'm done waiting.\n"));

  ExecutionArea area(_key.Pids());
  VirtualKZRun hub({"waitforprocs", "kztcpcomd", "tqd", _key.Word()});
  ASSERT_TRUE(hub.WaitForOutput("register: kztcpcomd tqd\n"));
  area.Slot(0)[0] = 123;
  EXPECT_EQ(-1, hub.WaitExit(400)) << "slot 3 is still empty";
  area.Slot(3)[0] = 456;
  EXPECT_EQ(0, hub.WaitExit());
}

TEST_F(VirtualKZRoutinesTest, TraceShowsTheRingsOfTheChosenDaemonsEverySample) {
  ExecutionArea area(_key.Pids());
  ASSERT_TRUE(area.IsOk());
  volatile uint32* cued = area.Slot(2);
  cued[0] = 4242;
  for (uint32 i = 0; i < 10; i++) cued[1 + i] = korvel::MakeTraceCheckpoint("Pulse", 100 + i);
  cued[1 + 3] = korvel::KORVEL_TRACE_END_MARKER;
  std::string ring = "cued #4242 (@3)       ";
  for (int pos : {2, 1, 0, 9, 8, 7, 6, 5, 4}) ring += " Pu00" + std::to_string(100 + pos);
  ring += "\n";
  const std::string dashes = std::string(53, '-') + "\n";

  VirtualKZRun one({"trace", "daemons=cued", "delay=50", _key.Word()});
  ASSERT_TRUE(one.WaitForOutput("Printing execution trace for daemon: [cued]\n"));
  ASSERT_TRUE(one.WaitForOutput("Delay between samples will be 50ms\n"));
  size_t at = 0;
  ASSERT_TRUE(one.WaitForOutput(ring, 15000, 0, &at));
  ASSERT_TRUE(one.WaitForOutput(ring, 15000, at)) << "a second sample";
  one.Signal(SIGTERM);
  EXPECT_EQ(0, one.WaitExit());
  EXPECT_EQ(std::string::npos, one.Output().find(dashes)) << "one daemon: no dash line";
  EXPECT_EQ(std::string::npos, one.Output().find("[mixerd]"));

  // Two daemons: the ring of mixerd (never written: positions 9 down to 1) first, then the
  // dash line after each sample.
  std::string empty = "mixerd #0 (@0)        ";
  for (int i = 0; i < 9; i++) empty += std::string(" ") + '\0' + '\0' + "00000";
  VirtualKZRun two({"trace", "daemons=cued,mixerd", "delay=50", _key.Word()});
  ASSERT_TRUE(two.WaitForOutput(empty + "\n" + ring + dashes)) << two.Output();
  two.Signal(SIGINT);
  EXPECT_EQ(0, two.WaitExit());
}

// Received: the messages a listener's peer sent, read as flattened messages.
std::vector<korvel::MessageRef> Received(const std::string& bytes) {
  korvel::MessageIOGateway gateway;
  korvel::testing::ScriptedDataIO* io = new korvel::testing::ScriptedDataIO;
  io->AddChunk(bytes);
  gateway.SetDataIO(korvel::DataIORef(io));
  korvel::testing::RecordingReceiver receiver;
  while (gateway.DoInput(receiver) > 0) {
  }
  return receiver.messages;
}

TEST_F(VirtualKZRoutinesTest, SetAllowedClientsWritesTheListAndNudgesTheInstancesDaemons) {
  const uint32 n = testing::FreeInstance();
  ASSERT_NE(0u, n);
  const kzgrxd::InstancePorts ports = kzgrxd::GetInstancePorts(n);
  testing::Listener cued(ports.cued), mixerd(ports.mixerd), hub(ports.hub);
  ASSERT_TRUE(cued.IsOk() && mixerd.IsOk() && hub.IsOk());

  const std::string instance = "instance=" + std::to_string(n);
  VirtualKZRun set(
      {"setallowedclients", "10.0.0.5", "10.0.0.6", "10.0.0.5", instance, _key.Word()});
  std::string toCued, toMixerd, toHub;
  ASSERT_TRUE(cued.ReceiveAll(toCued));
  ASSERT_TRUE(mixerd.ReceiveAll(toMixerd));
  ASSERT_TRUE(hub.ReceiveAll(toHub));
  EXPECT_EQ(0, set.WaitExit());
  const auto cuedGot = Received(toCued);
  ASSERT_EQ(1u, cuedGot.size());
  EXPECT_EQ(0x43756571u, cuedGot[0]()->what);  // 'Cueq'
  EXPECT_EQ(0u, cuedGot[0]()->CountNames());
  const auto mixerdGot = Received(toMixerd);
  ASSERT_EQ(1u, mixerdGot.size());
  EXPECT_EQ(0x76787454u, mixerdGot[0]()->what);  // 'vxtT'
  EXPECT_EQ(std::string("\xF0\x1F\x7E\x30\x7F\x14\x00\xF7", 8), toHub);

  korvel::SharedMemory area;
  ASSERT_EQ(korvel::B_NO_ERROR, area.SetArea(_key.Allowed().c_str()));
  ASSERT_EQ(12u, area.GetAreaSize());
  const uint32* ips = reinterpret_cast<const uint32*>(area.GetAreaPointer());
  EXPECT_EQ(0x0A000005u, ips[0]);
  EXPECT_EQ(0x0A000006u, ips[1]);
  EXPECT_EQ(0x7F000001u, ips[2]);
  area.UnsetArea();
  EXPECT_NE(std::string::npos, set.Output().find("   #3:    127.0.0.1\n")) << set.Output();

  VirtualKZRun list({"listallowedclients", _key.Word()});
  EXPECT_EQ(0, list.WaitExit());
  EXPECT_NE(std::string::npos,
            list.Output().find("], only the following IP addresses may connect:\n"));
  for (const char* line : {"   #1:  10.0.0.5\n", "   #2:  10.0.0.6\n", "   #3:  127.0.0.1\n"}) {
    EXPECT_NE(std::string::npos, list.Output().find(line)) << list.Output();
  }

  // Without addresses the area goes, and everyone may connect again; the daemons are told too.
  VirtualKZRun clear({"setallowedclients", instance, _key.Word()});
  std::string again;
  EXPECT_TRUE(cued.ReceiveAll(again));
  EXPECT_EQ(0, clear.WaitExit());
  EXPECT_NE(std::string::npos, clear.Output().find("now any IP address is allowed to connect.\n"));
  EXPECT_EQ(korvel::B_ERROR, area.SetArea(_key.Allowed().c_str()));
  VirtualKZRun none({"listallowedclients", _key.Word()});
  EXPECT_EQ(0, none.WaitExit());
  EXPECT_NE(std::string::npos,
            none.Output().find("there are no restrictions on which IP addresses can connect.\n"));
}

TEST_F(VirtualKZRoutinesTest, AnAreaNobodyMayReadAndAnUnwritableOneAreReported) {
  {
    // An area of fewer than four bytes allows nobody.
    korvel::SharedMemory tiny;
    ASSERT_EQ(korvel::B_NO_ERROR, tiny.SetArea(_key.Allowed().c_str(), 2));
  }
  VirtualKZRun list({"listallowedclients", _key.Word()});
  EXPECT_EQ(0, list.WaitExit());
  EXPECT_NE(std::string::npos, list.Output().find("no IP addresses are allowed to connect(!!!)\n"))
      << list.Output();
  korvel::testing::RemoveArea(_key.Allowed().c_str());

  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can plant another user's area";
  // A segment of another user under the area's key cannot be replaced: the line is logged and
  // the daemons are still told.
  const key_t ipcKey =
      static_cast<key_t>(korvel::SharedMemory::GetKeyForName(_key.Allowed().c_str()));
  const int id = shmget(ipcKey, 8, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(id, 0);
  struct shmid_ds ds;
  ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
  ds.shm_perm.uid = 65534;
  ASSERT_EQ(0, shmctl(id, IPC_SET, &ds));
  const uint32 n = testing::FreeInstance();
  ASSERT_NE(0u, n);
  testing::Listener cued(kzgrxd::GetInstancePorts(n).cued);
  VirtualKZRun set({"setallowedclients", "10.0.0.5", "instance=" + std::to_string(n), _key.Word()});
  std::string got;
  EXPECT_TRUE(cued.ReceiveAll(got));
  EXPECT_EQ(0, set.WaitExit());
  EXPECT_NE(std::string::npos,
            set.Output().find("Couldn't create shared memory area [" + _key.Allowed() + "]!\n"))
      << set.Output();
  shmctl(id, IPC_RMID, nullptr);
}

TEST_F(VirtualKZRoutinesTest, MemShowsEachDaemonsCounterAndTheInstanceTotal) {
  {
    korvel::SharedMemory usage;
    ASSERT_EQ(korvel::B_NO_ERROR, usage.SetArea(_key.Key().c_str(), 28));
    uint32* words = reinterpret_cast<uint32*>(usage.GetAreaPointer());
    words[1 + 2] = 1572864;  // cued: 1.5 MB
    words[1 + 0] = 524288;   // the hub: 0.5 MB
    words[0] = 2097152;
  }
  VirtualKZRun mem({"mem", _key.Word()}, {"MAX_DAEMON_MEM=8"});
  ASSERT_TRUE(
      mem.WaitForOutput("kz:0.5 mi:0.0 cu:1.5 tq:0.0 kz:0.0 tp:0.0 | ttl:2.0/8.0 free:6.0\n"))
      << mem.Output();
  EXPECT_NE(std::string::npos, mem.Output().find("Running special routine mem\n"));
  mem.Signal(SIGTERM);
  EXPECT_EQ(0, mem.WaitExit());
}

TEST_F(VirtualKZRoutinesTest, TheDebugRoutinesPrintTheirTextsAndEndOnATerminationSignal) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> texts;
    bool endsByItself;
  } cases[] = {
      {{"clock", "period=20000"},
       {"Running special routine clock\n", "Display Period=20000us\n",
        "clock: GetCurrentTime64()="},
       false},
      {{"testclock"}, {"Running special routine testclock\n", "testclock:  now="}, false},
      {{"testfloat"}, {}, false},  // prints only a sum that went wrong
      {{"eatcpu", "percent=250"},
       {"eatcpu: Will spin-loop for 1000000us, then Snooze64() for 0us, then repeat\n",
        "eatcpu: Beginning debug/stress loop in one second:  I'm chewing up 100.00% of the CPU!\n"},
       false},
      {{"eatcpu"},
       {"eatcpu: Will spin-loop for 990000us, then Snooze64() for 10000us, then repeat\n",
        "I'm chewing up 99.00% of the CPU!\n"},
       false},
      {{"testmem", "megs=0", "count=2"},
       {"Running memory-test routine on 75 megs of RAM\n", "This test will run for 2 cycle(s).\n",
        "Memory test cycle #1 passed.\n", "Memory test cycle #2 passed.\n"},
       true},
      {{"testmem", "megs=1"},
       {"This test will run indefinitely.  Press CTRL-C to stop the test.\n",
        "Memory test cycle #3 passed.\n"},
       false},
      {{"eatmem", "chunksize=65536", "max=2"},
       {"eatmem: Eating up 2 megs of memory, in chunks of 65536 bytes (delay=0us)\n",
        "Total allocation is now 1048576 (in chunks of 65536 bytes)\n",
        "Total allocation is now 2097152 (in chunks of 65536 bytes)\n",
        "Reached maximum allocation count (2 megs), now going to sleep forever. (Press ctrl-c to "
        "quit)\n"},
       false},
      {{"eatmem", "chunksize=300000", "max=1", "delay=1000"},
       {"eatmem: Eating up 1 megs of memory, in chunks of 300000 bytes (delay=1000us)\n",
        "Total allocation is now 1200000 (in chunks of 300000 bytes)\n", "Reached maximum"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    std::vector<std::string> words = c.words;
    words.push_back(_key.Word());
    VirtualKZRun run(words);
    for (const std::string& text : c.texts) EXPECT_TRUE(run.WaitForOutput(text)) << run.Output();
    if (!c.endsByItself) {
      ASSERT_TRUE(Eventually([&] { return testing::IsCatching(run.Pid(), SIGTERM); }));
      run.Signal(SIGTERM);
    }
    EXPECT_EQ(0, run.WaitExit());
  }
}

}  // namespace
}  // namespace vexo
