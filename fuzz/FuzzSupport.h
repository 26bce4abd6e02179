// FuzzSupport.h: what every fuzz target shares. A target is one source, fuzz/<name>_fuzz.cpp, that
// defines
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// and, when it has seeds, also
//   void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds);
// which adds valid inputs made by the library's own writers. The same source links either with
// the replay driver (FuzzReplayMain.cpp: the normal and the sanitizer builds, where CTest replays
// every seed and regression file once) or with libFuzzer (the clang build of scripts/fuzz).
//
// Both drivers create the library's CompleteSetupSystem and silence logging before the first
// input, and end it before the process ends, so a target never sets anything up itself.
#ifndef VANTREL_FUZZ_FUZZSUPPORT_H
#define VANTREL_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel/message/Message.h"

// FUZZ_CHECK: a property that must hold for every input; its failure ends the process the way a
// sanitizer finding does, so libFuzzer keeps the input and a replay test fails.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      fprintf(stderr, "FUZZ_CHECK failed at %s:%i: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

namespace vantrel_fuzz {

// SeedWriter: collects the seed inputs of one target.
class SeedWriter {
 public:
  void Add(const std::string& bytes) { _seeds.push_back(bytes); }
  void Add(const void* data, size_t size) {
    _seeds.emplace_back(static_cast<const char*>(data), size);
  }
  // AddFlattened: the byte form of obj.
  void AddFlattened(const korvel::Flattenable& obj);
  const std::vector<std::string>& Seeds() const { return _seeds; }

 private:
  std::vector<std::string> _seeds;
};

// Init: once per process, before the first input or seed: the library set-up, logging off.
void Init();

// Shutdown: ends the set-up Init made, which empties every object pool. A driver calls it as the
// process ends, before static objects are destroyed: a pool a static holds (a set factory's) may
// cache objects that release into pools made later, and so destroyed sooner.
void Shutdown();

// Seeds: every seed of this target (none when it defines no FuzzSeeds).
std::vector<std::string> Seeds();

// WriteSeeds: writes every seed into folder (created if missing) as seed-0000, seed-0001 ...;
// 0 on success, -1 with a message on stderr otherwise.
int WriteSeeds(const char* folder);

// Flattened: the byte form of obj.
std::string Flattened(const korvel::Flattenable& obj);

// ScratchPath: the path of name in a folder of this process's own (0700, in memory where
// /dev/shm exists), made on first use and removed with everything in it at exit; for readers that
// take only file names.
std::string ScratchPath(const char* name);

// WriteFile: path := bytes (owner-only); false when that fails.
bool WriteFile(const std::string& path, const std::string& bytes);

// CheckMessageRoundTrip: msg flattens to bytes that read back into a Message flattening to the
// same bytes (bytes, not values, since a NaN never equals itself); a failure aborts.
void CheckMessageRoundTrip(const korvel::Message& msg);

// CheckTextSettles: for a text form whose first print may round (a gain to a tenth of a dB, a
// number that has no name of its own): print(read(first)) must read back, and from then on print
// and read must agree. read(text, out) gives true when it reads; print(value) gives the text.
template <class Value, class Read, class Print>
void CheckTextSettles(const Value& first, const Read& read, const Print& print) {
  const std::string once = print(first);
  Value second;
  FUZZ_CHECK(read(once, second));
  const std::string twice = print(second);
  Value third;
  FUZZ_CHECK(read(twice, third));
  FUZZ_CHECK(print(third) == twice);
}

// SampleMessages: a few Messages that together hold every flattenable field type, a nested
// Message, an empty one and a wide one, for the seeds of every target that reads Messages.
std::vector<korvel::MessageRef> SampleMessages();

// Input: takes typed values off the front of a fuzz input; past the end every value is 0 and
// every string empty, so a target never needs to check the length itself.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : _p(data), _left(size) {}
  uint8_t Byte() {
    if (_left == 0) return 0;
    _left--;
    return *_p++;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  bool Bool() { return (Byte() & 1) != 0; }
  // Text: up to maxLen bytes, ended early by a 0 byte (which is taken off).
  std::string Text(size_t maxLen) {
    std::string s;
    while (_left > 0 && s.size() < maxLen) {
      const uint8_t c = Byte();
      if (c == 0) break;
      s += static_cast<char>(c);
    }
    return s;
  }
  // Bytes: the next n bytes, or as many as are left.
  std::string Bytes(size_t n) {
    if (n > _left) n = _left;
    std::string s(reinterpret_cast<const char*>(_p), n);
    _p += n;
    _left -= n;
    return s;
  }
  // Rest: every byte that is left.
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(_p), _left);
    _p += _left;
    _left = 0;
    return s;
  }
  size_t Left() const { return _left; }
  // Item: one item of a run of items (as the free Item below writes it): selector gets its
  // selector byte; the result is its body.
  std::string Item(uint8_t& selector) {
    selector = Byte();
    const size_t length = static_cast<size_t>(Byte()) | (static_cast<size_t>(Byte()) << 8);
    return Bytes(length);
  }

 private:
  const uint8_t* _p;
  size_t _left;
};

// Item: a selector byte, the 2-byte little-endian length of body and body, for the seeds of the
// targets whose input is a run of such items.
inline std::string Item(uint8_t selector, const std::string& body) {
  std::string out(1, static_cast<char>(selector));
  out += static_cast<char>(body.size() & 0xFF);
  out += static_cast<char>((body.size() >> 8) & 0xFF);
  return out + body;
}

}  // namespace vantrel_fuzz

// Defined by a target that has seeds; weak, so a target without seeds leaves it out.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) __attribute__((weak));

#endif
