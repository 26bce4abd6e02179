// FilterCollection.h: the analog prototype responses of the EQ's filter types, evaluated at a
// normalised complex frequency s (s = j·f/f0), with q the band's Q and a the band's gain as the
// square root of its linear amplitude (a = 10^(dB/40)).
//
// proc holds one function per filter type code 0 to 12; the old band types (0, 1, 2) and the
// constant-skirt type (5) have none and are not drawn. The pass, notch and first-order types are
// scaled by a², the first-order types ignore q, and the shelves take the square root of |a|.
#ifndef VEXO_WIDGETS_FILTERCOLLECTION_H
#define VEXO_WIDGETS_FILTERCOLLECTION_H

#include "app/util/UtilityFunctions.h"

namespace vexo {

class FilterCollection {
 public:
  using Proc = Complex (*)(const Complex& s, float q, float a);

  static Complex LowPass2ndOrder(const Complex& s, float q, float a);
  static Complex HighPass2ndOrder(const Complex& s, float q, float a);
  static Complex BPF_ConstantPeak(const Complex& s, float q, float a);
  static Complex Notch(const Complex& s, float q, float a);
  static Complex Parametric(const Complex& s, float q, float a);
  static Complex LowShelf(const Complex& s, float q, float a);
  static Complex HighShelf(const Complex& s, float q, float a);
  static Complex LowPass1stOrder(const Complex& s, float q, float a);
  static Complex HighPass1stOrder(const Complex& s, float q, float a);

  static constexpr int kNumTypes = 13;
  static const Proc proc[kNumTypes];

  // The function of a type code; null for the types without one and codes outside 0..12.
  static Proc GetProc(int type);
};

// Complex arithmetic in single precision beside the quotient.
inline Complex operator*(Complex a, Complex b) {
  return Complex{a.real * b.real - a.imaginary * b.imaginary,
                 a.real * b.imaginary + a.imaginary * b.real};
}
inline Complex operator+(Complex a, Complex b) {
  return Complex{a.real + b.real, a.imaginary + b.imaginary};
}
inline Complex operator*(float k, Complex a) { return Complex{k * a.real, k * a.imaginary}; }
// |c| without overflow for large parts.
float Magnitude(const Complex& c);

}  // namespace vexo

#endif
