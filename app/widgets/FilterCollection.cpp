/*
 * Evaluates the complex gain of the EQ filter shapes as ratios of polynomials in s. GetProc maps a
 * type code to one of the functions through a constant table, and Magnitude reduces a complex
 * result to its absolute value. The functions keep no state, so a result depends on s, q and a
 * alone.
 */
#include "app/widgets/FilterCollection.h"

#include <cmath>

namespace vexo {

namespace {

const Complex kOne{1.0f, 0.0f};

// s² + s·k + c
Complex Quadratic(const Complex& s, float k, float c) {
  return s * s + k * s + Complex{c, 0.0f};
}

}  // namespace

float Magnitude(const Complex& c) { return std::hypot(c.real, c.imaginary); }

Complex FilterCollection::LowPass2ndOrder(const Complex& s, float q, float a) {
  return Complex{a * a, 0.0f} / Quadratic(s, 1.0f / q, 1.0f);
}

Complex FilterCollection::HighPass2ndOrder(const Complex& s, float q, float a) {
  return (a * a) * (s * s) / Quadratic(s, 1.0f / q, 1.0f);
}

Complex FilterCollection::BPF_ConstantPeak(const Complex& s, float q, float a) {
  // At s = j the denominator shrinks to s/q, which cancels the 1/q here, so the peak is a²
  // whatever the bandwidth.
  return (a * a / q) * s / Quadratic(s, 1.0f / q, 1.0f);
}

Complex FilterCollection::Notch(const Complex& s, float q, float a) {
  return (a * a) * (s * s + kOne) / Quadratic(s, 1.0f / q, 1.0f);
}

Complex FilterCollection::Parametric(const Complex& s, float q, float a) {
  // At s = j the s² and 1 terms cancel, leaving (a/q) / (1/(a·q)) = a²; at s = 0 the ratio is 1.
  return Quadratic(s, a / q, 1.0f) / Quadratic(s, 1.0f / (a * q), 1.0f);
}

Complex FilterCollection::LowShelf(const Complex& s, float q, float a) {
  const float k = std::sqrt(std::fabs(a)) / q;
  // At s = 0 this is a·a/1 = a², and for large s it tends to a/a = 1; HighShelf mirrors it.
  return a * (s * s + k * s + Complex{a, 0.0f}) / (a * (s * s) + k * s + kOne);
}

Complex FilterCollection::HighShelf(const Complex& s, float q, float a) {
  const float k = std::sqrt(std::fabs(a)) / q;
  return a * (a * (s * s) + k * s + kOne) / (s * s + k * s + Complex{a, 0.0f});
}

Complex FilterCollection::LowPass1stOrder(const Complex& s, float, float a) {
  return Complex{a * a, 0.0f} / (s + kOne);
}

Complex FilterCollection::HighPass1stOrder(const Complex& s, float, float a) {
  return (a * a) * s / (s + kOne);
}

// The position is the type code, so the order must stay: entry 3 is LowPass2ndOrder, entry 12
// HighPass1stOrder.
const FilterCollection::Proc FilterCollection::proc[kNumTypes] = {
    nullptr,          nullptr,
    nullptr,          &FilterCollection::LowPass2ndOrder,
    &FilterCollection::HighPass2ndOrder, nullptr,
    &FilterCollection::BPF_ConstantPeak, &FilterCollection::Notch,
    &FilterCollection::Parametric,       &FilterCollection::LowShelf,
    &FilterCollection::HighShelf,        &FilterCollection::LowPass1stOrder,
    &FilterCollection::HighPass1stOrder};

FilterCollection::Proc FilterCollection::GetProc(int type) {
  return ((type >= 0) && (type < kNumTypes)) ? proc[type] : nullptr;
}

}  // namespace vexo
