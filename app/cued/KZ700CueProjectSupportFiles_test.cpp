// The support-file mirror on a real private folder, and the lookup by name pattern, through the
// frame session's tree as a console's writes change it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "app/cued/SupportFileTestData.h"
#include "app/cued/SupportFolderTestSupport.h"
#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/db/VexoSupportFileHeader.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::Archived;
using testing::ScopedLevelLogCatcher;
using testing::ScopedSupportFolder;
using testing::Targets;

// Both the mirror and the lookup read the name and the enabled bit from this archive, so one
// helper serves the tests of either.
Message Header(const char* name, bool enabled) {
  VexoSupportFileHeader h;
  EXPECT_EQ(0, h.SetName(name));
  return Archived(h, enabled);
}

// FileData: the "sfd" message of these bytes, deflated as the console stores them; raw stores
// the bytes as they are (which do not inflate).
Message FileData(const std::string& bytes, bool raw = false) {
  const Message m = testing::SupportFileData(bytes, raw);
  // Guards the tests that follow: under another field name the session would find no data at all,
  // and the raw case would pass without an inflate ever being tried.
  EXPECT_TRUE(m.HasName("filedata"));
  return m;
}

// Uses lstat, so a link is judged by itself and not by its target. A missing path gives 0, which
// fails a comparison with 0700 or 0600.
unsigned Mode(const std::string& path) {
  struct stat st;
  return (lstat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0;
}

class SupportFilesTest : public testing::FrameSessionFixture {
 protected:
  // A failed ASSERT here leaves only this helper, not the test that called it, so the path is
  // printed to tell which write went wrong.
  void Set(const std::string& path, const Message& archive) {
    ASSERT_EQ(0, project->SetDataNode(path.c_str(), korvel::GetMessageFromPool(archive), true,
                                      true, false, false))
        << path;
  }
  // AddFile: header then data of support file id, as a project load adds them.
  void AddFile(int id, const char* name, bool enabled, const std::string& bytes) {
    const std::string at = "vtproj/default/sfiles/" + std::to_string(id);
    // The header write alone mirrors nothing for a new node, since UpdateSupportFile returns while
    // there is no "sfd" child; the data write after it makes the copy.
    Set(at, Header(name, enabled));
    Set(at + "/sfd", FileData(bytes));
  }
  // Turns a lookup result back into a name by finding the node that holds that same data. Gives
  // "none" for a null result and "?" for data that no node from 1 to 9 holds, so test files need
  // ids below 10.
  std::string NameOf(const MessageRef& sfd) {
    for (int id = 1; id < 10; id++) {
      const std::string at = "vtproj/default/sfiles/" + std::to_string(id);
      const korvel::DataNode* n = project->GetDataNode((at + "/sfd").c_str());
      if (n != nullptr && sfd.IsValid() && n->GetData() == sfd) {
        const char* name = "";
        (void)project->GetDataNode(at.c_str())->GetData()->FindString("o_name", name);
        return name;
      }
    }
    return sfd.IsValid() ? "?" : "none";
  }
  ScopedSupportFolder folder;
};

TEST_F(SupportFilesTest, EnabledFilesAreMirroredPrivatelyAndFollowTheirHeaders) {
  const std::string show = folder.File("lemur/show.jzml");
  // Not while the hub's ID is out of the targets.
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  // The nodes are stored all the same; just the disk copy is held back. Writing the same content
  // again below, with 56 among the targets, makes the copy appear.
  AddFile(1, "lemur/show.jzml", true, "jzml bytes");
  EXPECT_FALSE(ScopedSupportFolder::Exists(show));
  project->PopTargetSet();

  ASSERT_EQ(0, project->PushTargetSet(Targets({2, 56})));
  AddFile(1, "lemur/show.jzml", true, "jzml bytes");
  EXPECT_EQ("jzml bytes", ScopedSupportFolder::Read(show));
  // The "lemur" folder did not exist before: OpenFolder makes it on the way to the file.
  EXPECT_EQ(0700u, Mode(folder.File("lemur")));
  EXPECT_EQ(0600u, Mode(show));

  // Only the header changes here. The "sfd" child stays in the tree, so enabling the header again
  // brings the copy back without the data being sent a second time.
  Set("vtproj/default/sfiles/1", Header("lemur/show.jzml", false));
  EXPECT_FALSE(ScopedSupportFolder::Exists(show));
  Set("vtproj/default/sfiles/1", Header("lemur/show.jzml", true));
  EXPECT_EQ("jzml bytes", ScopedSupportFolder::Read(show));

  Set("vtproj/default/sfiles/1/sfd", FileData("new bytes"));
  EXPECT_EQ("new bytes", ScopedSupportFolder::Read(show));
  // UpdateSupportFile touches just the copy under the name in the header it is given, so a rename
  // takes a deletion under the old name as well as a write under the new one. The two checks cover
  // one each.
  Set("vtproj/default/sfiles/1", Header("lemur/renamed.jzml", true));
  EXPECT_FALSE(ScopedSupportFolder::Exists(show));
  EXPECT_EQ("new bytes", ScopedSupportFolder::Read(folder.File("lemur/renamed.jzml")));

  // Data that does not inflate counts as none: the copy goes.
  Set("vtproj/default/sfiles/1/sfd", FileData("not deflated", true));
  // A failed inflate yields a null buffer, which takes the same path as a disabled file: the copy
  // is deleted rather than left with the old "new bytes".
  EXPECT_FALSE(ScopedSupportFolder::Exists(folder.File("lemur/renamed.jzml")));

  ASSERT_EQ(0, project->RemoveDataNodes("vtproj/default/sfiles/1"));
  AddFile(2, "gone.txt", true, "x");
  // Without this the last check would also pass if the copy had never been made.
  ASSERT_TRUE(ScopedSupportFolder::Exists(folder.File("gone.txt")));
  ASSERT_EQ(0, project->RemoveDataNodes("vtproj/default/sfiles/2"));
  EXPECT_FALSE(ScopedSupportFolder::Exists(folder.File("gone.txt")));
}

TEST_F(SupportFilesTest, NothingIsWrittenOrDeletedOutsideTheFolderNorThroughALink) {
  ASSERT_EQ(0, project->PushTargetSet(Targets({56})));
  // Lies beside the support folder with known content, so both an overwrite and a deletion through
  // an unsafe name would show in the reads below.
  const std::string outside = folder.Parent() + "/escape.txt";
  ScopedSupportFolder::Write(outside);
  ScopedLevelLogCatcher log;
  int id = 1;
  // The first and third names resolve to the outside file: "x/.." comes back to the support folder
  // and the next ".." leaves it.
  for (const char* name : {"../escape.txt", "/tmp/escape.txt", "x/../../escape.txt", ""}) {
    AddFile(id, name, true, "planted");
    // The enabled file tries the write; the disabled header then tries the deletion under the same
    // name.
    Set("vtproj/default/sfiles/" + std::to_string(id), Header(name, false));
    id++;
  }
  EXPECT_EQ("bytes", ScopedSupportFolder::Read(outside)) << "unsafe names reached outside";

  // A folder of the name that is a link elsewhere is not followed: the open fails and is logged.
  ASSERT_EQ(0, symlink(folder.Parent().c_str(), folder.File("lemur").c_str()));
  // Followed through the link, this name would be the outside file. mkdirat reports EEXIST for the
  // link, which OpenFolder accepts, but openat with O_NOFOLLOW then refuses it, so no file is
  // opened.
  AddFile(id, "lemur/escape.txt", true, "planted");
  EXPECT_EQ("bytes", ScopedSupportFolder::Read(outside));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "Error opening support file [" +
                                                      folder.File("lemur/escape.txt") +
                                                      "] for write."));
  // A link in the file's own place is replaced, its target untouched.
  ASSERT_EQ(0, symlink(outside.c_str(), folder.File("link.txt").c_str()));
  // The bytes go to ".link.txt.part", and the rename replaces the directory entry, which is the
  // link itself.
  AddFile(id + 1, "link.txt", true, "mirror");
  EXPECT_EQ("bytes", ScopedSupportFolder::Read(outside));
  EXPECT_EQ("mirror", ScopedSupportFolder::Read(folder.File("link.txt")));
}

TEST_F(SupportFilesTest, LookupFindsTheFirstEnabledFileWithDataByName) {
  AddFile(1, "b.jzml", true, "b");
  AddFile(2, "a.jzml", false, "a");  // disabled: never found
  AddFile(3, "c.jzml", true, "c");
  // '0' sorts before 'B' and 'b', so this file would win "*" if a header without data counted.
  Set("vtproj/default/sfiles/4", Header("0.jzml", true));  // no data
  // Added last, yet first for "*": 'B' (0x42) comes before 'b' (0x62) in byte order.
  AddFile(5, "B.layout", true, "B");
  // With "c.jzml,b.jzml" both alternatives match and byte order picks b, not the order in the
  // pattern. "b" finds nothing, as a pattern has to match the whole name.
  const struct {
    const char* pattern;
    const char* found;
  } cases[] = {
      {"*", "B.layout"},         {"*.jzml", "b.jzml"}, {"c.jzml", "c.jzml"},
      {"a.jzml", "none"},        {"0.jzml", "none"},   {"?.jzml", "b.jzml"},
      {"c.jzml,b.jzml", "b.jzml"}, {"b", "none"},      {"nothing", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.found, NameOf(project->GetSupportFileByName(c.pattern))) << c.pattern;
  }
  // The lookup returns the stored message, still deflated, so its user has to inflate it. The
  // lambda returns a value, which rules out ASSERT inside it.
  EXPECT_EQ("c", [&] {
    MessageRef m = project->GetSupportFileByName("c.jzml");
    const void* bytes = nullptr;
    korvel::uint32 size = 0;
    EXPECT_EQ(0, m->FindData("filedata", korvel::FourCC("RAWT"), 0, &bytes, &size));
    korvel::ByteBuffer b;
    EXPECT_EQ(0, b.SetBuffer(size, static_cast<const korvel::uint8*>(bytes)));
    korvel::ZLibCodec codec(6);
    korvel::ByteBufferRef out = codec.Inflate(b);
    return out.IsValid() ? std::string(reinterpret_cast<const char*>(out->GetData()),
                                       out->GetSize())
                         : std::string();
  }());
}

// RecallRecorder: the frame session with the recalls it hands itself recorded as their paths.
class RecallRecorder : public testing::RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  // Recalls stop here and are not carried out; other messages go on to the base class.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from, const MessageRef& msg,
                                  void* userData) override {
    if (msg.IsValid() && msg->what == korvel::FourCC("CueG")) {
      // Stays empty when the recall carries no path, which is how kind 3 comes to be recorded as
      // "self ".
      const char* path = "";
      (void)msg->FindString("!SnKy", path);
      recalls.push_back(std::string(&from == this ? "self " : "other ") + path);
      return;
    }
    RecordingFrameSession::MessageReceivedFromSession(from, msg, userData);
  }
  std::vector<std::string> recalls;
};

class LemurRecallTest : public SupportFilesTest {
 protected:
  testing::RecordingFrameSession* NewSession(korvel::uint32 options) override {
    return new RecallRecorder(projectState, logState, &gateway, options);
  }
  RecallRecorder& Recorder() { return static_cast<RecallRecorder&>(*project()); }
};

TEST_F(LemurRecallTest, AControllerThatComesBackRecallsWhatWasRegisteredForIt) {
  const korvel::uint32 ip = 0x7F000001;
  // Kind 0 has to come first, because nothing here undoes a registration once made. Kind 3 names
  // no folder, so its recall is still sent, but without a path.
  const struct {
    int kind;  // 0: not registered
    const char* restarted;
    const char* recall;
  } cases[] = {
      {0, nullptr, nullptr},
      {1, "Lemur at 127.0.0.1 has been restarted, recalling cue #12", "self vtproj/default/cues/12"},
      {2, "Lemur at 127.0.0.1 has been restarted, recalling subcue #12",
       "self vtproj/default/subcues/12"},
      {3, nullptr, "self "},
  };
  for (const auto& c : cases) {
    if (c.kind != 0) {
      // LemurHasBecomeAvailable takes the kind from the upper 16 bits of the registered value and
      // the id from the lower: kind 2 with id 12 is 0x0002000C.
      ASSERT_EQ(0, project->RegisterLemurController(ip, static_cast<korvel::uint16>(c.kind), 12));
    }
    Recorder().recalls.clear();
    ScopedLevelLogCatcher log;
    project->LemurHasBecomeAvailable(ip);
    EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "A Lemur has come online at 127.0.0.1."))
        << c.kind;
    // Zero for kinds 0 and 3: the first returns before this log line, the other matches neither
    // folder.
    EXPECT_EQ(c.restarted != nullptr ? 1 : 0, log.Count(korvel::LOG_LEVEL_INFO, "has been restarted"))
        << c.kind;
    if (c.restarted != nullptr) {
      EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, c.restarted)) << c.kind;
    }
    EXPECT_EQ(c.recall != nullptr ? std::vector<std::string>{c.recall} : std::vector<std::string>{},
              Recorder().recalls)
        << c.kind;
  }
}

}  // namespace
}  // namespace vexo
