// Tests of mixerd's words: the option word, the ports, the loss fractions and their log lines.
#include "app/mixerd/MixerdMain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mixerd/SysexMixerTestSupport.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {
namespace {

MixerdOptions Parse(const std::vector<std::string>& words) {
  // The first entry takes the place of the program name, as in the argv that mixerdmain hands to
  // ParseArgs.
  std::vector<std::string> all = {"mixerd"};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, which must not grow or change after this loop.
  for (std::string& w : all) argv.push_back(&w[0]);
  korvel::Message args;
  EXPECT_EQ(0, korvel::ParseArgs(static_cast<int>(argv.size()), argv.data(), args));
  MixerdOptions out;
  ParseMixerdOptions(args, out);
  return out;
}

// Each expected word can be traced from 0xFFFFFFC7. The last row clears 0x01 and 0x80 and sets
// 0x10 and 0x20, giving 0xFFFFFF76. The two rows with tqd and disableosc differ only in word order
// and must agree.
TEST(MixerdWordsTest, TheOptionWordFollowsItsWordsInAFixedOrder) {
  struct Case {
    std::vector<std::string> words;
    uint32 option;
  };
  const Case cases[] = {
      {{}, 0xFFFFFFC7},
      {{"tqd"}, 0xFFFFFFCF},
      {{"tqd", "disableosc"}, 0xFFFFFF8F},
      {{"disableosc", "tqd"}, 0xFFFFFF8F},
      {{"disablebatchsend", "disablecompression"}, 0xFFFFFFC5},
      {{"disablecompression"}, 0xFFFFFFC3},
      {{"disableautoconfig", "fakemeters", "reducer", "noudpbroadcast"}, 0xFFFFFF76},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& w : c.words) name += w + " ";
    EXPECT_EQ(c.option, Parse(c.words).optionWord) << name;
  }
}

TEST(MixerdWordsTest, DefaultsPortsLossesAndFakeModules) {
  const MixerdOptions none = Parse({});
  EXPECT_STREQ("127.0.0.1", none.hubHost.Cstr());
  EXPECT_EQ(2980, none.hubPort);
  EXPECT_EQ(14001, none.clientPort);
  EXPECT_EQ(14005, none.oscPort);
  EXPECT_EQ(24000, none.meterBasePort);
  EXPECT_EQ(-1, none.fakeModules);
  EXPECT_TRUE(none.shmem.IsEmpty());

  // One host word sets two fields: the part after the colon becomes the hub port, 3000 instead of
  // 2980.
  const MixerdOptions set = Parse({"host=10.0.0.9:3000", "port=15001", "cuedport=15002",
                                   "oscport=15005", "meterport=25000", "shmem=rack3"});
  EXPECT_STREQ("10.0.0.9", set.hubHost.Cstr());
  EXPECT_EQ(3000, set.hubPort);
  EXPECT_EQ(15001, set.clientPort);
  EXPECT_EQ(15002, set.projectPort);
  EXPECT_EQ(15005, set.oscPort);
  EXPECT_EQ(25000, set.meterBasePort);
  EXPECT_STREQ("rack3", set.shmem.Cstr());

  // Values outside the range are cut to its ends: 250 percent to 1 and -5 to 0.
  const struct {
    const char* text;
    float fraction;
  } losses[] = {{"250", 1.0f}, {"-5", 0.0f}, {"12.5", 0.125f}, {"nonsense", 0.0f}};
  for (const auto& l : losses) {
    EXPECT_FLOAT_EQ(l.fraction, Parse({std::string("udpinputdrop=") + l.text}).inputDrop) << l.text;
    EXPECT_FLOAT_EQ(l.fraction, Parse({std::string("udpoutputdrop=") + l.text}).outputDrop);
  }

  testing::LogWatch log;
  // Without tqd the number 2 is dropped and the default -1 stays. With tqd the same word gives
  // instance 2.
  EXPECT_EQ(-1, Parse({"fakemodules=2"}).fakeModules);
  EXPECT_EQ(1, log.Count("Can't enable fakemodules -- tqd isn't enabled!"));
  EXPECT_EQ(2, Parse({"tqd", "fakemodules=2"}).fakeModules);
  EXPECT_EQ(1, log.Count("virtual Tarvex modules (instance 2)"));
}

// Batch sending off makes the compression word irrelevant, so its line must not appear. The
// catchsignals line shows that later words are still handled.
TEST(MixerdWordsTest, OnlyTheBatchLineIsLoggedWhenBothBatchWordsAreGiven) {
  testing::LogWatch log;
  (void)Parse({"disablebatchsend", "disablecompression", "catchsignals"});
  EXPECT_EQ(1, log.Count("Batch sending of config is disabled."));
  EXPECT_EQ(0, log.Count("LZRW compression of config batch sysexes disabled."));
  EXPECT_EQ(1, log.Count("Controlled shutdowns (via Control-C) enabled."));
}

}  // namespace
}  // namespace vexo
