// PraxTapers.h: the fader tapers of the frame's mixer. Every level is a fader position from 0
// to 2000; a taper turns a position into decibels and a linear gain, and decibels back into a
// position, through three tables filled once by Init:
//
//   lut_mm_to_lin  2001 floats  linear gain of positions 0 .. 2000
//   lut_mm_to_db   2001 floats  decibels of positions 0 .. 2000 (-100 for silence)
//   lut_db_to_mm   2200 floats  position of -100 dB + 0.05 dB * k, k = 0 .. 2199
//
// The formulas run only in Init; users read the tables through the three pointers. The
// tables of dB to position are filled by a single-precision accumulator whose drift is part of
// their values (entry 2199 is computed at about 9.9515 dB).
#ifndef KZ700_PRAX_PRAXTAPERS_H
#define KZ700_PRAX_PRAXTAPERS_H

#include <array>

namespace prax {

constexpr int TAPER_NUM_POSITIONS = 2001;
constexpr int TAPER_NUM_DB_ENTRIES = 2200;
constexpr int BARY_TABLE_SIZE = 1600;

class Taper {
 public:
  Taper() = default;
  Taper(const Taper&) = delete;
  Taper& operator=(const Taper&) = delete;
  // Init: fills the tables.
  virtual void Init() = 0;
  virtual ~Taper() = default;

  const float* lut_mm_to_lin = nullptr;
  const float* lut_mm_to_db = nullptr;
  const float* lut_db_to_mm = nullptr;
};

// The standard taper: four straight segments in dB below position 1000 (+10 dB), 520 (-10 dB),
// 160 (-40 dB) and 40 (-60 dB) down to 0 (-100 dB); positions above 1000 continue the top
// segment (51.666 dB at 2000).
class TaperStandard : public Taper {
 public:
  TaperStandard();
  void Init() override;
  virtual float CalculateMMtoDB(float position);
  virtual float CalculateDBtoMM(float dB);

 private:
  std::array<float, TAPER_NUM_POSITIONS> mmToLin_{};
  std::array<float, TAPER_NUM_POSITIONS> mmToDB_{};
  std::array<float, TAPER_NUM_DB_ENTRIES> dbToMM_{};
};

// The linear taper: gain proportional to the position, 3.1622777 (+10 dB) at 1000; dB to
// position is clamped to 0 .. 2001.
class TaperLinear : public TaperStandard {
 public:
  float CalculateMMtoDB(float position) override;
  float CalculateDBtoMM(float dB) override;
};

// The custom taper: its gains are the constant curve my_lut_mm_to_lin, rising from -80.7 dB at
// position 1 to +10 dB at 999, and silent at 0 and from 1000 to 2000.
class TaperCustom : public Taper {
 public:
  TaperCustom();
  void Init() override;
  // CalculateDBtoMM: the position below the first one, from *searchPosition on, whose dB is at
  // least dB; 1000 when none is. *searchPosition only moves forwards, so ascending calls cost
  // one pass in all.
  float CalculateDBtoMM(float dB, int* searchPosition);

  static const std::array<float, TAPER_NUM_POSITIONS> my_lut_mm_to_lin;

 private:
  std::array<float, TAPER_NUM_POSITIONS> mmToDB_{};
  std::array<float, TAPER_NUM_DB_ENTRIES> dbToMM_{};
};

// The frame's tapers: 0 standard, 1 linear, 2 custom; null while missing.
extern Taper* global_tapers[3];

// PRAX_FillTapers: makes whatever is still missing (each taper, then the table behind
// BARYtoLIN), each once, from korvel's accounting routine. What cannot be allocated stays
// missing, silently; a later call tries again. Made tapers are never freed.
void PRAX_FillTapers();

// BARYtoLIN: the linear gain of a power-like share, about sqrt(bary / 1000) (1000 gives 1.0),
// by table lookup: 10.0 from 100000 on, 0 at or below 0, below 0.001, for NaN, and while the
// table is missing.
float BARYtoLIN(float bary);

}  // namespace prax

#endif
