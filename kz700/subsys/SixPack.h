// SixPack.h: the frame's buffer-to-buffer codec: adaptive Huffman coding of 629 symbols (256
// literal bytes, the end code and 372 copy codes) over a sliding window whose matches are found
// through hash chains. One _SixPackBase record serves one compression or one decompression run.
//
// Use: create (SixPackCompress_Create or SixPackUncompress_Create then _Initialize), point
// input, inputRemaining, output and outputRemaining at the caller's buffers, run Encode or Decode
// once, destroy. Initialize again (after setting the buffers again) to reuse the record. The
// record never owns the caller's buffers; its window, hash heads, tails and links are its own,
// made by Create or Initialize and freed by Destroy. Nothing is allocated per symbol.
#ifndef KZ700_SUBSYS_SIXPACK_H
#define KZ700_SUBSYS_SIXPACK_H

#include <stdint.h>

constexpr int SIXPACK_TERMINATE = 256;     // the end code
constexpr int SIXPACK_FIRSTCODE = 257;     // the first copy code
constexpr int SIXPACK_MINCOPY = 3;
constexpr int SIXPACK_MAXCOPY = 64;
constexpr int SIXPACK_CODESPERRANGE = SIXPACK_MAXCOPY - SIXPACK_MINCOPY + 1;  // 62
constexpr int SIXPACK_COPYRANGES = 6;
constexpr int SIXPACK_MAXCHAR = SIXPACK_FIRSTCODE + SIXPACK_COPYRANGES * SIXPACK_CODESPERRANGE - 1;
constexpr int SIXPACK_SUCCMAX = SIXPACK_MAXCHAR + 1;  // 629: the first leaf
constexpr int SIXPACK_TWICEMAX = 2 * SIXPACK_MAXCHAR + 1;  // 1257: the last node
constexpr int SIXPACK_ROOT = 1;
constexpr int SIXPACK_MAXFREQ = 2000;
constexpr int SIXPACK_MAXDISTANCE = 21711;
constexpr int SIXPACK_WINDOWSIZE = SIXPACK_MAXDISTANCE + SIXPACK_MAXCOPY;  // 21775
constexpr int SIXPACK_HASHSIZE = 16384;
constexpr uint16_t SIXPACK_NIL = 0xFFFF;  // no window position (an empty chain, a chain's end)

// The number of distance bits of each copy range.
extern const int sixpack_copybits[SIXPACK_COPYRANGES];

struct _SixPackBase {
  const uint8_t* input;
  uint32_t inputRemaining;
  uint8_t* output;
  uint32_t outputRemaining;
  uint32_t bytesRead;
  uint32_t bytesWritten;

  uint32_t bitBuffer;  // encoder: bits collected for the next output byte, bitCount of them
  int bitCount;
  int inputByte;  // decoder: the current input byte, bitsLeft of its bits unread, bitMask the next
  int bitsLeft;
  int bitMask;

  uint16_t left[SIXPACK_MAXCHAR + 1];
  uint16_t right[SIXPACK_MAXCHAR + 1];
  uint16_t parent[SIXPACK_TWICEMAX + 1];
  uint16_t freq[SIXPACK_TWICEMAX + 1];

  int copyMin[SIXPACK_COPYRANGES];  // the smallest and largest distance of each range
  int copyMax[SIXPACK_COPYRANGES];
  int maxDistance;
  int windowSize;

  int distance;     // the distance of the last match found
  int insert;       // where the next input byte enters the window
  bool dictionary;  // the input looks like a sorted word list: only short distances are tried
  bool binary;      // the input has bytes of 128 and above: shallower searches, farther 3-copies
  bool failed;      // encoder: output space ran out

  uint8_t* window;  // windowSize bytes; null when absent
  uint16_t* head;   // newest position of each hash chain
  uint16_t* tail;   // oldest position of each hash chain
  uint16_t* next;   // per window position: the next older position of its chain
  uint16_t* prev;   // per window position: the next newer position of its chain

  int outputBits;
  int inputBits;
};
using SixPackBase = _SixPackBase;

// One decoded symbol: a literal (its byte), a copy (length and distance back from the write
// position, as the decoder resolved it), or the end code.
struct SixPackSymbol {
  int code;
  int length;
  int distance;
};

// SixPackBase_Create: marks the window absent; true. SixPackBase_Destroy: frees the window when
// there is one and marks it absent.
bool SixPackBase_Create(SixPackBase* pack);
void SixPackBase_Destroy(SixPackBase* pack);
// SixPackBase_Initialize: empties the buffers, the bit state and both counters, builds the
// initial tree and the copy ranges, and obtains the window when it is absent; false when it
// cannot be made.
bool SixPackBase_Initialize(SixPackBase* pack);
// SixPackBase_UpdateFreq: recomputes the counts from the parent of a up to the root; halves
// every count when the root reaches the frequency limit.
void SixPackBase_UpdateFreq(SixPackBase* pack, int a);
// SixPackBase_UpdateModel: the model after symbol code was coded.
void SixPackBase_UpdateModel(SixPackBase* pack, int code);

// SixPackCompress_Create: the model, the window, the hash heads and tails and the links, heads
// emptied; false with everything released when an allocation fails.
bool SixPackCompress_Create(SixPackBase* pack);
// SixPackCompress_Initialize: the model again and the hash heads emptied, for another run.
bool SixPackCompress_Initialize(SixPackBase* pack);
void SixPackCompress_Destroy(SixPackBase* pack);
// SixPackCompress_Encode: compresses all input into the output, the end code last; the number of
// input bytes read, or 0 when the output space ran out (an empty input also reads 0 bytes: then
// bytesWritten tells the two apart).
uint32_t SixPackCompress_Encode(SixPackBase* pack);
void SixPackCompress_AddNode(SixPackBase* pack, int n);
void SixPackCompress_DeleteNode(SixPackBase* pack, int n);
// SixPackCompress_Match: the longest acceptable match for window position n among the newest
// depth entries of its hash chain (0 when none); its distance goes to pack->distance.
int SixPackCompress_Match(SixPackBase* pack, int n, int depth);
// SixPackCompress_Dictionary: sets dictionary mode when the window's first line starts share
// more than 16 characters with the line before.
void SixPackCompress_Dictionary(SixPackBase* pack);
// SixPackCompress_Compress: codes one symbol and updates the model.
void SixPackCompress_Compress(SixPackBase* pack, int code);

bool SixPackUncompress_Create(SixPackBase* pack);
// SixPackUncompress_Initialize: the model and a zeroed window; false when it cannot be made.
bool SixPackUncompress_Initialize(SixPackBase* pack);
// SixPackUncompress_Decode: decodes the whole input; true at the end code or when the input ends
// between symbols or inside one, false when the output space runs out, the input ends inside a
// copy's distance bits, or a copy reaches back before the first byte written.
bool SixPackUncompress_Decode(SixPackBase* pack);
// SixPackUncompress_Uncompress: decodes one symbol into the output and, when given, *symbol: 1 a
// literal or a copy, 0 the end (the end code, or input ended as Decode accepts), -1 a failure as
// Decode's.
int SixPackUncompress_Uncompress(SixPackBase* pack, SixPackSymbol* symbol);
void SixPackUncompress_Destroy(SixPackBase* pack);

// SixPackCompressBuffer, SixPackUncompressBuffer: one whole run over caller buffers; the bytes
// written, or -1 (no room, a bad stream, no memory).
int32_t SixPackCompressBuffer(const uint8_t* in, uint32_t inLength, uint8_t* out,
                              uint32_t outSpace);
int32_t SixPackUncompressBuffer(const uint8_t* in, uint32_t inLength, uint8_t* out,
                                uint32_t outSpace);

#endif
