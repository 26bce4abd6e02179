/*
 * Drives the gateway over a scripted stream and checks the fractions it leaves in the shared
 * state. Outgoing tests queue messages and sample the state after each write; incoming tests first
 * let a second gateway produce the bytes, then feed them in chunks. The last test exercises the
 * state object alone, for its capacity and eviction order.
 */
#include "app/qtsupport/InstrumentedMessageIOGateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::GetMessageFromPool;
using korvel::MessageRef;
using korvel::testing::RecordingReceiver;
using korvel::testing::ScriptedDataIO;

MessageRef Marker(korvel::uint32 what, const char* field, int32 id) {
  MessageRef m = GetMessageFromPool(what);
  EXPECT_EQ(m()->AddInt32(field, id), korvel::B_NO_ERROR);
  return m;
}

MessageRef Bulk(uint32 bytes) {
  MessageRef m = GetMessageFromPool(korvel::FourCC("bulk"));
  std::string payload(bytes, 'x');
  EXPECT_EQ(m()->AddString("data", payload.c_str()), korvel::B_NO_ERROR);
  return m;
}

// The gateway's initializer uses state, so state must be declared first. The raw io pointer stays
// available for scripting and inspection, while the DataIORef given to the gateway holds the
// object.
struct Link {
  LinkTransferStateRef state{new LinkTransferState};
  InstrumentedMessageIOGateway gateway{state};
  ScriptedDataIO* io = new ScriptedDataIO;
  Link() { gateway.SetDataIO(korvel::DataIORef(io)); }
};

// Writes what the sender queued, then returns the bytes of the stream.
std::string Frames(const std::vector<MessageRef>& messages) {
  Link sender;
  for (const MessageRef& m : messages) (void)sender.gateway.AddOutgoingMessage(m);
  while (sender.gateway.HasBytesToOutput()) {
    // A pass that fails or writes nothing ends the loop, which would otherwise spin while bytes
    // remain queued.
    if (sender.gateway.DoOutput(1 << 20) <= 0) break;
  }
  return sender.io->GetWritten();
}

TEST(InstrumentedMessageIOGatewayTest, OutgoingOperationRisesToOneAcrossItsMessage) {
  Link link;
  // The 200000-byte payload then needs about 49 passes, enough samples to catch the fraction
  // between 0 and 1.
  link.io->SetWriteLimit(4096);
  (void)link.gateway.AddOutgoingMessage(Marker(korvel::PR_COMMAND_PING, kProgressBeginField, 5));
  (void)link.gateway.AddOutgoingMessage(Bulk(200000));
  (void)link.gateway.AddOutgoingMessage(Marker(korvel::PR_COMMAND_PING, kProgressEndField, 5));
  std::vector<float> seen;
  while (link.gateway.HasBytesToOutput()) {
    ASSERT_GT(link.gateway.DoOutput(4096), 0);
    seen.push_back(link.state()->GetFraction(false, 5));
  }
  ASSERT_GT(seen.size(), 10u);
  for (size_t i = 1; i < seen.size(); i++) EXPECT_GE(seen[i], seen[i - 1]) << i;
  EXPECT_GT(seen[seen.size() / 2], 0.0f);
  EXPECT_LT(seen[seen.size() / 2], 1.0f);
  // The end ping stores 1.0 and closes the operation before its own bytes are counted, so they
  // cannot lower the result.
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
  EXPECT_EQ(link.gateway.GetOutgoingOperation(), -1);
  EXPECT_EQ(link.gateway.GetNextOutgoingOperation(), -1);
  EXPECT_FLOAT_EQ(link.state()->GetFraction(true, 5), 0.0f);  // the other direction
}

TEST(InstrumentedMessageIOGatewayTest, IncomingOperationFollowsItsPongs) {
  const std::string bytes = Frames({Marker(korvel::PR_RESULT_PONG, kProgressBeginField, 9),
                                    Bulk(300000),
                                    Marker(korvel::PR_RESULT_PONG, kProgressEndField, 9)});
  Link link;
  for (size_t at = 0; at < bytes.size(); at += 5000) link.io->AddChunk(bytes.substr(at, 5000));
  RecordingReceiver receiver;
  std::vector<float> seen;
  while (receiver.messages.size() < 3) {
    ASSERT_GT(link.gateway.DoInput(receiver, 5000), 0);
    seen.push_back(link.state()->GetFraction(true, 9));
  }
  EXPECT_GT(seen[seen.size() / 2], 0.0f);
  EXPECT_LT(seen[seen.size() / 2], 1.0f);
  // The first sample is left out: that pass also holds the begin pong, and its bytes may be
  // divided by the pong's own small body size, giving a higher fraction than the next pass.
  for (size_t i = 2; i < seen.size(); i++) EXPECT_GE(seen[i], seen[i - 1]) << i;
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
  EXPECT_EQ(link.gateway.GetIncomingOperation(), -1);
}

// Markers that do not close the current operation leave it current: another id, a field of the
// wrong type, a marker on a message that is no ping or pong.
TEST(InstrumentedMessageIOGatewayTest, ForeignMarkersLeaveTheOperationCurrent) {
  MessageRef wrongType = GetMessageFromPool(korvel::PR_RESULT_PONG);
  ASSERT_EQ(wrongType()->AddString(kProgressEndField, "3"), korvel::B_NO_ERROR);
  const std::vector<MessageRef> cases = {
      Marker(korvel::PR_RESULT_PONG, kProgressEndField, 4),
      wrongType,
      Marker(korvel::FourCC("user"), kProgressEndField, 3),
  };
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string bytes = Frames({Marker(korvel::PR_RESULT_PONG, kProgressBeginField, 3),
                                      cases[i]});
    // Each case gets a fresh link, so operation 3 is opened anew and no earlier marker has an
    // effect.
    Link link;
    link.io->AddChunk(bytes);
    RecordingReceiver receiver;
    while (receiver.messages.size() < 2) ASSERT_GT(link.gateway.DoInput(receiver, 1 << 20), 0);
    EXPECT_EQ(link.gateway.GetIncomingOperation(), 3) << "case " << i;
  }
}

TEST(InstrumentedMessageIOGatewayTest, ABeginAfterABeginCompletesTheFirstOperation) {
  Link link;
  (void)link.gateway.AddOutgoingMessage(Marker(korvel::PR_COMMAND_PING, kProgressBeginField, 1));
  (void)link.gateway.AddOutgoingMessage(Bulk(1000));
  (void)link.gateway.AddOutgoingMessage(Marker(korvel::PR_COMMAND_PING, kProgressBeginField, 2));
  (void)link.gateway.AddOutgoingMessage(Bulk(1000));
  while (link.gateway.HasBytesToOutput()) ASSERT_GT(link.gateway.DoOutput(1 << 20), 0);
  // The second begin ping only arms operation 2; flattening the bulk message after it completes 1
  // and makes 2 current. No end ping follows, so 2 stays open.
  EXPECT_FLOAT_EQ(link.state()->GetFraction(false, 1), 1.0f);
  EXPECT_EQ(link.gateway.GetOutgoingOperation(), 2);
  EXPECT_GT(link.state()->GetFraction(false, 2), 0.0f);
}

TEST(InstrumentedMessageIOGatewayTest, AHeaderWithANegativeBodySizeGivesNoFraction) {
  std::string bytes = Frames({Marker(korvel::PR_RESULT_PONG, kProgressBeginField, 6)});
  // A plain frame header: body length 0xFFFFFFF0 (negative as a signed size), encoding 'Enc0'.
  const unsigned char bad[8] = {0xF0, 0xFF, 0xFF, 0xFF, 0x30, 0x63, 0x6E, 0x45};
  bytes.append(reinterpret_cast<const char*>(bad), sizeof(bad));
  bytes.append(64, 'z');
  Link link;
  link.io->AddChunk(bytes);
  RecordingReceiver receiver;
  // Runs at most four passes, and stops sooner once a pass returns 0 or an error, so the bad
  // header cannot hang the test.
  for (int i = 0; i < 4 && link.gateway.DoInput(receiver, 1 << 20) > 0;) i++;
  EXPECT_EQ(receiver.messages.size(), 1u);
  // The length is -16 as a signed value, which GetBodySize() records as 0, so no ratio is formed
  // from it.
  EXPECT_FLOAT_EQ(link.state()->GetFraction(true, 6), 0.0f);
}

TEST(LinkTransferStateTest, KeepsTheNewestFractionsAndTheirOrder) {
  LinkTransferState state;
  // Thirty ids fill the outgoing direction. Id 30 is the 31st and pushes out id 0, because the
  // update to 0.75 did not make 0 the newest.
  for (int32 id = 0; id < 30; id++) state.PutFraction(false, id, 0.5f);
  state.PutFraction(false, 0, 0.75f);  // an update keeps its place
  state.PutFraction(false, 30, 0.25f);
  EXPECT_FLOAT_EQ(state.GetFraction(false, 0), 0.0f);  // the oldest went
  EXPECT_FLOAT_EQ(state.GetFraction(false, 1), 0.5f);
  EXPECT_FLOAT_EQ(state.GetFraction(false, 30), 0.25f);
  EXPECT_FLOAT_EQ(state.GetFraction(false, 99), 0.0f);
  EXPECT_FLOAT_EQ(state.GetFraction(true, 1), 0.0f);
}

}  // namespace
}  // namespace vexo
