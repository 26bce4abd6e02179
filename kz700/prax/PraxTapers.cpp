/*
 * Builds the lookup tables that turn fader positions into decibels and gain and back, plus a
 * square-root table for power shares. PRAX_FillTapers makes each missing taper, runs its Init and
 * only then stores it in global_tapers, so a taper found there has its tables filled. Init works
 * in two passes, first position to dB, then dB to position through a callback given to
 * FillDBToPosition. The custom gains are worked out at compile time from a few anchors, so that
 * taper starts from a constant table and derives the other two. BARYtoLIN reads its own table and
 * gives 0 until that table exists.
 */
#include "kz700/prax/PraxTapers.h"

#include <cmath>

#include "kz700/prax/PraxAlloc.h"
#include "kz700/prax/PraxTapersTestSupport.h"

namespace prax {

Taper* global_tapers[3] = {nullptr, nullptr, nullptr};

namespace {

float* baryTable = nullptr;
float baryMax = 0.0f;

// The gain of a level, 0 for silence.
float GainOfDB(float dB) {
  // Levels at or below -99.9 dB become exactly 0, so the -100 dB entry of position 0 is true
  // silence and not a gain of 0.00001.
  return (dB <= -99.9f) ? 0.0f : static_cast<float>(std::pow(10.0, dB / 20.0));
}

// 20 log10(g) with both natural logarithms rounded to single precision; -100 for 0.
float DBOfGain(float g) {
  g = std::fabs(g);
  if (g == 0.0f) return -100.0f;
  const float lnG = std::log(g);
  const float ln10 = std::log(10.0f);
  return 20.0f * lnG / ln10;
}

// Fills a dB-to-position table from -100 dB up in steps of 0.05 dB, with the accumulator in
// single precision as the frames do it; entries past the last one written repeat it.
template <typename Convert>
void FillDBToPosition(float* table, Convert convert) {
  int last = -1;
  float f = -100.0f;
  do {
    const int k = static_cast<int>((f + 100.0f) * 20.0f);
    if ((k >= 0) && (k < TAPER_NUM_DB_ENTRIES)) {
      // The index comes from the drifting f and not from a counter, so f and k move together: -100
      // dB lands in entry 0, and about 9.9515 dB in entry 2199.
      table[k] = convert(f);
      last = k;
    }
    f = f + 0.05f;
  } while (f <= 10.0f);
  for (int k = last + 1; (last >= 0) && (k < TAPER_NUM_DB_ENTRIES); k++) table[k] = table[last];
}

// The custom curve: a monotone cubic in dB through the anchor positions, then the gain.
struct Anchor {
  double position;
  double dB;
};
constexpr Anchor kAnchors[] = {{1, -80.7}, {100, -31.0}, {500, -6.4}, {800, 2.7}, {999, 10.0}};
constexpr int kNumAnchors = sizeof(kAnchors) / sizeof(kAnchors[0]);

// The average slope in dB per position between anchors i and i + 1. It is positive for each
// segment, which Tangent needs because it divides by it.
constexpr double Secant(int i) {
  return (kAnchors[i + 1].dB - kAnchors[i].dB) / (kAnchors[i + 1].position - kAnchors[i].position);
}

// Tangents that keep the curve monotone: the secant at the ends, a weighted harmonic mean of
// the neighbouring secants inside.
constexpr double Tangent(int i) {
  if (i == 0) return Secant(0);
  if (i == kNumAnchors - 1) return Secant(kNumAnchors - 2);
  const double h0 = kAnchors[i].position - kAnchors[i - 1].position;
  const double h1 = kAnchors[i + 1].position - kAnchors[i].position;
  // At anchor 1 the secants are about 0.502 and 0.0615 over widths 99 and 400, giving a tangent
  // near 0.13. The flatter neighbour dominates, which keeps the curve from overshooting.
  return 3.0 * (h0 + h1) / ((2.0 * h1 + h0) / Secant(i - 1) + (h1 + 2.0 * h0) / Secant(i));
}

constexpr double CurveDB(double p) {
  // An anchor position stays in the segment that ends there: p = 100 gives i = 0 and t = 1, which
  // yields -31.0 dB. The bound keeps i + 1 within the anchors.
  int i = 0;
  while ((i < kNumAnchors - 2) && (p > kAnchors[i + 1].position)) i++;
  const double h = kAnchors[i + 1].position - kAnchors[i].position;
  const double t = (p - kAnchors[i].position) / h;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * kAnchors[i].dB + (t3 - 2 * t2 + t) * h * Tangent(i) +
         (-2 * t3 + 3 * t2) * kAnchors[i + 1].dB + (t3 - t2) * h * Tangent(i + 1);
}

// e^x for the curve's range, by halving to |x| <= 0.5, a short series and squaring back.
constexpr double ConstExp(double x) {
  int halvings = 0;
  // The lowest input, -80.7 dB, is about -9.29 here and takes five halvings to reach -0.29, where
  // fifteen terms are ample for a float.
  while ((x > 0.5) || (x < -0.5)) {
    x /= 2;
    halvings++;
  }
  double sum = 1.0, term = 1.0;
  for (int n = 1; n < 16; n++) {
    term *= x / n;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

constexpr std::array<float, TAPER_NUM_POSITIONS> MakeCustomGains() {
  // Value initialisation supplies the silence at position 0 and from 1000 up; the loop writes 1 to
  // 998, and 999 gets a fixed constant.
  std::array<float, TAPER_NUM_POSITIONS> gains{};
  constexpr double kLn10Over20 = 0.11512925464970229;
  for (int p = 1; p < 999; p++) gains[p] = static_cast<float>(ConstExp(CurveDB(p) * kLn10Over20));
  gains[999] = 3.1622f;
  return gains;
}

constexpr std::array<float, TAPER_NUM_POSITIONS> kCustomGains = MakeCustomGains();

template <typename T>
void MakeTaper(int index) {
  // A taper already made keeps its address, so table pointers taken earlier survive another fill.
  if (global_tapers[index] != nullptr) return;
  T* taper = PraxNew<T>();
  if (taper == nullptr) return;
  taper->Init();
  global_tapers[index] = taper;
}

void MakeBaryTable() {
  if (baryTable != nullptr) return;
  float* table = static_cast<float*>(
      korvel::korvelAlloc(BARY_TABLE_SIZE * static_cast<uint32>(sizeof(float)), false));
  if (table == nullptr) return;
  float scale = 100000.0f;
  for (int i = BARY_TABLE_SIZE - 1; i >= 0; i--) {
    // The walk runs downwards, so each block of 200 entries covers one decade and the scale drops
    // when its lowest entry is reached. That entry is 0 whatever the scale, so the change takes
    // effect from the next block down.
    if (i % 200 == 0) scale = scale * 0.1f;
    table[i] = std::sqrt((static_cast<float>(i % 200) / 200.0f) * scale / 1000.0f);
  }
  baryMax = std::sqrt(100.0f);
  baryTable = table;
}

}  // namespace

const std::array<float, TAPER_NUM_POSITIONS> TaperCustom::my_lut_mm_to_lin = kCustomGains;

TaperStandard::TaperStandard() {
  // The public pointers refer to arrays inside this object; copying is deleted in Taper, so they
  // can't end up pointing into another one.
  lut_mm_to_lin = mmToLin_.data();
  lut_mm_to_db = mmToDB_.data();
  lut_db_to_mm = dbToMM_.data();
}

void TaperStandard::Init() {
  for (int p = 0; p < TAPER_NUM_POSITIONS; p++) {
    // This call is virtual: TaperLinear inherits Init and fills the same arrays with its own
    // formulas. That is why Init runs after construction and not from the constructor.
    const float dB = CalculateMMtoDB(static_cast<float>(p));
    mmToDB_[p] = dB;
    mmToLin_[p] = GainOfDB(dB);
  }
  FillDBToPosition(dbToMM_.data(), [this](float dB) { return CalculateDBtoMM(dB); });
}

float TaperStandard::CalculateMMtoDB(float position) {
  // The distance a counts down from position 1000 in tenths. Position 760 gives a = 24 and 0 dB;
  // position 520 gives a = 48, which falls into the second segment and yields -10 dB.
  const float a = 100.0f - position * 0.1f;
  if (a < 48.0f) return 10.0f - a * 0.41666666f;
  if (a < 84.0f) return -10.0f - (a - 48.0f) * 0.8333333f;
  if (a < 96.0f) return -40.0f - (a - 84.0f) * 1.6666666f;
  if (a < 100.0f) return -60.0f - (a - 96.0f) * 10.0f;
  return -100.0f;
}

// Inverts the segments of CalculateMMtoDB. For -25 dB, a is 48 + 15 * 1.2 = 66 and the position
// 340.
float TaperStandard::CalculateDBtoMM(float dB) {
  float a;
  if (dB > -10.0f) {
    a = (dB - 10.0f) * -2.4f;
  } else if (dB > -40.0f) {
    a = 48.0f - (dB + 10.0f) * 1.2f;
  } else if (dB > -60.0f) {
    a = 84.0f - (dB + 40.0f) * 0.6f;
  } else if (dB > -100.0f) {
    a = 96.0f - (dB + 60.0f) * 0.1f;
  } else {
    a = 100.0f;
  }
  return (100.0f - a) * 10.0f;
}

float TaperLinear::CalculateMMtoDB(float position) {
  return DBOfGain(position * 0.001f * 3.1622777f);
}

float TaperLinear::CalculateDBtoMM(float dB) {
  if (dB <= -99.9f) return 0.0f;
  const float position = static_cast<float>(std::pow(10.0, dB / 20.0)) * 1000.0f * 0.31622776f;
  if (position < 0.0f) return 0.0f;
  // The clamp takes hold a little above +16 dB; 0 dB gives about 316.
  return (position > 2001.0f) ? 2001.0f : position;
}

TaperCustom::TaperCustom() {
  lut_mm_to_lin = my_lut_mm_to_lin.data();
  lut_mm_to_db = mmToDB_.data();
  lut_db_to_mm = dbToMM_.data();
}

void TaperCustom::Init() {
  // The dB table has to be complete first, because the search below reads it.
  for (int p = 0; p < TAPER_NUM_POSITIONS; p++) mmToDB_[p] = DBOfGain(my_lut_mm_to_lin[p]);
  // One search position is shared by reference across the whole fill, which relies on
  // FillDBToPosition asking for rising levels.
  int searchPosition = 1;
  FillDBToPosition(dbToMM_.data(),
                   [this, &searchPosition](float dB) { return CalculateDBtoMM(dB, &searchPosition); });
}

float TaperCustom::CalculateDBtoMM(float dB, int* searchPosition) {
  if (*searchPosition < 1) *searchPosition = 1;
  while (*searchPosition < TAPER_NUM_POSITIONS) {
    // The position just below the match is returned, so -100 dB matches position 1 and gives 0.
    // Once the search has run off the end, later calls with the same variable give 1000 too.
    if (dB <= mmToDB_[*searchPosition]) return static_cast<float>(*searchPosition - 1);
    (*searchPosition)++;
  }
  return 1000.0f;
}

void PRAX_FillTapers() {
  MakeTaper<TaperStandard>(0);
  MakeTaper<TaperLinear>(1);
  MakeTaper<TaperCustom>(2);
  MakeBaryTable();
}

float BARYtoLIN(float bary) {
  if (baryTable == nullptr) return 0.0f;
  if (bary >= 100000.0f) return baryMax;
  // Written as a negated comparison so that NaN also ends here.
  if (!(bary > 0.0f)) return 0.0f;
  static const float kDecades[8] = {0.001f, 0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f};
  for (int block = 7; block >= 0; block--) {
    if (kDecades[block] <= bary) {
      // For 1000 the block is 6 and the index 1000 * 200 / 10000 = 20; entry 1220 holds sqrt(0.1 *
      // 10000 / 1000) = 1. Truncation makes results between two steps slightly low.
      int index = static_cast<int>(bary * 200.0f / (kDecades[block] * 10.0f));
      // Rounding can carry a value just below the decade's top to 200: keep to the block.
      if (index > 199) index = 199;
      return baryTable[index + 200 * block];
    }
  }
  return 0.0f;
}

void PRAX_ReleaseTapers() {
  // Iterating by reference clears the array slots themselves, so a later fill makes the tapers
  // anew. Table pointers into a released taper must not be used any more.
  for (Taper*& taper : global_tapers) {
    PraxDelete(taper);
    taper = nullptr;
  }
  korvel::korvelFree(baryTable);
  baryTable = nullptr;
  baryMax = 0.0f;
}

}  // namespace prax
