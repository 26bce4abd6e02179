// Fuzz target: the frames' UDP meter datagrams. The input is one burst of datagrams, each after a
// 2-byte little-endian length, handed to the meter gateway as its socket would; the end of the
// burst decodes them. A subscriber holds input meters at both ends of the index range and a
// dynamics meter; every update it gets must be for an address it subscribed.
#include <set>

#include "app/controlpoints/ListAddressSet.h"
#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

namespace {

// Section writes this as the bytes 0x8E 0xFF, low byte first.
constexpr int16 kInput = -114;
constexpr korvel::uint32 kSource = 0x7F000001;

class CheckingSubscriber : public IControlPointValueSubscriber {
 public:
  explicit CheckingSubscriber(IControlPointValueUpdateGateway* gateway)
      : IControlPointValueSubscriber(gateway, true) {}
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue&) override {
    // The lookup goes by the address's text, so an update for an index outside the two subscribed
    // ranges, such as 16 or 499, stops the run here.
    FUZZ_CHECK(subscribed.count(address.ToString().Cstr()) == 1);
  }
  // Filled before the first datagram is handed over, from the same address set that is subscribed;
  // an address missing here would make a rightful update fail the check.
  std::set<std::string> subscribed;
};

// Packs five int16 fields, low byte first, ahead of the values: a 10-byte head whose last field is
// the value count. The cast to uint16 keeps the sign out of the shift, and the count must stay
// below 32768 to fit.
std::string Section(int16 category, int16 kind, int16 first, const std::string& values) {
  std::string s;
  for (int16 v :
       {category, kind, first, static_cast<int16>(0), static_cast<int16>(values.size())}) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((static_cast<korvel::uint16>(v) >> 8) & 0xFF);
  }
  return s + values;
}

// Two length bytes hold at most 65535. The first seed datagram is 6 + 10 + 16 = 32 bytes, so it is
// preceded by 0x20 0x00.
std::string Framed(const std::string& datagram) {
  std::string s;
  s += static_cast<char>(datagram.size() & 0xFF);
  s += static_cast<char>((datagram.size() >> 8) & 0xFF);
  return s + datagram;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  // The explicit length keeps the embedded NULs; without it the string would end after "MT".
  const std::string header1("MT\0\0\1\0", 6);
  const std::string header2("MT\0\0\2\0", 6);
  seeds.Add(Framed(header1 + Section(kInput, kMeterToken, 0, std::string(16, '\x7a'))) +
            Framed(header2 + Section(kInput, kDynamicsToken, 0, "\xf6\x80") +
                   Section(kInput, kMeterToken, 500, std::string(12, '\x40'))) +
            Framed(header1 + Section(kInput, kMeterToken, 8, "\x10\x20\x30")));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  // Declared before the subscriber, which holds a pointer to it, so that it is destroyed after it.
  UDPBroadcastUpdateGateway gateway(kSource);
  CheckingSubscriber subscriber(&gateway);
  ListAddressSet addresses;
  for (int16 i = 0; i < 16; i++)
    (void)addresses.AddAddress(ControlPointAddress(kInput, kMeterToken, i));
  // These twelve indices, 500 to 511, are the ones the seed's 12-value section covers.
  for (int16 i = 500; i < 512; i++) {
    (void)addresses.AddAddress(ControlPointAddress(kInput, kMeterToken, i));
  }
  (void)addresses.AddAddress(ControlPointAddress(kInput, kDynamicsToken, kMeterToken, 0));
  ControlPointAddressSetIterator iter;
  if (addresses.GetIterator(iter) != korvel::B_NO_ERROR) abort();
  for (const ControlPointAddress* a = iter.GetNextAddress(); a; a = iter.GetNextAddress()) {
    subscriber.subscribed.insert(a->ToString().Cstr());
  }
  FUZZ_CHECK(gateway.AddMixerSubscription(addresses, &subscriber) == korvel::B_NO_ERROR);

  vantrel_fuzz::Input in(data, size);
  while (in.Left() >= 2) {
    const size_t n = in.Byte() | (static_cast<size_t>(in.Byte()) << 8);
    // A length above the buffer size is cut to it; the bytes past the cut stay in the input and
    // are read as the next frame.
    const std::string datagram = in.Bytes(std::min<size_t>(n, kUDPBroadcastDatagramBufferSize));
    korvel::ByteBufferRef buffer =
        korvel::GetByteBufferFromPool(static_cast<korvel::uint32>(datagram.size()),
                                      reinterpret_cast<const korvel::uint8*>(datagram.data()));
    // An empty pool reference ends this input quietly, since running out of memory says nothing
    // about the decoder.
    if (!buffer()) return 0;
    FUZZ_CHECK(gateway.BroadcastUDPPacketReceived(buffer) == korvel::B_NO_ERROR);
  }
  // The empty reference marks the end of the burst, so the subscriber's check depends on this call
  // even when the loop took no datagram.
  FUZZ_CHECK(gateway.BroadcastUDPPacketReceived(korvel::ByteBufferRef()) == korvel::B_NO_ERROR);
  return 0;
}
