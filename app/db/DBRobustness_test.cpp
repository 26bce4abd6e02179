// Feeds seeded random and mutated archives (fields missing, of another type, with more items than
// expected, nested Messages where values are expected) to every archive reader of this folder,
// and mutated bodies to the gain envelope. A reader may refuse with -1, but must never crash,
// hang or read outside its input; AddressSanitizer builds catch the reads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "app/db/ArchivedObjectClasses.h"
#include "app/db/AutoSelectState.h"
#include "app/db/MixerParameterAddressesEntry.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/MixerTestSupport.h"
#include "app/db/SelectorSavedState.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexEntry.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomGainEnvelope.h"
#include "app/db/VexoAccessPolicyData.h"
#include "app/db/VexoAccessPolicyHeader.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoChatEntry.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoKeyMapping.h"
#include "app/db/VexoLogEntry.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoSpacePic.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/db/VexoTrajectory.h"
#include "app/db/VexoTriset.h"
#include "korvel/message/Message.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;

// Field names the readers of this folder look for, so that random archives hit real fields.
const char* const kNames[] = {"a_n",         "ae_d",
                              "ae_t",        "apd_db",
                              "apd_gb",      "apd_r",
                              "apd_r12",     "apd_r13",
                              "apd_r3",      "apd_r4",
                              "apd_r5",      "apd_r6",
                              "apd_rx",      "apdata",
                              "aph_df",      "aph_pr",
                              "aph_pw",      "c_flags",
                              "c_tlch",      "ce_afid",
                              "ce_cueid",    "ce_delay",
                              "ce_ip",       "ce_timestamp",
                              "ce_trig",     "controlpointset",
                              "cpas",        "cps_cs",
                              "cps_ps",      "cs_allow",
                              "cs_cat",      "cs_ranges",
                              "csets",       "cue",
                              "cuelist",     "cuelists",
                              "cues",        "drg_desc",
                              "drg_key",     "drg_obj",
                              "filedata",    "indexset",
                              "keymapping",  "km_act",
                              "km_id",       "km_ip",
                              "km_key",      "km_state",
                              "km_typ",      "kmaps",
                              "le_sev",      "le_src",
                              "map",         "maps",
                              "mixerd",      "mpsd_ae",
                              "o_cdate",     "o_cmt",
                              "o_name",      "o_per",
                              "o_uc",        "ps_sets",
                              "psets",       "sc_tstr",
                              "sc_type",     "scd",
                              "se_act",      "se_cmd",
                              "se_cmt",      "se_fr",
                              "se_gui",      "se_pr",
                              "se_ref",      "se_scid",
                              "se_ssx",      "se_tttk",
                              "se_tttm",     "se_tttu",
                              "se_type",     "se_wrn",
                              "se_wt",       "sf_h",
                              "sfd",         "sfiles",
                              "sl_trg",      "sl_typ",
                              "sl_wgt",      "smd_e",
                              "smd_enabled", "smd_group",
                              "smd_offset",  "sme_act",
                              "sme_bus",     "sme_dur",
                              "sme_map",     "sme_rep",
                              "sme_time",    "sme_traj",
                              "sme_var",     "sn_atn",
                              "sn_out",      "sn_pos",
                              "sn_type",     "sonoplot",
                              "sp_lock",     "sp_pic",
                              "sp_rect",     "sp_zpos",
                              "ssd_ext",     "sss_id",
                              "sss_iuh",     "sss_man",
                              "stdata",      "sth_cat",
                              "sth_dow",     "stypes",
                              "subcue",      "subcues",
                              "subcuetype",  "supportfile",
                              "tld_ca",      "tld_cdd",
                              "tld_dek",     "tld_e",
                              "tld_enb",     "tld_id",
                              "tld_key",     "tld_off",
                              "tld_ra",      "tld_rof",
                              "tld_sen",     "tld_stm",
                              "tld_uni",     "tle_acn",
                              "tle_act",     "tle_biw",
                              "tle_ccm",     "tle_chn",
                              "tle_db",      "tle_dbe",
                              "tle_fft",     "tle_flh",
                              "tle_fn",      "tle_frl",
                              "tle_fso",     "tle_gn",
                              "tle_lep",     "tle_loo",
                              "tle_lsp",     "tle_saa",
                              "tle_so",      "tle_usp",
                              "tqd",         "traj",
                              "trajectory",  "ts_n",
                              "cpvs",        "bytes",
                              "info",        "key",
                              "flags"};
// The count follows from the array itself, so a name added to the table is drawn by RandomArchive
// without another change.
constexpr uint32 kNumNames = sizeof(kNames) / sizeof(kNames[0]);

// Adds one item of a random type (a random nested archive while depth allows) to msg under name.
void AddRandomItem(Message& msg, const char* name, std::mt19937& rng, int depth);

// Draws up to 9 fields of 1 to 4 items each. AddRandomItem calls back here with depth - 1 for a
// nested archive and offers no nesting at depth 0, so an archive made with depth 3 holds at most
// three levels below itself. The same name may be drawn twice; the later items then go to the
// field that is already there.
MessageRef RandomArchive(std::mt19937& rng, int depth) {
  // Object archives carry a 'dbo?' what code; some readers insist on theirs.
  const uint32 what = (rng() % 4 != 0) ? korvel::FourCC("dboa") + static_cast<uint32>(rng() % 26)
                                       : static_cast<uint32>(rng());
  MessageRef m(new Message(what));
  // The range starts at 0, so an archive without fields is tried too.
  const uint32 fields = rng() % 10;
  for (uint32 f = 0; f < fields; f++) {
    const char* name = kNames[rng() % kNumNames];
    const uint32 items = 1 + rng() % 4;
    for (uint32 i = 0; i < items; i++) AddRandomItem(*m(), name, rng, depth);
  }
  return m;
}

// Half of the draws come from the edges, which a plain 32-bit draw would almost never hit. The
// index is taken modulo 7, the length of the list, so both have to change together.
int32 RandomInt(std::mt19937& rng) {
  const int32 edges[] = {0, -1, 1, 0x7FFFFFFF, static_cast<int32>(0x80000000), 255, 65535};
  return rng() % 2 ? edges[rng() % 7] : static_cast<int32>(rng());
}

// Picks 0 to 9 for a plain item and 10 for a nested archive. At depth 0 the draw is modulo 10, so
// the default case cannot come up and the recursion with RandomArchive ends.
void AddRandomItem(Message& msg, const char* name, std::mt19937& rng, int depth) {
  // A field keeps the type of its first item; a mismatched add simply fails, which is fine here.
  switch (rng() % (depth > 0 ? 11 : 10)) {
    case 0:
      (void)msg.AddInt32(name, RandomInt(rng));
      break;
    // One factor is widened before the multiplication, so the product is computed in 64 bits. Its
    // largest size is 2^31 * 2^31 = 2^62, which still fits.
    case 1:
      (void)msg.AddInt64(name, static_cast<int64>(RandomInt(rng)) * RandomInt(rng));
      break;
    case 2:
      (void)msg.AddInt8(name, static_cast<int8>(rng()));
      break;
    case 3:
      (void)msg.AddInt16(name, static_cast<int16>(rng()));
      break;
    // Half of the draws give -1e30, far below the range of a 64-bit integer, which matters to a
    // reader that turns a float into an integer.
    case 4:
      (void)msg.AddFloat(name, rng() % 2 ? -1e30f : static_cast<float>(RandomInt(rng)));
      break;
    case 5:
      (void)msg.AddBool(name, rng() % 2);
      break;
    case 6:
      (void)msg.AddDouble(name, static_cast<double>(RandomInt(rng)));
      break;
    case 7:
      (void)msg.AddString(name, rng() % 2 ? "" : "Input 1-3 Level");
      break;
    // The length is 1 + (0 to 23), so the item is never empty and never longer than the array,
    // whose 24 bytes are filled whatever length is used.
    case 8: {
      uint8 bytes[24];
      for (uint8& b : bytes) b = static_cast<uint8>(rng());
      (void)msg.AddData(name, korvel::TYPE_CODE_RAW, bytes, 1 + rng() % sizeof(bytes));
      break;
    }
    case 9:
      (void)msg.AddPoint(name, korvel::Point(1.0f, -1.0f));
      break;
    default:
      (void)msg.AddMessage(name, RandomArchive(rng, depth - 1));
      break;
  }
}

// One reader: given an archive, reads it into a fresh object and, on success, saves it again.
// Returns the read's status and the saved archive when there is one.
using Reader = std::function<status_t(const Message*, Message*)>;

// With a null input the reader saves a default object instead.
template <class T>
Reader ReaderFor() {
  // The lambda captures nothing and makes a new T on each call, so no state passes from one
  // archive to the next. It has three uses: in null saves a default object, saved null only reads,
  // and both given adds the round trip. Only the read's status comes back, or the save's status
  // when in is null; a failed save after a good read does not show in the result.
  return [](const Message* in, Message* saved) -> status_t {
    T obj;
    if (in == nullptr) return saved ? obj.SaveToArchive(*saved) : -1;
    const status_t r = obj.SetFromArchive(*in);
    if (r == 0 && saved != nullptr) {
      const status_t s = obj.SaveToArchive(*saved);
      // An object that was read may still refuse to be saved, and that counts as a pass. EXPECT is
      // used because ASSERT returns without a value, which a lambda returning status_t does not
      // allow.
      EXPECT_TRUE(s == 0 || s == -1);
      if (s == 0) {
        // A second new object does the reading, so that values left in obj cannot hide a field
        // that was lost or spoiled by saving.
        T again;
        EXPECT_EQ(0, again.SetFromArchive(*saved)) << "a saved archive reads back";
      }
    }
    return r;
  };
}

// Expands the class list into one pair per class: its name as text, for the failure messages, and
// its reader. A class added to that list is covered by the three tests that loop over Readers().
std::vector<std::pair<const char*, Reader>> Readers() {
#define VEXO_DB_READER(T) {#T, ReaderFor<T>()},
  return {VEXO_DB_FOR_EACH_ARCHIVED_CLASS(VEXO_DB_READER)};
#undef VEXO_DB_READER
}

// Archives one field different from base: each field removed, given another type, or given
// extra items; plus a field of base replaced by a random nested archive.
std::vector<Message> Mutants(const Message& base, std::mt19937& rng) {
  // Each field name yields 1 removed, 6 swapped and 1 extended archive, so a base with 5 fields
  // gives 40 mutants and a base without fields gives none.
  std::vector<Message> out;
  std::vector<korvel::String> names;
  korvel::MessageFieldNameIterator it = base.GetFieldNameIterator();
  korvel::String name;
  while (it.GetNextFieldName(name) == 0) names.push_back(name);
  for (const korvel::String& n : names) {
    Message removed = base;
    EXPECT_EQ(0, removed.RemoveName(n));
    out.push_back(removed);
    for (int t = 0; t < 6; t++) {
      // Starting from the copy without the field lets the first new item set the field's type. The
      // second item stays only if it happens to have that same type, so the field ends up with one
      // or two items.
      Message swapped = removed;
      AddRandomItem(swapped, n.Cstr(), rng, 2);
      AddRandomItem(swapped, n.Cstr(), rng, 2);
      out.push_back(swapped);
    }
    Message more = base;
    // The field is still present here, so just the draws that match its type are added: it grows
    // by 0 to 3 items and keeps its old ones in front.
    for (int i = 0; i < 3; i++) AddRandomItem(more, n.Cstr(), rng, 2);
    out.push_back(more);
  }
  return out;
}

// The fixed seed makes a failure repeat on the next run. One generator serves the whole list, so
// the archives a reader gets depend on its place there, and a class inserted in the middle changes
// the input of those after it.
TEST(DBRobustness, EveryArchiveReaderTakesRandomArchivesWithoutHarm) {
  std::mt19937 rng(20261221);
  for (const auto& reader : Readers()) {
    for (int i = 0; i < 150; i++) {
      MessageRef m = RandomArchive(rng, 3);
      // Passing a Message to save into turns on the round trip in ReaderFor for every archive that
      // is accepted.
      Message saved;
      const status_t r = reader.second(m(), &saved);
      ASSERT_TRUE(r == 0 || r == -1) << reader.first;
    }
  }
}

// Purely random archives seldom look like real ones. This test starts from archives the reader's
// own class has saved and changes one field at a time, which gets further into the reading code.
TEST(DBRobustness, EveryArchiveReaderTakesMutatedSavedArchivesWithoutHarm) {
  std::mt19937 rng(7);
  size_t numValid = 0;
  for (const auto& reader : Readers()) {
    // Collects a few archives this reader wrote itself, from random input it accepted.
    // A default object's archive first (a picture without image bytes has none).
    std::vector<Message> valid(1);
    // When the default object cannot be saved, its slot is dropped, so that an empty or
    // half-written Message is not taken for a valid one.
    if (reader.second(nullptr, &valid[0]) != 0) valid.clear();
    // Stops at 5 archives, the default one included, or after 200 tries, so a reader that refuses
    // nearly everything cannot keep the loop going.
    for (int i = 0; i < 200 && valid.size() < 5; i++) {
      MessageRef m = RandomArchive(rng, 3);
      Message saved;
      // An archive without fields would give Mutants nothing to change, so it is not worth a place
      // among the five.
      if (reader.second(m(), &saved) == 0 && saved.HasNames()) valid.push_back(saved);
    }
    numValid += valid.size();
    for (const Message& v : valid) {
      for (const Message& m : Mutants(v, rng)) {
        // No Message to save into is passed, so a mutant is only read and the round trip is
        // skipped.
        const status_t r = reader.second(&m, nullptr);
        ASSERT_TRUE(r == 0 || r == -1) << reader.first;
      }
    }
  }
  // Most readers accept some random archive, so the mutants start from real saved forms.
  EXPECT_GE(numValid, 3 * Readers().size()) << numValid;
}

// Calls visit with copies of msg in which one raw item, at any depth, is replaced by one of its
// mutants: every truncation, seeded bit flips, and 32-bit fields made to lie at every offset.
void ForEachRawMutant(const Message& msg, std::mt19937& rng,
                      const std::function<void(const Message&)>& visit) {
  // The names are gathered first, then each item is handled by type: raw items are mutated here,
  // Messages are searched by recursion, and other types are passed over. The function returns void
  // because the ASSERT macros need that.
  std::vector<korvel::String> names;
  korvel::MessageFieldNameIterator it = msg.GetFieldNameIterator();
  korvel::String name;
  while (it.GetNextFieldName(name) == 0) names.push_back(name);
  for (const korvel::String& n : names) {
    uint32 type = 0, count = 0;
    ASSERT_EQ(0, msg.GetInfo(n, &type, &count));
    for (uint32 i = 0; i < count; i++) {
      if (type == korvel::TYPE_CODE_RAW) {
        const void* data = nullptr;
        uint32 size = 0;
        ASSERT_EQ(0, msg.FindData(n, korvel::TYPE_CODE_RAW, i, &data, &size));
        // The mutants are built from a copy of the bytes, so the item inside msg stays as it was
        // for the next round.
        const std::vector<uint8> valid(static_cast<const uint8*>(data),
                                       static_cast<const uint8*>(data) + size);
        std::vector<std::vector<uint8>> mutants;
        // Lengths run from 1 to size - 1. For an item of 8 bytes this gives 7 truncations, the
        // loop below 5 offsets * 3 lies = 15, and the last one 32 bit flips: 54 mutants.
        for (uint32 len = 1; len < size; len++)
          mutants.emplace_back(valid.begin(), valid.begin() + len);
        // The test adds to off instead of subtracting from size: size is unsigned, and size - 4
        // would wrap to a huge number for an item under 4 bytes. Such an item simply gets no lies.
        for (uint32 off = 0; off + 4 <= size; off++) {
          // The first two lies are the largest unsigned and signed 32-bit values; size + 1 is just
          // past the end, where a check that is off by one would show.
          for (uint32 lie : {0xFFFFFFFFu, 0x7FFFFFFFu, size + 1}) {
            std::vector<uint8> b = valid;
            korvel::WriteLE32(b.data() + off, lie);
            mutants.push_back(b);
          }
        }
        // The size check guards the modulo below, which would divide by zero for an empty item.
        for (int f = 0; f < 32 && size > 0; f++) {
          std::vector<uint8> b = valid;
          b[rng() % size] ^= static_cast<uint8>(1u << (rng() % 8));
          mutants.push_back(b);
        }
        for (const std::vector<uint8>& b : mutants) {
          // Each mutant goes into a new copy of msg, so a visitor sees exactly one changed item at
          // a time.
          Message copy = msg;
          ASSERT_EQ(0, copy.ReplaceData(false, n, korvel::TYPE_CODE_RAW, i, b.data(),
                                        static_cast<uint32>(b.size())));
          visit(copy);
        }
      } else if (type == korvel::TYPE_CODE_MESSAGE) {
        MessageRef sub;
        ASSERT_EQ(0, msg.FindMessage(n, i, sub));
        // The inner call visits with the nested archive alone; this lambda puts it back into a
        // copy of its parent before passing it on. A raw item two levels down goes through two
        // such lambdas, so the outermost visit gets a whole archive.
        ForEachRawMutant(*sub(), rng, [&](const Message& mutated) {
          Message copy = msg;
          ASSERT_EQ(0, copy.ReplaceMessage(false, n, i, MessageRef(new Message(mutated))));
          visit(copy);
        });
      }
    }
  }
}

// The fixture adds nothing to KeywordTest. It needs a name of its own because gtest does not let
// TEST and TEST_F tests share one suite name.
class DBRobustnessKeywords : public testing::KeywordTest {};

TEST_F(DBRobustnessKeywords, MixerPayloadsWithMutatedAddressAndValueBytesReadOrFail) {
  using namespace vexo::testing;
  // Three entries with a float, an int and a text value put differently shaped value bytes into
  // the archive to be mutated.
  MixerParameterSubcueData data;
  AddEntry(data, "Input 1-8 Level", Target(Float(0.5f), 10, 20));
  AddEntry(data, "Input 2,4 EQ 1-3 Frequency", Target(Int(7), 0, 0, false));
  ControlPointValue text;
  ASSERT_EQ(0, text.SetString("a longer text value"));
  AddEntry(data, "Aux 1-4 Mute", Target(text));
  Message archive;
  ASSERT_EQ(0, data.SaveToArchive(archive));
  std::mt19937 rng(42);
  uint32 visited = 0;
  ForEachRawMutant(archive, rng, [&](const Message& m) {
    visited++;
    MixerParameterSubcueData back;
    const status_t r = back.SetFromArchive(m);
    // A failed ASSERT leaves just this call of the lambda; ForEachRawMutant then carries on with
    // the next mutant.
    ASSERT_TRUE(r == 0 || r == -1);
    if (r == 0) {
      Message again;
      // Stricter than ReaderFor: whatever this class has accepted it must also be able to save,
      // and a -1 here is a failure.
      ASSERT_EQ(0, back.SaveToArchive(again));
      MixerParameterSubcueData twice;
      EXPECT_EQ(0, twice.SetFromArchive(again));
    }
  });
  // Without this check the test would pass with nothing tested if the archive held no raw items,
  // as the lambda would then not run.
  EXPECT_GT(visited, 100u);
}

// Gathers valid archives as the test above does, but changes bytes inside raw items instead of
// whole fields. An archive with no raw item at any depth adds nothing here.
TEST(DBRobustness, ArchivesWithMutatedRawItemsReadOrFail) {
  std::mt19937 rng(99);
  for (const auto& reader : Readers()) {
    std::vector<Message> valid(1);
    // As above, a default object that cannot be saved leaves no starting archive behind.
    if (reader.second(nullptr, &valid[0]) != 0) valid.clear();
    for (int i = 0; i < 100 && valid.size() < 4; i++) {
      MessageRef m = RandomArchive(rng, 3);
      Message saved;
      if (reader.second(m(), &saved) == 0 && saved.HasNames()) valid.push_back(saved);
    }
    for (const Message& v : valid) {
      ForEachRawMutant(v, rng, [&](const Message& m) {
        const status_t r = reader.second(&m, nullptr);
        ASSERT_TRUE(r == 0 || r == -1) << reader.first;
      });
    }
  }
}

TEST(DBRobustness, MutatedGainEnvelopeBodiesReadOrFailWithinTheirBytes) {
  TapeloomGainEnvelope env;
  for (uint32 s = 0; s < 3; s++) {
    // Puts 12 points, four for each s; the last one, s = 2 and p = 3, is at 3002 with the value
    // 1.5.
    for (int64 p = 0; p < 4; p++) ASSERT_EQ(0, env.PutPoint(s, p * 1000 + s, 0.5f * p));
  }
  // Flatten gets a pointer and no length, so the buffer must have its full size beforehand.
  std::vector<uint8> valid(env.FlattenedSize());
  env.Flatten(valid.data());
  std::vector<std::vector<uint8>> mutants;
  // Starts at 0, unlike ForEachRawMutant, so the empty body is tried as well.
  for (size_t len = 0; len < valid.size(); len++)
    mutants.emplace_back(valid.begin(), valid.begin() + len);
  std::mt19937 rng(3);
  // Offsets advance by one byte, so the lies also straddle two neighbouring fields.
  for (size_t off = 0; off + 4 <= valid.size(); off++) {
    for (uint32 lie : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000u, 5u}) {
      std::vector<uint8> b = valid;
      korvel::WriteLE32(b.data() + off, lie);
      mutants.push_back(b);
    }
  }
  for (int i = 0; i < 200; i++) {
    std::vector<uint8> b = valid;
    b[rng() % b.size()] ^= static_cast<uint8>(1u << (rng() % 8));
    mutants.push_back(b);
  }
  for (const std::vector<uint8>& m : mutants) {
    // A heap block of exactly the body's size lets AddressSanitizer report a read one byte past
    // the end; a vector may own spare capacity behind its last element. The empty body is passed
    // as a null pointer with length 0.
    uint8* exact = m.empty() ? nullptr : new uint8[m.size()];
    // The check keeps a null pointer away from memcpy, which does not allow one even for 0 bytes.
    if (exact) memcpy(exact, m.data(), m.size());
    TapeloomGainEnvelope back;
    const status_t r = back.Unflatten(exact, static_cast<uint32>(m.size()));
    // EXPECT rather than ASSERT, since an early return would skip the delete[] at the end of the
    // loop.
    EXPECT_TRUE(r == 0 || r == -1);
    if (r == 0) {
      std::vector<uint8> again(back.FlattenedSize());
      back.Flatten(again.data());
      TapeloomGainEnvelope twice;
      EXPECT_EQ(0, twice.Unflatten(again.data(), static_cast<uint32>(again.size())));
    }
    delete[] exact;
  }
}

}  // namespace
}  // namespace vexo
