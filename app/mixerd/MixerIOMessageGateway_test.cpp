// The output gateway over a real socket pair, read back frame by frame on the other end.
#include "app/mixerd/MixerIOMessageGateway.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/gateways/TableAddressSet.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "korvel/reflector/TCPSocketDataIO.h"

namespace vexo {
namespace {

using testing::AddressesOf;
using testing::AllValuesOf;
using testing::Int32Value;
using testing::Level;

// Joins the gateway to a framed reader through a connected socket pair, so the tests check what
// arrives on the wire as well as the gateway's own state.
class MixerIOMessageGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader rebuilds the updates' table sets, which the factory knows once installed.
    ASSERT_EQ(0, InstallTableAddressSetPool());
    int ours = -1, theirs = -1;
    ASSERT_EQ(0, korvel::CreateConnectedSocketPair(ours, theirs, false));
    gateway->SetDataIO(korvel::DataIORef(new korvel::TCPSocketDataIO(ours, false)));
    (void)korvel::SetSocketBlockingEnabled(theirs, true);
    reader.Adopt(theirs);
  }
  // Writes until nothing is left (the reader must be reading when there is much).
  void WriteAll() {
    // Asks the gateway again after each pass, because a pass that empties the base queue may turn
    // pending values into a further message.
    while (gateway->HasBytesToOutput()) {
      ASSERT_GE(gateway->DoOutput(), 0);
      if (gateway->HasBytesToOutput()) {
        // Waits up to 100 ms for room in the socket instead of spinning. The result can be
        // ignored, since the loop checks the gateway again either way.
        pollfd p{gateway->GetDataIO()->GetSelectSocket(), POLLOUT, 0};
        (void)poll(&p, 1, 100);
      }
    }
  }

  MixerIOMessageGatewayRef gateway{
      new MixerIOMessageGateway(MIXER_REPLY_VALUES_UPDATED, korvel::MESSAGE_ENCODING_DEFAULT)};
  korvel::testing::FramedTestClient reader;
};

// Level(1) takes the values 1, 3 and 4 in turn while Level(2) takes 2 in between. One message must
// carry Level(1) with 4, then Level(2) with 2: replacing a value does not move its address to the
// end.
TEST_F(MixerIOMessageGatewayTest, UpdatesOfOneAddressLeaveAsOneEntryAtItsFirstPlace) {
  ASSERT_EQ(0, gateway->PutPendingValue(Level(1), Int32Value(1)));
  ASSERT_EQ(0, gateway->PutPendingValue(Level(2), Int32Value(2)));
  ASSERT_EQ(0, gateway->PutPendingValue(Level(1), Int32Value(3)));
  ASSERT_EQ(0, gateway->PutPendingValue(Level(1), Int32Value(4)));
  WriteAll();

  korvel::MessageRef update = reader.Receive();
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(MIXER_REPLY_VALUES_UPDATED, update->what);
  EXPECT_EQ(std::vector<ControlPointAddress>({Level(1), Level(2)}), AddressesOf(*update));
  EXPECT_EQ(std::vector<ControlPointValue>({Int32Value(4), Int32Value(2)}), AllValuesOf(*update));
  EXPECT_FALSE(gateway->HasBytesToOutput());
}

TEST_F(MixerIOMessageGatewayTest, UpdatesWaitUntilTheLargeReplyBeforeThemIsWritten) {
  korvel::MessageRef large = korvel::GetMessageFromPool(korvel::FourCC("big!"));
  // The blob of 4 MiB is meant to exceed what the socket takes while nobody reads; the assertion
  // after the first write confirms that bytes are left over.
  std::vector<uint8> bytes(4 * 1024 * 1024, 0x5A);
  ASSERT_EQ(0, large->AddData("blob", korvel::FourCC("RAWT"), bytes.data(),
                              static_cast<uint32>(bytes.size())));
  ASSERT_EQ(0, gateway->AddOutgoingMessage(large));
  ASSERT_GT(gateway->DoOutput(), 0);
  ASSERT_TRUE(gateway->HasBytesToOutput());  // the reader has not read yet: the socket is full

  ASSERT_EQ(0, gateway->PutPendingValue(Level(1), Int32Value(1)));
  // This pass may write nothing, so zero is accepted. The base still has bytes afterwards, so the
  // pass returns before the flush and the value must still be in the table.
  ASSERT_GE(gateway->DoOutput(), 0);
  EXPECT_EQ(1u, gateway->GetPendingValues().GetNumItems());

  std::vector<uint32> codes;
  // Reading needs its own thread: with the socket full, WriteAll makes no progress until the other
  // end takes bytes. The codes are compared only after the join, so the two threads never use the
  // vector at the same time.
  std::thread readThread([&] {
    for (int i = 0; i < 2; i++) {
      korvel::MessageRef msg = reader.Receive();
      codes.push_back(msg.IsValid() ? msg->what : 0);
    }
  });
  WriteAll();
  readThread.join();
  EXPECT_EQ(std::vector<uint32>({korvel::FourCC("big!"), MIXER_REPLY_VALUES_UPDATED}), codes);
}

TEST_F(MixerIOMessageGatewayTest, AnEmptyTableAddsNothing) {
  EXPECT_FALSE(gateway->HasBytesToOutput());
  EXPECT_EQ(-1, gateway->FlushPendingOutput());
  // The base writes nothing and the flush reports an empty table, which the output pass treats as
  // a normal end with 0 bytes, not as a failure.
  EXPECT_EQ(0, gateway->DoOutput());
  EXPECT_TRUE(gateway->GetOutgoingMessageQueue().IsEmpty());
}

TEST_F(MixerIOMessageGatewayTest, AfterResetNoPendingValueIsSent) {
  ASSERT_EQ(0, gateway->PutPendingValue(Level(1), Int32Value(1)));
  ASSERT_TRUE(gateway->HasBytesToOutput());
  gateway->Reset();
  EXPECT_FALSE(gateway->HasBytesToOutput());
  EXPECT_EQ(0, gateway->DoOutput());
  // Looks at the reader's end too, so a value that slipped out despite the reset would be noticed
  // there.
  EXPECT_FALSE(reader.Receive(50).IsValid());
}

TEST_F(MixerIOMessageGatewayTest, ABulkMessageGoesOutBehindThePendingValues) {
  ASSERT_EQ(0, gateway->PutPendingValue(Level(1), Int32Value(1)));
  const ListAddressSet bulk = testing::Addresses({Level(5), Level(6)});
  const ListValueSet values = testing::Values({Int32Value(5), Int32Value(6)});
  ASSERT_EQ(0, gateway->SendBulkControlPointValues(bulk, values));
  // One message comes from the flushed table and one from the bulk sets. Without the flush only
  // the bulk message would be queued here, and Level(1) would follow it.
  ASSERT_EQ(2u, gateway->GetOutgoingMessageQueue().GetNumItems());
  WriteAll();

  korvel::MessageRef first = reader.Receive();
  korvel::MessageRef second = reader.Receive();
  ASSERT_TRUE(first.IsValid() && second.IsValid());
  EXPECT_EQ(std::vector<ControlPointAddress>({Level(1)}), AddressesOf(*first));
  EXPECT_EQ(std::vector<ControlPointAddress>({Level(5), Level(6)}), AddressesOf(*second));
}

TEST_F(MixerIOMessageGatewayTest, AnUpdateThatCannotBeQueuedKeepsItsValuesForTheNextPass) {
  ASSERT_EQ(0, gateway->PutPendingValue(Level(1), Int32Value(1)));
  // Breaking the stream makes the flush fail with a value in the table, unlike the empty-table
  // case, which returns the same -1. The count of 1 afterwards shows that the table is cleared
  // only after successful queueing.
  gateway->SetStreamBroken();
  EXPECT_EQ(-1, gateway->FlushPendingOutput());
  EXPECT_EQ(1u, gateway->GetPendingValues().GetNumItems());
}

}  // namespace
}  // namespace vexo
