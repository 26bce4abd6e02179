/*
 * Packs a byte buffer into a bit stream and unpacks it again. Repeated runs become copies from a
 * sliding window; literals, copy lengths and the end mark are coded by a binary tree that adapts
 * after each symbol. SixPackBase carries the state of one run: streams, bit buffers, tree, window
 * and, for the encoder, hash chains over the window. Encoder and decoder start from the same tree
 * and must feed it the same codes in the same order, since the tree itself is not sent. A run goes
 * through Create, Initialize, setting input and output, the coding loop and Destroy.
 */
#include "kz700/subsys/SixPack.h"

#include <string.h>

#include "kz700/prax/PraxAlloc.h"

// Extra distance bits for each copy range. The ranges follow one another: 0 to 15, 16 to 79, 80 to
// 207, 208 to 1231, 1232 to 5327 and 5328 to 21711. Both directions depend on this table, so a
// change makes earlier output unreadable.
const int sixpack_copybits[SIXPACK_COPYRANGES] = {4, 6, 7, 10, 12, 14};

namespace {

// Match search depths at the current and at the next position, for text and binary input.
constexpr int kDepthHereText = 1000;
// Depths count the chain entries looked at. They affect the encoder's speed and result, but the
// decoder does not need to know them.
constexpr int kDepthHereBinary = 200;
constexpr int kDepthNextText = 50;
constexpr int kDepthNextBinary = 20;
// How far the encoder reads ahead of its current position before it starts.
constexpr int kLookAhead = SIXPACK_MAXCOPY;
// Dictionary mode is checked again at every such count of input bytes.
constexpr uint32_t kDictionaryCheckInterval = 64;

// Subtracts once, so n must not be negative and must lie below twice the window size.
int Wrap(const SixPackBase* pack, int n) {
  return (n >= pack->windowSize) ? n - pack->windowSize : n;
}

// Hashes the three bytes from n on. The mask works as a remainder just for a power of two. A node
// must be deleted while these bytes are the same as when it was added, or the wrong chain would be
// cut.
int HashKey(const SixPackBase* pack, int n) {
  const uint8_t* w = pack->window;
  return (w[n] ^ (w[Wrap(pack, n + 1)] << 4) ^ (w[Wrap(pack, n + 2)] << 8)) &
         (SIXPACK_HASHSIZE - 1);
}

// ---- Encoder bits -------------------------------------------------------------------------------

void OutputByte(SixPackBase* pack, uint8_t byte) {
  if (pack->outputRemaining == 0) {
    // The flag stays set for the rest of the run. Later bytes are dropped too, so output is never
    // written past its space, and the callers check the flag at their own pace.
    pack->failed = true;
    return;
  }
  *pack->output++ = byte;
  pack->outputRemaining--;
  pack->bytesWritten++;
}

void OutputBit(SixPackBase* pack, int bit) {
  pack->bitBuffer = (pack->bitBuffer << 1) | (bit ? 1u : 0u);
  if (++pack->bitCount == pack->outputBits) {
    OutputByte(pack, static_cast<uint8_t>(pack->bitBuffer));
    pack->bitBuffer = 0;
    pack->bitCount = 0;
  }
}

// The partial last byte: its bits high, zeros below.
void FlushBits(SixPackBase* pack) {
  if (pack->bitCount == 0) return;
  // Three pending bits 101 become the byte A0. On a byte boundary there is nothing to write, and
  // the return above avoids an extra zero byte.
  OutputByte(pack, static_cast<uint8_t>(pack->bitBuffer << (pack->outputBits - pack->bitCount)));
  pack->bitBuffer = 0;
  pack->bitCount = 0;
}

// Copy distances go least significant bit first.
void OutputCode(SixPackBase* pack, int value, int bits) {
  // 6 in four bits goes out as 0, 1, 1, 0; InputCode puts it together again in the same order.
  for (int i = 0; i < bits; i++) OutputBit(pack, (value >> i) & 1);
}

// ---- Decoder bits -------------------------------------------------------------------------------

// The next input bit, most significant of each byte first; -1 when the input has ended.
int InputBit(SixPackBase* pack) {
  if (pack->bitsLeft == 0) {
    if (pack->inputRemaining == 0) return -1;
    pack->inputByte = *pack->input++;
    pack->inputRemaining--;
    pack->bytesRead++;
    pack->bitsLeft = pack->inputBits;
    pack->bitMask = 1 << (pack->inputBits - 1);
  }
  const int bit = (pack->inputByte & pack->bitMask) ? 1 : 0;
  pack->bitMask >>= 1;
  pack->bitsLeft--;
  return bit;
}

// bits bits, least significant first; -1 when the input ends among them.
int InputCode(SixPackBase* pack, int bits) {
  int value = 0;
  for (int i = 0; i < bits; i++) {
    const int bit = InputBit(pack);
    if (bit < 0) return -1;
    value |= bit << i;
  }
  return value;
}

void ReleaseArray(uint16_t*& p) {
  prax::PraxDeleteArray(p);
  p = nullptr;
}

}  // namespace

// ---- Model --------------------------------------------------------------------------------------

bool SixPackBase_Create(SixPackBase* pack) {
  // Allocates nothing. The null matters, because SixPackBase_Initialize takes a window pointer
  // that is not null for one it may reuse.
  pack->window = nullptr;
  pack->head = pack->tail = pack->next = pack->prev = nullptr;
  return true;
}

void SixPackBase_Destroy(SixPackBase* pack) {
  prax::PraxDeleteArray(pack->window);
  pack->window = nullptr;
}

// Resets everything for a new run but keeps a window that is already there. Input and output are
// cleared as well, so the caller has to set them after this call, not before.
bool SixPackBase_Initialize(SixPackBase* pack) {
  pack->input = nullptr;
  pack->inputRemaining = 0;
  pack->output = nullptr;
  pack->outputRemaining = 0;
  pack->bytesRead = pack->bytesWritten = 0;
  pack->bitBuffer = 0;
  pack->bitCount = 0;
  pack->inputByte = 0;
  pack->bitsLeft = 0;
  pack->bitMask = 0;
  pack->failed = false;

  pack->freq[0] = pack->parent[0] = 0;
  pack->freq[SIXPACK_ROOT] = 0;
  pack->parent[SIXPACK_ROOT] = 0;
  // The starting tree is complete: node i has the children 2i and 2i + 1. Each count below the
  // root starts at 1, inner nodes included; the true sums appear as SixPackBase_UpdateFreq passes
  // through them.
  for (int i = 2; i <= SIXPACK_TWICEMAX; i++) {
    pack->parent[i] = static_cast<uint16_t>(i / 2);
    pack->freq[i] = 1;
  }
  pack->left[0] = pack->right[0] = 0;
  for (int i = 1; i <= SIXPACK_MAXCHAR; i++) {
    pack->left[i] = static_cast<uint16_t>(2 * i);
    pack->right[i] = static_cast<uint16_t>(2 * i + 1);
  }

  int start = 0;
  for (int r = 0; r < SIXPACK_COPYRANGES; r++) {
    pack->copyMin[r] = start;
    start += 1 << sixpack_copybits[r];
    pack->copyMax[r] = start - 1;
  }
  pack->maxDistance = pack->copyMax[SIXPACK_COPYRANGES - 1];
  // A stored distance leaves out the copy's length, so a copy can begin up to maxDistance +
  // SIXPACK_MAXCOPY bytes back, which is just what the window holds.
  pack->windowSize = pack->maxDistance + SIXPACK_MAXCOPY;

  pack->distance = 0;
  pack->insert = SIXPACK_MINCOPY;
  pack->dictionary = false;
  pack->binary = false;
  pack->outputBits = 8;
  pack->inputBits = 8;

  if (pack->window == nullptr) {
    pack->window = prax::PraxNewArray<uint8_t>(static_cast<uint32_t>(pack->windowSize));
  }
  return pack->window != nullptr;
}

// Recomputes the sums from a's parent up to the root. a must lie below the root: the root's parent
// is node 0, which is its own parent, so the loop would not end.
void SixPackBase_UpdateFreq(SixPackBase* pack, int a) {
  do {
    a = pack->parent[a];
    pack->freq[a] = static_cast<uint16_t>(pack->freq[pack->left[a]] + pack->freq[pack->right[a]]);
  } while (a != SIXPACK_ROOT);
  // The counts stay well inside 16 bits: halved as soon as the root reaches the limit.
  if (pack->freq[SIXPACK_ROOT] >= SIXPACK_MAXFREQ) {
    // Halving rounds down, so a count of 1 becomes 0 and an inner sum may differ a little from its
    // children. That does no harm as long as both directions halve at the same symbol.
    for (int i = SIXPACK_ROOT; i <= SIXPACK_TWICEMAX; i++) pack->freq[i] >>= 1;
  }
}

void SixPackBase_UpdateModel(SixPackBase* pack, int code) {
  int a = code + SIXPACK_SUCCMAX;
  pack->freq[a]++;
  // A leaf directly under the root has no parent's sibling to change places with and already has a
  // code of one bit.
  if (pack->parent[a] == SIXPACK_ROOT) return;
  SixPackBase_UpdateFreq(pack, a);
  // Walk up: a node that weighs more than its parent's sibling changes places with it.
  while (a != SIXPACK_ROOT && pack->parent[a] != SIXPACK_ROOT) {
    const int b = pack->parent[a];
    const int c = pack->parent[b];
    const int uncle = (pack->left[c] == b) ? pack->right[c] : pack->left[c];
    // Example: a weighs 5, its sibling 1 and the uncle 3. After the exchange a hangs from c, one
    // bit nearer to the root, and the uncle takes its place under b. b drops from 6 to 4 while c
    // keeps 9, which the update from the uncle works out.
    if (pack->freq[a] > pack->freq[uncle]) {
      if (pack->left[c] == b) {
        pack->right[c] = static_cast<uint16_t>(a);
      } else {
        pack->left[c] = static_cast<uint16_t>(a);
      }
      if (pack->left[b] == a) {
        pack->left[b] = static_cast<uint16_t>(uncle);
      } else {
        pack->right[b] = static_cast<uint16_t>(uncle);
      }
      pack->parent[uncle] = static_cast<uint16_t>(b);
      pack->parent[a] = static_cast<uint16_t>(c);
      SixPackBase_UpdateFreq(pack, uncle);
      a = c;
    } else {
      a = b;
    }
  }
}

// ---- Encoder ------------------------------------------------------------------------------------

bool SixPackCompress_Create(SixPackBase* pack) {
  SixPackBase_Create(pack);
  const uint32_t w = SIXPACK_WINDOWSIZE;
  pack->head = prax::PraxNewArray<uint16_t>(SIXPACK_HASHSIZE);
  pack->tail = prax::PraxNewArray<uint16_t>(SIXPACK_HASHSIZE);
  pack->next = prax::PraxNewArray<uint16_t>(w);
  pack->prev = prax::PraxNewArray<uint16_t>(w);
  // SixPackBase_Create has set the pointers to null, so on failure Destroy can tell what was
  // obtained. next and prev are indexed by window position and must cover the whole window.
  if (pack->head == nullptr || pack->tail == nullptr || pack->next == nullptr ||
      pack->prev == nullptr || !SixPackCompress_Initialize(pack)) {
    SixPackCompress_Destroy(pack);
    return false;
  }
  return true;
}

bool SixPackCompress_Initialize(SixPackBase* pack) {
  if (!SixPackBase_Initialize(pack)) return false;
  // An empty chain is recognised by its head alone. The other arrays mean nothing until
  // SixPackCompress_AddNode writes them, so they need no reset.
  for (int i = 0; i < SIXPACK_HASHSIZE; i++) pack->head[i] = SIXPACK_NIL;
  return true;
}

void SixPackCompress_Destroy(SixPackBase* pack) {
  ReleaseArray(pack->head);
  ReleaseArray(pack->tail);
  ReleaseArray(pack->next);
  ReleaseArray(pack->prev);
  SixPackBase_Destroy(pack);
}

// Puts position n at the front of its chain: next leads to older positions, prev to newer ones.
// The two bytes after n must already be in the window.
void SixPackCompress_AddNode(SixPackBase* pack, int n) {
  const int key = HashKey(pack, n);
  const uint16_t newest = pack->head[key];
  pack->next[n] = newest;
  pack->prev[n] = SIXPACK_NIL;
  if (newest == SIXPACK_NIL) {
    pack->tail[key] = static_cast<uint16_t>(n);
  } else {
    pack->prev[newest] = static_cast<uint16_t>(n);
  }
  pack->head[key] = static_cast<uint16_t>(n);
}

// Removes the tail of the chain that n hashes to and does not look for n itself. This works
// because positions are added in window order, which makes the one about to be overwritten the
// oldest in its chain.
void SixPackCompress_DeleteNode(SixPackBase* pack, int n) {
  const int key = HashKey(pack, n);
  const uint16_t oldest = pack->tail[key];
  if (pack->head[key] == SIXPACK_NIL) return;
  if (pack->head[key] == oldest) {
    pack->head[key] = SIXPACK_NIL;
    return;
  }
  const uint16_t newer = pack->prev[oldest];
  pack->next[newer] = SIXPACK_NIL;
  pack->tail[key] = newer;
}

int SixPackCompress_Match(SixPackBase* pack, int n, int depth) {
  const uint8_t* w = pack->window;
  // A copy of the minimum length has to be near to be worth its distance bits: up to 1231 for
  // text, 5327 for binary input.
  const int shortLimit = pack->binary ? pack->copyMax[4] : pack->copyMax[3];
  int best = 0;
  int candidates = 0;
  for (uint16_t c = pack->head[HashKey(pack, n)]; c != SIXPACK_NIL && candidates < depth;
       c = pack->next[c], candidates++) {
    // A candidate that differs at offset best cannot beat the match already found, so it is
    // skipped without a full comparison.
    if (w[Wrap(pack, c + best)] != w[Wrap(pack, n + best)]) continue;
    int len = 0;
    int cp = c;
    int np = n;
    // The match stops at the end of the bytes read and where the source would run into n itself.
    // The second rule keeps the gap at least as large as the length, so dist is not negative.
    while (len < SIXPACK_MAXCOPY && np != pack->insert && cp != n && w[cp] == w[np]) {
      len++;
      cp = Wrap(pack, cp + 1);
      np = Wrap(pack, np + 1);
    }
    int gap = n - c;
    if (gap < 0) gap += pack->windowSize;
    // With n = 100, c = 90 and five equal bytes the gap is 10 and the distance 5. The decoder adds
    // the length back.
    const int dist = gap - len;
    if (pack->dictionary && dist > pack->copyMax[0]) break;
    if (len > best && dist <= pack->maxDistance && (len > SIXPACK_MINCOPY || dist <= shortLimit)) {
      best = len;
      pack->distance = dist;
    }
  }
  return best;
}

// Adds up how many leading bytes each line shares with the line before, as in a sorted word list:
// apple and apply share 4. It indexes from 0 without wrapping, so it has to run before the window
// fills.
void SixPackCompress_Dictionary(SixPackBase* pack) {
  const uint8_t* w = pack->window;
  const int end = pack->insert;  // the bytes read so far, at most 67
  int lineStart = 0;
  int count = 0;
  for (int j = 1; j < end; j++) {
    if (w[j - 1] != 10) continue;
    int k = 0;
    while (j + k < end && w[j + k] == w[lineStart + k]) k++;
    count += k;
    lineStart = j;
  }
  if (count > 16) pack->dictionary = true;
}

void SixPackCompress_Compress(SixPackBase* pack, int code) {
  uint8_t path[SIXPACK_SUCCMAX];  // deeper than the tree can grow
  int depth = 0;
  for (int a = code + SIXPACK_SUCCMAX; a != SIXPACK_ROOT; a = pack->parent[a]) {
    path[depth++] = (pack->right[pack->parent[a]] == a) ? 1 : 0;
  }
  while (depth > 0) OutputBit(pack, path[--depth]);
  // The tree changes after the code is out, because the decoder can adapt its own only once it has
  // read the symbol.
  SixPackBase_UpdateModel(pack, code);
}

namespace {

// The symbol combines length and distance range; the place within the range follows as plain bits.
// Distance 100 falls in range 2 (80 to 207), so 20 goes out in 7 bits. The search ends because
// Match accepts nothing beyond maxDistance.
void EncodeCopy(SixPackBase* pack, int length, int distance) {
  int r = 0;
  while (pack->copyMax[r] < distance) r++;
  SixPackCompress_Compress(pack, length + SIXPACK_FIRSTCODE - SIXPACK_MINCOPY +
                                     r * SIXPACK_CODESPERRANGE);
  OutputCode(pack, distance - pack->copyMin[r], sixpack_copybits[r]);
}

bool ReadInput(SixPackBase* pack, uint8_t* byte) {
  if (pack->inputRemaining == 0) return false;
  *byte = *pack->input++;
  pack->inputRemaining--;
  pack->bytesRead++;
  return true;
}

uint32_t FinishEncode(SixPackBase* pack) {
  SixPackCompress_Compress(pack, SIXPACK_TERMINATE);
  FlushBits(pack);
  return pack->failed ? 0 : pack->bytesRead;
}

}  // namespace

uint32_t SixPackCompress_Encode(SixPackBase* pack) {
  uint8_t* w = pack->window;
  for (int i = 0; i < SIXPACK_MINCOPY; i++) {
    if (!ReadInput(pack, &w[i])) return FinishEncode(pack);
    SixPackCompress_Compress(pack, w[i]);
    if (pack->failed) return 0;
  }
  pack->insert = SIXPACK_MINCOPY;
  // The room is tested first, so a byte is not taken from the input when there is no place for it.
  while (pack->insert < SIXPACK_MINCOPY + kLookAhead && ReadInput(pack, &w[pack->insert])) {
    if (w[pack->insert] >= 128) pack->binary = true;
    pack->insert++;
  }
  SixPackCompress_Dictionary(pack);
  const int depthHere = pack->binary ? kDepthHereBinary : kDepthHereText;
  const int depthNext = pack->binary ? kDepthNextBinary : kDepthNextText;

  bool full = false;
  int copying = 0;
  // n is the position being coded and a, which enters the chains, trails it by SIXPACK_MINCOPY.
  // The three bytes hashed at a therefore lie before n.
  int n = SIXPACK_MINCOPY;
  int a = 0;
  while (n != pack->insert) {
    // Checked when the bytes read are a multiple of 64. At 128 read, more than 64 written ends
    // dictionary mode, and nothing turns it on again.
    if (pack->dictionary && pack->bytesRead % kDictionaryCheckInterval == 0 &&
        pack->bytesRead < 2 * pack->bytesWritten) {
      pack->dictionary = false;
    }
    // The position about to be overwritten leaves its chain; once the input has ended nothing
    // is overwritten, so nothing leaves.
    if (full && pack->inputRemaining > 0) SixPackCompress_DeleteNode(pack, pack->insert);
    // Positions inside a copy are added as well, so later matches can begin there.
    SixPackCompress_AddNode(pack, a);
    if (copying > 0) {
      copying--;
    } else {
      // Looks one position ahead, since a literal now may allow a longer copy next. The order
      // matters: both calls store into pack->distance, and the one for n must come last so that
      // its distance is the one encoded.
      const int nextLength = SixPackCompress_Match(pack, Wrap(pack, n + 1), depthNext);
      const int length = SixPackCompress_Match(pack, n, depthHere);
      if (length >= SIXPACK_MINCOPY && length >= nextLength) {
        EncodeCopy(pack, length, pack->distance);
        // This pass accounts for one byte of the copy. A length of 5 leaves four passes that just
        // add nodes and move on.
        copying = length - 1;
      } else {
        SixPackCompress_Compress(pack, w[n]);
      }
      if (pack->failed) return 0;
    }
    n = Wrap(pack, n + 1);
    a = Wrap(pack, a + 1);
    // Once the input has ended insert stands still and n catches up with it, which ends the loop.
    if (ReadInput(pack, &w[pack->insert])) {
      pack->insert = Wrap(pack, pack->insert + 1);
      if (pack->insert == 0) full = true;
    }
  }
  return FinishEncode(pack);
}

// ---- Decoder ------------------------------------------------------------------------------------

bool SixPackUncompress_Create(SixPackBase* pack) { return SixPackBase_Create(pack); }

bool SixPackUncompress_Initialize(SixPackBase* pack) {
  if (!SixPackBase_Initialize(pack)) return false;
  // A fresh window holds no earlier run's bytes.
  memset(pack->window, 0, static_cast<size_t>(pack->windowSize));
  return true;
}

void SixPackUncompress_Destroy(SixPackBase* pack) { SixPackBase_Destroy(pack); }

namespace {

// Each byte goes to the output and into the window, from which later copies are read.
bool EmitByte(SixPackBase* pack, uint8_t byte) {
  if (pack->outputRemaining == 0) return false;
  *pack->output++ = byte;
  pack->outputRemaining--;
  pack->bytesWritten++;
  pack->window[pack->insert] = byte;
  pack->insert = Wrap(pack, pack->insert + 1);
  return true;
}

}  // namespace

// Returns 1 to go on, 0 at the end mark or when the input ends within a tree code, and -1 when
// distance bits are missing, a copy reaches too far back or the output is full.
int SixPackUncompress_Uncompress(SixPackBase* pack, SixPackSymbol* symbol) {
  int a = SIXPACK_ROOT;
  do {
    const int bit = InputBit(pack);
    if (bit < 0) return 0;
    a = bit ? pack->right[a] : pack->left[a];
  } while (a <= SIXPACK_MAXCHAR);
  const int code = a - SIXPACK_SUCCMAX;
  // Must happen for every code, the end mark included, just as the encoder does after writing it.
  SixPackBase_UpdateModel(pack, code);
  SixPackSymbol s = {code, 0, 0};
  if (code == SIXPACK_TERMINATE) {
    if (symbol != nullptr) *symbol = s;
    return 0;
  }
  if (code < SIXPACK_TERMINATE) {
    if (symbol != nullptr) *symbol = s;
    return EmitByte(pack, static_cast<uint8_t>(code)) ? 1 : -1;
  }
  const int r = (code - SIXPACK_FIRSTCODE) / SIXPACK_CODESPERRANGE;
  s.length = code - SIXPACK_FIRSTCODE + SIXPACK_MINCOPY - r * SIXPACK_CODESPERRANGE;
  const int bits = InputCode(pack, sixpack_copybits[r]);
  if (bits < 0) return -1;
  // Undoes EncodeCopy and the subtraction in Match: 20 read in range 2 with length 5 gives 20 + 80
  // + 5 = 105 bytes back.
  s.distance = bits + s.length + pack->copyMin[r];
  if (symbol != nullptr) *symbol = s;
  // A copy from before the first byte written would hand out bytes the stream never held.
  if (static_cast<uint32_t>(s.distance) > pack->bytesWritten) return -1;
  int from = pack->insert - s.distance;
  if (from < 0) from += pack->windowSize;
  // Goes byte by byte because source and target may each wrap around the window end at a different
  // point.
  for (int i = 0; i < s.length; i++) {
    if (!EmitByte(pack, pack->window[from])) return -1;
    from = Wrap(pack, from + 1);
  }
  return 1;
}

bool SixPackUncompress_Decode(SixPackBase* pack) {
  for (;;) {
    const int result = SixPackUncompress_Uncompress(pack, nullptr);
    if (result <= 0) return result == 0;
  }
}

// ---- Whole runs ---------------------------------------------------------------------------------

int32_t SixPackCompressBuffer(const uint8_t* in, uint32_t inLength, uint8_t* out,
                              uint32_t outSpace) {
  SixPackBase* pack = prax::PraxNew<SixPackBase>();
  if (pack == nullptr) return -1;
  int32_t result = -1;
  if (SixPackCompress_Create(pack)) {
    // Set after Create, whose Initialize has cleared these fields.
    pack->input = in;
    pack->inputRemaining = inLength;
    pack->output = out;
    pack->outputRemaining = outSpace;
    // Encode returns 0 both for failure and for an empty input, so the flag is needed to tell them
    // apart.
    if (SixPackCompress_Encode(pack) == inLength && !pack->failed) {
      result = static_cast<int32_t>(pack->bytesWritten);
    }
    SixPackCompress_Destroy(pack);
  }
  prax::PraxDelete(pack);
  return result;
}

int32_t SixPackUncompressBuffer(const uint8_t* in, uint32_t inLength, uint8_t* out,
                                uint32_t outSpace) {
  SixPackBase* pack = prax::PraxNew<SixPackBase>();
  if (pack == nullptr) return -1;
  int32_t result = -1;
  if (SixPackUncompress_Create(pack) && SixPackUncompress_Initialize(pack)) {
    pack->input = in;
    pack->inputRemaining = inLength;
    pack->output = out;
    pack->outputRemaining = outSpace;
    if (SixPackUncompress_Decode(pack)) result = static_cast<int32_t>(pack->bytesWritten);
  }
  // Runs on failure too: unlike the encoder's Create, the steps above release nothing themselves.
  SixPackUncompress_Destroy(pack);
  prax::PraxDelete(pack);
  return result;
}
